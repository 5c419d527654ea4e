#pragma once
// The drawing step every full-screen node repeats: bind "assets/Quad.vert" with the pass's
// fragment shader, set its uniforms and bind its textures in the pass's order, draw the node's
// quad, then release the textures newest first and the program last. Framebuffer and viewport
// are the caller's; locations and samplers are made anew at every pass.

#include "context.hpp"
#include "shaders.hpp"
#include "texture.hpp"

#include <GL/glcorearb.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace engine {
class Geometry;
class ResizableRenderTarget;
} // namespace engine

namespace engine::nodes {

inline constexpr std::string_view QUAD_VERTEX_SHADER = "assets/Quad.vert";

// The texture bindings of one pass. Each is kept to the end of the pass; they are released in
// the reverse order of binding, the last bound first.
class PassTextures {
  public:
    explicit PassTextures(const ProgramBinding& program) : program_(&program) {}
    PassTextures(const PassTextures&) = delete;
    PassTextures& operator=(const PassTextures&) = delete;
    ~PassTextures();

    // Keeps `binding` and points `sampler_uniform` at its unit.
    void add(TextureBinding binding, std::string_view sampler_uniform);

  private:
    const ProgramBinding* program_;
    std::vector<TextureBinding> bindings_;
};

// Sets the pass's uniforms and binds its textures, interleaved in whatever order the pass needs.
using PassInputs = std::function<void(const ProgramBinding& program, PassTextures& textures)>;

void draw_full_screen_pass(engine::Context& context, const Geometry& quad,
                           std::string_view fragment_shader, const PassInputs& inputs);

// Makes one of a node's targets, at the asked size, the context's framebuffer and viewport
// (0, 0, that size) for the guard's lifetime. Release puts the caller's viewport back first,
// then its framebuffer.
class TargetFrame {
  public:
    TargetFrame(engine::Context& context, ResizableRenderTarget& target, std::uint32_t width,
                std::uint32_t height);

  private:
    RenderTargetBinding target_;
    ViewportBinding viewport_;
};

// "iResolution": the current viewport's width and height as floats, and 0.
void set_i_resolution(const ProgramBinding& program, const engine::Context& context);
// "resolution": the current viewport's width and height as floats.
void set_resolution(const ProgramBinding& program, const engine::Context& context);

} // namespace engine::nodes
