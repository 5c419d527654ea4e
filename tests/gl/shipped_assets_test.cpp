// The shaders and images under assets/ as the demo ships them: the shaders compile and link on a
// 4.1 core context, declare the inputs that their nodes feed them, and the full-screen effects
// draw an opaque picture that changes over time.

#include "asset_loaders.hpp"
#include "gl_environment.hpp"
#include "offscreen.hpp"
#include "primitives.hpp"
#include "shaders.hpp"
#include "texture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace platform::gl;

namespace {

std::string asset(const std::string& name) {
    static const std::filesystem::path assets =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets";
    return (assets / name).string();
}

struct ShippedProgram {
    std::string vertex;
    std::string fragment;
    std::vector<std::string> uniforms;
    // (sampler uniform, image); the node binds them to units 0, 1, ... in this order
    std::vector<std::pair<std::string, std::string>> samplers;
};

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
    for (const ShippedProgram& shipped : shipped_programs()) {
        SCOPED_TRACE(shipped.fragment);
        const engine::Program program =
            engine::asset_manager::load_program({asset(shipped.vertex), asset(shipped.fragment)});
        GLint linked = GL_FALSE;
        glGetProgramiv(program.handle(), GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);
        const engine::ProgramBinding binding = program.bind();
        for (const std::string& uniform : shipped.uniforms) {
            EXPECT_NE(binding.get_uniform_location(uniform), -1) << uniform;
        }
        for (const auto& [sampler, image] : shipped.samplers) {
            EXPECT_NE(binding.get_uniform_location(sampler), -1) << sampler;
        }
    }
}

// Draws frames of a full-screen effect at the given times the way its node does, at a small size.
std::vector<gl_test::Image<gl_test::Rgba8>> draw_effect(const ShippedProgram& shipped,
                                                        const std::vector<float>& times) {
    const engine::Program program =
        engine::asset_manager::load_program({asset(shipped.vertex), asset(shipped.fragment)});
    std::vector<engine::Texture> textures;
    for (const auto& [sampler, image] : shipped.samplers) {
        textures.push_back(engine::asset_manager::load_texture(asset(image)));
    }
    const engine::Geometry quad = engine::primitives::quad();
    constexpr int width = 96, height = 40;
    std::vector<gl_test::Image<gl_test::Rgba8>> frames;
    for (const float time : times) {
        frames.push_back(gl_test::render_rgba8(width, height, [&] {
            const engine::ProgramBinding binding = program.bind();
            binding.uniform3f("iResolution", width, height, 0.0f);
            binding.uniform1f("iGlobalTime", time);
            std::vector<engine::TextureBinding> bound;
            for (std::size_t unit = 0; unit < textures.size(); ++unit) {
                bound.push_back(textures[unit].bind(static_cast<GLuint>(unit),
                                                    engine::TextureWrapMode::Repeat));
                binding.uniform1i(shipped.samplers[unit].first, static_cast<GLint>(unit));
            }
            quad.render();
            while (!bound.empty()) {
                bound.pop_back(); // the highest unit first, as the nodes release them
            }
        }));
    }
    return frames;
}

TEST_F(ShippedAssetsTest, FullScreenEffectsDrawAnOpaquePictureThatMoves) {
    for (const ShippedProgram& shipped : shipped_programs()) {
        if (shipped.vertex != "Quad.vert") {
            continue;
        }
        SCOPED_TRACE(shipped.fragment);
        const auto frames = draw_effect(shipped, {2.0f, 9.0f});
        const auto& early = frames[0];
        const auto& late = frames[1];
        int darkest = 255 * 3, brightest = 0, changed = 0;
        for (std::size_t i = 0; i < early.pixels.size(); ++i) {
            const auto& p = early.pixels[i];
            ASSERT_EQ(p[3], 255) << "pixel " << i;
            const int sum = p[0] + p[1] + p[2];
            darkest = std::min(darkest, sum);
            brightest = std::max(brightest, sum);
            if (p != late.pixels[i]) {
                ++changed;
            }
        }
        EXPECT_GT(brightest - darkest, 60) << "a flat picture";
        EXPECT_GT(changed, static_cast<int>(early.pixels.size() / 10)) << "a still picture";
    }
}

} // namespace
