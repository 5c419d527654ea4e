// The project the demo ships with must read, and every scene of it must render: a broken path or
// shader in assets/ would otherwise show only when the demo reaches that scene.

#include "asset_manager.hpp"
#include "context.hpp"
#include "deserialization.hpp"
#include "frame_state.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "nodes/default_nodes.hpp"
#include "nodes/node_list.hpp"
#include "nodes/switch_node.hpp"
#include "render_target.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

class ShippedProject : public gl_test::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(QUILLARINE_SOURCE_DIR);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        GlTest::TearDown();
    }

  private:
    std::filesystem::path previous_;
};

TEST_F(ShippedProject, EverySceneOfTheSwitchTableRendersWithoutGlErrors) {
    engine::AssetManager assets;
    engine::nodes::NodeList nodes = deserialization::open_project("assets/quillarine.demo");
    ASSERT_GT(nodes.len(), 0u);

    // One frame at the start of every interval, and one past the end of the demo.
    std::set<double> times = {140.0};
    for (const engine::nodes::SwitchInterval& interval : engine::nodes::switch_time_table) {
        times.insert(interval.from);
    }
    engine::RenderTarget target(64, 36, engine::RenderTargetDepth::Renderbuffer, std::nullopt,
                                std::nullopt);
    for (const double time : times) {
        SCOPED_TRACE(time);
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo_handle());
        set_frame_state(64, 36);
        {
            const engine::Matrix transform = engine::Matrix::identity();
            engine::Context context(assets, target.fbo_handle(), 64, 36, time, transform);
            const engine::nodes::SharedNode root = nodes.root_node();
            const auto node = root.borrow_mut();
            node->render(nodes, context);
        }
        EXPECT_EQ(gl_test::take_errors(), std::vector<GLenum>{});
        // Every scene covers the frame with something other than the clear colour.
        const auto pixel = gl_test::read_pixel(32, 18);
        EXPECT_NE(pixel, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    assets.shutdown();
}

// The show is meant to use everything the engine has: a type that no node reachable from the root
// has is a scene that was lost, and a switch child that no interval picks is never seen.
TEST_F(ShippedProject, ReachesEveryNodeTypeAndEverySwitchSlot) {
    engine::nodes::NodeList nodes = deserialization::open_project("assets/quillarine.demo");
    ASSERT_GT(nodes.len(), 0u);

    std::set<std::string> types;
    std::set<std::size_t> seen;
    std::vector<std::size_t> pending = {0};
    std::size_t switch_children = 0;
    while (!pending.empty()) {
        const std::size_t position = pending.back();
        pending.pop_back();
        if (!seen.insert(position).second) {
            continue;
        }
        const auto node = nodes.get_node(position).borrow();
        types.insert(std::string(node->type_name()));
        if (node->type_name() == "Switch") {
            switch_children = node->children().size();
        }
        for (const std::int32_t child : node->children()) {
            ASSERT_GE(child, 0);
            pending.push_back(static_cast<std::size_t>(child));
        }
    }
    const auto registered = engine::nodes::default_nodes::create_factory().type_names();
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.end()), registered);

    std::set<std::size_t> picked;
    for (const engine::nodes::SwitchInterval& interval : engine::nodes::switch_time_table) {
        picked.insert(interval.child_slot);
    }
    EXPECT_EQ(picked.size(), switch_children);
    EXPECT_LT(*picked.rbegin(), switch_children);
}

} // namespace
