/*
 * Tests the engine's Shader, Program and ProgramBinding wrappers against a live GL context. A
 * CallLog records the GL calls made while it is alive, so tests can check which calls happen and
 * in what order: compile and check each stage, link, and on release unbind, detach and delete.
 * catch_fatal and EXPECT_FATAL capture fatal reports, so a failed build can be inspected
 * afterwards, including that it left no shader objects behind. Several tests hold the log in a
 * std::optional and copy out what they need before reset(), so that their own direct GL queries
 * are not recorded.
 */
#include "call_log.hpp"
#include "expect_fatal.hpp"
#include "gl_environment.hpp"
#include "shaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::Matrix;
using engine::Program;
using engine::ProgramBinding;
using engine::Shader;
using gl_test::CallLog;

// A minimal vertex shader that passes attribute 0 straight to clip space. Every Program in these
// tests pairs it with one of the fragment sources below.
const std::string vertex_source = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

const std::string fragment_source = R"(#version 330 core
out vec4 color;
void main() { color = vec4(1.0); }
)";

// Declares one uniform for each type a setter handles (int, float, vec2, vec3, mat4) and uses
// every one in the output. A uniform the output did not use could be dropped by the linker, and
// its location would then read as -1.
const std::string uniform_fragment_source = R"(#version 330 core
uniform int count;
uniform float gain;
uniform vec2 offset;
uniform vec3 tint;
uniform mat4 transform;
out vec4 color;
void main() { color = transform * vec4(tint, gain) + vec4(offset, float(count), 0.0); }
)";

// Each broken source names an identifier of its own, which the compiler log repeats.
const std::string broken_vertex_source = R"(#version 330 core
void main() { gl_Position = undeclared_in_vertex; }
)";

const std::string broken_fragment_source = R"(#version 330 core
out vec4 color;
void main() { color = undeclared_in_fragment; }
)";

// The name after " = " in a logged call such as "glCreateShader(35633) = 4".
GLuint returned_name(const std::string& call) {
    // rfind finds the last " = " and the +3 skips past it, so "glCreateShader(35633) = 4" yields
    // the text "4" and then the name 4.
    return static_cast<GLuint>(std::stoul(call.substr(call.rfind(" = ") + 3)));
}

// Reads at most 4 names and trims the vector to the count GL reports. It sorts the result, so
// comparisons do not depend on the order of attachment.
std::vector<GLuint> attached_shaders(GLuint program) {
    std::vector<GLuint> shaders(4);
    GLsizei count = 0;
    glGetAttachedShaders(program, 4, &count, shaders.data());
    shaders.resize(static_cast<std::size_t>(count));
    std::sort(shaders.begin(), shaders.end());
    return shaders;
}

// The value stays 0 if GL writes nothing.
GLint program_parameter(GLuint program, GLenum name) {
    GLint value = 0;
    glGetProgramiv(program, name, &value);
    return value;
}

// GlTest from gl_environment provides the context that every test here runs in.
class ShadersTest : public gl_test::GlTest {};

TEST_F(ShadersTest, CompileFailureIsFatalWithTheCompilerLogAndDeletesTheShader) {
    struct Case {
        GLenum kind;
        std::string source;
        std::string named_in_log;
    };
    // One case per stage, each paired with the identifier that its compiler log must repeat.
    const Case cases[] = {
        {GL_VERTEX_SHADER, broken_vertex_source, "undeclared_in_vertex"},
        {GL_FRAGMENT_SHADER, broken_fragment_source, "undeclared_in_fragment"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.named_in_log);
        // Held in an optional so the log can be ended before this test queries glIsShader itself.
        std::optional<CallLog> log(std::in_place);
        // The temporary Shader is built only to make it fail. report is empty if no fatal error
        // was raised.
        const auto report = test_support::catch_fatal([&] { Shader(test.source, test.kind); });
        // Copied out before reset(), because the log ends there.
        const auto created = log->starting_with("glCreateShader");
        log.reset();
        ASSERT_TRUE(report);
        // The message must start with this fixed prefix, followed by the compiler's info log.
        const std::string prefix = "Shader compilation failed:\n";
        ASSERT_EQ(report->message.substr(0, prefix.size()), prefix);
        EXPECT_NE(report->message.find(test.named_in_log), std::string::npos) << report->message;
        // The GL info log carries a terminating NUL. The message must be cut at the log's length,
        // not copied with that terminator.
        EXPECT_EQ(report->message.find('\0'), std::string::npos) << "the log's terminator leaked";
        // The full diagnostic must contain the message, whatever else it adds.
        EXPECT_NE(report->diagnostic.find(report->message), std::string::npos);
        ASSERT_EQ(created.size(), 1U);
        // The name returned by glCreateShader must no longer be a shader, which shows the failing
        // constructor deleted it before reporting.
        EXPECT_FALSE(glIsShader(returned_name(created[0])));
    }
}

// Both stages are broken, yet only the vertex error appears and only one shader is ever created.
// So the vertex shader is checked before the fragment shader exists, and no program object is
// made.
TEST_F(ShadersTest, VertexShaderIsCompiledAndCheckedFirst) {
    CallLog log;
    const auto report =
        test_support::catch_fatal([&] { Program(broken_vertex_source, broken_fragment_source); });
    ASSERT_TRUE(report);
    EXPECT_NE(report->message.find("undeclared_in_vertex"), std::string::npos);
    EXPECT_EQ(report->message.find("undeclared_in_fragment"), std::string::npos);
    const auto created = log.starting_with("glCreateShader");
    ASSERT_EQ(created.size(), 1U) << "the fragment shader was compiled too";
    EXPECT_TRUE(created[0].starts_with("glCreateShader(" + std::to_string(GL_VERTEX_SHADER) + ")"));
    EXPECT_TRUE(log.starting_with("glCreateProgram").empty());
}

// The vertex stage compiles and the fragment stage fails. Both shader names that were created must
// be gone afterwards.
TEST_F(ShadersTest, BrokenFragmentShaderLeavesNoVertexShaderBehind) {
    std::optional<CallLog> log(std::in_place);
    const auto report =
        test_support::catch_fatal([&] { Program(vertex_source, broken_fragment_source); });
    const auto created = log->starting_with("glCreateShader");
    log.reset();
    ASSERT_TRUE(report);
    EXPECT_NE(report->message.find("undeclared_in_fragment"), std::string::npos);
    ASSERT_EQ(created.size(), 2U);
    for (const std::string& call : created) {
        EXPECT_FALSE(glIsShader(returned_name(call))) << call;
    }
}

TEST_F(ShadersTest, NulCharactersInsideTextAreFatal) {
    // Passing an explicit length keeps the embedded NUL and the text after it, which a const char*
    // literal would cut at the NUL. The second check does the same for a uniform name, where the 6
    // characters of "gain\0x" are all passed.
    EXPECT_FATAL(Shader(std::string("void main() {}\0 trailing", 25), GL_VERTEX_SHADER), "NUL");
    const Program program(vertex_source, uniform_fragment_source);
    const ProgramBinding binding = program.bind();
    EXPECT_FATAL(binding.uniform1f(std::string("gain\0x", 6), 1.0F), "NUL");
}

// Checks the link status, the attached shaders and their types. It also checks that constructing a
// Program leaves no program in use.
TEST_F(ShadersTest, ProgramLinksItsVertexAndFragmentShader) {
    const Program program(vertex_source, fragment_source);
    EXPECT_TRUE(glIsProgram(program.handle()));
    EXPECT_EQ(program_parameter(program.handle(), GL_LINK_STATUS), GL_TRUE);
    std::vector<GLuint> expected{program.vertex_shader().handle(),
                                 program.fragment_shader().handle()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(attached_shaders(program.handle()), expected);
    GLint kind = 0;
    glGetShaderiv(program.vertex_shader().handle(), GL_SHADER_TYPE, &kind);
    EXPECT_EQ(kind, GL_VERTEX_SHADER);
    glGetShaderiv(program.fragment_shader().handle(), GL_SHADER_TYPE, &kind);
    EXPECT_EQ(kind, GL_FRAGMENT_SHADER);
    EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), 0);
}

// Expects exactly four calls per shader, then create, attach, attach and link. No glGetProgramiv
// follows the link, so a link failure is not queried here.
TEST_F(ShadersTest, BuildingAProgramCompilesBothShadersThenLinksWithoutAskingHowItWent) {
    std::vector<std::string> calls;
    std::string vertex;
    std::string fragment;
    std::string program;
    {
        CallLog log;
        const Program built(vertex_source, fragment_source);
        // Copied before built is destroyed at the end of the scope, so the release calls are not
        // part of the comparison.
        calls = log.calls();
        vertex = std::to_string(built.vertex_shader().handle());
        fragment = std::to_string(built.fragment_shader().handle());
        program = std::to_string(built.handle());
    }
    // CallLog prints pointer arguments as "ptr" and null pointers as "null", and a returned value
    // after " = ".
    const auto compiled = [](GLenum kind, const std::string& shader) {
        return std::vector<std::string>{
            "glCreateShader(" + std::to_string(kind) + ") = " + shader,
            "glShaderSource(" + shader + ", 1, ptr, null)",
            "glCompileShader(" + shader + ")",
            "glGetShaderiv(" + shader + ", " + std::to_string(GL_COMPILE_STATUS) + ", ptr)",
        };
    };
    std::vector<std::string> expected = compiled(GL_VERTEX_SHADER, vertex);
    for (std::string& call : compiled(GL_FRAGMENT_SHADER, fragment)) {
        expected.push_back(std::move(call));
    }
    expected.insert(expected.end(), {
                                        "glCreateProgram() = " + program,
                                        "glAttachShader(" + program + ", " + vertex + ")",
                                        "glAttachShader(" + program + ", " + fragment + ")",
                                        "glLinkProgram(" + program + ")",
                                    });
    EXPECT_EQ(calls, expected);
}

// A link failure is neither fatal nor printed. The Program still holds a nonzero handle whose
// GL_LINK_STATUS is GL_FALSE.
TEST_F(ShadersTest, PairThatFailsToLinkStillMakesAProgram) {
    // Compiles, since a declaration is enough, but no stage defines the function.
    const std::string calls_undefined_function = R"(#version 330 core
vec4 defined_nowhere();
out vec4 color;
void main() { color = defined_nowhere(); }
)";
    testing::internal::CaptureStderr();
    const Program program(vertex_source, calls_undefined_function);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(program.handle(), 0U);
    EXPECT_EQ(program_parameter(program.handle(), GL_LINK_STATUS), GL_FALSE);
}

// bind() makes the program current. Each setter's value is then read back through GL itself.
TEST_F(ShadersTest, UniformSettersReachTheBoundProgram) {
    const Program program(vertex_source, uniform_fragment_source);
    const ProgramBinding binding = program.bind();
    EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program.handle()));
    EXPECT_EQ(binding.handle(), program.handle());

    Matrix matrix;
    // The elements are 0.5, 1.5, ..., 15.5, all distinct. A transposed upload would therefore be
    // caught: for example, element 1 (1.5) would read back where element 4 (4.5) is.
    for (std::size_t i = 0; i < 16; ++i) {
        matrix.elements[i] = static_cast<float>(i) + 0.5F;
    }
    binding.uniform1i("count", -7);
    binding.uniform1f("gain", 2.5F);
    binding.uniform2f("offset", 1.5F, -2.0F);
    binding.uniform3f("tint", 0.25F, 0.5F, 0.75F);
    binding.uniform_matrix4f("transform", matrix);

    GLint count = 0;
    glGetUniformiv(program.handle(), binding.get_uniform_location("count"), &count);
    EXPECT_EQ(count, -7);
    std::array<float, 16> floats{};
    glGetUniformfv(program.handle(), binding.get_uniform_location("gain"), floats.data());
    EXPECT_EQ(floats[0], 2.5F);
    glGetUniformfv(program.handle(), binding.get_uniform_location("offset"), floats.data());
    EXPECT_EQ((std::array{floats[0], floats[1]}), (std::array{1.5F, -2.0F}));
    glGetUniformfv(program.handle(), binding.get_uniform_location("tint"), floats.data());
    EXPECT_EQ((std::array{floats[0], floats[1], floats[2]}), (std::array{0.25F, 0.5F, 0.75F}));
    glGetUniformfv(program.handle(), binding.get_uniform_location("transform"), floats.data());
    // GL returns the matrix in the order it stores it. The result equals elements only if the
    // upload did not transpose.
    EXPECT_EQ(floats, matrix.elements) << "the matrix must arrive untransposed";
    // take_errors drains the GL error queue, so no setter may have raised an error.
    EXPECT_TRUE(gl_test::take_errors().empty());
}

// Each setter asks glGetUniformLocation every time, with no caching. Two calls of one setter
// therefore log four calls: lookup, set, lookup, set.
TEST_F(ShadersTest, EverySetterLooksItsLocationUpAgain) {
    const Program program(vertex_source, uniform_fragment_source);
    const ProgramBinding binding = program.bind();
    struct Case {
        std::string name;
        std::function<void()> set;
        std::string gl_call;
    };
    const Case cases[] = {
        {"count", [&] { binding.uniform1i("count", 3); }, "glUniform1i"},
        {"gain", [&] { binding.uniform1f("gain", 1.0F); }, "glUniform1f"},
        {"offset", [&] { binding.uniform2f("offset", 1.0F, 2.0F); }, "glUniform2f"},
        {"tint", [&] { binding.uniform3f("tint", 1.0F, 2.0F, 3.0F); }, "glUniform3f"},
        {"transform", [&] { binding.uniform_matrix4f("transform", Matrix::identity()); },
         "glUniformMatrix4fv"},
    };
    for (const Case& test : cases) {
        // Looked up before the log starts, so this query is not recorded.
        const std::string location = std::to_string(binding.get_uniform_location(test.name));
        CallLog log;
        test.set();
        test.set();
        const std::string lookup = "glGetUniformLocation(" + std::to_string(program.handle()) +
                                   ", \"" + test.name + "\") = " + location;
        ASSERT_EQ(log.calls().size(), 4U) << test.name;
        // Lookups sit at 0 and 2 and the setter calls at 1 and 3. Each setter call must use the
        // location that its lookup returned.
        for (const std::size_t first : {0U, 2U}) {
            EXPECT_EQ(log.calls()[first], lookup);
            EXPECT_TRUE(log.calls()[first + 1].starts_with(test.gl_call + "(" + location + ", "))
                << log.calls()[first + 1];
        }
        if (test.name == "transform") {
            // One matrix with transpose 0, which is GL_FALSE, and the data passed by pointer.
            EXPECT_EQ(log.calls()[1], "glUniformMatrix4fv(" + location + ", 1, 0, ptr)");
        }
    }
}

// A name that is not an active uniform gives -1. GL ignores uniform calls at location -1 without
// an error, and the earlier gain value must survive all five calls.
TEST_F(ShadersTest, MissingUniformSetsNothingAndRaisesNoError) {
    const Program program(vertex_source, uniform_fragment_source);
    const ProgramBinding binding = program.bind();
    binding.uniform1f("gain", 4.0F);
    EXPECT_EQ(binding.get_uniform_location("missing"), -1);
    binding.uniform1i("missing", 1);
    binding.uniform1f("missing", 1.0F);
    binding.uniform2f("missing", 1.0F, 1.0F);
    binding.uniform3f("missing", 1.0F, 1.0F, 1.0F);
    binding.uniform_matrix4f("missing", Matrix::identity());
    EXPECT_TRUE(gl_test::take_errors().empty());
    float gain = 0.0F;
    glGetUniformfv(program.handle(), binding.get_uniform_location("gain"), &gain);
    EXPECT_EQ(gain, 4.0F);
}

// Releasing the inner binding sets the current program to 0 instead of restoring the outer one.
// Releasing a binding built from a bare program name does the same.
TEST_F(ShadersTest, ReleasingAnyBindingLeavesNoProgramInUse) {
    const Program first(vertex_source, fragment_source);
    const Program second(vertex_source, fragment_source);
    const ProgramBinding outer = first.bind();
    {
        const ProgramBinding inner = second.bind();
        EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(second.handle()));
    }
    EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), 0) << "bindings do not nest";
    {
        // A binding made from a bare program name, as the asset manager makes them.
        const ProgramBinding by_name(first.handle());
        EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(first.handle()));
    }
    EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), 0);
}

// Releasing the Program calls glUseProgram(0) even though a different program is in use. After
// that it detaches both shaders, deletes the program, then deletes the vertex shader and the
// fragment shader in that order.
TEST_F(ShadersTest, ReleasingAProgramTakesAnyProgramOutOfUseThenDeletesInOrder) {
    const Program in_use(vertex_source, fragment_source);
    const ProgramBinding binding = in_use.bind();
    // Held in an optional so it can be destroyed while the log is recording.
    std::optional<Program> released(std::in_place, vertex_source, fragment_source);
    // The names are read before the log starts, since after reset() the Program no longer exists
    // to ask.
    const std::string program = std::to_string(released->handle());
    const std::string vertex = std::to_string(released->vertex_shader().handle());
    const std::string fragment = std::to_string(released->fragment_shader().handle());
    std::vector<std::string> calls;
    {
        CallLog log;
        released.reset();
        calls = log.calls();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "glUseProgram(0)",
                         "glDetachShader(" + program + ", " + vertex + ")",
                         "glDetachShader(" + program + ", " + fragment + ")",
                         "glDeleteProgram(" + program + ")",
                         "glDeleteShader(" + vertex + ")",
                         "glDeleteShader(" + fragment + ")",
                     }));
    EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_FALSE(glIsProgram(static_cast<GLuint>(std::stoul(program))));
    EXPECT_FALSE(glIsShader(static_cast<GLuint>(std::stoul(vertex))));
    EXPECT_FALSE(glIsShader(static_cast<GLuint>(std::stoul(fragment))));
}

// A moved-from Program has handle 0, and destroying it must leave the program and both shaders
// alive. A moved-from binding likewise must not unbind when it is destroyed.
TEST_F(ShadersTest, MovedFromProgramsAndBindingsReleaseNothing) {
    std::optional<Program> source(std::in_place, vertex_source, fragment_source);
    const Program program = std::move(*source);
    EXPECT_EQ(source->handle(), 0U);
    source.reset();
    EXPECT_TRUE(glIsProgram(program.handle()));
    EXPECT_TRUE(glIsShader(program.vertex_shader().handle()));
    EXPECT_TRUE(glIsShader(program.fragment_shader().handle()));

    std::optional<ProgramBinding> first(program.bind());
    const ProgramBinding moved = std::move(*first);
    first.reset();
    // moved is still alive, so the program must still be in use.
    EXPECT_EQ(gl_test::get_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program.handle()));
}

} // namespace
