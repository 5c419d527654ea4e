#pragma once
// Shader and program objects. A Program owns its linked program and both shaders; a
// ProgramBinding puts a program in use and, on release, leaves no program in use at all.

#include "matrix.hpp"

#include <GL/glcorearb.h>

#include <string>
#include <string_view>

namespace engine {

// One compiled shader object; a compile failure is fatal with the compiler's log.
class Shader {
  public:
    Shader(std::string source, GLenum kind);
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    ~Shader();

    GLuint handle() const { return handle_; }

  private:
    GLuint handle_ = 0;
};

class ProgramBinding;

// A program linked from a vertex and a fragment source. The link status is never checked.
class Program {
  public:
    Program(std::string vertex_source, std::string fragment_source);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    // Takes whatever program is in use out of use, then deletes the program and its shaders.
    ~Program();

    GLuint handle() const { return handle_; }
    const Shader& vertex_shader() const { return vertex_shader_; }
    const Shader& fragment_shader() const { return fragment_shader_; }

    [[nodiscard]] ProgramBinding bind() const;

  private:
    void release() noexcept;

    Shader vertex_shader_;
    Shader fragment_shader_;
    GLuint handle_ = 0;
};

// A program in use. Uniforms are looked up by name at every call; an unknown name sets nothing.
class ProgramBinding {
  public:
    explicit ProgramBinding(GLuint program);
    ProgramBinding(const ProgramBinding&) = delete;
    ProgramBinding& operator=(const ProgramBinding&) = delete;
    ProgramBinding(ProgramBinding&& other) noexcept;
    ProgramBinding& operator=(ProgramBinding&& other) noexcept;
    ~ProgramBinding();

    GLuint handle() const { return handle_; }

    GLint get_uniform_location(std::string_view name) const;
    void uniform1i(std::string_view name, GLint value) const;
    void uniform1f(std::string_view name, float value) const;
    void uniform2f(std::string_view name, float x, float y) const;
    void uniform3f(std::string_view name, float x, float y, float z) const;
    void uniform_matrix4f(std::string_view name, const Matrix& matrix) const;

  private:
    GLuint handle_ = 0;
    bool engaged_ = false;
};

} // namespace engine
