// The deferred renderer and the offscreen nodes running the shaders that ship under assets/: a
// model transform that still leaves a face with area, and every property at the ends of its
// range, must give finite light. A not-a-number anywhere in a chain spreads through its blurs and
// reaches the screen as a black shape.

#include "asset_manager.hpp"
#include "context.hpp"
#include "frame_state.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"
#include "nodes/geometry_nodes.hpp"
#include "nodes/test_renderer.hpp"
#include "nodes/transform_nodes.hpp"
#include "render_target.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::nodes::TestRenderer;
using node_probe::Scene;

using FloatPixels = std::vector<std::array<float, 4>>;
using BytePixels = std::vector<std::array<std::uint8_t, 4>>;

// Colour attachment `index` of `target` as floats, bottom row first.
FloatPixels read_attachment(const engine::RenderTarget& target, std::uint32_t index) {
    FloatPixels pixels(static_cast<std::size_t>(target.width()) * target.height());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo_handle());
    glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
    glReadPixels(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()),
                 GL_RGBA, GL_FLOAT, pixels.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

[[maybe_unused]] std::size_t count_nan(const FloatPixels& pixels) {
    return static_cast<std::size_t>(std::count_if(pixels.begin(), pixels.end(), [](const auto& p) {
        return std::any_of(p.begin(), p.end(), [](float v) { return std::isnan(v); });
    }));
}

class ShippedChains : public gl_test::GlTest {
  protected:
    static constexpr std::uint32_t WIDTH = 320;
    static constexpr std::uint32_t HEIGHT = 180;

    void SetUp() override {
        GlTest::SetUp();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(QUILLARINE_SOURCE_DIR);
    }
    void TearDown() override {
        assets.shutdown();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glViewport(0, 0, 64, 64);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        std::filesystem::current_path(previous_);
        GlTest::TearDown();
    }

    // One frame of `node` into a window-like RGBA8 framebuffer with the frame loop's state; the
    // finished picture, bottom row first.
    BytePixels render_frame(std::int32_t node, double time = 20.0) {
        const engine::RenderTarget caller(WIDTH, HEIGHT, engine::RenderTargetDepth::Renderbuffer,
                                          std::nullopt, std::nullopt);
        glBindFramebuffer(GL_FRAMEBUFFER, caller.fbo_handle());
        set_frame_state(WIDTH, HEIGHT);
        {
            engine::Context context(assets, caller.fbo_handle(), WIDTH, HEIGHT, time,
                                    engine::Matrix::identity());
            scene.render(node, context);
        }
        BytePixels picture(static_cast<std::size_t>(WIDTH) * HEIGHT);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return picture;
    }

    const TestRenderer& renderer_of(std::int32_t node) const {
        const auto borrowed = scene.nodes.index(node).borrow();
        return dynamic_cast<const TestRenderer&>(*borrowed);
    }

    engine::AssetManager assets;
    Scene scene;

  private:
    std::filesystem::path previous_;
};

// A cube tilted towards the camera, in focus, scaled per axis. Squashed flat (0 on one axis) it is
// the usual floor tile or card: its remaining faces must be lit as they are when nearly flat.
// Mirrored it shows inside out under the back-face culling, but its normals stay sound.
TEST_F(ShippedChains, CubeNormalsStayFiniteForEveryScaleThatLeavesAFace) {
    const struct {
        const char* name;
        std::array<float, 3> scale;
        bool lit;
        bool faces_as_nearly_flat; // its top face, where both show it
    } cases[] = {
        {"unscaled", {1.0f, 1.0f, 1.0f}, true, false},
        {"nearly flat", {1.0f, 0.02f, 1.0f}, true, false},
        {"flat", {1.0f, 0.0f, 1.0f}, true, true},
        {"flat the other way", {0.0f, 1.0f, 1.0f}, true, false},
        {"mirrored", {1.0f, -1.0f, 1.0f}, false, false},
    };
    FloatPixels nearly_flat_normals;
    const engine::nodes::Letterbox box = engine::nodes::letterbox(WIDTH, HEIGHT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = Scene{};
        const std::int32_t renderer = scene.add<TestRenderer>();
        scene.set(renderer, "dof_focus_depth", 3.0f);
        const std::int32_t transform = scene.add<engine::nodes::Transform>();
        scene.set(transform, "scale_x", c.scale[0]);
        scene.set(transform, "scale_y", c.scale[1]);
        scene.set(transform, "scale_z", c.scale[2]);
        scene.set(transform, "rotate_x", 0.6f);
        scene.set(transform, "rotate_y", 0.5f);
        scene.set(transform, "translate_z", -3.0f);
        scene.link(transform, scene.add<engine::nodes::Cube>());
        scene.link(renderer, transform);
        const BytePixels picture = render_frame(renderer);

        const engine::RenderTarget& gbuffer =
            renderer_of(renderer).target(TestRenderer::GEOMETRY_PASS).current();
        const FloatPixels positions = read_attachment(gbuffer, 1);
        const FloatPixels normals = read_attachment(gbuffer, 2);
        const auto shows = [&](std::uint32_t x, std::uint32_t y) {
            const auto& p = positions[y * box.width + x];
            return p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f;
        };
        std::size_t shown = 0, unsound = 0, inner = 0, dark = 0, turned = 0;
        for (std::uint32_t y = 0; y < box.height; ++y) {
            for (std::uint32_t x = 0; x < box.width; ++x) {
                if (!shows(x, y)) {
                    continue;
                }
                ++shown;
                const auto& n = normals[y * box.width + x];
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (!(std::abs(length - 1.0f) < 1e-3f)) {
                    ++unsound;
                }
                // Away from the outline, where the anti-aliasing and the blurs mix in the sky.
                bool interior = x >= 3 && y >= 3 && x + 3 < box.width && y + 3 < box.height;
                for (std::uint32_t dy = 0; interior && dy <= 6; ++dy) {
                    for (std::uint32_t dx = 0; interior && dx <= 6; ++dx) {
                        interior = shows(x + dx - 3, y + dy - 3);
                    }
                }
                if (interior) {
                    ++inner;
                    if (c.faces_as_nearly_flat) {
                        const auto& reference = nearly_flat_normals[y * box.width + x];
                        for (std::size_t i = 0; i < 3; ++i) {
                            turned += std::abs(n[i] - reference[i]) > 1e-3f ? 1 : 0;
                        }
                    }
                    const auto& shade = picture[(y + box.y) * WIDTH + x + box.x];
                    if (std::max({shade[0], shade[1], shade[2]}) < 24) {
                        ++dark;
                    }
                }
            }
        }
        EXPECT_GT(shown, 1000u);
        EXPECT_EQ(unsound, 0u) << "of " << shown;
        EXPECT_EQ(turned, 0u);
        if (std::string(c.name) == "nearly flat") {
            nearly_flat_normals = normals;
        }
        if (c.lit) {
            EXPECT_GT(inner, 500u);
            EXPECT_EQ(dark, 0u) << "of " << inner;
        }
    }
}

} // namespace
