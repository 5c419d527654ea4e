// The deferred renderer and the offscreen nodes running the shaders that ship under assets/: a
// model transform that still leaves a face with area, and every property at the ends of its
// range, must give finite light. A not-a-number anywhere in a chain spreads through its blurs and
// reaches the screen as a black shape.

#include "asset_files.hpp"
#include "asset_manager.hpp"
#include "context.hpp"
#include "frame_state.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"
#include "nodes/geometry_nodes.hpp"
#include "nodes/offscreen_nodes.hpp"
#include "nodes/replicator_nodes.hpp"
#include "nodes/shader_nodes.hpp"
#include "nodes/test_renderer.hpp"
#include "nodes/transform_nodes.hpp"
#include "offscreen.hpp"
#include "primitives.hpp"
#include "render_target.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace platform::gl;

namespace {

using engine::nodes::Decorator;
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

std::size_t count_nan(const FloatPixels& pixels) {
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

    // One frame of `node` into a window-like RGBA8 framebuffer with the frame loop's state, at a
    // moment without captions; the finished picture, bottom row first.
    BytePixels render_frame(std::int32_t node) {
        constexpr double time = 20.0;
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

    asset_files::TempDir own_files; // outlives the asset manager that watches it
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

// One named set of property values.
struct Setting {
    std::string name;
    std::vector<std::pair<std::string, float>> values;
};

// Defaults, every property that has a range at its minimum, every one at its maximum, and each
// alone at either end with the others at their defaults.
std::vector<Setting> range_ends(const engine::nodes::Node& node) {
    std::vector<std::pair<std::string, Decorator::Range>> ranged;
    const engine::nodes::PropertyRegistry& registry = node.properties();
    for (std::size_t i = 0; i < registry.len(); ++i) {
        for (const Decorator& decorator : registry.index(i).decorators()) {
            if (const auto* range = std::get_if<Decorator::Range>(&decorator.kind)) {
                ranged.emplace_back(registry.index(i).key(), *range);
            }
        }
    }
    std::vector<Setting> settings{{"defaults", {}}, {"every minimum", {}}, {"every maximum", {}}};
    for (const auto& [key, range] : ranged) {
        settings[1].values.emplace_back(key, range.min);
        settings[2].values.emplace_back(key, range.max);
        settings.push_back({key + " " + std::to_string(range.min), {{key, range.min}}});
        settings.push_back({key + " " + std::to_string(range.max), {{key, range.max}}});
    }
    return settings;
}

// A child for the offscreen nodes: four bands of light across the viewport, from left to right
// ordinary, above what a 16-bit float holds, infinite (what an overflowing shader computes, and
// what some hardware stores for an overflow), and ordinary again.
const char* const BANDS_OF_LIGHT = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
void main() {
    int band = int(uv.x * 4.0);
    float light = band == 1 ? 1e6 : band == 2 ? uintBitsToFloat(0x7F800000u) : 0.5;
    fragColor = vec4(light, light * 0.8, light * 0.6, 1.0);
}
)";

// One colour attachment of a node's target, named for the failure message.
struct Attachment {
    std::string label;
    const engine::RenderTarget* target;
    std::uint32_t index;
};

struct Chain {
    const char* type;
    // Adds the node with its content; returns the node.
    std::function<std::int32_t(Scene&, const std::string& bands_of_light)> build;
    // The attachments that the node's passes write.
    std::function<std::vector<Attachment>(const engine::nodes::Node&)> written;
    // Where the picture must show light, as fractions of the caller's viewport.
    float lit_from, lit_to;
    // Whether the middle of the band of infinite light must show as white (as far as the LED
    // wall's bevel and scanlines leave it white).
    bool infinity_shows;
};

std::int32_t cube_field(Scene& scene) {
    // Cubes from in front of the focus plane to far behind it, some of them glowing, with sky
    // and its distant lights around them.
    const std::int32_t placement = scene.add<engine::nodes::Transform>();
    scene.set(placement, "translate_x", -3.0f);
    scene.set(placement, "translate_y", -1.0f);
    scene.set(placement, "translate_z", -4.0f);
    const std::int32_t grid = scene.add<engine::nodes::GridReplicator>();
    scene.set(grid, "x_instances", 4.0f);
    scene.set(grid, "x_translate_x", 8.0f);
    scene.set(grid, "x_rotate_y", 2.0f);
    scene.set(grid, "y_instances", 5.0f);
    scene.set(grid, "y_translate_z", -30.0f);
    scene.set(grid, "y_translate_y", 2.0f);
    scene.link(placement, grid);
    scene.link(grid, scene.add<engine::nodes::Cube>());
    return placement;
}

using NamedTargets = std::vector<std::pair<std::string, const engine::ResizableRenderTarget*>>;

// An offscreen node over the bands of light, checked in its targets' first attachments (the only
// ones they have) and over the whole viewport, where the infinite band must show.
template <typename OffscreenNode>
Chain offscreen_chain(NamedTargets (*targets)(const OffscreenNode&)) {
    return {
        OffscreenNode::TYPE_NAME.data(),
        [](Scene& scene, const std::string& bands_of_light) {
            const std::int32_t node = scene.add<OffscreenNode>();
            const std::int32_t child = scene.add<engine::nodes::ShaderToyNode>();
            scene.nodes.index(child).borrow_mut()->properties().set_string("file_path",
                                                                           bands_of_light);
            scene.link(node, child);
            return node;
        },
        [targets](const engine::nodes::Node& node) {
            std::vector<Attachment> written;
            for (const auto& [label, target] : targets(dynamic_cast<const OffscreenNode&>(node))) {
                written.push_back({label, &target->current(), 0});
            }
            return written;
        },
        0.0f,
        1.0f,
        true,
    };
}

const std::vector<Chain> CHAINS{
    {"TestRenderer",
     [](Scene& scene, const std::string&) {
         const std::int32_t renderer = scene.add<TestRenderer>();
         scene.link(renderer, cube_field(scene));
         return renderer;
     },
     [](const engine::nodes::Node& node) {
         const auto& renderer = dynamic_cast<const TestRenderer&>(node);
         std::vector<Attachment> written;
         for (std::size_t t = 0; t < TestRenderer::TARGET_COUNT; ++t) {
             const auto which = static_cast<TestRenderer::Target>(t);
             const engine::RenderTarget& target = renderer.target(which).current();
             for (std::uint32_t i = 0; i < target.color_textures().size(); ++i) {
                 // The far flood fill's second attachment is in its target's make-up only: no
                 // pass writes or reads it, so it keeps whatever the driver left there.
                 if (which != TestRenderer::DOF_FAR_FLOOD_FILL_PASS || i == 0) {
                     written.push_back(
                         {"target " + std::to_string(t) + "." + std::to_string(i), &target, i});
                 }
             }
         }
         return written;
     },
     0.35f, 0.65f, false},
    offscreen_chain<engine::nodes::RenderTargetTest>([](const auto& node) {
        return NamedTargets{{"offscreen", &node.offscreen_target()}};
    }),
    offscreen_chain<engine::nodes::BokehBlurTest>([](const auto& node) {
        return NamedTargets{{"scene", &node.scene_target()},
                            {"first pass", &node.first_pass_target()}};
    }),
    offscreen_chain<engine::nodes::TonemapAndGammaTest>([](const auto& node) {
        return NamedTargets{{"offscreen", &node.offscreen_target()}};
    }),
};

// Infinity may sit in a target (the brightest light there is), a not-a-number may not; and the
// picture shows light wherever some falls. Only an exposure turned all the way down may leave it
// dark.
TEST_F(ShippedChains, PropertiesAtTheEndsOfTheirRangesKeepTheLightFinite) {
    const std::string bands_of_light = own_files.file("BandsOfLight.frag");
    asset_files::write_bytes(bands_of_light, BANDS_OF_LIGHT);
    for (const Chain& chain : CHAINS) {
        std::vector<Setting> settings;
        {
            Scene defaults;
            const std::int32_t node = chain.build(defaults, bands_of_light);
            settings = range_ends(*defaults.nodes.index(node).borrow());
        }
        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::string(chain.type) + ", " + setting.name);
            scene = Scene{};
            const std::int32_t node = chain.build(scene, bands_of_light);
            for (const auto& [key, value] : setting.values) {
                scene.set(node, key, value);
            }
            const BytePixels picture = render_frame(node);

            std::vector<Attachment> written;
            {
                const auto borrowed = scene.nodes.index(node).borrow();
                written = chain.written(*borrowed);
            }
            for (const Attachment& attachment : written) {
                EXPECT_EQ(count_nan(read_attachment(*attachment.target, attachment.index)), 0u)
                    << attachment.label;
            }

            const bool exposed_down =
                std::any_of(setting.values.begin(), setting.values.end(), [](const auto& value) {
                    return value.first == "exposure" && value.second < 0.0f;
                });
            const auto from = [&](std::uint32_t size) {
                return static_cast<std::uint32_t>(static_cast<float>(size) * chain.lit_from);
            };
            const auto to = [&](std::uint32_t size) {
                return static_cast<std::uint32_t>(static_cast<float>(size) * chain.lit_to);
            };
            std::size_t dark = 0;
            for (std::uint32_t y = from(HEIGHT); y < to(HEIGHT); ++y) {
                for (std::uint32_t x = from(WIDTH); x < to(WIDTH); ++x) {
                    const auto& p = picture[y * WIDTH + x];
                    const int brightest = std::max({p[0], p[1], p[2]});
                    dark += brightest < 8 ? 1 : 0;
                }
            }
            if (!exposed_down) {
                EXPECT_EQ(dark, 0u);
            }
            if (chain.infinity_shows) {
                const auto& p = picture[HEIGHT / 2 * WIDTH + WIDTH * 5 / 8];
                EXPECT_GE(std::min({p[0], p[1], p[2]}), 224) << "the infinite band";
            }
        }
    }
}

constexpr float HALF_MAX = 65504.0f; // the largest finite 16-bit float
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// A float texture input of a pass, the size of the pass's viewport: the columns' colours side
// by side, each as wide as the viewport over their number.
struct Columns {
    std::string sampler;
    std::vector<std::array<float, 4>> colors;
};
// An image input, loaded through the asset manager.
struct Image {
    std::string sampler;
    std::string path;
};

struct Pass {
    std::string fragment_shader;
    std::vector<std::variant<Columns, Image>> textures; // on units 0, 1, ... in this order
    std::vector<std::pair<std::string, float>> uniforms;
};

// Draws one shipped pass as its node does, into a 32-bit float target where nothing is rounded
// or saturated to a 16-bit float: what the pass computes is what is read back. The float inputs
// are 16-bit float textures, as the node's targets are.
FloatPixels draw_pass(engine::AssetManager& assets, const Pass& pass, int width, int height) {
    std::vector<engine::RenderTarget> sources;
    for (const auto& texture : pass.textures) {
        if (const auto* columns = std::get_if<Columns>(&texture)) {
            sources.emplace_back(width, height, engine::RenderTargetDepth::None, 1, GL_RGBA16F);
            FloatPixels texels;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    texels.push_back(columns->colors[x * columns->colors.size() / width]);
                }
            }
            glBindTexture(GL_TEXTURE_2D, sources.back().color_textures()[0].handle());
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT,
                         texels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    const engine::Geometry quad = engine::primitives::quad();
    const auto image = gl_test::render_float(width, height, [&] {
        const engine::ProgramBinding program =
            assets.bind_program("assets/Quad.vert", pass.fragment_shader);
        program.uniform2f("resolution", static_cast<float>(width), static_cast<float>(height));
        std::vector<engine::TextureBinding> bound;
        auto source = sources.begin();
        for (const auto& texture : pass.textures) {
            const auto unit = static_cast<GLuint>(bound.size());
            const std::string* sampler = nullptr;
            if (const auto* columns = std::get_if<Columns>(&texture)) {
                bound.push_back(
                    (source++)->bind_texture(0, unit, engine::TextureWrapMode::ClampToEdge));
                sampler = &columns->sampler;
            } else {
                const auto& file = std::get<Image>(texture);
                bound.push_back(
                    assets.bind_texture(file.path, unit, engine::TextureWrapMode::ClampToEdge));
                sampler = &file.sampler;
            }
            program.uniform1i(*sampler, static_cast<GLint>(unit));
        }
        for (const auto& [name, value] : pass.uniforms) {
            program.uniform1f(name, value);
        }
        quad.render();
        while (!bound.empty()) {
            bound.pop_back();
        }
    });
    return image.pixels;
}

// Bloom at the top of its settings is far brighter than a 16-bit float holds; some hardware then
// stores infinity, which the lens pass's filtered reads would blend into not-a-number. The
// composite hands on the brightest finite light instead.
TEST_F(ShippedChains, CompositeKeepsTheStrongestBloomWithinA16BitFloat) {
    const Pass composite{
        "assets/TestRendererDofBloomCompositePass.frag",
        {Columns{"farColorTex", {{1.0f, 1.0f, 1.0f, 1.0f}}},
         Columns{"nearColorTex", {{0.0f, 0.0f, 0.0f, 0.0f}}},
         Columns{"cocTex", {{0.0f, 0.0f, 0.0f, 0.0f}}},
         Columns{"fullResColorTex", {{1.0f, 1.0f, 1.0f, 1.0f}}},
         // Negated, as the bloom chain stores it; its downscale keeps brightness below 20.
         Columns{"bloomTex", {{-19.0f, -12.0f, -0.5f, 1.0f}, {-0.01f, -0.01f, 0.0f, 1.0f}}},
         Image{"bloomDirtTex", "assets/dirt.jpg"}},
        {{"bloomBias", 5.0f},
         {"bloomMultiplier", 10.0f},
         {"bloomPower", 10.0f},
         {"bloomDirtAmount", 1.0f},
         {"bloomAmount", 2.0f}},
    };
    const FloatPixels picture = draw_pass(assets, composite, 64, 32);
    float brightest = 0.0f;
    for (const auto& pixel : picture) {
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(pixel[i] >= 0.0f && pixel[i] <= HALF_MAX) << pixel[i];
            brightest = std::max(brightest, pixel[i]);
        }
    }
    EXPECT_EQ(brightest, HALF_MAX);
}

// Light past what the 16-bit targets hold reaches tone mapping as infinity on some hardware: it
// must show as white at every exposure, as the largest finite light does, never as black.
TEST_F(ShippedChains, ToneMappingShowsInfinityAsWhite) {
    const std::vector<std::array<float, 4>> light{{INFINITE, INFINITE, INFINITE, 1.0f},
                                                  {INFINITE, 0.5f, 0.0f, 1.0f},
                                                  {HALF_MAX, HALF_MAX, HALF_MAX, 1.0f},
                                                  {0.2f, 0.2f, 0.2f, 1.0f}};
    std::vector<Pass> passes{{"assets/TonemapAndGammaTest.frag", {Columns{"tex", light}}, {}}};
    for (const float exposure : {-10.0f, 0.0f, 10.0f}) {
        passes.push_back(
            {"assets/TestRendererTonemapAndGamma.frag",
             {Columns{"tex", light}, Image{"titleTex", "assets/title.png"},
              Image{"brastovelTex", "assets/brastovel.png"}, Image{"endTex", "assets/end.png"},
              Image{"brastovelEnglishTex", "assets/brastovel_english.png"},
              Image{"conveyorTex", "assets/conveyor.png"}},
             {{"exposure", exposure}, {"time", 20.0f}}});
    }
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.fragment_shader + ", exposure " +
                     std::to_string(pass.uniforms.empty() ? 0.0f : pass.uniforms[0].second));
        const FloatPixels picture = draw_pass(assets, pass, 64, 8);
        EXPECT_EQ(count_nan(picture), 0u);
        // The middle row, each column's middle: the first and the third are white.
        for (const int x : {8, 40}) {
            const auto& pixel = picture[4 * 64 + x];
            EXPECT_GE(std::min({pixel[0], pixel[1], pixel[2]}), 0.99f) << "column at " << x;
        }
        // Fully red light stays the brightest red it can be.
        EXPECT_GE(picture[4 * 64 + 24][0], 0.99f);
    }
}

} // namespace
