#pragma once
// A scratch working directory for node tests: nodes name their shaders and images relative to the
// working directory, so a test moves into a fresh directory, writes the files it needs there and
// moves back (removing the directory) when the value goes.

#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scratch_assets {

namespace fs = std::filesystem;

class ScratchWorkingDir {
  public:
    ScratchWorkingDir() : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "quillarine-nodes-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
        fs::current_path(path_);
    }
    ScratchWorkingDir(const ScratchWorkingDir&) = delete;
    ScratchWorkingDir& operator=(const ScratchWorkingDir&) = delete;
    ~ScratchWorkingDir() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }

  private:
    fs::path previous_;
    fs::path path_;
};

inline void write_file(const std::string& path, std::string_view bytes) {
    if (fs::path(path).has_parent_path()) {
        fs::create_directories(fs::path(path).parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("could not write " + path);
    }
}

// A 2 x 2 PNG of one colour.
inline void write_solid_png(const std::string& path, std::uint8_t r, std::uint8_t g,
                            std::uint8_t b) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 4; ++i) {
        pixels.insert(pixels.end(), {r, g, b, 0xFF});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    bytes.resize(size);
    write_file(path, bytes);
}

// An 8 x 8 JPEG of one colour, at full chroma resolution and the highest quality, so that it
// decodes to that colour within a step or two.
inline void write_solid_jpeg(const std::string& path, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 64; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    const std::unique_ptr<void, int (*)(tjhandle)> compressor(tjInitCompress(), tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor.get(), rgb.data(), 8, 0, 8, TJPF_RGB, &jpeg, &size, TJSAMP_444, 100,
                    0) != 0) {
        throw std::runtime_error(tjGetErrorStr2(compressor.get()));
    }
    write_file(path, std::string_view(reinterpret_cast<const char*>(jpeg), size));
    tjFree(jpeg);
}

} // namespace scratch_assets
