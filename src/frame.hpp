#pragma once
// One frame of the demo once its assets are up to date: the frame state at the window's client
// size, a fresh context at `time`, the root node rendered under an exclusive borrow, the pending
// OpenGL errors printed, the buffers swapped and then `pause` slept, before the root's handle and
// then the context are let go.

#include <chrono>

namespace engine {
class AssetManager;
}
namespace engine::nodes {
class NodeList;
}
namespace platform {
class RenderWindow;
}

void render_frame(platform::RenderWindow& window, engine::AssetManager& asset_manager,
                  const engine::nodes::NodeList& nodes, double time,
                  std::chrono::milliseconds pause);
