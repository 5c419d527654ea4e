/*
 * Reads shader sources and images from disk for the asset maps. load_program reads two text files
 * and builds a Program from them; load_texture decodes an image to RGBA bytes, checks its size and
 * packs each pixel into one 32-bit word before making a Texture. The *_paths functions list the
 * files whose change makes a key stale. Every error is turned into a platform::fatal message that
 * quotes the path.
 */
#include "asset_loaders.hpp"

#include "platform/fatal.hpp"
#include "platform/image_file_loader.hpp"
#include "platform/utf8.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace engine::asset_manager {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Wraps the path in double quotes for messages, without escaping.
std::string quoted(const std::string& path) {
    return '"' + path + '"';
}

[[noreturn]] void fail_to_read(const std::string& path, int error) {
    platform::fatal("Couldn't read " + quoted(path) + ": " + std::strerror(error));
}

// Alpha in the top byte, then red, green, blue: red 0x11, green 0x22, blue 0x33, alpha 0xFF gives
// 0xFF112233.
constexpr std::uint32_t pack_pixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   std::uint8_t alpha) {
    return (std::uint32_t{alpha} << 24) | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) |
           std::uint32_t{blue};
}

} // namespace

std::string read_file_string(const std::string& path) {
    // Cleared so that the error reported is the one from this open or read, not a stale one.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        fail_to_read(path, errno);
    }
    std::string text;
    // Reads in 64 KiB chunks; a short read ends the loop at end of file or on error, and ferror
    // tells the two apart; a file of exactly 65536 bytes takes a second read that returns 0.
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
    // A bad byte's offset is reported; an empty file is valid.
    if (const auto invalid = platform::utf8::first_invalid(text)) {
        platform::fatal(quoted(path) + " is not valid UTF-8 (at byte " + std::to_string(*invalid) +
                        ")");
    }
    return text;
}

Program load_program(const ProgramKey& key) {
    // The vertex source is read first, so when both files are missing the vertex path is the one
    // reported.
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
        // Scoped so the decoded RGBA buffer is freed before the Texture is made.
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
        // In size_t so large images don't overflow: 4096x2048 gives 8388608 pixels and 33554432
        // expected bytes.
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
        // Steps four bytes, one RGBA pixel, per packed word.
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
