/*
 * Wraps shader and program objects so that each GL name has one owner at a time: moves hand the
 * name over and leave zero behind, and every destructor or release skips zero. A Program compiles
 * its two shaders in its member initialisers, then creates, attaches and links the program. bind()
 * returns a ProgramBinding that puts the program in use, and its uniform setters look each name up
 * on that program.
 */
#include "shaders.hpp"

#include "platform/fatal.hpp"
#include "platform/gl.hpp"
#include "platform/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace platform::gl;

namespace engine {
namespace {

// GL takes C strings, so a name with a NUL inside would be cut short without a word.
std::string nul_terminated(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        platform::fatal("Uniform name contains a NUL character");
    }
    return std::string(name);
}

// Reads the shader's info log; a reported length of zero or less gives an empty string without
// calling glGetShaderInfoLog.
std::string compile_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> buffer(static_cast<std::size_t>(length > 0 ? length : 0));
    if (!buffer.empty()) {
        glGetShaderInfoLog(shader, length, nullptr, buffer.data());
    }
    // The reported length counts the terminating NUL, which is no part of the text.
    std::string log(buffer.begin(), buffer.end());
    // Cutting at the first NUL, rather than dropping only the last byte, also handles a log
    // shorter than reported, since the unwritten rest of the vector stays zero.
    if (const auto end = log.find('\0'); end != std::string::npos) {
        log.resize(end);
    }
    return log;
}

} // namespace

// The shader is created before the source is checked, so a source with a NUL deletes it again
// before the fatal call. Otherwise the whole string goes to GL as one NUL-terminated piece.
Shader::Shader(std::string source, GLenum kind) : handle_(glCreateShader(kind)) {
    if (source.find('\0') != std::string::npos) {
        glDeleteShader(std::exchange(handle_, 0));
        platform::fatal("Shader source contains a NUL character");
    }
    const char* text = source.c_str();
    glShaderSource(handle_, 1, &text, nullptr);
    glCompileShader(handle_);
    GLint status = 0;
    glGetShaderiv(handle_, GL_COMPILE_STATUS, &status);
    if (status != 0) {
        return;
    }
    std::string log = compile_log(handle_);
    // The object would outlive the failure otherwise: a constructor that throws runs no destructor.
    glDeleteShader(std::exchange(handle_, 0));
    // The log is checked before it is put into the message, so a log that is not UTF-8 gives a
    // fixed message without its text.
    if (!platform::utf8::is_valid(log)) {
        platform::fatal("Shader compiler log is not valid UTF-8");
    }
    platform::fatal("Shader compilation failed:\n" + log);
}

Shader::Shader(Shader&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

// Deletes the current shader first, so assigning over a live Shader frees its name;
// self-assignment is skipped because it would delete the very name it keeps.
Shader& Shader::operator=(Shader&& other) noexcept {
    if (this != &other) {
        if (handle_ != 0) {
            glDeleteShader(handle_);
        }
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

Shader::~Shader() {
    if (handle_ != 0) {
        glDeleteShader(handle_);
    }
}

// Members are initialised in declaration order, so the vertex shader compiles before the fragment
// shader, and the program is created only after both compiled; a compile failure is fatal before
// any program exists.
Program::Program(std::string vertex_source, std::string fragment_source)
    : vertex_shader_(std::move(vertex_source), GL_VERTEX_SHADER),
      fragment_shader_(std::move(fragment_source), GL_FRAGMENT_SHADER), handle_(glCreateProgram()) {
    glAttachShader(handle_, vertex_shader_.handle());
    glAttachShader(handle_, fragment_shader_.handle());
    glLinkProgram(handle_);
}

Program::Program(Program&& other) noexcept
    : vertex_shader_(std::move(other.vertex_shader_)),
      fragment_shader_(std::move(other.fragment_shader_)),
      handle_(std::exchange(other.handle_, 0)) {}

Program& Program::operator=(Program&& other) noexcept {
    if (this != &other) {
        release();
        vertex_shader_ = std::move(other.vertex_shader_);
        fragment_shader_ = std::move(other.fragment_shader_);
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

Program::~Program() {
    release();
}

// Leaves handle_ and both shader handles at zero, so a later destructor or second release does
// nothing.
void Program::release() noexcept {
    if (handle_ == 0) {
        return;
    }
    glUseProgram(0);
    glDetachShader(handle_, vertex_shader_.handle());
    glDetachShader(handle_, fragment_shader_.handle());
    glDeleteProgram(std::exchange(handle_, 0));
    // Members would go newest first; the vertex shader is deleted before the fragment shader.
    { const Shader vertex = std::move(vertex_shader_); }
    { const Shader fragment = std::move(fragment_shader_); }
}

ProgramBinding Program::bind() const {
    return ProgramBinding(handle_);
}

// engaged_ marks the one binding that will take the program out of use; a moved-from binding has
// it false, and its destructor makes no GL call.
ProgramBinding::ProgramBinding(GLuint program) : handle_(program), engaged_(true) {
    glUseProgram(program);
}

ProgramBinding::ProgramBinding(ProgramBinding&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), engaged_(std::exchange(other.engaged_, false)) {}

ProgramBinding& ProgramBinding::operator=(ProgramBinding&& other) noexcept {
    if (this != &other) {
        if (engaged_) {
            glUseProgram(0);
        }
        handle_ = std::exchange(other.handle_, 0);
        engaged_ = std::exchange(other.engaged_, false);
    }
    return *this;
}

ProgramBinding::~ProgramBinding() {
    if (engaged_) {
        glUseProgram(0);
    }
}

// Copies the name into a std::string so GL gets a terminated string, and looks it up on handle_,
// the program this binding put in use.
GLint ProgramBinding::get_uniform_location(std::string_view name) const {
    const std::string text = nul_terminated(name);
    return glGetUniformLocation(handle_, text.c_str());
}

// Each setter looks the location up again and writes to the program in use, which is handle_ only
// as long as no other program has been put in use since.
void ProgramBinding::uniform1i(std::string_view name, GLint value) const {
    glUniform1i(get_uniform_location(name), value);
}

void ProgramBinding::uniform1f(std::string_view name, float value) const {
    glUniform1f(get_uniform_location(name), value);
}

void ProgramBinding::uniform2f(std::string_view name, float x, float y) const {
    glUniform2f(get_uniform_location(name), x, y);
}

void ProgramBinding::uniform3f(std::string_view name, float x, float y, float z) const {
    glUniform3f(get_uniform_location(name), x, y, z);
}

// Sends one matrix of sixteen floats as as_ptr lays them out, without transposing.
void ProgramBinding::uniform_matrix4f(std::string_view name, const Matrix& matrix) const {
    glUniformMatrix4fv(get_uniform_location(name), 1, GL_FALSE, matrix.as_ptr());
}

} // namespace engine
