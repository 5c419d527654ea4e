/*
 * Tests engine::Geometry and the quad and cube builders in engine::primitives against a live
 * OpenGL context. One group reads GL state back: each attribute's layout and buffer size through
 * glGetVertexAttribiv, and the exact call sequence of building a cube as recorded by CallLog.
 * Another renders with small shaders into offscreen images to show that the quad covers each pixel
 * once and that the cube's faces wind outward with one normal per face. The last two check that
 * releasing a geometry deletes its buffers and then its vertex array, and that a moved-from
 * geometry holds and releases nothing.
 */
#include "call_log.hpp"
#include "gl_environment.hpp"
#include "matrix.hpp"
#include "offscreen.hpp"
#include "primitives.hpp"
#include "shaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::Geometry;
using engine::Matrix;
using gl_test::CallLog;

// Float pi for the rotation angles in the cube face cases.
constexpr float pi = std::numbers::pi_v<float>;

// Decimal text of an enum, matching how the call log writes its arguments.
std::string str(GLenum value) {
    return std::to_string(value);
}

// One vertex attribute's state as GL reports it; buffer_bytes is the size of the buffer recorded
// for the attribute, or 0 when there is none.
struct AttributeState {
    GLint enabled = 0;
    GLint size = 0;
    GLint type = 0;
    GLint normalized = 0;
    GLint stride = 0;
    GLint buffer = 0;
    GLint buffer_bytes = 0;

    bool operator==(const AttributeState&) const = default;
};

// Lets gtest print readable values when two states differ.
std::ostream& operator<<(std::ostream& out, const AttributeState& state) {
    return out << "{enabled " << state.enabled << ", size " << state.size << ", type " << state.type
               << ", normalized " << state.normalized << ", stride " << state.stride << ", buffer "
               << state.buffer << ", bytes " << state.buffer_bytes << "}";
}

// Attribute state belongs to the vertex array, so the array must stay bound for these queries; the
// binding guard holds it until return.
AttributeState attribute_state(const Geometry& geometry, GLuint location) {
    AttributeState state;
    const engine::VertexArrayBinding bound = geometry.vertex_array().bind();
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &state.enabled);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &state.size);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &state.type);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &state.normalized);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &state.stride);
    // GL reports the buffer name as an integer; 0 means no buffer is recorded for this location.
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &state.buffer);
    if (state.buffer != 0) {
        // A buffer's size can only be queried through a binding point, so the buffer is bound
        // briefly and the binding then set back to 0.
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(state.buffer));
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &state.buffer_bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    return state;
}

// Positions go straight through as clip coordinates, so the quad's own vertices must span the
// viewport.
const std::string quad_vertex_source = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// The engine's projection reaches shaders transposed from the common layout.
const std::string cube_vertex_source = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 model_view;
uniform mat4 projection;
flat out vec3 provoking_normal;
out vec3 interpolated_normal;
void main() {
    provoking_normal = normal;
    interpolated_normal = normal;
    gl_Position = transpose(projection) * (model_view * vec4(position, 1.0));
}
)";

// Colour is the face's normal; alpha is how far the other vertices' normals pull away from it.
const std::string cube_fragment_source = R"(#version 330 core
flat in vec3 provoking_normal;
in vec3 interpolated_normal;
out vec4 color;
void main() {
    color = vec4(provoking_normal, distance(provoking_normal, interpolated_normal));
}
)";

class GeometryTest : public gl_test::GlTest {};

TEST_F(GeometryTest, PrimitivesFeedTheirAttributesFromTightlyPackedBuffers) {
    struct Case {
        std::string name;
        std::function<Geometry()> build;
        std::int32_t vertex_count;
        // Per location 0, 1, 2: the buffer index feeding it (or none) and its state.
        std::vector<std::optional<std::size_t>> buffer_of_location;
        std::vector<AttributeState> expected;
    };
    // Quad: 6 vertices × 2 integer components × 4 bytes = 48 bytes. Cube: 36 vertices × 3 × 4 =
    // 432 bytes per buffer, with float positions and integer normals. A stride of 0 means tightly
    // packed.
    const Case cases[] = {
        {"quad",
         engine::primitives::quad,
         6,
         {0, std::nullopt, std::nullopt},
         {{1, 2, GL_INT, 0, 0, 0, 12 * 4}, {}, {}}},
        {"cube",
         engine::primitives::cube,
         36,
         {0, 1, std::nullopt},
         {{1, 3, GL_FLOAT, 0, 0, 0, 108 * 4}, {1, 3, GL_INT, 0, 0, 0, 108 * 4}, {}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Geometry geometry = test.build();
        // Building must leave no vertex array or array buffer bound.
        EXPECT_EQ(gl_test::get_integer(GL_VERTEX_ARRAY_BINDING), 0);
        EXPECT_EQ(gl_test::get_integer(GL_ARRAY_BUFFER_BINDING), 0);
        EXPECT_EQ(geometry.vertex_count(), test.vertex_count);
        for (GLuint location = 0; location < test.expected.size(); ++location) {
            AttributeState expected = test.expected[location];
            // Defaults of an unused attribute: four float components, no buffer.
            if (!test.buffer_of_location[location]) {
                expected = {0, 4, GL_FLOAT, 0, 0, 0, 0};
            } else {
                // Buffer names are only known after building, so the expected name is taken from
                // the geometry itself.
                expected.buffer = static_cast<GLint>(
                    geometry.vertex_buffers().at(*test.buffer_of_location[location]).handle());
            }
            EXPECT_EQ(attribute_state(geometry, location), expected) << "location " << location;
        }
    }
}

TEST_F(GeometryTest, CubeUploadsEveryBufferBeforeRecordingTheVertexArray) {
    // Held in an optional so logging can end right after building, keeping the handle reads below
    // out of the recorded calls.
    std::optional<CallLog> log(std::in_place);
    const Geometry cube = engine::primitives::cube();
    const std::vector<std::string> calls = log->calls();
    log.reset();
    const std::string positions = std::to_string(cube.vertex_buffers().at(0).handle());
    const std::string normals = std::to_string(cube.vertex_buffers().at(1).handle());
    const std::string array = std::to_string(cube.vertex_array().handle());
    const std::string target = str(GL_ARRAY_BUFFER);
    // Both buffers are filled and unbound before the vertex array exists; then each attribute
    // binds its buffer, records its pointer and is enabled. Unbinding GL_ARRAY_BUFFER afterwards
    // leaves that buffer recorded in the vertex array.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "glGenBuffers(1, *" + positions + ")",
                         "glBindBuffer(" + target + ", " + positions + ")",
                         "glBufferData(" + target + ", 432, ptr, " + str(GL_STATIC_DRAW) + ")",
                         "glBindBuffer(" + target + ", 0)",
                         "glGenBuffers(1, *" + normals + ")",
                         "glBindBuffer(" + target + ", " + normals + ")",
                         "glBufferData(" + target + ", 432, ptr, " + str(GL_STATIC_DRAW) + ")",
                         "glBindBuffer(" + target + ", 0)",
                         "glGenVertexArrays(1, *" + array + ")",
                         "glBindVertexArray(" + array + ")",
                         "glBindBuffer(" + target + ", " + positions + ")",
                         "glVertexAttribPointer(0, 3, " + str(GL_FLOAT) + ", 0, 0, null)",
                         "glEnableVertexAttribArray(0)",
                         "glBindBuffer(" + target + ", 0)",
                         "glBindBuffer(" + target + ", " + normals + ")",
                         "glVertexAttribPointer(1, 3, " + str(GL_INT) + ", 0, 0, null)",
                         "glEnableVertexAttribArray(1)",
                         "glBindBuffer(" + target + ", 0)",
                         "glBindVertexArray(0)",
                     }));
}

TEST_F(GeometryTest, QuadCoversEveryPixelExactlyOnce) {
    const engine::Program program(quad_vertex_source, R"(#version 330 core
out vec4 color;
void main() { color = vec4(0.25); }
)");
    const Geometry quad = engine::primitives::quad();
    // Additive blending: a pixel drawn twice reads 128, one left out reads 0.
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{64, 64}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto image = gl_test::render_rgba8(width, height, [&] {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            const engine::ProgramBinding bound = program.bind();
            quad.render();
            glDisable(GL_BLEND);
        });
        // 0.25 in 8 bits is 0.25 × 255 = 63.75, which rounds to 64 in every channel; any other
        // value means the pixel was missed or drawn twice.
        const gl_test::Rgba8 once{64, 64, 64, 64};
        const auto wrong =
            std::count_if(image.pixels.begin(), image.pixels.end(),
                          [&](const gl_test::Rgba8& pixel) { return pixel != once; });
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GeometryTest, CubeFacesTurnOutwardAndCarryIntegerNormals) {
    using Normal = std::array<float, 3>;
    struct Case {
        std::string name;
        Matrix model_view;
        std::vector<Normal> visible;
    };
    // A cube moved 3 units along -Z shows only its +Z face, as the first case expects; the other
    // single-face cases turn a different face toward it.
    const Matrix ahead = Matrix::translation(0, 0, -3);
    // In the two "from inside" cases the eye is at the cube's centre, so every face is seen from
    // behind, and with outward winding back-face culling removes them all.
    const Case cases[] = {
        {"+Z ahead", ahead, {{0, 0, 1}}},
        {"-Z ahead", Matrix::rotation_y(pi) * ahead, {{0, 0, -1}}},
        {"+X ahead", Matrix::rotation_y(-pi / 2) * ahead, {{1, 0, 0}}},
        {"-X ahead", Matrix::rotation_y(pi / 2) * ahead, {{-1, 0, 0}}},
        {"+Y ahead", Matrix::rotation_x(pi / 2) * ahead, {{0, 1, 0}}},
        {"-Y ahead", Matrix::rotation_x(-pi / 2) * ahead, {{0, -1, 0}}},
        {"two faces", Matrix::rotation_y(0.6F) * ahead, {{-1, 0, 0}, {0, 0, 1}}},
        {"three faces",
         Matrix::rotation_y(0.6F) * Matrix::rotation_x(0.5F) * ahead,
         {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {"from inside", Matrix::identity(), {}},
        {"from inside, turned", Matrix::rotation_y(0.6F) * Matrix::rotation_x(0.5F), {}},
    };
    const engine::Program program(cube_vertex_source, cube_fragment_source);
    const Geometry cube = engine::primitives::cube();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto image = gl_test::render_float(48, 48, [&] {
            // Back faces are culled and counter-clockwise counts as front, so a face appears only
            // when its winding, seen from the eye, runs counter-clockwise.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CCW);
            const engine::ProgramBinding bound = program.bind();
            bound.uniform_matrix4f("model_view", test.model_view);
            bound.uniform_matrix4f("projection", Matrix::projection(90, 1, 0.1F, 100));
            cube.render();
            glDisable(GL_CULL_FACE);
        });
        std::vector<Normal> visible;
        for (const gl_test::RgbaFloat& pixel : image.pixels) {
            const Normal normal{pixel[0], pixel[1], pixel[2]};
            // The cleared background reads as a zero normal; no face normal is zero, so this skips
            // only background pixels.
            if (normal == Normal{0, 0, 0}) {
                continue; // background
            }
            EXPECT_LT(pixel[3], 1e-6F) << "a face's vertices disagree on its normal";
            // Exact float comparison works because the integer normals arrive unchanged as 0, 1 or
            // -1.
            if (std::find(visible.begin(), visible.end(), normal) == visible.end()) {
                visible.push_back(normal);
            }
        }
        std::sort(visible.begin(), visible.end());
        std::vector<Normal> expected = test.visible;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(visible, expected);
    }
}

TEST_F(GeometryTest, ReleaseDeletesTheBuffersInOrderThenTheVertexArray) {
    std::optional<Geometry> cube(engine::primitives::cube());
    const GLuint positions = cube->vertex_buffers().at(0).handle();
    const GLuint normals = cube->vertex_buffers().at(1).handle();
    const GLuint array = cube->vertex_array().handle();
    std::vector<std::string> calls;
    {
        CallLog log;
        // Destroying the geometry issues only these three deletes: the buffers in creation order,
        // then the vertex array.
        cube.reset();
        calls = log.calls();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "glDeleteBuffers(1, *" + std::to_string(positions) + ")",
                         "glDeleteBuffers(1, *" + std::to_string(normals) + ")",
                         "glDeleteVertexArrays(1, *" + std::to_string(array) + ")",
                     }));
    // The names no longer exist in GL; they were deleted, not merely unbound.
    EXPECT_FALSE(glIsBuffer(positions));
    EXPECT_FALSE(glIsBuffer(normals));
    EXPECT_FALSE(glIsVertexArray(array));
}

TEST_F(GeometryTest, MovedFromGeometryReleasesNothing) {
    std::optional<Geometry> source(engine::primitives::cube());
    Geometry moved = std::move(*source);
    // Moving empties the source, leaving no buffers and a zero vertex array name, so its
    // destructor has nothing to delete.
    EXPECT_TRUE(source->vertex_buffers().empty());
    EXPECT_EQ(source->vertex_array().handle(), 0U);
    {
        CallLog log;
        source.reset();
        EXPECT_TRUE(log.calls().empty());
    }
    // Assigning over a geometry releases what it held, buffers first.
    const GLuint old_array = moved.vertex_array().handle();
    const GLuint old_buffer = moved.vertex_buffers().at(0).handle();
    // The temporary quad is moved in; its own destruction must not delete what moved now holds, as
    // the validity check below confirms.
    moved = engine::primitives::quad();
    EXPECT_FALSE(glIsVertexArray(old_array));
    EXPECT_FALSE(glIsBuffer(old_buffer));
    EXPECT_EQ(moved.vertex_count(), 6);
    EXPECT_TRUE(glIsVertexArray(moved.vertex_array().handle()));
}

} // namespace
