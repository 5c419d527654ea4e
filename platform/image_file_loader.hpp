#pragma once
// Decodes a PNG or JPEG file, chosen by the file name's extension, into 8-bit RGBA pixels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace platform {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 4 bytes per pixel (red, green, blue, alpha), rows from the top, each from the left.
    std::vector<std::uint8_t> rgba;

    // Red, green, blue and alpha of column x of row y (row 0 is the top); outside the image
    // is a fatal error.
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
};

// A file that cannot be read, an extension without a decoder, or data that does not decode;
// what() names the path and the cause.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Bounds the memory a crafted header can make the decoder allocate (16384 x 16384).
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{1} << 28;

// Extension, compared without regard to case: "png" -> PNG, "jpg" or "jpeg" -> JPEG. Grey images
// give equal red, green and blue; images without alpha give alpha 255. An image of width or
// height 0 is returned as it is; one of more than max_image_pixels pixels is refused.
Image load_image(const std::filesystem::path& path);

} // namespace platform
