#pragma once
// A scratch working directory for node tests: nodes name their shaders and images relative to the
// working directory, so a test moves into a fresh directory, writes the files it needs there and
// moves back (removing the directory) when the value goes.

#include "asset_files.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace scratch_assets {

namespace fs = std::filesystem;

class ScratchWorkingDir {
  public:
    ScratchWorkingDir() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
    ScratchWorkingDir(const ScratchWorkingDir&) = delete;
    ScratchWorkingDir& operator=(const ScratchWorkingDir&) = delete;
    ~ScratchWorkingDir() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }

    const fs::path& path() const { return dir_.path(); }

  private:
    fs::path previous_;
    asset_files::TempDir dir_; // removed after the working directory has moved back
};

inline void write_file(const std::string& path, std::string_view bytes) {
    if (fs::path(path).has_parent_path()) {
        fs::create_directories(fs::path(path).parent_path());
    }
    asset_files::write_bytes(path, bytes);
}

// A 2 x 2 PNG of one colour.
inline void write_solid_png(const std::string& path, std::uint8_t r, std::uint8_t g,
                            std::uint8_t b) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 4; ++i) {
        pixels.insert(pixels.end(), {r, g, b, 0xFF});
    }
    write_file(path, asset_files::encode_png(2, 2, pixels));
}

// An 8 x 8 JPEG of one colour, at full chroma resolution and the highest quality, so that it
// decodes to that colour within a step or two.
inline void write_solid_jpeg(const std::string& path, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 64; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    if (fs::path(path).has_parent_path()) {
        fs::create_directories(fs::path(path).parent_path());
    }
    asset_files::write_jpeg(path, 8, 8, rgb);
}

} // namespace scratch_assets
