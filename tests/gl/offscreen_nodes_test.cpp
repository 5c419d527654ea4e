/*
 * Tests three offscreen nodes through a probe scene: their property tables, target sizes taken
 * from the current viewport, the order of binds, viewports, clears and passes they issue, bypass,
 * hiding, and the order in which they release GL objects. TYPES ties each type to how it is added
 * and which targets it exposes by label, and tests refer to the types by their index there. The
 * fixture writes probe shaders under a scratch working directory, then render draws a node into a
 * render_rgba8 framebuffer through a Context whose viewport is pushed to a chosen rectangle. The
 * call-log tests render twice and inspect only the second, logged frame.
 */
#include "nodes/offscreen_nodes.hpp"

#include "asset_manager.hpp"
#include "call_log.hpp"
#include "context.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"
#include "nodes/shader_nodes.hpp"
#include "offscreen.hpp"
#include "pass_probe.hpp"
#include "render_target.hpp"
#include "scratch_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::Context;
using engine::Matrix;
using engine::ResizableRenderTarget;
using engine::nodes::BokehBlurTest;
using engine::nodes::Decorator;
using engine::nodes::RenderTargetTest;
using engine::nodes::TonemapAndGammaTest;
using node_probe::Scene;
using pass_probe::Uniform;

// Expected values truncate size times factor, keep at least 1 and saturate at the uint32 maximum:
// 1280 * 0.35f is just under 448, so 447; 1279 * 0.5 is 639.5, so 639.
TEST(ScaledSize, TruncatesTheDoubleProductAndKeepsAtLeastOnePixel) {
    constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint32_t size;
        float factor;
        std::uint32_t expected;
    };
    const std::vector<Case> cases{
        {1000, 0.7f, 699}, // 0.7f is just below 0.7
        {1280, 0.35f, 447},
        {1279, 0.5f, 639},
        {1280, 1.0f, 1280},
        {1280, 2.0f, 2560}, // above 1 gives a target larger than the viewport
        {1280, 0.0f, 1},
        {0, 0.5f, 1},
        {1280, -0.0005f, 1},
        // Never given by the properties' range; each is made safe.
        {1280, -1.0f, 1},
        {1280, -5.0f, 1},
        {1280, std::nanf(""), 1},
        {1280, std::numeric_limits<float>::infinity(), largest},
        {largest, 1.0f, largest},
        {2147483648u, 2.0f, largest}, // exactly 2^32
    };
    for (const Case& c : cases) {
        // Labels a failure with its case, since every case fails on the same line.
        SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.factor));
        EXPECT_EQ(engine::nodes::scaled_size(c.size, c.factor), c.expected);
    }
}

// The blur passes are fed these uniforms; the probe shader uses each one, so the call log shows
// every value set.
const std::vector<Uniform> BLUR_UNIFORMS{{"vec2", "resolution"},
                                         {"sampler2D", "tex"},
                                         {"float", "blurRadius"},
                                         {"float", "polygonAmount"},
                                         {"float", "polygonSides"}};

// Each final pass shows its input unchanged, so what the children left shows in the caller.
void write_offscreen_assets() {
    scratch_assets::write_file("assets/Quad.vert", pass_probe::QUAD_VERTEX);
    // Each node shader is named after its type, and the blur's after each of its two passes; each
    // shows its input texture unchanged.
    const std::vector<Uniform> plain{{"vec2", "resolution"}, {"sampler2D", "tex"}};
    for (const char* name : {"RenderTargetTest", "TonemapAndGammaTest"}) {
        scratch_assets::write_file(std::string("assets/") + name + ".frag",
                                   pass_probe::probe_fragment(plain, "texture(tex, uv)"));
    }
    for (const char* name : {"BokehBlurTestFirstPass", "BokehBlurTestSecondPass"}) {
        scratch_assets::write_file(std::string("assets/") + name + ".frag",
                                   pass_probe::probe_fragment(BLUR_UNIFORMS, "texture(tex, uv)"));
    }
    // A flat colour for the ShaderToyNode child in the bypass test; in 8 bits it reads back as
    // about 64, 128, 191.
    scratch_assets::write_file("files/flat.frag", R"(#version 410 core
out vec4 frag_color;
void main() { frag_color = vec4(0.25, 0.5, 0.75, 1.0); }
)");
}

// One row per node type, so one loop can run a check on all three; rows are 0 RenderTargetTest, 1
// BokehBlurTest, 2 TonemapAndGammaTest.
struct NodeType {
    const char* name;
    std::function<std::int32_t(Scene&)> add;
    // The node's targets by label.
    std::function<std::map<std::string, const ResizableRenderTarget*>(const engine::nodes::Node&)>
        targets;
};

const std::vector<NodeType> TYPES{
    {"RenderTargetTest", [](Scene& scene) { return scene.add<RenderTargetTest>(); },
     [](const engine::nodes::Node& node) {
         // A reference dynamic_cast throws std::bad_cast if the row and the node's type disagree.
         const auto& typed = dynamic_cast<const RenderTargetTest&>(node);
         return std::map<std::string, const ResizableRenderTarget*>{
             {"offscreen", &typed.offscreen_target()}};
     }},
    {"BokehBlurTest", [](Scene& scene) { return scene.add<BokehBlurTest>(); },
     [](const engine::nodes::Node& node) {
         const auto& typed = dynamic_cast<const BokehBlurTest&>(node);
         return std::map<std::string, const ResizableRenderTarget*>{
             {"scene", &typed.scene_target()}, {"first", &typed.first_pass_target()}};
     }},
    {"TonemapAndGammaTest", [](Scene& scene) { return scene.add<TonemapAndGammaTest>(); },
     [](const engine::nodes::Node& node) {
         const auto& typed = dynamic_cast<const TonemapAndGammaTest&>(node);
         return std::map<std::string, const ResizableRenderTarget*>{
             {"offscreen", &typed.offscreen_target()}};
     }},
};

class OffscreenNodes : public gl_test::GlTest {
  protected:
    void SetUp() override {
        // Drains stale errors first, then rewrites the shader files, so a test that deletes one
        // does not affect later tests.
        GlTest::SetUp();
        write_offscreen_assets();
    }

    std::map<std::string, const ResizableRenderTarget*> targets_of(std::size_t type,
                                                                   std::int32_t node) const {
        // The map holds pointers into the node rather than copies, so later reads see the node's
        // current targets.
        const auto borrowed = scene.nodes.index(node).borrow();
        return TYPES[type].targets(*borrowed);
    }

    // Renders `node` into a caller framebuffer of this size whose viewport is `viewport`.
    gl_test::Image<gl_test::Rgba8> render(std::int32_t node, int width, int height,
                                          std::array<std::uint32_t, 4> viewport) {
        // Inside the callback render_rgba8's target is bound, so that framebuffer is the caller
        // the node must draw its last pass into.
        return gl_test::render_rgba8(width, height, [&] {
            GLint caller = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &caller);
            // Kept for the call-log tests, which label this handle "caller".
            caller_fbo = static_cast<GLuint>(caller);
            // Set after render_rgba8's transparent clear, so this colour only appears where the
            // node itself clears.
            glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
            // The Context gets the full framebuffer size; push_viewport then narrows it to the
            // rectangle the node sizes its targets from.
            Context context(assets, caller_fbo, static_cast<std::uint32_t>(width),
                            static_cast<std::uint32_t>(height), 0.0, Matrix::identity());
            // Held in a named local so it lasts through scene.render.
            const engine::ViewportBinding inner =
                context.push_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            scene.render(node, context);
        });
    }

    // Declared first, so it is built before the asset manager and scene and destroyed after them.
    scratch_assets::ScratchWorkingDir directory;
    engine::AssetManager assets;
    Scene scene;
    GLuint caller_fbo = 0;
};

// Checks each node's property names, defaults, labels and ranges; only polygon_sides has a step.
TEST_F(OffscreenNodes, PropertyTables) {
    using R = Decorator::Range;
    const RenderTargetTest scaling("a");
    EXPECT_EQ(scaling.type_name(), "RenderTargetTest");
    node_probe::expect_property_table(scaling, "a",
                                      {{"bypass", false, "Bypass"},
                                       {"scale_x", 1.0f, "Scale X", {R{0.0f, 1.0f}}},
                                       {"scale_y", 1.0f, "Scale Y", {R{0.0f, 1.0f}}}});
    const BokehBlurTest blur("b");
    EXPECT_EQ(blur.type_name(), "BokehBlurTest");
    node_probe::expect_property_table(
        blur, "b",
        {{"blur_radius", 15.0f, "Blur Radius", {R{0.0f, 25.0f}}},
         {"polygon_amount", 1.0f, "Polygon Amount", {R{0.0f, 1.0f}}},
         {"polygon_sides", 5.0f, "Polygon Sides", {R{3.0f, 12.0f}, Decorator::Step{1.0f}}}});
    const TonemapAndGammaTest tonemap("c");
    EXPECT_EQ(tonemap.type_name(), "TonemapAndGammaTest");
    node_probe::expect_property_table(tonemap, "c", {{"bypass", false, "Bypass"}});
}

// Children go into the node's targets at (0, 0) with a clear first; the final pass covers the
// caller's viewport at its offset, its "resolution" the caller's viewport, never the texture's.
TEST_F(OffscreenNodes, FramesEachPassInItsTargetAndTheLastInTheCallersViewport) {
    // One row per TYPES entry. RenderTargetTest at scale 0.5 uses a 320x180 target from the
    // 640x360 viewport, both blur targets are half the viewport, and the tonemap target is full
    // size. release=0 means the pass unbinds the sampler on unit 0.
    const std::vector<std::vector<std::string>> expected{
        {"bind offscreen", "viewport 0,0,320x180", "clear", "viewport 10,20,640x360", "bind caller",
         "caller 10,20,640x360 resolution=640,360 tex@0=offscreen.0 draw release=0"},
        {"bind scene", "viewport 0,0,320x180", "clear", "viewport 10,20,640x360", "bind caller",
         "bind first", "viewport 0,0,320x180", "clear",
         "first 0,0,320x180 resolution=320,180 tex@0=scene.0 blurRadius=15 polygonAmount=1 "
         "polygonSides=5 draw release=0",
         "viewport 10,20,640x360", "bind caller",
         "caller 10,20,640x360 resolution=640,360 tex@0=first.0 blurRadius=15 polygonAmount=1 "
         "polygonSides=5 draw release=0"},
        {"bind offscreen", "viewport 0,0,640x360", "clear", "viewport 10,20,640x360", "bind caller",
         "caller 10,20,640x360 resolution=640,360 tex@0=offscreen.0 draw release=0"},
    };
    for (std::size_t type = 0; type < TYPES.size(); ++type) {
        SCOPED_TRACE(TYPES[type].name);
        const std::int32_t node = TYPES[type].add(scene);
        if (type == 0) {
            // Half scale in each direction makes the target 320x180 from the 640x360 viewport.
            scene.set(node, "scale_x", 0.5f);
            scene.set(node, "scale_y", 0.5f);
        }
        scene.link(node, scene.probe("child"));
        // The first render loads shaders and builds targets, so only the second, steady frame is
        // logged.
        render(node, 700, 400, {10, 20, 640, 360}); // loads the shaders
        gl_test::CallLog log;
        render(node, 700, 400, {10, 20, 640, 360});

        // Handles are keyed by their decimal text as the log prints them: the caller, each
        // target's framebuffer, and its first colour texture as "<label>.0".
        std::map<std::string, std::string> framebuffers{{std::to_string(caller_fbo), "caller"}};
        std::map<std::string, std::string> textures;
        for (const auto& [label, target] : targets_of(type, node)) {
            framebuffers[std::to_string(target->fbo_handle())] = label;
            textures[std::to_string(target->current().color_textures()[0].handle())] = label + ".0";
        }
        // The framing calls between the test's own set-up and read-back, with each pass as a
        // line of its own in between.
        const auto& calls = log.calls();
        std::vector<std::string> sequence;
        std::vector<std::string> pass;
        GLuint last_framebuffer = 0;
        std::string last_viewport;
        // Binds, viewports and clears outside a pass become single entries; from a glUseProgram
        // on, calls are buffered until glUseProgram(0) and turned into one pass line.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const std::string function = pass_probe::function_of(calls[i]);
            const auto args = pass_probe::arguments(calls[i]);
            if (!pass.empty()) {
                pass.push_back(calls[i]);
                // pass_lines reads the buffer starting from the bind and viewport put in front of
                // it, so each line knows where it drew.
                if (calls[i] == "glUseProgram(0)") {
                    const auto lines = pass_probe::pass_lines(pass, framebuffers, textures);
                    sequence.insert(sequence.end(), lines.begin(), lines.end());
                    pass.clear();
                }
            } else if (function == "glUseProgram") {
                // The state at the pass's start is whatever was bound last.
                pass = {"glBindFramebuffer(36160, " + std::to_string(last_framebuffer) + ")",
                        "glViewport(" + last_viewport + ")", calls[i]};
            } else if (function == "glBindFramebuffer") {
                // The handle is remembered so a later pass can start from it.
                last_framebuffer = static_cast<GLuint>(std::stoul(args[1]));
                // operator[] inserts an empty label for an unknown handle, such as framebuffer 0,
                // so that bind prints with no name.
                sequence.push_back("bind " + framebuffers[args[1]]);
            } else if (function == "glViewport") {
                // Stored in glViewport's own comma form so it can be put in front of a pass.
                last_viewport = args[0] + ", " + args[1] + ", " + args[2] + ", " + args[3];
                sequence.push_back("viewport " + args[0] + "," + args[1] + "," + args[2] + "x" +
                                   args[3]);
            } else if (function == "glClear") {
                sequence.push_back("clear");
            }
        }
        // Drop the test framework's own framing around the node's render.
        const auto first = std::find(sequence.begin(), sequence.end(), expected[type][0]);
        ASSERT_NE(first, sequence.end());
        // Takes at most as many entries as expected, cutting off render_rgba8's restore after the
        // node; a short sequence fails the comparison instead of reading past the end.
        const std::vector<std::string> node_calls(
            first,
            first + std::min<std::ptrdiff_t>(sequence.end() - first,
                                             static_cast<std::ptrdiff_t>(expected[type].size())));
        EXPECT_EQ(node_calls, expected[type]);
    }
}

// Targets follow scaled_size of the pushed viewport: RenderTargetTest at 0.7 by 0.35 in 1000x1280
// gives 699x447, the blur halves each side (1280x720 to 640x360, 3x0 to 1x1), tonemap keeps the
// viewport size, and a zero side becomes 1.
TEST_F(OffscreenNodes, TargetSizesFollowTheCurrentViewport) {
    struct Case {
        std::size_t type;
        float scale_x, scale_y;
        std::uint32_t width, height;
        std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> sizes;
    };
    const std::vector<Case> cases{
        {0, 0.7f, 0.35f, 1000, 1280, {{"offscreen", {699, 447}}}},
        {0, 0.5f, 0.0f, 1279, 720, {{"offscreen", {639, 1}}}},
        {0, 1.0f, 1.0f, 0, 0, {{"offscreen", {1, 1}}}},
        {1, 0, 0, 1280, 720, {{"scene", {640, 360}}, {"first", {640, 360}}}},
        {1, 0, 0, 1, 1, {{"scene", {1, 1}}, {"first", {1, 1}}}},
        {1, 0, 0, 3, 0, {{"scene", {1, 1}}, {"first", {1, 1}}}},
        {2, 0, 0, 1280, 720, {{"offscreen", {1280, 720}}}},
        {2, 0, 0, 0, 5, {{"offscreen", {1, 5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(TYPES[c.type].name) + " in " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        const std::int32_t node = TYPES[c.type].add(scene);
        // Only RenderTargetTest has scale properties; other cases leave their scales at 0 unused.
        if (c.type == 0) {
            scene.set(node, "scale_x", c.scale_x);
            scene.set(node, "scale_y", c.scale_y);
        }
        // The caller framebuffer is 4x4; targets are sized from the pushed viewport, not from the
        // framebuffer.
        render(node, 4, 4, {0, 0, c.width, c.height});
        for (const auto& [label, target] : targets_of(c.type, node)) {
            SCOPED_TRACE(label);
            EXPECT_EQ(target->width(), c.sizes.at(label).first);
            EXPECT_EQ(target->height(), c.sizes.at(label).second);
        }
        gl_test::take_errors(); // a zero-sized caller viewport is not the node's concern
    }
}

// Formats by TYPES index: GL_RGBA for RenderTargetTest, GL_RGB16F for the blur and tonemap. The
// viewport sizes 64, 64, 32 show that a repeated size builds nothing.
TEST_F(OffscreenNodes, TargetsKeepTheirFormatsAndAreRebuiltOnlyForANewSize) {
    const std::vector<GLenum> formats{GL_RGBA, GL_RGB16F, GL_RGB16F};
    for (std::size_t type = 0; type < TYPES.size(); ++type) {
        SCOPED_TRACE(TYPES[type].name);
        const std::int32_t node = TYPES[type].add(scene);
        for (const auto& [size, rebuilt] :
             std::vector<std::pair<std::uint32_t, std::size_t>>{{64, 1}, {64, 0}, {32, 1}}) {
            gl_test::CallLog log;
            render(node, 64, 64, {0, 0, size, size});
            // One framebuffer more for the test's own caller.
            const std::size_t targets = targets_of(type, node).size();
            // rebuilt times the target count plus one: the blur's first 64 render expects 1 * 2 +
            // 1 = 3 calls, the repeat expects 1.
            EXPECT_EQ(log.starting_with("glGenFramebuffers").size(), rebuilt * targets + 1);
        }
        for (const auto& [label, target] : targets_of(type, node)) {
            // After the last rebuild each target still has a depth renderbuffer and exactly one
            // colour texture of its format.
            EXPECT_TRUE(target->current().depth_renderbuffer().has_value());
            ASSERT_EQ(target->current().color_textures().size(), 1u);
            EXPECT_EQ(
                gl_test::texture_internal_format(target->current().color_textures()[0].handle()),
                static_cast<GLint>(formats[type]));
        }
    }
}

// Two nested blurs: the inner one's viewport is the outer one's half-size target.
TEST_F(OffscreenNodes, NestedNodesSizeFromTheEnclosingTarget) {
    const std::int32_t outer = scene.add<BokehBlurTest>();
    const std::int32_t inner = scene.add<BokehBlurTest>();
    scene.link(outer, inner);
    // The outer blur halves 1280x720 to 640x360, which is the viewport the inner blur sees, so its
    // targets are half again, 320x180.
    render(outer, 8, 8, {0, 0, 1280, 720});
    EXPECT_EQ(targets_of(1, inner).at("scene")->width(), 320u);
    EXPECT_EQ(targets_of(1, inner).at("scene")->height(), 180u);
    EXPECT_EQ(targets_of(1, inner).at("first")->width(), 320u);
}

// The offscreen target is cleared with whatever clear colour is current, and the final pass
// puts it over the caller's viewport only.
TEST_F(OffscreenNodes, ClearWithTheCurrentColourAndCoverOnlyTheCallersViewport) {
    for (std::size_t type = 0; type < TYPES.size(); ++type) {
        SCOPED_TRACE(TYPES[type].name);
        const std::int32_t node = TYPES[type].add(scene);
        // The child draws nothing, so the target holds only the node's clear, which the
        // pass-through final shader copies out.
        scene.link(node, scene.probe("draws nothing"));
        // render() sets the clear colour (0.25, 0.5, 0.75, 1) after the caller's transparent
        // clear, so only the node's own clear can bring it into the picture.
        const auto image = render(node, 8, 8, {2, 3, 4, 5});
        // (0.25, 0.5, 0.75, 1) in 8 bits is 63.75, 127.5, 191.25 and 255; EXPECT_NEAR allows one
        // step of rounding.
        const gl_test::Rgba8 cleared{64, 128, 191, 255};
        const gl_test::Rgba8 untouched{0, 0, 0, 0};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // The viewport {2, 3, 4, 5} covers x 2 to 5 and y 3 to 7, rows counted from the
                // bottom.
                const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
                const auto& pixel = image.at(x, y);
                for (std::size_t channel = 0; channel < 4; ++channel) {
                    EXPECT_NEAR(pixel[channel], (inside ? cleared : untouched)[channel], 1)
                        << x << ", " << y;
                }
            }
        }
    }
}

// Bypassed, a node is a plain container: no clear, no target, no shader (none exists here).
TEST_F(OffscreenNodes, BypassRendersTheChildrenStraightIntoTheCaller) {
    std::filesystem::remove("assets/RenderTargetTest.frag");
    std::filesystem::remove("assets/TonemapAndGammaTest.frag");
    // Only types 0 and 2 have a bypass property.
    for (const std::size_t type : {0u, 2u}) {
        SCOPED_TRACE(TYPES[type].name);
        const std::int32_t node = TYPES[type].add(scene);
        // bypass is set on the node's properties through a mutable borrow.
        scene.nodes.index(node).borrow_mut()->properties().set_bool("bypass", true);
        const std::int32_t child = scene.add<engine::nodes::ShaderToyNode>();
        scene.nodes.index(child).borrow_mut()->properties().set_string("file_path",
                                                                       "files/flat.frag");
        scene.link(node, child);
        render(node, 8, 8, {2, 3, 4, 5}); // loads the child's shader
        gl_test::CallLog log;
        const auto image = render(node, 8, 8, {2, 3, 4, 5});
        // (3, 4) is inside the viewport and shows the child's flat colour; (0, 0) is outside and
        // keeps render_rgba8's transparent clear.
        EXPECT_EQ(image.at(3, 4), (gl_test::Rgba8{64, 128, 191, 255}));
        EXPECT_EQ(image.at(0, 0), (gl_test::Rgba8{0, 0, 0, 0}));
        // The test's own framing makes, binds and clears one framebuffer; the node adds nothing
        // of that kind.
        EXPECT_EQ(log.starting_with("glClear(").size(), 1u);
        EXPECT_EQ(log.starting_with("glGenFramebuffers").size(), 1u);
        for (const std::string& bind : log.starting_with("glBindFramebuffer")) {
            const std::string bound = pass_probe::arguments(bind)[1];
            // Binds may go only to framebuffer 0 or the caller, never to a node target.
            EXPECT_TRUE(bound == "0" || bound == std::to_string(caller_fbo)) << bind;
        }
        EXPECT_EQ(log.starting_with("glUseProgram").size(), 2u); // the child's, in and out
        const auto targets = targets_of(type, node);
        EXPECT_EQ(targets.begin()->second->width(), 256u); // never asked for a size
    }
}

TEST_F(OffscreenNodes, InvisibleNodesMakeNoCallAndRenderNoChild) {
    for (std::size_t type = 0; type < TYPES.size(); ++type) {
        SCOPED_TRACE(TYPES[type].name);
        const std::int32_t node = TYPES[type].add(scene);
        scene.link(node, scene.probe("child"));
        scene.hide(node);
        gl_test::CallLog log;
        // A Context on framebuffer 0 suffices, since nothing may be drawn or read back.
        Context context(assets, 0, 8, 8, 0.0, Matrix::identity());
        scene.render(node, context);
        EXPECT_EQ(log.calls(), std::vector<std::string>{});
        // The probe scene records child renders in scene.log, so an empty log means the child was
        // never rendered.
        EXPECT_TRUE(scene.log.empty());
    }
}

// Field order: each target as declared (its framebuffer, depth renderbuffer and colour texture),
// then the quad.
TEST_F(OffscreenNodes, ReleaseTheirTargetsInFieldOrderThenTheQuad) {
    // Heap allocation lets reset() destroy each node at a chosen moment under the call log.
    auto scaling = std::make_unique<RenderTargetTest>("a");
    auto blur = std::make_unique<BokehBlurTest>("b");
    auto tonemap = std::make_unique<TonemapAndGammaTest>("c");
    const struct {
        const char* name;
        std::function<void()> release;
        std::vector<const ResizableRenderTarget*> targets;
    } cases[] = {
        {"RenderTargetTest", [&] { scaling.reset(); }, {&scaling->offscreen_target()}},
        {"BokehBlurTest",
         [&] { blur.reset(); },
         {&blur->scene_target(), &blur->first_pass_target()}},
        {"TonemapAndGammaTest", [&] { tonemap.reset(); }, {&tonemap->offscreen_target()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        for (const ResizableRenderTarget* target : c.targets) {
            // Handles are read before release, since the target goes away with its node.
            const engine::RenderTarget& current = target->current();
            // The log prints the pointed-to handle after a "*".
            expected.push_back("glDeleteFramebuffers(1, *" + std::to_string(current.fbo_handle()) +
                               ")");
            expected.push_back("glDeleteRenderbuffers(1, *" +
                               std::to_string(*current.depth_renderbuffer()) + ")");
            expected.push_back("glDeleteTextures(1, *" +
                               std::to_string(current.color_textures()[0].handle()) + ")");
        }
        gl_test::CallLog log;
        c.release();
        std::vector<std::string> released;
        for (const std::string& call : log.calls()) {
            if (call.starts_with("glDelete")) {
                released.push_back(call);
            }
        }
        // More deletions than the targets account for must remain, since the rest is the quad.
        ASSERT_GT(released.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(released.begin(),
                                           released.begin() +
                                               static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        // The rest is the quad: its vertex array and its buffer.
        std::vector<std::string> quad;
        for (std::size_t i = expected.size(); i < released.size(); ++i) {
            quad.push_back(pass_probe::function_of(released[i]));
        }
        // The quad's two deletions are compared sorted, so their order between themselves is not
        // checked.
        std::sort(quad.begin(), quad.end());
        EXPECT_EQ(quad, (std::vector<std::string>{"glDeleteBuffers", "glDeleteVertexArrays"}));
    }
}

} // namespace
