#pragma once
// The OpenGL state every frame starts from: the window's viewport, a cleared picture and depth
// buffer, and the fixed depth test and face culling that no node changes.

#include <cstdint>

// Sets the viewport to (0, 0, width, height), clears colour and depth of the bound framebuffer to
// opaque black and the far plane, and sets the depth test (less or equal) and back-face culling
// of counter-clockwise front faces.
void set_frame_state(std::uint32_t width, std::uint32_t height);
