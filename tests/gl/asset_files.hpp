#pragma once
// Real files for the asset tests: a temporary directory per test, and the PNG, JPEG and text
// files written into it the ways an editor or an image tool saves them.

#include <png.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace asset_files {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it when the value goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quillarine-assets-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }
    // The path of `relative` inside the directory, as text, its directories made.
    std::string file(std::string_view relative) const {
        const fs::path full = path_ / relative;
        fs::create_directories(full.parent_path());
        return full.string();
    }

  private:
    fs::path path_;
};

inline void write_bytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("could not write " + path);
    }
}

// RGBA bytes, or grey bytes with `grey`, encoded as a PNG in memory.
inline std::string encode_png(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint8_t>& pixels, bool grey = false) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    bytes.resize(size);
    return bytes;
}

inline void write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint8_t>& pixels, bool grey = false) {
    write_bytes(path, encode_png(width, height, pixels, grey));
}

// One pixel of the given colour.
inline void write_pixel_png(const std::string& path, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                            std::uint8_t a = 0xFF) {
    write_png(path, 1, 1, {r, g, b, a});
}

// RGB bytes as a JPEG of full chroma resolution and the highest quality.
inline void write_jpeg(const std::string& path, int width, int height,
                       const std::vector<std::uint8_t>& rgb) {
    const std::unique_ptr<void, int (*)(tjhandle)> compressor(tjInitCompress(), tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor.get(), rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                    TJSAMP_444, 100, 0) != 0) {
        throw std::runtime_error(tjGetErrorStr2(compressor.get()));
    }
    write_bytes(path, std::string_view(reinterpret_cast<const char*>(jpeg), size));
    tjFree(jpeg);
}

} // namespace asset_files
