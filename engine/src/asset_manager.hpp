#pragma once
// AssetManager owns every shader program and image texture that comes from a file, each found by
// its path(s) exactly as written, and watches their files so that update() can reload the ones
// that changed. Binding an asset the first time loads it and starts watching; later binds only
// look it up.
//
// Release: every entry's watcher thread is stopped and joined before its asset is deleted, the
// programs first, then the textures. Deleting assets makes GL calls, so the manager is released
// while the context is current. A watcher thread that ended through a fatal error makes the
// release fatal; that can only be reported from shutdown(), not from a destructor, so:
// - shutdown() is the normal path (main calls it while the context is current). It releases every
//   entry of both maps first and only then calls platform::fatal if any watcher thread had failed,
//   so nothing leaks and every GL delete still happens with the context current.
// - the destructor does the same releases quietly: it serves during unwinding after an earlier
//   fatal error, and after shutdown() it has nothing left to do.

#include "asset_loaders.hpp"
#include "asset_map.hpp"
#include "shaders.hpp"
#include "texture.hpp"

#include <GL/glcorearb.h>

#include <string_view>

namespace engine {

class AssetManager {
  public:
    // Reads nothing, makes no GL call and starts no thread.
    AssetManager();
    AssetManager(const AssetManager&) = delete;
    AssetManager& operator=(const AssetManager&) = delete;
    ~AssetManager();

    // Reloads, once each, the programs and then the textures whose files changed since the last
    // call. Never waits for a change; a failed reload is fatal.
    void update();

    // glUseProgram of the program of this path pair, loaded and watched on first use.
    [[nodiscard]] ProgramBinding bind_program(std::string_view vertex_path,
                                              std::string_view fragment_path);

    // Binds the texture of this image path to `unit` with a sampler of its own, loading and
    // watching it on first use.
    [[nodiscard]] TextureBinding bind_texture(std::string_view image_path, GLuint unit,
                                              TextureWrapMode wrap);

    // Releases every asset, watcher and watcher thread; fatal afterwards if a watcher thread had
    // failed. The manager is empty, and usable, afterwards.
    void shutdown();

  private:
    AssetMap<ProgramKey, Program, ProgramKeyHash> programs_;
    AssetMap<TextureKey, Texture> textures_;
};

} // namespace engine
