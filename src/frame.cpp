/*
 * Draws one frame. The GL state is reset for the window's current client size, and the root node
 * renders with a context holding that size, the time and an identity transform. The borrow ends
 * before errors are reported and the buffers are swapped.
 */
#include "frame.hpp"

#include "context.hpp"
#include "frame_state.hpp"
#include "gl_errors.hpp"
#include "matrix.hpp"
#include "nodes/node_list.hpp"
#include "platform/render_window.hpp"

#include <cstdio>
#include <thread>

void render_frame(platform::RenderWindow& window, engine::AssetManager& asset_manager,
                  const engine::nodes::NodeList& nodes, double time,
                  std::chrono::milliseconds pause) {
    const platform::ClientSize size = window.client_size();
    set_frame_state(size.width, size.height);
    // Declared so that the root handle goes first, then the context.
    const engine::Matrix transform = engine::Matrix::identity();
    engine::Context context(asset_manager, 0, size.width, size.height, time, transform);
    const engine::nodes::SharedNode root = nodes.root_node();
    {
        const auto node = root.borrow_mut();
        node->render(nodes, context);
    }
    report_gl_errors(stdout);
    window.swap_buffers();
    // A zero pause skips the sleep.
    if (pause.count() > 0) {
        std::this_thread::sleep_for(pause);
    }
}
