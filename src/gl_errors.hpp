#pragma once
// The per-frame report of pending OpenGL errors. Errors are reported, never fatal.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The name printed for an OpenGL error code; "Unknown" for codes without one.
std::string_view gl_error_name(std::uint32_t code);

// "GL ERROR (" code "): " name, without the line feed.
std::string gl_error_line(std::uint32_t code);

// Takes every pending error from the current context and writes one line for each to `out`.
void report_gl_errors(std::FILE* out);
