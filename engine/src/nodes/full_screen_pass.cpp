/*
 * Implements the drawing step that full-screen nodes share, and the guard that redirects drawing
 * into a node's own target. draw_full_screen_pass binds the program, lets the pass's inputs
 * callback set uniforms and add textures, then draws the quad. The program stays bound until every
 * texture added by the callback has been released. TargetFrame pushes a render target and then a
 * viewport onto the context, and its members undo both in the reverse order.
 */
#include "nodes/full_screen_pass.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "geometry.hpp"
#include "resizable_render_target.hpp"

namespace engine::nodes {

PassTextures::~PassTextures() {
    // A vector destroys its elements in an unspecified order; the last binding must go first.
    while (!bindings_.empty()) {
        bindings_.pop_back();
    }
}

void PassTextures::add(TextureBinding binding, std::string_view sampler_uniform) {
    // The unit is read before the binding is moved into the list, because the moved-from binding
    // can no longer be used.
    const GLuint unit = binding.unit();
    bindings_.push_back(std::move(binding));
    program_->uniform1i(sampler_uniform, static_cast<GLint>(unit));
}

void draw_full_screen_pass(engine::Context& context, const Geometry& quad,
                           std::string_view fragment_shader, const PassInputs& inputs) {
    const ProgramBinding program =
        context.asset_manager().bind_program(QUAD_VERTEX_SHADER, fragment_shader);
    // Declared after `program` so it is destroyed first: its bindings go before the program, and
    // the pointer it keeps to `program` stays valid for its whole life.
    PassTextures textures(program);
    inputs(program, textures);
    quad.render();
}

// Members start in declaration order, so render_target(width, height) has already run when the
// viewport reads target.width() and target.height().
TargetFrame::TargetFrame(engine::Context& context, ResizableRenderTarget& target,
                         std::uint32_t width, std::uint32_t height)
    : target_(context.push_render_target(target.render_target(width, height))),
      viewport_(context.push_viewport(0, 0, target.width(), target.height())) {}

void set_i_resolution(const ProgramBinding& program, const engine::Context& context) {
    program.uniform3f("iResolution", static_cast<float>(context.width()),
                      static_cast<float>(context.height()), 0.0f);
}

void set_resolution(const ProgramBinding& program, const engine::Context& context) {
    program.uniform2f("resolution", static_cast<float>(context.width()),
                      static_cast<float>(context.height()));
}

} // namespace engine::nodes
