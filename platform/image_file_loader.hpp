#pragma once
// Decodes a PNG or JPEG file, chosen by the file name's extension, into 8-bit RGBA pixels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {

// Makes room without zeroing it: a decoder writes every pixel byte anyway, and zeroing a large
// image first costs about as much as decoding it.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using PixelBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 4 bytes per pixel (red, green, blue, alpha), rows from the top, each from the left.
    PixelBytes rgba;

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

// Extension, compared without regard to case: "png" -> PNG, "jpg" or "jpeg" -> JPEG. PNG samples
// come as stored, whatever the file says of gamma or colour; 16-bit ones by their high byte. Grey
// images give equal red, green and blue; images without alpha give alpha 255. An image of width or
// height 0 is returned as it is; one of more than max_image_pixels pixels is refused, and so is
// one whose file holds too little image data to fill its size, before room is made for it.
// Arithmetic-coded JPEG is refused: its data can be too small to bound anything.
Image load_image(const std::filesystem::path& path);

} // namespace platform
