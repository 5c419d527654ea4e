/*
 * Checks the TestRenderer node, a deferred-shading chain drawn inside a 2.39:1 letterbox: the
 * letterbox maths, the property table, the render targets, the order and inputs of every pass, the
 * GL state handed back to the caller, resizing, the geometry pass, the projection, hiding,
 * nesting, degenerate sizes and teardown order. Before each test the fixture writes small probe
 * shaders and solid images. render_frame then builds an offscreen caller framebuffer and a
 * Context, and renders one scene node. Most assertions read a gl_test::CallLog. To make those logs
 * readable, GL handle numbers are mapped back to target and image names before
 * pass_probe::pass_lines formats one line per pass.
 */
#include "nodes/test_renderer.hpp"

#include "asset_manager.hpp"
#include "call_log.hpp"
#include "context.hpp"
#include "frame_state.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"
#include "nodes/geometry_nodes.hpp"
#include "nodes/transform_nodes.hpp"
#include "pass_probe.hpp"
#include "primitives.hpp"
#include "render_target.hpp"
#include "scratch_assets.hpp"
#include "vertex_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::Context;
using engine::Matrix;
using engine::nodes::Decorator;
using engine::nodes::Letterbox;
using engine::nodes::TestRenderer;
using node_probe::Scene;
using pass_probe::Uniform;

// For 1920 x 1080 the width is the limit: 1920 / 2.39 is about 803.3, giving a 803-row box with
// 277 spare rows split above and below it. For 240 x 100 the screen is wider than 2.39, so the
// height is the limit and the width is 239.
TEST(Letterbox, IsTheLargestCentred239To1BoxOfAtLeastOnePixel) {
    struct Case {
        std::uint32_t width, height;
        Letterbox expected;
    };
    // Both zero-size inputs still give a 1 x 1 box. For 100 x 0, the 1-pixel width is centred in
    // the 100 columns, which places it at x = 50.
    const std::vector<Case> cases{
        {1920, 1080, {0, 139, 1920, 803}},
        {1280, 720, {0, 93, 1280, 535}},
        {2560, 1080, {0, 5, 2560, 1071}}, // 2.370, below 2.39
        {240, 100, {1, 0, 239, 100}},     // 2.4: full height
        {239, 100, {0, 0, 239, 100}},     // exactly 2.39 is not wider
        {0, 0, {0, 0, 1, 1}},             // not-a-number
        {100, 0, {50, 0, 1, 1}},          // infinity
        {7, 7, {0, 2, 7, 2}},
        {1, 1, {0, 0, 1, 1}},
    };
    // SCOPED_TRACE tags each failure with the input size, because one test body covers every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(engine::nodes::letterbox(c.width, c.height), c.expected);
    }
}

// The inputs of every chain shader, as a probe declares them.
const std::map<std::string, std::vector<Uniform>> CHAIN_SHADERS{
    {"TestRendererShadingPass",
     {{"vec2", "resolution"},
      {"sampler2D", "colorTex"},
      {"sampler2D", "posTex"},
      {"sampler2D", "normalTex"}}},
    {"TestRendererDofCocPass",
     {{"vec2", "resolution"},
      {"float", "focusDepth"},
      {"float", "focusRange"},
      {"sampler2D", "posTex"}}},
    {"TestRendererDofDownscalePass",
     {{"vec2", "resolution"}, {"sampler2D", "colorTex"}, {"sampler2D", "cocTex"}}},
    {"TestRendererDofBlurPass",
     {{"vec2", "resolution"},
      {"sampler2D", "farColorTex"},
      {"sampler2D", "nearColorTex"},
      {"sampler2D", "cocTex"},
      {"float", "polygonAmount"},
      {"float", "polygonSides"},
      {"float", "maxCoc"}}},
    {"TestRendererDofFarFloodFillPass",
     {{"vec2", "resolution"},
      {"sampler2D", "colorTex"},
      {"sampler2D", "cocTex"},
      {"float", "polygonAmount"},
      {"float", "polygonSides"}}},
    {"TestRendererBloomDownscalePass", {{"sampler2D", "tex"}}},
    {"TestRendererBloomBlurPass",
     {{"vec2", "resolution"}, {"sampler2D", "tex"}, {"float", "direction"}}},
    {"TestRendererDofBloomCompositePass",
     {{"vec2", "resolution"},
      {"sampler2D", "farColorTex"},
      {"sampler2D", "nearColorTex"},
      {"sampler2D", "cocTex"},
      {"sampler2D", "fullResColorTex"},
      {"sampler2D", "bloomTex"},
      {"sampler2D", "bloomDirtTex"},
      {"float", "bloomBias"},
      {"float", "bloomMultiplier"},
      {"float", "bloomPower"},
      {"float", "bloomDirtAmount"},
      {"float", "bloomAmount"}}},
    {"TestRendererFx",
     {{"vec2", "resolution"},
      {"sampler2D", "tex"},
      {"float", "vignetteStrength"},
      {"float", "vignetteSizeBias"},
      {"float", "vignettePower"},
      {"float", "fisheyeAmount"},
      {"float", "radialBlurAmount"},
      {"float", "radialBlurAberrationAmount"}}},
    {"TestRendererTonemapAndGamma",
     {{"vec2", "resolution"},
      {"sampler2D", "tex"},
      {"float", "exposure"},
      {"sampler2D", "titleTex"},
      {"sampler2D", "brastovelTex"},
      {"sampler2D", "endTex"},
      {"sampler2D", "brastovelEnglishTex"},
      {"sampler2D", "conveyorTex"},
      {"float", "time"}}},
    {"TestRendererFxaa", {{"vec2", "resolution"}, {"sampler2D", "tex"}}},
};

// Writes colour, view-space position and normal into the three attachments.
const char* const GEOMETRY_VERTEX = R"(#version 410 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 Proj;
uniform mat4 View;
uniform mat4 World;
out vec3 view_position;
out vec3 view_normal;
void main() {
    vec4 p = View * World * vec4(position, 1.0);
    view_position = p.xyz;
    view_normal = mat3(View * World) * normal;
    gl_Position = p * Proj; // the projection arrives transposed
}
)";

const char* const GEOMETRY_FRAGMENT = R"(#version 410 core
in vec3 view_position;
in vec3 view_normal;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 position;
layout(location = 2) out vec4 normal;
void main() {
    color = vec4(1.0, 0.5, 0.25, 1.0);
    position = vec4(view_position, 1.0);
    normal = vec4(view_normal, 0.0);
}
)";

// These are the images the tone-mapping pass samples. They are written as PNGs and also labelled
// by file name in texture_labels, so their order matters only for matching the pass's unit order.
const std::vector<std::string> IMAGES{"title", "brastovel", "end", "brastovel_english", "conveyor"};

// Every file path here is relative to the working directory, which the fixture's ScratchWorkingDir
// member provides for each test.
void write_renderer_assets() {
    scratch_assets::write_file("assets/Quad.vert", pass_probe::QUAD_VERTEX);
    scratch_assets::write_file("assets/TestRendererGeometryPass.vert", GEOMETRY_VERTEX);
    scratch_assets::write_file("assets/TestRendererGeometryPass.frag", GEOMETRY_FRAGMENT);
    // Each fragment shader declares exactly the uniforms listed for it in CHAIN_SHADERS. The
    // logged uniform uploads therefore line up with what each pass sets.
    for (const auto& [name, uniforms] : CHAIN_SHADERS) {
        // The anti-aliasing pass shows its input, so the finished picture can be looked at.
        const std::string body = name == "TestRendererFxaa" ? "texture(tex, uv)" : "vec4(0.0)";
        scratch_assets::write_file("assets/" + name + ".frag",
                                   pass_probe::probe_fragment(uniforms, body));
    }
    // The bloom composite pass samples this dirt image through bloomDirtTex.
    scratch_assets::write_solid_jpeg("assets/dirt.jpg", 40, 40, 40);
    for (const std::string& image : IMAGES) {
        scratch_assets::write_solid_png("assets/" + image + ".png", 200, 100, 50);
    }
}

// dynamic_cast on a reference throws std::bad_cast if the node at this index is not a
// TestRenderer, so a wrong index fails loudly instead of reading garbage.
const TestRenderer& renderer_of(const Scene& scene, std::int32_t node) {
    // The borrow ends at once; the node lives on in the list.
    const auto borrowed = scene.nodes.index(node).borrow();
    return dynamic_cast<const TestRenderer&>(*borrowed);
}

// The targets as the node's table makes them: colour attachments, format, depth renderbuffer.
struct TargetKind {
    // This is the name used in pass lines and failure traces.
    const char* label;
    // This is the number of colour textures the target's current RenderTarget must expose.
    std::size_t attachments;
    // This is the internal format every one of those attachments must report.
    GLenum format;
    // This records whether the target carries a depth renderbuffer. Only the geometry target needs
    // depth testing.
    bool depth;
    std::uint32_t shift; // the size asked for is the letterbox's shifted right by this
};
// The position in this table is cast straight to TestRenderer::Target, so the rows must follow
// that enumeration's order. For a 1920 x 803 letterbox the shift 3 rows come out at 1920 >> 3 =
// 240 by 803 >> 3 = 100.
const std::array<TargetKind, TestRenderer::TARGET_COUNT> TARGETS{{
    {"geometry", 3, GL_RGB32F, true, 0},
    {"shading", 1, GL_RGB16F, false, 0},
    {"coc", 1, GL_R16F, false, 0},
    {"dofDownscale", 2, GL_R11F_G11F_B10F, false, 1},
    {"dofBlur", 2, GL_RGBA16F, false, 1},
    {"farFill", 2, GL_R11F_G11F_B10F, false, 1},
    {"bloom1", 1, GL_RGB16F, false, 1},
    {"bloom2", 1, GL_RGB16F, false, 2},
    {"bloom3", 1, GL_RGB16F, false, 3},
    {"bloomBlur", 1, GL_RGB16F, false, 3},
    {"composite", 1, GL_RGB16F, false, 0},
    {"fx", 1, GL_RGB16F, false, 0},
    {"tonemap", 1, GL_RGBA16F, false, 0},
}};

// For each target this compares the size against the letterbox shifted by its row's shift, then
// checks depth presence, attachment count and attachment format. ASSERT_EQ on the count leaves the
// whole function at the first mismatch, so later targets go unchecked in that case.
void expect_targets(const TestRenderer& renderer, std::uint32_t width, std::uint32_t height) {
    for (std::size_t i = 0; i < TARGETS.size(); ++i) {
        const TargetKind& kind = TARGETS[i];
        SCOPED_TRACE(kind.label);
        const auto& target = renderer.target(static_cast<TestRenderer::Target>(i));
        EXPECT_EQ(target.width(), width >> kind.shift);
        EXPECT_EQ(target.height(), height >> kind.shift);
        const engine::RenderTarget& current = target.current();
        EXPECT_EQ(current.depth_renderbuffer().has_value(), kind.depth);
        ASSERT_EQ(current.color_textures().size(), kind.attachments);
        for (const engine::Texture& texture : current.color_textures()) {
            EXPECT_EQ(gl_test::texture_internal_format(texture.handle()),
                      static_cast<GLint>(kind.format));
        }
    }
}

class TestRendererNode : public gl_test::GlTest {
  protected:
    // The assets are rewritten for every test, so each test starts from the same files.
    void SetUp() override {
        GlTest::SetUp();
        write_renderer_assets();
    }
    // Depth test, culling, viewport and clear colour are put back to fixed values before the base
    // teardown. A test that leaves any of them changed therefore does not carry it into the next
    // test.
    void TearDown() override {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glViewport(0, 0, 64, 64);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        GlTest::TearDown();
    }

    // Pushes onto the frame's context before the render; what it returns is popped after it.
    using BeforeRender = std::function<std::optional<engine::TimeBinding>(Context&)>;

    // One frame into an offscreen caller framebuffer of this size, with the frame loop's state;
    // `inside` runs with the caller's framebuffer still bound.
    void render_frame(std::int32_t node, std::uint32_t width, std::uint32_t height,
                      double time = 1.0, const BeforeRender& before = {},
                      const std::function<void()>& inside = {}) {
        // The caller target has a depth renderbuffer and is destroyed when this function returns.
        // Its framebuffer name can therefore differ between frames, which is why callers build
        // labels after the frame they inspect.
        const engine::RenderTarget caller(width, height, engine::RenderTargetDepth::Renderbuffer,
                                          std::nullopt, std::nullopt);
        caller_fbo = caller.fbo_handle();
        glBindFramebuffer(GL_FRAMEBUFFER, caller.fbo_handle());
        // set_frame_state puts GL into the state the frame loop leaves before a render, for this
        // size.
        set_frame_state(width, height);
        {
            // The inner scope ends the context and the pushed time binding before `inside` runs.
            // Locals die in reverse order, so the binding is popped before the context it was
            // pushed onto goes away.
            Context context(assets, caller.fbo_handle(), width, height, time, Matrix::identity());
            const std::optional<engine::TimeBinding> pushed =
                before ? before(context) : std::nullopt;
            scene.render(node, context);
        }
        if (inside) {
            inside();
        }
        // The default framebuffer is rebound before `caller` is destroyed, so no deleted
        // framebuffer stays bound.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The keys are handle numbers as decimal text, the form pass_probe prints them in. The caller
    // entry goes in first, and a target with the same number would replace it.
    std::map<std::string, std::string> framebuffer_labels(const TestRenderer& renderer) const {
        std::map<std::string, std::string> labels{{std::to_string(caller_fbo), "caller"}};
        for (std::size_t i = 0; i < TARGETS.size(); ++i) {
            labels[std::to_string(
                renderer.target(static_cast<TestRenderer::Target>(i)).fbo_handle())] =
                TARGETS[i].label;
        }
        return labels;
    }

    // Every attachment as "<target>.<n>", and every image by its file name.
    std::map<std::string, std::string> texture_labels(const TestRenderer& renderer) {
        // Attachment names come from each target's current RenderTarget. A later resize can swap
        // those textures, so these labels are only good until the size changes.
        std::map<std::string, std::string> labels;
        for (std::size_t i = 0; i < TARGETS.size(); ++i) {
            const auto& textures =
                renderer.target(static_cast<TestRenderer::Target>(i)).current().color_textures();
            for (std::size_t n = 0; n < textures.size(); ++n) {
                labels[std::to_string(textures[n].handle())] =
                    std::string(TARGETS[i].label) + "." + std::to_string(n);
            }
        }
        std::vector<std::string> images = IMAGES;
        images.push_back("dirt");
        for (const std::string& image : images) {
            const std::string path = "assets/" + image + (image == "dirt" ? ".jpg" : ".png");
            // A fresh log per image makes the first glBindTexture call in it belong to this bind
            // alone.
            gl_test::CallLog log;
            {
                // The binding is released at once by its scope. Only the texture name seen in the
                // log is needed.
                const engine::TextureBinding bound =
                    assets.bind_texture(path, 0, engine::TextureWrapMode::Repeat);
            }
            // glBindTexture's second argument is the texture name, which is used as the key for
            // the image's file name.
            labels[pass_probe::arguments(log.starting_with("glBindTexture")[0])[1]] = image;
        }
        return labels;
    }

    scratch_assets::ScratchWorkingDir directory;
    engine::AssetManager assets;
    Scene scene;
    GLuint caller_fbo = 0;
};

// Each row gives the property name, its default, its display label and its decorators (a range,
// plus a step for the polygon side count).
TEST_F(TestRendererNode, PropertyTableAndTargetsAsMade) {
    const TestRenderer renderer("r");
    EXPECT_EQ(renderer.type_name(), "TestRenderer");
    using R = Decorator::Range;
    node_probe::expect_property_table(
        renderer, "r",
        {
            {"fov_degrees", 45.0f, "Fov Degrees", {R{20.0f, 100.0f}}},
            {"exposure", 0.0f, "Exposure", {R{-10.0f, 10.0f}}},
            {"dof_focus_depth", 10.0f, "DOF Focus Depth"},
            {"dof_focus_range", 10.0f, "DOF Focus Range", {R{1.0f, 100.0f}}},
            {"dof_polygon_amount", 1.0f, "DOF Polygon Amount", {R{0.0f, 1.0f}}},
            {"dof_polygon_sides",
             5.0f,
             "DOF Polygon Sides",
             {R{3.0f, 12.0f}, Decorator::Step{1.0f}}},
            {"dof_max_coc", 10.0f, "DOF Max CoC", {R{1.0f, 15.0f}}},
            {"bloom_bias", -0.1f, "Bloom Bias", {R{-5.0f, 5.0f}}},
            {"bloom_multiplier", 1.1f, "Bloom Multiplier", {R{0.0f, 10.0f}}},
            {"bloom_power", 1.0f, "Bloom Power", {R{1.0f, 10.0f}}},
            {"bloom_dirt_amount", 1.0f, "Bloom Dirt Amount", {R{0.0f, 1.0f}}},
            {"bloom_amount", 0.8f, "Bloom Amount", {R{0.0f, 2.0f}}},
            {"fx_vignette_strength", 0.8f, "FX Vignette Strength", {R{-1.0f, 2.0f}}},
            {"fx_vignette_size_bias", 0.2f, "FX Vignette Size Bias", {R{0.0f, 1.0f}}},
            {"fx_vignette_power", 1.0f, "FX Vignette Power", {R{1.0f, 10.0f}}},
            {"fx_fisheye_amount", 0.0f, "FX Fisheye Amount", {R{-1.0f, 2.0f}}},
            {"fx_radial_blur_amount", 0.0f, "FX Radial Blur Amount", {R{-1.0f, 1.0f}}},
            {"fx_radial_blur_aberration_amount",
             0.0f,
             "FX Radial Blur Aberration Amount",
             {R{0.0f, 1.0f}}},
        });
    // Every target starts at 256 x 256, so a 256 x 256 letterbox (0 shifts) fits all of them.
    for (std::size_t i = 0; i < TARGETS.size(); ++i) {
        // These checks run on a renderer that has never rendered, so they see the sizes it was
        // constructed with.
        const auto& target = renderer.target(static_cast<TestRenderer::Target>(i));
        EXPECT_EQ(target.width(), 256u);
        EXPECT_EQ(target.height(), 256u);
    }
}

// The eighteen passes after the geometry pass, each with its target and size, its inputs in
// order, and its texture bindings released newest first; the last draws into the caller's
// framebuffer inside the letterbox. Properties and the time are read at the moment of the pass.
TEST_F(TestRendererNode, RunsTheChainInOrderWithEachPassesInputs) {
    // Two non-default values are set so the coc and tonemap lines show that properties reach the
    // passes.
    const std::int32_t node = scene.add<TestRenderer>("r");
    scene.set(node, "exposure", 1.5f);
    scene.set(node, "dof_focus_depth", 7.0f);
    // The first frame loads shaders and images and resizes the targets to the letterbox. The
    // logged frame after it therefore shows only drawing.
    render_frame(node, 1920, 1080); // loads everything
    const TestRenderer& renderer = renderer_of(scene, node);
    // A 1920 x 1080 screen gives a 1920 x 803 letterbox, so the half-size targets are 960 x 401
    // and the eighth-size ones 240 x 100.
    expect_targets(renderer, 1920, 803);
    // The image textures are already loaded, so binding them here only reveals their names and
    // loads nothing new.
    const auto textures = texture_labels(renderer);

    // The log starts after the warm-up frame, so only the second frame's calls are checked.
    gl_test::CallLog log;
    render_frame(node, 1920, 1080, 1.0, [&](Context& context) {
        // The time on top of the stack, not the frame's, reaches the tone mapping pass.
        return std::optional<engine::TimeBinding>(context.push_time(99.0));
    });
    // Labels are built after the logged frame because that frame made a new caller framebuffer.
    const auto labels = framebuffer_labels(renderer);

    // bloomBlur and bloom3 are both 240 x 100, so blurring ping-pongs between them. The horizontal
    // step writes bloomBlur from bloom3, and the vertical step writes back into bloom3. After
    // three rounds the result sits in bloom3.0, which the composite pass reads.
    const std::string bloom_across = "bloomBlur 0,0,240x100 resolution=240,100 "
                                     "tex@0=bloom3.0 direction=0 draw release=0";
    const std::string bloom_back = "bloom3 0,0,240x100 resolution=240,100 "
                                   "tex@0=bloomBlur.0 direction=1 draw release=0";
    // Each line reads: target, viewport, each uniform (textures as name@unit=source), the draw,
    // then the texture units released. The geometry line releases nothing because this scene holds
    // no cubes.
    const std::vector<std::string> expected{
        "geometry 0,0,1920x803 release=",
        "shading 0,0,1920x803 resolution=1920,803 colorTex@0=geometry.0 posTex@1=geometry.1 "
        "normalTex@2=geometry.2 draw release=2,1,0",
        "coc 0,0,1920x803 resolution=1920,803 focusDepth=7 focusRange=10 posTex@0=geometry.1 "
        "draw release=0",
        "dofDownscale 0,0,960x401 resolution=960,401 colorTex@0=shading.0 cocTex@1=coc.0 draw "
        "release=1,0",
        "dofBlur 0,0,960x401 resolution=960,401 farColorTex@0=dofDownscale.0 "
        "nearColorTex@1=dofDownscale.1 cocTex@2=coc.0 polygonAmount=1 polygonSides=5 maxCoc=10 "
        "draw release=2,1,0",
        "farFill 0,0,960x401 resolution=960,401 colorTex@0=dofBlur.0 cocTex@1=coc.0 "
        "polygonAmount=1 polygonSides=5 draw release=1,0",
        "bloom1 0,0,960x401 tex@0=shading.0 draw release=0",
        "bloom2 0,0,480x200 tex@0=bloom1.0 draw release=0",
        "bloom3 0,0,240x100 tex@0=bloom2.0 draw release=0",
        bloom_across,
        bloom_back,
        bloom_across,
        bloom_back,
        bloom_across,
        bloom_back,
        "composite 0,0,1920x803 resolution=1920,803 farColorTex@0=farFill.0 "
        "nearColorTex@1=dofBlur.1 cocTex@2=coc.0 fullResColorTex@3=shading.0 bloomTex@4=bloom3.0 "
        "bloomDirtTex@5=dirt bloomBias=-0.1 bloomMultiplier=1.1 bloomPower=1 bloomDirtAmount=1 "
        "bloomAmount=0.8 draw release=5,4,3,2,1,0",
        "fx 0,0,1920x803 resolution=1920,803 tex@0=composite.0 vignetteStrength=0.8 "
        "vignetteSizeBias=0.2 vignettePower=1 fisheyeAmount=0 radialBlurAmount=0 "
        "radialBlurAberrationAmount=0 draw release=0",
        "tonemap 0,0,1920x803 resolution=1920,803 tex@0=fx.0 exposure=1.5 titleTex@1=title "
        "brastovelTex@2=brastovel endTex@3=end brastovelEnglishTex@4=brastovel_english "
        "conveyorTex@5=conveyor time=99 draw release=5,4,3,2,1,0",
        "caller 0,139,1920x803 resolution=1920,803 tex@0=tonemap.0 draw release=0",
    };
    // pass_lines turns the raw call log into one line per pass, using the two label maps for
    // framebuffers and textures.
    EXPECT_EQ(pass_probe::pass_lines(log.calls(), labels, textures), expected);
    // A constant size rebuilds nothing: the one framebuffer made is the test's caller's.
    EXPECT_EQ(log.starting_with("glGenFramebuffers").size(), 1u);
}

TEST_F(TestRendererNode, LeavesTheCallersStateAndATransparentClearColour) {
    const std::int32_t node = scene.add<TestRenderer>("r");
    // The checks run while the caller's framebuffer is still bound, so they see exactly what the
    // renderer left behind.
    render_frame(node, 320, 240, 1.0, {}, [&] {
        EXPECT_EQ(gl_test::get_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(caller_fbo));
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 320, 240}));
        std::array<GLfloat, 4> clear{};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
        EXPECT_EQ(clear, (std::array<GLfloat, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(gl_test::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        // The renderer leaves no program in use, so the caller's next draw is not affected.
        EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), 0);
        // The picture fills the letterbox (320 x 133 at y 53) and nothing else.
        EXPECT_EQ(gl_test::read_pixel(160, 120), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
        EXPECT_EQ(gl_test::read_pixel(160, 20), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    });
    // No GL error is raised over the whole frame at an ordinary size.
    EXPECT_EQ(gl_test::take_errors(), std::vector<GLenum>{});
}

// Rebuilds are counted as glGenFramebuffers calls, one per target whose size changed since the
// last frame.
TEST_F(TestRendererNode, RebuildsOnlyTheTargetsWhoseSizeChanged) {
    const std::int32_t node = scene.add<TestRenderer>("r");
    struct Frame {
        std::uint32_t width, height;
        std::size_t rebuilt;
    };
    // 1921 x 1080 gives a 1921 x 803 letterbox. The shifted targets keep 1921 >> 1 = 960 = 1920 >>
    // 1, so only the six unshifted targets (geometry, shading, coc, composite, fx, tonemap) are
    // rebuilt.
    const std::vector<Frame> frames{
        {1920, 1080, 13},                  // every size differs from 256 x 256
        {1920, 1080, 0},  {1921, 1080, 6}, // 1921 x 803: only the full-size targets change
        {1921, 1080, 0},  {1280, 720, 13},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(std::to_string(frame.width) + " x " + std::to_string(frame.height));
        gl_test::CallLog log;
        render_frame(node, frame.width, frame.height);
        // One more for the test's own caller framebuffer.
        EXPECT_EQ(log.starting_with("glGenFramebuffers").size(), frame.rebuilt + 1);
        const Letterbox box = engine::nodes::letterbox(frame.width, frame.height);
        expect_targets(renderer_of(scene, node), box.width, box.height);
    }
}

// The geometry pass projects with the node's field of view and the letterbox's aspect, and
// draws the cubes in submission order, each with its own world matrix.
TEST_F(TestRendererNode, GeometryPassDrawsEachCubeWithItsWorldAndTheProjection) {
    const std::int32_t node = scene.add<TestRenderer>("r");
    // Two cubes sit 10 units in front of the camera, 2 units left and right of centre, each under
    // its own transform.
    for (const float x : {-2.0f, 2.0f}) {
        const std::int32_t transform = scene.add<engine::nodes::Transform>();
        scene.set(transform, "translate_x", x);
        scene.set(transform, "translate_z", -10.0f);
        scene.link(transform, scene.add<engine::nodes::Cube>());
        scene.link(node, transform);
    }
    // A 500 x 209 letterbox.
    render_frame(node, 500, 300); // loads everything
    gl_test::CallLog log;
    std::array<float, 3> left{}, right{}, normal{}, background{};
    render_frame(node, 500, 300, 1.0, {}, [&] {
        const TestRenderer& renderer = renderer_of(scene, node);
        // The geometry target is read while its contents are still those of this frame's geometry
        // pass.
        glBindFramebuffer(GL_READ_FRAMEBUFFER,
                          renderer.target(TestRenderer::GEOMETRY_PASS).fbo_handle());
        // Attachment 1 holds view-space positions, as the geometry fragment shader writes them.
        glReadBuffer(GL_COLOR_ATTACHMENT1);
        // Each cube's nearest face centre, 9.5 in front of the camera.
        glReadPixels(197, 104, 1, 1, GL_RGB, GL_FLOAT, left.data());
        glReadPixels(303, 104, 1, 1, GL_RGB, GL_FLOAT, right.data());
        // Near the bottom edge no cube covers the pixel, so the position attachment keeps its
        // cleared zero.
        glReadPixels(250, 5, 1, 1, GL_RGB, GL_FLOAT, background.data());
        glReadBuffer(GL_COLOR_ATTACHMENT2);
        glReadPixels(197, 104, 1, 1, GL_RGB, GL_FLOAT, normal.data());
        // The read buffer is set back to attachment 0 so the geometry target is left as the
        // renderer expects it.
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    });
    EXPECT_NEAR(left[0], -2.0f, 0.1f);
    EXPECT_NEAR(left[2], -9.5f, 1e-4f);
    EXPECT_NEAR(right[0], 2.0f, 0.1f);
    EXPECT_NEAR(right[2], -9.5f, 1e-4f);
    // The face nearest the camera has a view-space normal along +z.
    EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(normal[2], 1.0f, 1e-6f);
    EXPECT_EQ(background, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));

    // Between the geometry pass's program going in and out of use: three matrices, then a draw,
    // per cube, in submission order.
    const auto& entries = renderer_of(scene, node).render_list();
    ASSERT_EQ(entries.size(), 2u);
    // Index 12 holds the x translation in this matrix layout, so the entries follow submission
    // order.
    EXPECT_EQ(entries[0].transform.elements[12], -2.0f);
    EXPECT_EQ(entries[1].transform.elements[12], 2.0f);
    const auto& calls = log.calls();
    // The first non-zero glUseProgram is the geometry pass's program, since the geometry pass runs
    // first.
    auto call = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.starts_with("glUseProgram(") && c != "glUseProgram(0)";
    });
    std::vector<std::string> sequence;
    for (++call; call != calls.end() && *call != "glUseProgram(0)"; ++call) {
        const std::string function = pass_probe::function_of(*call);
        if (function == "glGetUniformLocation") {
            // The uniform name is the text between the first pair of double quotes in the logged
            // call.
            const std::size_t quote = call->find('"');
            sequence.push_back(call->substr(quote + 1, call->find('"', quote + 1) - quote - 1));
        } else if (function == "glDrawArrays") {
            sequence.push_back(*call);
        }
    }
    // Mode 4 is GL_TRIANGLES, and 36 vertices make the cube's 12 triangles.
    const std::vector<std::string> per_cube{"Proj", "View", "World", "glDrawArrays(4, 0, 36)"};
    std::vector<std::string> expected = per_cube;
    expected.insert(expected.end(), per_cube.begin(), per_cube.end());
    EXPECT_EQ(sequence, expected);
}

TEST_F(TestRendererNode, ProjectionFollowsTheFieldOfViewAndTheLetterboxAspect) {
    const std::int32_t node = scene.add<TestRenderer>("r");
    scene.link(node, scene.add<engine::nodes::Cube>()); // the matrices go up with each entry
    for (const float fov : {45.0f, 90.0f}) {
        SCOPED_TRACE(fov);
        scene.set(node, "fov_degrees", fov);
        gl_test::CallLog log;
        std::array<float, 16> proj{};
        // The first program used belongs to the geometry pass, whose Proj uniform still holds the
        // last value uploaded.
        render_frame(node, 1920, 1080, 1.0, {}, [&] {
            const std::string program =
                pass_probe::arguments(log.starting_with("glUseProgram")[0])[0];
            const GLuint handle = static_cast<GLuint>(std::stoul(program));
            glGetUniformfv(handle, glGetUniformLocation(handle, "Proj"), proj.data());
        });
        // The aspect comes from the 1920 x 803 letterbox, not from the 1920 x 1080 screen.
        const Matrix expected = Matrix::projection(fov, 1920.0f / 803.0f, 1.0f, 1000.0f);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(proj[i], expected.elements[i]) << i;
        }
        if (fov == 45.0f) {
            // With a 45 degree fov, 1 / tan(22.5 degrees) is about 2.4142, which is proj[5].
            // Dividing that by the aspect 1920 / 803 (about 2.391) gives proj[0], about 1.0097.
            // With near 1 and far 1000, proj[10] is -(1000 + 1) / 999.
            EXPECT_NEAR(proj[0], 1.0097f, 1e-4f);
            EXPECT_NEAR(proj[5], 2.4142f, 1e-4f);
            EXPECT_EQ(proj[10], -1001.0f / 999.0f);
            // The -2000 / 999 term sits at index 11 and the -1 at index 14, the transposed layout
            // the geometry vertex shader undoes with `p * Proj`.
            EXPECT_EQ(proj[11], -2000.0f / 999.0f);
            EXPECT_EQ(proj[14], -1.0f);
        }
    }
}

TEST_F(TestRendererNode, InvisibleRendererMakesNoCallAndKeepsItsList) {
    const std::int32_t node = scene.add<TestRenderer>("r");
    scene.link(node, scene.add<engine::nodes::Cube>());
    // The probe child records into scene.log whenever it is rendered, which shows whether children
    // are visited.
    scene.link(node, scene.probe("child"));
    // A visible frame fills the list first, so the check after hiding can tell a kept list apart
    // from an emptied one.
    render_frame(node, 64, 36);
    ASSERT_EQ(renderer_of(scene, node).render_list().size(), 1u);
    scene.log.clear();
    scene.hide(node);
    gl_test::CallLog log;
    {
        // A bare context on the default framebuffer is enough here, because a hidden renderer must
        // not touch GL at all.
        Context context(assets, 0, 64, 36, 1.0, Matrix::identity());
        scene.render(node, context);
    }
    EXPECT_EQ(log.calls(), std::vector<std::string>{});
    EXPECT_TRUE(scene.log.empty());
    // Hiding neither clears the list nor adds to it.
    EXPECT_EQ(renderer_of(scene, node).render_list().size(), 1u);
}

// Cubes go to the renderer nearest above them; the inner renderer finishes its picture into
// the framebuffer current while the outer one collects, its caller's.
TEST_F(TestRendererNode, NestedRendererReceivesOnlyItsOwnCubes) {
    const std::int32_t outer = scene.add<TestRenderer>("outer");
    const std::int32_t inner = scene.add<TestRenderer>("inner");
    const std::int32_t outer_cube = scene.add<engine::nodes::Cube>();
    const std::int32_t inner_cube = scene.add<engine::nodes::Cube>();
    scene.link(outer, outer_cube);
    scene.link(outer, inner);
    scene.link(inner, inner_cube);
    // The same cube is linked twice, so the inner list receives two entries for it.
    scene.link(inner, inner_cube);
    // A warm-up frame loads and sizes both renderers before the logged one.
    render_frame(outer, 240, 100);
    gl_test::CallLog log;
    render_frame(outer, 240, 100);

    const auto geometry_of = [&](std::int32_t cube) {
        const auto borrowed = scene.nodes.index(cube).borrow();
        return dynamic_cast<const engine::nodes::Cube&>(*borrowed).cube_geometry();
    };
    const auto& outer_list = renderer_of(scene, outer).render_list();
    const auto& inner_list = renderer_of(scene, inner).render_list();
    ASSERT_EQ(outer_list.size(), 1u);
    EXPECT_EQ(outer_list[0].geometry, geometry_of(outer_cube));
    ASSERT_EQ(inner_list.size(), 2u);
    EXPECT_EQ(inner_list[0].geometry, geometry_of(inner_cube));

    // Inner framebuffers keep their plain names and outer ones get an "outer " prefix. Both
    // renderers share the single caller entry.
    auto framebuffers = framebuffer_labels(renderer_of(scene, inner));
    for (auto& [name, label] : framebuffer_labels(renderer_of(scene, outer))) {
        framebuffers[name] = label == "caller" ? label : "outer " + label;
    }
    const auto lines = pass_probe::pass_lines(log.calls(), framebuffers, {});
    // 38 lines are two chains of 19 each. The inner chain comes first, because it finishes while
    // the outer renderer is still collecting. Both final draws land in the caller at the 240 x 100
    // letterbox: x 1, width 239.
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_TRUE(lines[0].starts_with("geometry ")) << lines[0];
    EXPECT_TRUE(lines[18].starts_with("caller 1,0,239x100 ")) << lines[18];
    EXPECT_TRUE(lines[19].starts_with("outer geometry ")) << lines[19];
    EXPECT_TRUE(lines[37].starts_with("caller 1,0,239x100 ")) << lines[37];
}

// A 7 x 2 letterbox has 1 x 0 and 0 x 0 targets: OpenGL refuses those draws, and the render
// still completes and gives the caller its state back.
TEST_F(TestRendererNode, TinyLetterboxCompletesWithGlErrorsOnly) {
    const std::int32_t node = scene.add<TestRenderer>("r");
    // A 7 x 7 screen gives a 7 x 2 letterbox. Shifting 2 gives 1 x 0, and shifting 3 gives 0 x 0.
    render_frame(node, 7, 7, 1.0, {}, [&] {
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 7, 7}));
        // Even when draws fail, the caller's viewport and framebuffer come back unchanged.
        EXPECT_EQ(gl_test::get_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(caller_fbo));
    });
    const TestRenderer& renderer = renderer_of(scene, node);
    EXPECT_EQ(renderer.target(TestRenderer::BLOOM_DOWNSCALE_PASS_2).width(), 1u);
    EXPECT_EQ(renderer.target(TestRenderer::BLOOM_DOWNSCALE_PASS_2).height(), 0u);
    EXPECT_EQ(renderer.target(TestRenderer::BLOOM_BLUR_PASS).width(), 0u);
    const auto errors = gl_test::take_errors();
    EXPECT_FALSE(errors.empty());
    // Each error raised is the incomplete-framebuffer error from a zero-sized target, and no other
    // kind appears.
    for (const GLenum error : errors) {
        EXPECT_EQ(error, static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
    }
}

// Field order: the targets in table order, the quad, then the geometry the list still holds.
TEST_F(TestRendererNode, ReleasesTargetsInTableOrderThenTheQuadThenTheList) {
    // The renderer is held by pointer so its destruction can happen inside a log, at the call to
    // reset.
    auto renderer = std::make_unique<TestRenderer>("r");
    auto cube = std::make_shared<engine::Geometry>(engine::primitives::cube());
    // The lambda binds the cube's vertex array once to learn its name, then builds the delete call
    // expected for it.
    const auto deleted_cube_vertex_array = [&] {
        gl_test::CallLog probe;
        // The vertex array name shows when the cube is bound.
        { const engine::VertexArrayBinding bound = cube->vertex_array().bind(); }
        return "glDeleteVertexArrays(1, *" +
               pass_probe::arguments(probe.starting_with("glBindVertexArray")[0])[0] + ")";
    }();
    // After the move the local pointer is empty, so the cube's vertex array can only be released
    // through the renderer's list.
    renderer->render_geometry(std::move(cube), Matrix::identity());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < TARGETS.size(); ++i) {
        expected.push_back(
            "glDeleteFramebuffers(1, *" +
            std::to_string(renderer->target(static_cast<TestRenderer::Target>(i)).fbo_handle()) +
            ")");
    }
    gl_test::CallLog log;
    renderer.reset();
    std::vector<std::string> released;
    for (const std::string& call : log.calls()) {
        if (call.starts_with("glDeleteFramebuffers") || call.starts_with("glDeleteVertexArrays")) {
            released.push_back(call);
        }
    }
    // Thirteen framebuffer deletions, one per target, are followed by two vertex array deletions:
    // the quad's, then the cube's.
    ASSERT_EQ(released.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(released.begin(), released.begin() + 13), expected);
    EXPECT_TRUE(released[13].starts_with("glDeleteVertexArrays")); // the quad
    EXPECT_EQ(released[14], deleted_cube_vertex_array);
}

} // namespace
