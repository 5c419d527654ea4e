/*
 * Each node's render returns early when the node is invisible. Otherwise it draws one full-screen
 * pass with its own quad, setting the shared shader-toy uniforms and, for the two image nodes,
 * binding images to units counted from 0 under fixed sampler names. Paths that come from
 * properties are read on every frame, so an edited path takes effect on the next render.
 */
#include "nodes/shader_nodes.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "nodes/full_screen_pass.hpp"
#include "primitives.hpp"

namespace engine::nodes {

namespace {

// Default for ShaderToyNode's "file_path" and DerpMarcher's "shader_file_path".
constexpr const char* DEFAULT_SHADER = "assets/ShaderToyDefault.frag";

void set_shader_toy_uniforms(const ProgramBinding& program, const engine::Context& context) {
    set_i_resolution(program, context);
    // The context's double time is narrowed to float for the uniform.
    program.uniform1f("iGlobalTime", static_cast<float>(context.time()));
}

// Binds an image to `unit` with repeat wrapping and points `sampler_uniform` at it.
void add_image(engine::Context& context, PassTextures& textures, std::string_view image_path,
               GLuint unit, std::string_view sampler_uniform) {
    textures.add(context.asset_manager().bind_texture(image_path, unit, TextureWrapMode::Repeat),
                 sampler_uniform);
}

} // namespace

ShaderToyNode::ShaderToyNode(std::string name)
    : NodeBase(std::move(name), {string_property("file_path", DEFAULT_SHADER, "File Path",
                                                 {Decorator::FilePath{}})}),
      quad_geometry_(primitives::quad()) {}

void ShaderToyNode::render(const NodeList&, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    const std::string fragment_shader = properties().get_string("file_path");
    draw_full_screen_pass(context, quad_geometry_, fragment_shader,
                          [&](const ProgramBinding& program, PassTextures&) {
                              set_shader_toy_uniforms(program, context);
                          });
}

// No own properties, so the registry holds only "name" and "is_visible".
Marrowfen16Invite::Marrowfen16Invite(std::string name)
    : NodeBase(std::move(name), {}), quad_geometry_(primitives::quad()) {}

void Marrowfen16Invite::render(const NodeList&, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    draw_full_screen_pass(context, quad_geometry_, FRAGMENT_SHADER,
                          [&](const ProgramBinding& program, PassTextures& textures) {
                              set_shader_toy_uniforms(program, context);
                              // Each image gets a unit of its own, 0 to 2, matching the sampler it
                              // feeds.
                              add_image(context, textures, BG_IMAGE, 0, "bgTex");
                              add_image(context, textures, ENV_IMAGE, 1, "envTex");
                              add_image(context, textures, SCROLL_IMAGE, 2, "scrollTex");
                          });
}

// The image paths default to the same files that Marrowfen16Invite uses as fixed paths.
DerpMarcher::DerpMarcher(std::string name)
    : NodeBase(std::move(name),
               {
                   string_property("shader_file_path", DEFAULT_SHADER, "Shader File Path",
                                   {Decorator::FilePath{}}),
                   string_property("bg_file_path", "assets/forest_4k.jpg", "Bg File Path",
                                   {Decorator::FilePath{}}),
                   string_property("env_file_path", "assets/forest_env.jpg", "Env File Path",
                                   {Decorator::FilePath{}}),
               }),
      quad_geometry_(primitives::quad()) {}

void DerpMarcher::render(const NodeList&, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    const std::string fragment_shader = properties().get_string("shader_file_path");
    draw_full_screen_pass(
        context, quad_geometry_, fragment_shader,
        [&](const ProgramBinding& program, PassTextures& textures) {
            set_shader_toy_uniforms(program, context);
            // The image paths are fetched inside the callback on each frame, so edits apply on the
            // next render.
            add_image(context, textures, properties().get_string("bg_file_path"), 0, "bgTex");
            add_image(context, textures, properties().get_string("env_file_path"), 1, "envTex");
        });
}

} // namespace engine::nodes
