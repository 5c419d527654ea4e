/*
 * Tests the ShittyTriangle and Cube nodes in a live OpenGL context. The fixture makes a scratch
 * working directory where tests write the triangle's shader files, an AssetManager that loads
 * them, and a node_probe Scene that holds, links, configures and renders nodes. Triangle tests
 * render into an offscreen float image and check pixel colours against barycentric interpolation,
 * the time-driven third corner, the effect of scale and the exact GL calls of one draw. A hidden
 * triangle must touch neither files nor GL. Cube tests use a recording renderer to check what a
 * cube submits and that it is fatal without one.
 */
#include "nodes/geometry_nodes.hpp"

#include "asset_manager.hpp"
#include "call_log.hpp"
#include "context.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"
#include "nodes/default_nodes.hpp"
#include "nodes/transform_nodes.hpp"
#include "offscreen.hpp"
#include "renderer.hpp"
#include "scratch_assets.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace platform::gl;

namespace {

using engine::Context;
using engine::Geometry;
using engine::Matrix;
using engine::nodes::Cube;
using engine::nodes::Decorator;
using engine::nodes::ShittyTriangle;
using gl_test::CallLog;
using node_probe::Scene;

// Width and height in pixels of every rendered image; the window-space corner positions below
// assume 64.
constexpr int SIZE = 64;

// Each corner's colour goes out twice, smoothly interpolated and flat; under OpenGL's default
// provoking vertex, the flat output takes the last corner's value.
const char* const TRIANGLE_VERTEX = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec3 color;
out vec3 smooth_color;
flat out vec3 last_color;
void main() {
    smooth_color = color;
    last_color = color;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Either the interpolated colour or, exactly, the colour of the triangle's last corner.
std::string triangle_fragment(bool last_corner) {
    return std::string(R"(#version 330 core
in vec3 smooth_color;
flat in vec3 last_color;
out vec4 frag_color;
void main() { frag_color = vec4()") +
           (last_corner ? "last_color" : "smooth_color") + R"(, 1.0); }
)";
}

class GeometryNodes : public gl_test::GlTest {
  protected:
    void write_triangle_shaders(bool last_corner) {
        // Written at the paths the triangle loads its shaders from, relative to the scratch
        // working directory.
        scratch_assets::write_file("assets/ShittyTriangle.vert", TRIANGLE_VERTEX);
        scratch_assets::write_file("assets/ShittyTriangle.frag", triangle_fragment(last_corner));
    }

    // Renders `node` into a fresh SIZE x SIZE float target, with back faces culled as in a frame.
    gl_test::Image<gl_test::RgbaFloat> render_image(std::int32_t node, double time) {
        // The Context is built inside the callback with the target's size, and culling is turned
        // off afterwards so it does not carry over into later draws.
        return gl_test::render_float(SIZE, SIZE, [&] {
            glEnable(GL_CULL_FACE);
            Context context(assets, 0, SIZE, SIZE, time, Matrix::identity());
            scene.render(node, context);
            glDisable(GL_CULL_FACE);
        });
    }

    // Declared in this order so the manager lets go of the files before the directory goes.
    scratch_assets::ScratchWorkingDir directory;
    engine::AssetManager assets;
    Scene scene;
};

TEST_F(GeometryNodes, PropertyTables) {
    const ShittyTriangle triangle("t");
    node_probe::expect_property_table(triangle, "t",
                                      {{"scale", 0.5f, "Scale", {Decorator::Step{0.005f}}}});
    EXPECT_EQ(triangle.type_name(), "ShittyTriangle");
    const Cube cube("c");
    node_probe::expect_property_table(cube, "c", {});
    EXPECT_EQ(cube.type_name(), "Cube");
}

// The name that a logged glGen* call handed out: the number after its "*".
std::string generated_name(const std::string& call) {
    // For a call logged as glGenBuffers(1, *7), star is the position of the *, and the substring
    // runs to the next ')', giving 7.
    const std::size_t star = call.find('*');
    return call.substr(star + 1, call.find(')', star) - star - 1);
}

// A point's weights for the triangle (a, b, c) in window coordinates.
std::array<float, 3> barycentric(std::array<float, 2> p, std::array<float, 2> a,
                                 std::array<float, 2> b, std::array<float, 2> c) {
    // Twice the signed area of (o, u, v); it is positive when the three points run
    // counter-clockwise with y pointing up.
    const auto cross = [](std::array<float, 2> o, std::array<float, 2> u, std::array<float, 2> v) {
        return (u[0] - o[0]) * (v[1] - o[1]) - (u[1] - o[1]) * (v[0] - o[0]);
    };
    const float area = cross(a, b, c);
    // Each weight is the area of the sub-triangle opposite one corner, divided by the whole. The
    // weights sum to 1, and a negative weight means p lies beyond that corner's opposite edge; at
    // p = a the result is (1, 0, 0).
    return {cross(p, b, c) / area, cross(a, p, c) / area, cross(a, b, p) / area};
}

TEST_F(GeometryNodes, TriangleHasRedGreenAndTimedCornersWhereTheScaleSaysAndFacesTheViewer) {
    write_triangle_shaders(/*last_corner=*/false);
    const std::int32_t triangle = scene.add<ShittyTriangle>();
    const auto image = render_image(triangle, 0.0);

    // Default scale 0.5: (-0.5, 0.5), (0, -0.5), (0.5, 0.5) in a SIZE x SIZE viewport.
    const std::array<float, 2> a{16.0f, 48.0f};
    const std::array<float, 2> b{32.0f, 16.0f};
    // cross(a, b, c) = 16·0 − (−32)·32 = 1024 > 0, so the corners wind counter-clockwise in window
    // space, the front-facing winding that survives back-face culling.
    const std::array<float, 2> c{48.0f, 48.0f};
    // At time 0 the third corner is (sin 0·0.5+0.5, cos 0·0.5+0.5, sin 0·0.5+0.5) = (0.5, 1, 0.5),
    // the same formula the next test uses.
    const std::array<std::array<float, 3>, 3> colors{
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.5f}}};
    int inside = 0;
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            // Samples at pixel centres, x + 0.5 and y + 0.5, which is where the rasteriser tests
            // coverage and interpolates.
            const auto w = barycentric({x + 0.5f, y + 0.5f}, a, b, c);
            const float nearest_edge = std::min({w[0], w[1], w[2]});
            const auto& pixel = image.at(x, y);
            // Pixels within 0.05 of any edge are skipped, because coverage there depends on fill
            // rules; pixels clearly outside must stay cleared transparent black.
            if (nearest_edge < -0.05f) {
                ASSERT_EQ(pixel, (gl_test::RgbaFloat{0.0f, 0.0f, 0.0f, 0.0f})) << x << ", " << y;
            } else if (nearest_edge > 0.05f) {
                ++inside;
                for (std::size_t k = 0; k < 3; ++k) {
                    // With w = 1 at every corner, perspective-correct interpolation reduces to
                    // this linear barycentric blend of the three colours.
                    const float expected =
                        w[0] * colors[0][k] + w[1] * colors[1][k] + w[2] * colors[2][k];
                    ASSERT_NEAR(pixel[k], expected, 1e-3f) << x << ", " << y << " channel " << k;
                }
            }
        }
    }
    // The triangle's area is 1024 / 2 = 512 pixels, and well over 200 remain after the edge
    // margin, so a mostly empty image fails.
    EXPECT_GT(inside, 200);
}

TEST_F(GeometryNodes, TriangleThirdCornerColourFollowsTheTimeInDoublePrecision) {
    write_triangle_shaders(/*last_corner=*/true);
    const std::int32_t triangle = scene.add<ShittyTriangle>();
    // The value is computed in double and rounded to float once, so at t = 98765.4321 an exact
    // match needs the same double-precision evaluation.
    const auto corner = [](double t) {
        return gl_test::RgbaFloat{static_cast<float>(std::sin(t * 0.67) * 0.5 + 0.5),
                                  static_cast<float>(std::cos(t) * 0.5 + 0.5),
                                  static_cast<float>(std::sin(t * 1.3) * 0.5 + 0.5), 1.0f};
    };
    const std::vector<std::pair<double, gl_test::RgbaFloat>> cases{
        {0.0, {0.5f, 1.0f, 0.5f, 1.0f}},
        {2.0, corner(2.0)},
        {98765.4321, corner(98765.4321)},
    };
    for (const auto& [time, expected] : cases) {
        // (32, 40) lies well inside the triangle, and the flat colour is the same at every covered
        // pixel, so one sample per freshly rendered image suffices.
        EXPECT_EQ(render_image(triangle, time).at(32, 40), expected) << "at " << time;
    }
}

TEST_F(GeometryNodes, TriangleScaleMovesItsCorners) {
    write_triangle_shaders(/*last_corner=*/true);
    const std::int32_t triangle = scene.add<ShittyTriangle>();
    // At scale 1 the corners are (-1, 1), (0, -1) and (1, 1), which is (0, 64), (32, 0) and (64,
    // 64) in window space.
    scene.set(triangle, "scale", 1.0f);
    const auto image = render_image(triangle, 0.0);
    // At full scale the top edge reaches the viewport's top corners; at 0.5 these stay empty.
    EXPECT_EQ(image.at(1, SIZE - 1)[3], 1.0f);
    // At row 63 (centre y 63.5) the slanted edges cross at x = 0.25 and x = 63.75, so the centres
    // of columns 1 and 62 are covered.
    EXPECT_EQ(image.at(SIZE - 2, SIZE - 1)[3], 1.0f);
    // Near the bottom point, at y 1.5, the edges span x 31.25 to 32.75, which still contains
    // column 32's centre at 32.5.
    EXPECT_EQ(image.at(32, 1)[3], 1.0f);
    // At y 1.5 the left edge is at x 31.25, far right of column 1, so alpha stays 0.
    EXPECT_EQ(image.at(1, 1)[3], 0.0f);
}

// Vertex data is made for the draw and deleted before the render returns, newest first, after
// the program and the vertex array are taken out of use. A zero scale still draws.
TEST_F(GeometryNodes, TriangleMakesItsDataForEachDrawAndReleasesItInOrder) {
    write_triangle_shaders(/*last_corner=*/false);
    const std::int32_t triangle = scene.add<ShittyTriangle>();
    // With every corner at the origin no pixel is covered, so only the call log can show that the
    // draw happened.
    scene.set(triangle, "scale", 0.0f);
    CallLog log;
    Context context(assets, 0, SIZE, SIZE, 0.0, Matrix::identity());
    scene.render(triangle, context);

    const auto buffers = log.starting_with("glGenBuffers");
    const auto arrays = log.starting_with("glGenVertexArrays");
    const auto data = log.starting_with("glBufferData");
    const auto programs = log.starting_with("glCreateProgram");
    // One buffer per attribute, plus one vertex array and one program, for this single draw.
    ASSERT_EQ(buffers.size(), 2u);
    ASSERT_EQ(arrays.size(), 1u);
    ASSERT_EQ(programs.size(), 1u);
    // The sizes follow the shader inputs: 3 corners × 2 floats × 4 bytes = 24 for positions, and 3
    // × 3 × 4 = 36 for colours.
    EXPECT_EQ(data, (std::vector<std::string>{"glBufferData(34962, 24, ptr, 35044)",
                                              "glBufferData(34962, 36, ptr, 35044)"}));
    const std::string positions = generated_name(buffers[0]);
    const std::string colors = generated_name(buffers[1]);
    // The logged glCreateProgram line ends in "= " followed by the returned name, which is cut out
    // here.
    const std::string program = programs[0].substr(programs[0].find("= ") + 2);
    // Location 0 takes 2 components and location 1 takes 3, matching the vec2 position and vec3
    // color inputs, both tightly packed from offset zero.
    EXPECT_EQ(log.starting_with("glVertexAttribPointer"),
              (std::vector<std::string>{"glVertexAttribPointer(0, 2, 5126, 0, 0, null)",
                                        "glVertexAttribPointer(1, 3, 5126, 0, 0, null)"}));

    const auto& calls = log.calls();
    // Everything from the program's use to the end of the log must match exactly, so no call may
    // follow the last delete.
    const auto use = std::find(calls.begin(), calls.end(), "glUseProgram(" + program + ")");
    ASSERT_NE(use, calls.end());
    EXPECT_EQ(std::vector<std::string>(use, calls.end()),
              (std::vector<std::string>{
                  "glUseProgram(" + program + ")",
                  "glDrawArrays(4, 0, 3)",
                  "glUseProgram(0)",
                  "glBindVertexArray(0)",
                  "glDeleteVertexArrays(1, *" + generated_name(arrays[0]) + ")",
                  "glDeleteBuffers(1, *" + colors + ")",
                  "glDeleteBuffers(1, *" + positions + ")",
              }));
}

TEST_F(GeometryNodes, InvisibleTriangleLoadsNothingAndMakesNoCall) {
    // No shader files exist here: loading them would be fatal.
    const std::int32_t triangle = scene.add<ShittyTriangle>();
    scene.hide(triangle);
    CallLog log;
    Context context(assets, 0, SIZE, SIZE, 0.0, Matrix::identity());
    scene.render(triangle, context);
    EXPECT_EQ(log.calls(), std::vector<std::string>{});
}

// Keeps every geometry and transform it receives, in arrival order, holding a shared reference to
// each geometry.
struct RecordingRenderer final : engine::Renderer {
    struct Submission {
        std::shared_ptr<Geometry> geometry;
        Matrix transform;
    };
    void render_geometry(std::shared_ptr<Geometry> geometry, Matrix transform) override {
        received.push_back({std::move(geometry), transform});
    }
    std::vector<Submission> received;
};

const std::shared_ptr<Geometry>& geometry_of(const Scene& scene, std::int32_t cube) {
    // dynamic_cast on a reference throws std::bad_cast if the node is not a Cube; returning a
    // reference adds no use count.
    return dynamic_cast<const Cube&>(*scene.nodes.index(cube).borrow()).cube_geometry();
}

TEST_F(GeometryNodes, CubeWithoutARendererIsFatalUnlessInvisible) {
    const std::int32_t cube = scene.add<Cube>();
    Context context(assets, 0, SIZE, SIZE, 0.0, Matrix::identity());
    // With no renderer pushed, rendering a visible cube is fatal; once it is hidden, the same call
    // must return normally.
    EXPECT_FATAL(scene.render(cube, context), "renderer");
    scene.hide(cube);
    scene.render(cube, context);
}

// Each listing hands the same geometry again, with the world transform current at that point
// and nothing multiplied onto it; two cubes hand their own geometries.
TEST_F(GeometryNodes, CubeHandsItsGeometryWithTheCurrentTransformExactly) {
    const std::int32_t root = scene.add<engine::nodes::ParentNode>();
    const std::int32_t moved = scene.add<engine::nodes::Transform>();
    const std::int32_t turned = scene.add<engine::nodes::Transform>();
    const std::int32_t cube = scene.add<Cube>();
    const std::int32_t other = scene.add<Cube>();
    scene.link(root, moved);
    scene.link(root, turned);
    scene.link(root, other);
    scene.link(moved, cube);
    // Each probe is linked after the cube under the same transform and logs the transform it sees,
    // which gives the expected transform for that cube submission.
    scene.link(moved, scene.probe("moved"));
    // The same cube sits under both transforms, so one render of root lists it twice.
    scene.link(turned, cube);
    scene.link(turned, scene.probe("turned"));
    scene.set(moved, "translate_x", 2.5f);
    scene.set(moved, "scale_y", 3.0f);
    scene.set(turned, "rotate_y", 0.7f);

    // A non-identity base transform, so passing it through unchanged can be told apart from
    // resetting to identity.
    const Matrix frame = Matrix::rotation_z(0.2f) * Matrix::translation(0.0f, -1.0f, 4.0f);
    RecordingRenderer renderer;
    Context context(assets, 0, SIZE, SIZE, 0.0, frame);
    {
        CallLog log;
        // The binding lives only in this block, so it pops before the assertions; the call log in
        // the same block must stay empty.
        const engine::RendererBinding current = context.push_renderer(renderer);
        scene.render(root, context);
        EXPECT_EQ(log.calls(), std::vector<std::string>{}) << "a cube draws nothing itself";
    }

    ASSERT_EQ(renderer.received.size(), 3u);
    ASSERT_EQ(scene.log.size(), 2u);
    const std::shared_ptr<Geometry>& geometry = geometry_of(scene, cube);
    EXPECT_EQ(renderer.received[0].geometry, geometry);
    EXPECT_EQ(renderer.received[0].transform, scene.log[0].transform);
    EXPECT_EQ(renderer.received[1].geometry, geometry);
    EXPECT_EQ(renderer.received[1].transform, scene.log[1].transform);
    // The two transforms differ, so each submission is matched to its own probe and not to a
    // shared value.
    EXPECT_NE(scene.log[0].transform, scene.log[1].transform);
    EXPECT_EQ(renderer.received[2].geometry, geometry_of(scene, other));
    EXPECT_NE(renderer.received[2].geometry, geometry);
    // Directly under root, the other cube receives the frame transform unchanged.
    EXPECT_EQ(renderer.received[2].transform, frame);
    // 6 faces × 2 triangles × 3 vertices = 36.
    EXPECT_EQ(geometry->vertex_count(), 36);
    // The node's own reference plus the two the renderer holds.
    EXPECT_EQ(geometry.use_count(), 3);
}

} // namespace
