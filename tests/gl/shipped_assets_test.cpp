// The shaders and images under assets/ as the demo ships them: the shaders compile and link on a
// 4.1 core context and declare exactly the inputs that their nodes feed them, the full-screen
// effects draw an opaque picture that changes over time, and the deferred renderer's geometry
// pass puts a cube where the renderer's matrices say.

#include "asset_loaders.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "offscreen.hpp"
#include "primitives.hpp"
#include "render_target.hpp"
#include "shaders.hpp"
#include "texture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace platform::gl;

namespace {

// Goes three directories up from this source file's path and then into assets. The static means
// the path is computed only once.
std::string asset(const std::string& name) {
    static const std::filesystem::path assets =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets";
    return (assets / name).string();
}

// uniforms lists the inputs that are not samplers; samplers lists the texture inputs separately.
struct ShippedProgram {
    std::string vertex;
    std::string fragment;
    std::vector<std::string> uniforms;
    // (sampler uniform, image); the node binds them to units 0, 1, ... in this order. Render
    // target inputs have no image.
    std::vector<std::pair<std::string, std::string>> samplers;
};

// The offscreen test nodes' and the deferred renderer's passes: not pictures of their own, so
// only their inputs are checked.
const std::vector<ShippedProgram>& shipped_passes() {
    // Entries whose image is empty are fed by render targets. In this file these passes are only
    // loaded and checked for their inputs, never drawn.
    static const std::vector<ShippedProgram> programs = {
        {"TestRendererGeometryPass.vert",
         "TestRendererGeometryPass.frag",
         {"Proj", "View", "World"},
         {}},
        {"Quad.vert",
         "TestRendererShadingPass.frag",
         {"resolution"},
         {{"colorTex", ""}, {"posTex", ""}, {"normalTex", ""}}},
        {"Quad.vert",
         "TestRendererDofCocPass.frag",
         {"resolution", "focusDepth", "focusRange"},
         {{"posTex", ""}}},
        {"Quad.vert",
         "TestRendererDofDownscalePass.frag",
         {"resolution"},
         {{"colorTex", ""}, {"cocTex", ""}}},
        {"Quad.vert",
         "TestRendererDofBlurPass.frag",
         {"resolution", "polygonAmount", "polygonSides", "maxCoc"},
         {{"farColorTex", ""}, {"nearColorTex", ""}, {"cocTex", ""}}},
        {"Quad.vert",
         "TestRendererDofFarFloodFillPass.frag",
         {"resolution", "polygonAmount", "polygonSides"},
         {{"colorTex", ""}, {"cocTex", ""}}},
        {"Quad.vert", "TestRendererBloomDownscalePass.frag", {}, {{"tex", ""}}},
        {"Quad.vert", "TestRendererBloomBlurPass.frag", {"resolution", "direction"}, {{"tex", ""}}},
        {"Quad.vert",
         "TestRendererDofBloomCompositePass.frag",
         {"resolution", "bloomBias", "bloomMultiplier", "bloomPower", "bloomDirtAmount",
          "bloomAmount"},
         {{"farColorTex", ""},
          {"nearColorTex", ""},
          {"cocTex", ""},
          {"fullResColorTex", ""},
          {"bloomTex", ""},
          {"bloomDirtTex", "dirt.jpg"}}},
        {"Quad.vert",
         "TestRendererFx.frag",
         {"resolution", "vignetteStrength", "vignetteSizeBias", "vignettePower", "fisheyeAmount",
          "radialBlurAmount", "radialBlurAberrationAmount"},
         {{"tex", ""}}},
        {"Quad.vert",
         "TestRendererTonemapAndGamma.frag",
         {"resolution", "exposure", "time"},
         {{"tex", ""},
          {"titleTex", "title.png"},
          {"brastovelTex", "brastovel.png"},
          {"endTex", "end.png"},
          {"brastovelEnglishTex", "brastovel_english.png"},
          {"conveyorTex", "conveyor.png"}}},
        {"Quad.vert", "TestRendererFxaa.frag", {"resolution"}, {{"tex", ""}}},
        {"Quad.vert", "RenderTargetTest.frag", {"resolution"}, {{"tex", ""}}},
        {"Quad.vert",
         "BokehBlurTestFirstPass.frag",
         {"resolution", "blurRadius", "polygonAmount", "polygonSides"},
         {{"tex", ""}}},
        {"Quad.vert",
         "BokehBlurTestSecondPass.frag",
         {"resolution", "blurRadius", "polygonAmount", "polygonSides"},
         {{"tex", ""}}},
        {"Quad.vert", "TonemapAndGammaTest.frag", {"resolution"}, {{"tex", ""}}},
    };
    return programs;
}

// Pictures that a node draws on its own. draw_effect draws the entries that use Quad.vert, feeding
// each listed image to its sampler.
const std::vector<ShippedProgram>& shipped_programs() {
    static const std::vector<ShippedProgram> programs = {
        {"ShittyTriangle.vert", "ShittyTriangle.frag", {}, {}},
        {"Quad.vert", "ShaderToyDefault.frag", {"iResolution", "iGlobalTime"}, {}},
        {"Quad.vert",
         "Marrowfen16Invite.frag",
         {"iResolution", "iGlobalTime"},
         {{"bgTex", "forest_4k.jpg"}, {"envTex", "forest_env.jpg"}, {"scrollTex", "scroller.jpg"}}},
        {"Quad.vert", "Plasma.frag", {"iResolution", "iGlobalTime"}, {}},
        {"Quad.vert", "Tunnel.frag", {"iResolution", "iGlobalTime"}, {}},
        {"Quad.vert",
         "DerpMarcher.frag",
         {"iResolution", "iGlobalTime"},
         {{"bgTex", "forest_4k.jpg"}, {"envTex", "forest_env.jpg"}}},
    };
    return programs;
}

using ShippedAssetsTest = gl_test::GlTest;

TEST_F(ShippedAssetsTest, ShadersLinkAndDeclareTheInputsTheirNodesSet) {
    // Copies the effects and appends the passes so that one loop checks both lists.
    std::vector<ShippedProgram> all = shipped_programs();
    all.insert(all.end(), shipped_passes().begin(), shipped_passes().end());
    for (const ShippedProgram& shipped : all) {
        SCOPED_TRACE(shipped.fragment);
        const engine::Program program =
            engine::asset_manager::load_program({asset(shipped.vertex), asset(shipped.fragment)});
        GLint linked = GL_FALSE;
        glGetProgramiv(program.handle(), GL_LINK_STATUS, &linked);
        // An ASSERT inside the loop returns from the whole test, so no later program is checked
        // after the first one fails to link.
        ASSERT_EQ(linked, GL_TRUE);
        const engine::ProgramBinding binding = program.bind();
        for (const std::string& uniform : shipped.uniforms) {
            EXPECT_NE(binding.get_uniform_location(uniform), -1) << uniform;
        }
        for (const auto& [sampler, image] : shipped.samplers) {
            EXPECT_NE(binding.get_uniform_location(sampler), -1) << sampler;
        }
        // Nothing more: an input under a name that the node never sets would read zeros or
        // unit 0 without a word.
        GLint active = 0;
        glGetProgramiv(program.handle(), GL_ACTIVE_UNIFORMS, &active);
        // GL_ACTIVE_UNIFORMS counts samplers as well. Equality with the listed total means the
        // shader has no active input beyond those the node sets.
        EXPECT_EQ(active, static_cast<GLint>(shipped.uniforms.size() + shipped.samplers.size()));
    }
}

// Draws frames of a full-screen effect at the given times the way its node does, at a small size.
std::vector<gl_test::Image<gl_test::Rgba8>> draw_effect(const ShippedProgram& shipped,
                                                        const std::vector<float>& times) {
    // Textures are loaded in sampler order, so index i in textures goes to texture unit i.
    const engine::Program program =
        engine::asset_manager::load_program({asset(shipped.vertex), asset(shipped.fragment)});
    std::vector<engine::Texture> textures;
    for (const auto& [sampler, image] : shipped.samplers) {
        textures.push_back(engine::asset_manager::load_texture(asset(image)));
    }
    const engine::Geometry quad = engine::primitives::quad();
    // A small target keeps the per-pixel loops cheap: 96 by 40 is 3840 pixels.
    constexpr int width = 96, height = 40;
    std::vector<gl_test::Image<gl_test::Rgba8>> frames;
    for (const float time : times) {
        // The lambda draws one frame. The program and textures are bound afresh for each time, and
        // bindings are released before the next frame.
        frames.push_back(gl_test::render_rgba8(width, height, [&] {
            const engine::ProgramBinding binding = program.bind();
            // The effects read resolution as a vec3; its third component is set to 0.
            binding.uniform3f("iResolution", width, height, 0.0f);
            binding.uniform1f("iGlobalTime", time);
            std::vector<engine::TextureBinding> bound;
            for (std::size_t unit = 0; unit < textures.size(); ++unit) {
                bound.push_back(textures[unit].bind(static_cast<GLuint>(unit),
                                                    engine::TextureWrapMode::Repeat));
                // Sampler i reads unit i, matching the order in which the textures were bound.
                binding.uniform1i(shipped.samplers[unit].first, static_cast<GLint>(unit));
            }
            quad.render();
            // Destroys the bindings from the back, so the highest unit is released first.
            while (!bound.empty()) {
                bound.pop_back(); // the highest unit first, as the nodes release them
            }
        }));
    }
    return frames;
}

TEST_F(ShippedAssetsTest, FullScreenEffectsDrawAnOpaquePictureThatMoves) {
    for (const ShippedProgram& shipped : shipped_programs()) {
        // Only the full-screen quad effects are drawn, which leaves out the triangle program.
        if (shipped.vertex != "Quad.vert") {
            continue;
        }
        SCOPED_TRACE(shipped.fragment);
        // Two frames seven time units apart. The early frame is checked for opacity and contrast,
        // and the pair is compared to see whether the picture changed.
        const auto frames = draw_effect(shipped, {2.0f, 9.0f});
        const auto& early = frames[0];
        const auto& late = frames[1];
        // A channel sum ranges from 0 to 765, so darkest starts at the maximum and brightest at
        // the minimum.
        int darkest = 255 * 3, brightest = 0, changed = 0;
        for (std::size_t i = 0; i < early.pixels.size(); ++i) {
            const auto& p = early.pixels[i];
            // Every pixel of the early frame must be fully opaque. The first one that is not ends
            // the test.
            ASSERT_EQ(p[3], 255) << "pixel " << i;
            const int sum = p[0] + p[1] + p[2];
            darkest = std::min(darkest, sum);
            brightest = std::max(brightest, sum);
            if (p != late.pixels[i]) {
                ++changed;
            }
        }
        // The spread is measured in summed channel values, so 60 out of 765 is required for the
        // picture not to count as flat.
        EXPECT_GT(brightest - darkest, 60) << "a flat picture";
        // With 3840 pixels, 3840 / 10 is 384, so at least 385 pixels must differ between the two
        // frames.
        EXPECT_GT(changed, static_cast<int>(early.pixels.size() / 10)) << "a still picture";
    }
}

// What the geometry pass leaves in one G-buffer pixel: view-space position and normal.
struct GBufferPixel {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
};

// Draws one cube the way the deferred renderer does (its projection, an identity view, depth test
// and back-face culling on) into a 3-attachment RGB32F target, and reads the pixel at the given
// normalised device coordinates.
GBufferPixel geometry_pass_pixel(const engine::Matrix& world, float ndc_x, float ndc_y) {
    // An aspect ratio of 2, which the x coordinates of the test cases divide out.
    constexpr int width = 64, height = 32;
    const engine::Program program = engine::asset_manager::load_program(
        {asset("TestRendererGeometryPass.vert"), asset("TestRendererGeometryPass.frag")});
    const engine::Geometry cube = engine::primitives::cube();
    // Three float RGB attachments. The reads below take position from attachment 1 and normal from
    // attachment 2.
    const engine::RenderTarget target(width, height, engine::RenderTargetDepth::Renderbuffer, 3,
                                      GL_RGB32F);
    std::array<GLint, 4> viewport{};
    // Saved here so the viewport can be restored after drawing into the smaller target.
    glGetIntegerv(GL_VIEWPORT, viewport.data());

    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo_handle());
    glViewport(0, 0, width, height);
    // Clears to zeros, which is what the empty-pixel check expects to find where no cube is drawn.
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    {
        const engine::ProgramBinding binding = program.bind();
        binding.uniform_matrix4f(
            "Proj",
            engine::Matrix::projection(45.0F, static_cast<float>(width) / height, 1.0F, 1000.0F));
        binding.uniform_matrix4f("View", engine::Matrix::identity());
        binding.uniform_matrix4f("World", world);
        cube.render();
    }
    // Maps NDC to pixels and truncates. NDC 0 gives column 32 and row 16, and NDC 0.95 gives
    // column 62 (0.975 × 64 = 62.4) and row 31. The clamp keeps an NDC of 1 inside the target.
    const int x = std::clamp(static_cast<int>((ndc_x * 0.5F + 0.5F) * width), 0, width - 1);
    const int y = std::clamp(static_cast<int>((ndc_y * 0.5F + 0.5F) * height), 0, height - 1);
    GBufferPixel pixel;
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, pixel.position.data());
    glReadBuffer(GL_COLOR_ATTACHMENT2);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, pixel.normal.data());
    // Sets the read buffer back to attachment 0 once both reads are done.
    glReadBuffer(GL_COLOR_ATTACHMENT0);

    // Puts culling, depth test, depth function, framebuffer and viewport back to the state they
    // were in before the draw, so later draws are unaffected.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return pixel;
}

TEST_F(ShippedAssetsTest, GeometryPassWritesViewSpacePositionAndNormal) {
    constexpr float turn = 0.5F;
    // The ahead case expects its face 0.5 in front of the cube's centre. Turned 0.5 radians, the
    // centre ray travels 0.5 / cos(0.5) ≈ 0.57 before the face, so front ≈ -4.43.
    const float front = -5.0F + 0.5F / std::cos(turn); // where the centre ray meets the turned face
    // 1 / tan(22.5°) ≈ 2.414 for a 45 degree field of view. A view-space point (x, y, z) lands at
    // NDC x = focal / 2 · x / -z and NDC y = focal · y / -z.
    const float focal = 1.0F / std::tan(22.5F * 3.14159265F / 180.0F);
    const struct {
        const char* name;
        engine::Matrix world;
        float ndc_x, ndc_y;
        std::array<float, 3> position, normal;
    } cases[] = {
        {"ahead",
         engine::Matrix::translation(0.0F, 0.0F, -5.0F),
         0.0F,
         0.0F,
         {0.0F, 0.0F, -4.5F},
         {0.0F, 0.0F, 1.0F}},
        // Off the axis, so that a projection applied the wrong way round misses the cube.
        {"up and to the right",
         engine::Matrix::translation(1.0F, 0.5F, -6.0F),
         focal / 2.0F * 1.0F / 5.5F,
         focal * 0.5F / 5.5F,
         {1.0F, 0.5F, -5.5F},
         {0.0F, 0.0F, 1.0F}},
        {"turned",
         engine::Matrix::rotation_y(turn) * engine::Matrix::translation(0.0F, 0.0F, -5.0F),
         0.0F,
         0.0F,
         {0.0F, 0.0F, front},
         {std::sin(turn), 0.0F, std::cos(turn)}},
        {"overhead, its underside",
         engine::Matrix::translation(0.0F, 2.0F, -6.0F),
         0.0F,
         focal * 1.5F / 6.0F + 0.02F,
         {0.0F, 1.5F, -6.0F},
         {0.0F, -1.0F, 0.0F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GBufferPixel pixel = geometry_pass_pixel(c.world, c.ndc_x, c.ndc_y);
        for (int i = 0; i < 3; ++i) {
            // A pixel centre lies off the exact NDC point, so the ray lands somewhat away from the
            // expected spot. Position therefore gets a loose tolerance, while each face's normal
            // is constant and gets a tight one.
            EXPECT_NEAR(pixel.position[i], c.position[i], 0.15F) << "position " << i;
            EXPECT_NEAR(pixel.normal[i], c.normal[i], 1e-3F) << "normal " << i;
        }
    }
    // Where no cube is drawn the G-buffer keeps its cleared zeros, which the shading takes for sky.
    const GBufferPixel empty =
        geometry_pass_pixel(engine::Matrix::translation(0.0F, 0.0F, -5.0F), 0.95F, 0.95F);
    EXPECT_EQ(empty.position, (std::array<float, 3>{}));
    EXPECT_EQ(empty.normal, (std::array<float, 3>{}));
}

} // namespace
