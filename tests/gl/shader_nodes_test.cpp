/*
 * Tests the three shader nodes ShaderToyNode, Marrowfen16Invite and DerpMarcher through a
 * node_probe Scene. The fixture moves into a scratch working directory, where write_assets puts
 * shaders and images at the paths the nodes load, and KINDS adds each node pointed at those files.
 * PROBE_FRAGMENT writes the uniforms into the first pixel column and one channel of each sampled
 * image elsewhere, so a float render shows what a pass received. Other tests record GL calls with
 * CallLog, and pass_summary reduces them to a sequence free of generated names, so the order of a
 * pass can be compared exactly.
 */
#include "nodes/shader_nodes.hpp"

#include "asset_manager.hpp"
#include "call_log.hpp"
#include "context.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"
#include "offscreen.hpp"
#include "scratch_assets.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::Context;
using engine::Matrix;
using engine::nodes::Decorator;
using engine::nodes::DerpMarcher;
using engine::nodes::Marrowfen16Invite;
using engine::nodes::ShaderToyNode;
using node_probe::Scene;

// Written to assets/Quad.vert; it passes 2D positions through unchanged into clip space.
const char* const QUAD_VERTEX = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// The first column shows the uniforms, every other pixel one channel of each image.
const char* const PROBE_FRAGMENT = R"(#version 330 core
uniform vec3 iResolution;
uniform float iGlobalTime;
uniform sampler2D bgTex;
uniform sampler2D envTex;
uniform sampler2D scrollTex;
out vec4 frag_color;
void main() {
    if (gl_FragCoord.x < 1.0) {
        frag_color = vec4(iResolution, iGlobalTime);
    } else {
        vec2 uv = vec2(0.5);
        frag_color = vec4(texture(bgTex, uv).r, texture(envTex, uv).g,
                          texture(scrollTex, uv).b, 1.0);
    }
}
)";

// A constant colour, used to show that a changed shader path takes effect on the next frame.
const char* const FLAT_FRAGMENT = R"(#version 330 core
out vec4 frag_color;
void main() { frag_color = vec4(0.25, 0.5, 0.75, 1.0); }
)";

// Every file the three node types can be pointed at; the invitation's are at its fixed paths.
void write_assets() {
    // Marrowfen16Invite has no path properties, so its shader and images are written at fixed
    // asset paths, and its shader is the probe too. The three JPEGs are red, green and blue.
    scratch_assets::write_file("assets/Quad.vert", QUAD_VERTEX);
    scratch_assets::write_file("files/probe.frag", PROBE_FRAGMENT);
    scratch_assets::write_file("files/flat.frag", FLAT_FRAGMENT);
    scratch_assets::write_file("assets/Marrowfen16Invite.frag", PROBE_FRAGMENT);
    scratch_assets::write_solid_jpeg("assets/forest_4k.jpg", 255, 0, 0);
    scratch_assets::write_solid_jpeg("assets/forest_env.jpg", 0, 255, 0);
    scratch_assets::write_solid_jpeg("assets/scroller.jpg", 0, 0, 255);
    scratch_assets::write_solid_png("files/bg.png", 255, 0, 0);
    scratch_assets::write_solid_png("files/env.png", 0, 255, 0);
}

// Properties are changed on the scene's node itself, so every later render sees the new value.
void set_string(Scene& scene, std::int32_t node, std::string_view key, std::string value) {
    scene.nodes.index(node).borrow_mut()->properties().set_string(key, std::move(value));
}

struct NodeKind {
    const char* what;
    std::function<std::int32_t(Scene&)> add; // adds the node, pointed at the probe's files
};

// Order matters: tests pick kinds by index (0 ShaderToyNode, 1 Marrowfen16Invite, 2 DerpMarcher),
// and the expected lists follow this order.
const std::vector<NodeKind> KINDS{
    {"ShaderToyNode",
     [](Scene& scene) {
         const std::int32_t node = scene.add<ShaderToyNode>();
         set_string(scene, node, "file_path", "files/probe.frag");
         return node;
     }},
    {"Marrowfen16Invite", [](Scene& scene) { return scene.add<Marrowfen16Invite>(); }},
    {"DerpMarcher",
     [](Scene& scene) {
         const std::int32_t node = scene.add<DerpMarcher>();
         set_string(scene, node, "shader_file_path", "files/probe.frag");
         set_string(scene, node, "bg_file_path", "files/bg.png");
         set_string(scene, node, "env_file_path", "files/env.png");
         return node;
     }},
};

// The calls of a pass that matter to its shader: program use, uniforms by name, sampler wrap
// modes and bindings, and the draw, with generated names replaced by letters.
std::vector<std::string> pass_summary(const std::vector<std::string>& calls) {
    // Maps a uniform location, as the log prints it, back to the name that was looked up for it.
    std::map<std::string, std::string> uniform_names;
    std::vector<std::string> summary;
    for (const std::string& call : calls) {
        const std::size_t open = call.find('(');
        const std::string function = call.substr(0, open);
        // The arguments are the text between the first opening and the last closing parenthesis.
        // first is the argument before the first comma, and rest is the remainder, including that
        // comma.
        const std::string args = call.substr(open + 1, call.rfind(')') - open - 1);
        const std::string first = args.substr(0, args.find(','));
        const std::string rest =
            args.find(',') == std::string::npos ? "" : args.substr(args.find(','));
        if (function == "glGetUniformLocation") {
            const std::size_t quote = call.find('"');
            // The location is the text after the last = sign followed by a space, and the name is
            // the first quoted string; a line glGetUniformLocation(7, "bgTex") = 2 maps 2 to
            // bgTex.
            uniform_names[call.substr(call.rfind("= ") + 2)] =
                call.substr(quote + 1, call.find('"', quote + 1) - quote - 1);
        } else if (function.starts_with("glUniform")) {
            // A uniform call keeps its values and has its location replaced by the name; a
            // location never looked up in this log becomes an empty name.
            summary.push_back(function + "(" + uniform_names[first] + rest + ")");
        } else if (function == "glUseProgram") {
            // Program names differ from run to run, so any nonzero program becomes P.
            summary.push_back(first == "0" ? "glUseProgram(0)" : "glUseProgram(P)");
        } else if (function == "glSamplerParameteri" &&
                   (rest.starts_with(", 10242") || rest.starts_with(", 10243"))) {
            // Only sampler parameter calls whose rest begins with one of these two values are
            // kept, as wrap settings; other sampler parameter calls are left out.
            summary.push_back("wrap" + rest);
        } else if (function == "glBindSampler") {
            // The unit is kept because it must match the sampler uniform's value, while a nonzero
            // sampler becomes s.
            summary.push_back("glBindSampler(" + first + (rest == ", 0" ? ", 0)" : ", s)"));
        } else if (function == "glDrawArrays") {
            summary.push_back(call);
        }
    }
    return summary;
}

// Each test gets a fresh scratch directory, asset manager and scene.
class ShaderNodes : public gl_test::GlTest {
  protected:
    // Declared in this order so the manager lets go of the files before the directory goes.
    scratch_assets::ScratchWorkingDir directory;
    engine::AssetManager assets;
    Scene scene;
};

TEST_F(ShaderNodes, PropertyTables) {
    // Each expected row is the key, default value, display label and decorators. The defaults name
    // assets files even though KINDS points the nodes elsewhere.
    const ShaderToyNode toy("a");
    node_probe::expect_property_table(toy, "a",
                                      {{"file_path",
                                        std::string("assets/ShaderToyDefault.frag"),
                                        "File Path",
                                        {Decorator::FilePath{}}}});
    EXPECT_EQ(toy.type_name(), "ShaderToyNode");

    const Marrowfen16Invite invite("b");
    // Marrowfen16Invite exposes no properties at all.
    node_probe::expect_property_table(invite, "b", {});
    EXPECT_EQ(invite.type_name(), "Marrowfen16Invite");

    const DerpMarcher marcher("c");
    node_probe::expect_property_table(marcher, "c",
                                      {
                                          {"shader_file_path",
                                           std::string("assets/ShaderToyDefault.frag"),
                                           "Shader File Path",
                                           {Decorator::FilePath{}}},
                                          {"bg_file_path",
                                           std::string("assets/forest_4k.jpg"),
                                           "Bg File Path",
                                           {Decorator::FilePath{}}},
                                          {"env_file_path",
                                           std::string("assets/forest_env.jpg"),
                                           "Env File Path",
                                           {Decorator::FilePath{}}},
                                      });
    EXPECT_EQ(marcher.type_name(), "DerpMarcher");
}

// The pass sees the viewport and time current on the context, not the frame's, and its images
// on the units named by its sampler uniforms. Children are never rendered.
TEST_F(ShaderNodes, PassesTheCurrentViewportAndTimeToTheShader) {
    write_assets();
    // The time has more digits than a float holds; the shader sees it as a float, so the expected
    // alpha is the float cast.
    const double time = 4321.123456789;
    for (const NodeKind& kind : KINDS) {
        SCOPED_TRACE(kind.what);
        const std::int32_t node = kind.add(scene);
        // A probe child that would log if it were rendered.
        scene.link(node, scene.probe("child"));
        const auto image = gl_test::render_float(8, 8, [&] {
            Context context(assets, 0, 8, 8, 0.0, Matrix::identity());
            // The context is 8 x 8 at time 0, yet the probe must report 5, 3 and the pushed time,
            // because these bindings are live during the render.
            const engine::ViewportBinding viewport = context.push_viewport(0, 0, 5, 3);
            const engine::TimeBinding shifted = context.push_time(time);
            scene.render(node, context);
        });
        EXPECT_EQ(image.at(0, 0), (gl_test::RgbaFloat{5.0f, 3.0f, 0.0f, static_cast<float>(time)}));
        // The draw covers exactly the pushed viewport.
        EXPECT_EQ(image.at(0, 2)[0], 5.0f);
        // Row 3 and column 5 lie just outside the 5 x 3 viewport, and the test expects alpha 0
        // there.
        EXPECT_EQ(image.at(0, 3)[3], 0.0f);
        EXPECT_EQ(image.at(5, 0)[3], 0.0f);
        EXPECT_TRUE(scene.log.empty());
    }
}

TEST_F(ShaderNodes, EachImageReachesItsOwnSampler) {
    write_assets();
    // Marrowfen16Invite: red, green and blue on units 0, 1 and 2. DerpMarcher: red and green on
    // 0 and 1, and scrollTex, never set, samples unit 0.
    const std::vector<std::pair<std::size_t, gl_test::RgbaFloat>> cases{
        {1, {1.0f, 1.0f, 1.0f, 1.0f}},
        {2, {1.0f, 1.0f, 0.0f, 1.0f}},
    };
    // Here kind indexes KINDS, so 1 is Marrowfen16Invite and 2 DerpMarcher; ShaderToyNode is left
    // out because it has no images. For DerpMarcher, blue comes from scrollTex on unit 0, which
    // holds red, so it reads 0.
    for (const auto& [kind, expected] : cases) {
        SCOPED_TRACE(KINDS[kind].what);
        const std::int32_t node = KINDS[kind].add(scene);
        // Measured in a frame after the one that loads the images.
        const auto image = gl_test::render_float(4, 4, [&] {
            Context context(assets, 0, 4, 4, 0.0, Matrix::identity());
            scene.render(node, context);
            scene.render(node, context);
        });
        for (std::size_t channel = 0; channel < 4; ++channel) {
            // JPEG decoding may be off by a step or two in 255, hence the 0.02 tolerance.
            EXPECT_NEAR(image.at(2, 2)[channel], expected[channel], 0.02f) << channel;
        }
    }
}

TEST_F(ShaderNodes, PassOrderUniformsThenEachImageWithItsSamplerThenDrawThenReleaseNewestFirst) {
    write_assets();
    // The context below is 8 x 6 at time 1.5, and the pass sends these as iResolution and
    // iGlobalTime.
    const std::vector<std::string> head{
        "glUseProgram(P)",
        "glUniform3f(iResolution, 8.000000, 6.000000, 0.000000)",
        "glUniform1f(iGlobalTime, 1.500000)",
    };
    // For each image: both wrap settings on its sampler, then the sampler bound to the unit, then
    // the sampler uniform set to that unit's number.
    const auto image_on = [](const std::string& unit, const std::string& sampler) {
        return std::vector<std::string>{"wrap, 10242, 10497", "wrap, 10243, 10497",
                                        "glBindSampler(" + unit + ", s)",
                                        "glUniform1i(" + sampler + ", " + unit + ")"};
    };
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const std::vector<std::string> draw{"glDrawArrays(4, 0, 6)"};
    // Indexed like KINDS. After the draw, samplers are unbound from the highest unit down, and the
    // program is unbound last.
    const std::vector<std::vector<std::string>> expected{
        join({head, draw, {"glUseProgram(0)"}}),
        join({head,
              image_on("0", "bgTex"),
              image_on("1", "envTex"),
              image_on("2", "scrollTex"),
              draw,
              {"glBindSampler(2, 0)", "glBindSampler(1, 0)", "glBindSampler(0, 0)",
               "glUseProgram(0)"}}),
        join({head,
              image_on("0", "bgTex"),
              image_on("1", "envTex"),
              draw,
              {"glBindSampler(1, 0)", "glBindSampler(0, 0)", "glUseProgram(0)"}}),
    };
    for (std::size_t k = 0; k < KINDS.size(); ++k) {
        SCOPED_TRACE(KINDS[k].what);
        const std::int32_t node = KINDS[k].add(scene);
        Context context(assets, 0, 8, 6, 1.5, Matrix::identity());
        scene.render(node, context); // loads the assets, which is not the pass's business
        gl_test::CallLog log;
        scene.render(node, context);
        EXPECT_EQ(pass_summary(log.calls()), expected[k]);
    }
}

TEST_F(ShaderNodes, InvisibleNodesMakeNoCallAndLoadNothing) {
    // No file exists here: loading any would be fatal.
    for (const NodeKind& kind : KINDS) {
        SCOPED_TRACE(kind.what);
        const std::int32_t node = kind.add(scene);
        scene.link(node, scene.probe("child"));
        // A hidden node must skip everything, including asset loading and rendering its children.
        scene.hide(node);
        gl_test::CallLog log;
        Context context(assets, 0, 8, 8, 0.0, Matrix::identity());
        scene.render(node, context);
        EXPECT_EQ(log.calls(), std::vector<std::string>{});
        EXPECT_TRUE(scene.log.empty());
    }
}

TEST_F(ShaderNodes, ShaderPathsAreReadAgainEveryFrame) {
    write_assets();
    // Indices 0 and 2 are ShaderToyNode and DerpMarcher, the two kinds whose shader path is a
    // property.
    const std::int32_t toy = KINDS[0].add(scene);
    const std::int32_t marcher = KINDS[2].add(scene);
    for (const std::int32_t node : {toy, marcher}) {
        const auto render = [&] {
            return gl_test::render_float(2, 2, [&] {
                Context context(assets, 0, 2, 2, 0.0, Matrix::identity());
                scene.render(node, context);
            });
        };
        // With the probe shader, red in column 0 is iResolution.x, which is the context's width of
        // 2.
        EXPECT_EQ(render().at(0, 0)[0], 2.0f);
        set_string(scene, node, node == toy ? "file_path" : "shader_file_path", "files/flat.frag");
        // After the path changes, the next frame draws the flat shader's constant colour without
        // the node being rebuilt.
        EXPECT_EQ(render().at(0, 0), (gl_test::RgbaFloat{0.25f, 0.5f, 0.75f, 1.0f}));
    }
}

TEST_F(ShaderNodes, OneImageOnTwoUnitsGetsTwoSamplers) {
    write_assets();
    const std::int32_t node = KINDS[2].add(scene);
    // bg and env now name one file, so a single texture ends up on both units 0 and 1.
    set_string(scene, node, "env_file_path", "files/bg.png");
    Context context(assets, 0, 4, 4, 0.0, Matrix::identity());
    scene.render(node, context);
    gl_test::CallLog log;
    scene.render(node, context);
    const auto textures = log.starting_with("glBindTexture(3553, ");
    const auto samplers = log.starting_with("glGenSamplers");
    ASSERT_EQ(textures.size(), 4u); // two binds, two releases
    // Both binds name the same texture, and that texture is not 0.
    EXPECT_EQ(textures[0], textures[1]);
    EXPECT_NE(textures[0], "glBindTexture(3553, 0)");
    ASSERT_EQ(samplers.size(), 2u);
    // Each unit still gets a sampler of its own.
    EXPECT_NE(samplers[0], samplers[1]);
}

} // namespace
