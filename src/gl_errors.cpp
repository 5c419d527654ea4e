/*
 * Drains the GL error queue after a frame and prints one named line per code, using a fixed table
 * of the five core errors.
 */
#include "gl_errors.hpp"

#include "console.hpp"
#include "platform/gl.hpp"

using namespace platform::gl;

std::string_view gl_error_name(std::uint32_t code) {
    switch (code) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "Unknown";
    }
}

std::string gl_error_line(std::uint32_t code) {
    return "GL ERROR (" + std::to_string(code) + "): " + std::string(gl_error_name(code));
}

void report_gl_errors(std::FILE* out) {
    // glGetError hands back one recorded error per call, so the loop ends only at GL_NO_ERROR.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        console::write_line(out, gl_error_line(error));
    }
}
