#pragma once
// Turning asset keys into fresh GL assets by reading their files, and naming the files whose
// change makes a key stale. Nothing is kept between calls: every load reads from disk anew.
// Every failure is fatal, at a first load and at a reload alike.

#include "shaders.hpp"
#include "texture.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// (vertex shader path, fragment shader path) and an image path, exactly as the caller wrote
// them: two spellings of one file are two keys.
using ProgramKey = std::pair<std::string, std::string>;
using TextureKey = std::string;

struct ProgramKeyHash {
    std::size_t operator()(const ProgramKey& key) const noexcept {
        const std::size_t first = std::hash<std::string>{}(key.first);
        const std::size_t second = std::hash<std::string>{}(key.second);
        return first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }
};

namespace asset_manager {

// The whole file as it is (a byte-order mark and line endings included); fatal when the file
// cannot be read or is not valid UTF-8.
std::string read_file_string(const std::string& path);

// Reads both sources before any GL call, the vertex shader first, then compiles and links.
Program load_program(const ProgramKey& key);

// [vertex shader path, fragment shader path].
std::vector<std::string> program_paths(const ProgramKey& key);

// Decodes the image and uploads it as packed pixels, top row first; an image of width or height
// 0 is fatal.
Texture load_texture(const TextureKey& key);

// [image path].
std::vector<std::string> texture_paths(const TextureKey& key);

} // namespace asset_manager
} // namespace engine
