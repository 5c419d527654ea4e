#include "asset_manager.hpp"

#include "platform/fatal.hpp"

#include <string>
#include <vector>

namespace engine {
namespace {

std::string describe(const ProgramKey& key) {
    return "(\"" + key.first + "\", \"" + key.second + "\")";
}

std::string describe(const TextureKey& key) {
    return '"' + key + '"';
}

} // namespace

AssetManager::AssetManager()
    : programs_(asset_manager::load_program, asset_manager::program_paths),
      textures_(asset_manager::load_texture, asset_manager::texture_paths) {}

AssetManager::~AssetManager() {
    (void)programs_.release();
    (void)textures_.release();
}

void AssetManager::update() {
    programs_.reload_changed();
    textures_.reload_changed();
}

ProgramBinding AssetManager::bind_program(std::string_view vertex_path,
                                          std::string_view fragment_path) {
    const auto& entry =
        programs_.get(ProgramKey(std::string(vertex_path), std::string(fragment_path)));
    return ProgramBinding(entry.asset().handle());
}

TextureBinding AssetManager::bind_texture(std::string_view image_path, GLuint unit,
                                          TextureWrapMode wrap) {
    const auto& entry = textures_.get(TextureKey(image_path));
    return TextureBinding(entry.asset().handle(), unit, wrap);
}

void AssetManager::shutdown() {
    const std::vector<ProgramKey> failed_programs = programs_.release();
    const std::vector<TextureKey> failed_textures = textures_.release();
    if (failed_programs.empty() && failed_textures.empty()) {
        return;
    }
    std::string message = "File watching had stopped through a fatal error for";
    for (const ProgramKey& key : failed_programs) {
        message += ' ' + describe(key);
    }
    for (const TextureKey& key : failed_textures) {
        message += ' ' + describe(key);
    }
    platform::fatal(message);
}

} // namespace engine
