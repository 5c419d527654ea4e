#include "asset_loaders.hpp"

#include "platform/fatal.hpp"
#include "platform/image_file_loader.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace engine::asset_manager {
namespace {

// The offset of the first byte that does not continue a well-formed UTF-8 sequence: overlong
// forms, surrogates and code points above U+10FFFF are refused.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = byte(at);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // the range of the second byte, which rules out overlong
        unsigned char high = 0xBF; // forms, surrogates and values above U+10FFFF
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return at;
        }
        if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
            return at;
        }
        for (std::size_t next = at + 2; next < at + length; ++next) {
            if (byte(next) < 0x80 || byte(next) > 0xBF) {
                return at;
            }
        }
        at += length;
    }
    return std::nullopt;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string quoted(const std::string& path) {
    return '"' + path + '"';
}

[[noreturn]] void fail_to_read(const std::string& path, int error) {
    platform::fatal("Couldn't read " + quoted(path) + ": " + std::strerror(error));
}

constexpr std::uint32_t pack_pixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   std::uint8_t alpha) {
    return (std::uint32_t{alpha} << 24) | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) |
           std::uint32_t{blue};
}

} // namespace

std::string read_file_string(const std::string& path) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        fail_to_read(path, errno);
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, count);
        if (count < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        fail_to_read(path, errno); // a directory opens but does not read: EISDIR
    }
    if (const auto invalid = first_invalid_utf8(text)) {
        platform::fatal(quoted(path) + " is not valid UTF-8 (at byte " + std::to_string(*invalid) +
                        ")");
    }
    return text;
}

Program load_program(const ProgramKey& key) {
    std::string vertex_source = read_file_string(key.first);
    std::string fragment_source = read_file_string(key.second);
    return Program(std::move(vertex_source), std::move(fragment_source));
}

std::vector<std::string> program_paths(const ProgramKey& key) {
    return {key.first, key.second};
}

Texture load_texture(const TextureKey& key) {
    texture_data::Pixels pixels;
    {
        std::optional<platform::Image> image;
        try {
            image = platform::load_image(key);
        } catch (const platform::ImageError& error) {
            platform::fatal(std::string("Couldn't load image: ") + error.what());
        }
        if (image->width == 0 || image->height == 0) {
            platform::fatal("Image " + quoted(key) + " is empty (" + std::to_string(image->width) +
                            "x" + std::to_string(image->height) + ")");
        }
        const std::size_t count = std::size_t{image->width} * image->height;
        if (image->rgba.size() != count * 4) {
            platform::fatal("Image " + quoted(key) + " has " + std::to_string(image->rgba.size()) +
                            " bytes of pixels, not " + std::to_string(count * 4));
        }
        pixels.width = image->width;
        pixels.height = image->height;
        // Sized once; the decoded copy and this one coexist only for the conversion.
        pixels.pixels.reserve(count);
        const std::uint8_t* rgba = image->rgba.data();
        for (std::size_t i = 0; i < count; ++i, rgba += 4) {
            pixels.pixels.push_back(pack_pixel(rgba[0], rgba[1], rgba[2], rgba[3]));
        }
    }
    return Texture(std::move(pixels), std::nullopt);
}

std::vector<std::string> texture_paths(const TextureKey& key) {
    return {key};
}

} // namespace engine::asset_manager
