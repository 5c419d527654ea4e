/*
 * Connects the two AssetMaps to the loader functions and turns lookups into bindings. The
 * constructor hands each map its load and path-listing functions; bind_program and bind_texture
 * build a key from the views, get or load the entry, and wrap the asset's handle. shutdown and the
 * destructor both release the two maps, but only shutdown turns the keys they return into one
 * fatal message.
 */
#include "asset_manager.hpp"

#include "platform/fatal.hpp"
#include "platform/gl.hpp"

#include <string>
#include <vector>

using namespace platform::gl;

namespace engine {
namespace {

// Formats a key for the failure message, as ("a.vert", "a.frag").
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

// The failed keys that release returns are discarded here, so the destructor never reports them.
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
    // Both paths are copied into a new key on every bind, even when the program is already loaded.
    const auto& entry =
        programs_.get(ProgramKey(std::string(vertex_path), std::string(fragment_path)));
    return ProgramBinding(entry.asset().handle());
}

TextureBinding AssetManager::bind_texture(std::string_view image_path, GLuint unit,
                                          TextureWrapMode wrap) {
    TextureKey key(image_path);
    // For a texture already loaded no GL call is made here; the unit goes to TextureBinding alone.
    if (!textures_.contains(key)) {
        // Making the texture binds it, then 0, on the active unit: that must be the unit about to
        // be bound here, not the one an earlier binding of the same pass still needs.
        glActiveTexture(GL_TEXTURE0 + unit);
    }
    const auto& entry = textures_.get(std::move(key));
    return TextureBinding(entry.asset().handle(), unit, wrap);
}

void AssetManager::shutdown() {
    // Both maps are released before anything is checked, so the textures are released even when
    // programs had failed.
    const std::vector<ProgramKey> failed_programs = programs_.release();
    const std::vector<TextureKey> failed_textures = textures_.release();
    if (failed_programs.empty() && failed_textures.empty()) {
        return;
    }
    // For example "... fatal error for ("a.vert", "a.frag") "b.png"".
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
