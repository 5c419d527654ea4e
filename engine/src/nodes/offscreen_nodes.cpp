/*
 * Three nodes that render their children into render targets of their own, then draw the result
 * through fragment shaders onto the caller's framebuffer and viewport. RenderTargetTest renders
 * into a scaled-down target and draws it back through one shader. TonemapAndGammaTest does the
 * same at full size. BokehBlurTest renders the scene at half size, blurs it into a second target,
 * then blurs that again onto the screen. Each target is made once at 256 by 256 with a
 * renderbuffer depth, then asked for the size it needs at every render. RenderTargetTest and
 * TonemapAndGammaTest each offer a bypass that renders the children directly.
 */
#include "nodes/offscreen_nodes.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "nodes/full_screen_pass.hpp"
#include "nodes/release_in_order.hpp"
#include "platform/gl.hpp"
#include "primitives.hpp"

#include <GL/glcorearb.h>

#include <limits>
#include <optional>

using namespace platform::gl;

namespace engine::nodes {

namespace {

// A target cannot have a zero side. For example, a context width of 1 halves to 0, which becomes
// 1.
std::uint32_t at_least_one(std::uint32_t size) {
    return size == 0 ? 1 : size;
}

// RenderTargetTest passes no format; the other two nodes ask for GL_RGB16F.
ResizableRenderTarget make_target(std::optional<GLenum> internal_format) {
    return ResizableRenderTarget(256, 256, RenderTargetDepth::Renderbuffer, std::nullopt,
                                 internal_format);
}

// Renders `draw` into `target` at (width, height), cleared first with whatever clear colour is
// current, then gives the caller's framebuffer and viewport back.
template <typename Draw>
void render_offscreen(engine::Context& context, ResizableRenderTarget& target,
                      std::uint32_t width, std::uint32_t height, const Draw& draw) {
    const TargetFrame frame(context, target, width, height);
    // Runs after the frame has been pushed, so it clears the target and leaves the caller's
    // framebuffer untouched.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
}

// "resolution" of the viewport being drawn, then colour 0 of `source` as "tex" on unit 0.
void set_source(const ProgramBinding& program, PassTextures& textures,
                const engine::Context& context, const ResizableRenderTarget& source) {
    // Reads the current viewport: the offscreen size inside render_offscreen, the caller's size
    // outside it.
    set_resolution(program, context);
    textures.add(source.bind_texture(0, 0, TextureWrapMode::ClampToEdge), "tex");
}

// The node's children into `target` at (width, height), then `shader` draws that image over the
// caller's framebuffer and viewport.
void render_through_target(const Node& node, const NodeList& nodes, engine::Context& context,
                           ResizableRenderTarget& target, std::uint32_t width,
                           std::uint32_t height, const Geometry& quad, std::string_view shader) {
    // The children see the offscreen size as the context's width and height while they render.
    render_offscreen(context, target, width, height,
                     [&] { render_children(node.children(), nodes, context); });
    // Runs after the frame has been released, so the image is drawn at the caller's size.
    draw_full_screen_pass(context, quad, shader,
                          [&](const ProgramBinding& program, PassTextures& textures) {
                              set_source(program, textures, context, target);
                          });
}

} // namespace

std::uint32_t scaled_size(std::uint32_t size, float factor) {
    // Computed in double, so a factor of 0.25 on a width of 800 gives exactly 200.
    const double product = static_cast<double>(size) * static_cast<double>(factor);
    // Written so that not-a-number fails the test too.
    if (!(product >= 1.0)) {
        // Products that are zero, negative or below 1 become one pixel.
        return 1;
    }
    // Values from 2^32 upward do not fit a uint32_t and clamp to its maximum. Smaller values are
    // truncated, so 1.9 becomes 1.
    if (product >= 4294967296.0) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(product);
}

RenderTargetTest::RenderTargetTest(std::string name)
    : NodeBase(std::move(name),
               {
                   bool_property("bypass", false, "Bypass"),
                   float_property("scale_x", 1.0f, "Scale X", {Decorator::Range{0.0f, 1.0f}}),
                   float_property("scale_y", 1.0f, "Scale Y", {Decorator::Range{0.0f, 1.0f}}),
               }),
      offscreen_target_(make_target(std::nullopt)), quad_geometry_(primitives::quad()) {}

RenderTargetTest::~RenderTargetTest() {
    release_in_order(offscreen_target_, quad_geometry_);
}

void RenderTargetTest::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    // Bypass renders the children straight into the caller's framebuffer, with no target and no
    // shader.
    if (properties().get_bool("bypass")) {
        render_children(children(), nodes, context);
        return;
    }
    // Each axis is scaled on its own: 1280 by 720 with scales 0.5 and 1 gives 640 by 720.
    const std::uint32_t width = scaled_size(context.width(), properties().get_float("scale_x"));
    const std::uint32_t height = scaled_size(context.height(), properties().get_float("scale_y"));
    render_through_target(*this, nodes, context, offscreen_target_, width, height, quad_geometry_,
                          FRAGMENT_SHADER);
}

BokehBlurTest::BokehBlurTest(std::string name)
    : NodeBase(std::move(name),
               {
                   float_property("blur_radius", 15.0f, "Blur Radius",
                                  {Decorator::Range{0.0f, 25.0f}}),
                   float_property("polygon_amount", 1.0f, "Polygon Amount",
                                  {Decorator::Range{0.0f, 1.0f}}),
                   float_property("polygon_sides", 5.0f, "Polygon Sides",
                                  {Decorator::Range{3.0f, 12.0f}, Decorator::Step{1.0f}}),
               }),
      scene_target_(make_target(GL_RGB16F)), first_pass_target_(make_target(GL_RGB16F)),
      quad_geometry_(primitives::quad()) {}

BokehBlurTest::~BokehBlurTest() {
    release_in_order(scene_target_, first_pass_target_, quad_geometry_);
}

void BokehBlurTest::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    // Half the context size, rounded down: 1280 by 720 becomes 640 by 360, and a width of 1
    // becomes 1.
    const std::uint32_t width = at_least_one(context.width() >> 1);
    const std::uint32_t height = at_least_one(context.height() >> 1);
    // Both blur passes share this code; only the shader and the source target differ between them.
    const auto blur_pass = [&](std::string_view shader, const ResizableRenderTarget& source) {
        draw_full_screen_pass(context, quad_geometry_, shader,
                              [&](const ProgramBinding& program, PassTextures& textures) {
                                  set_source(program, textures, context, source);
                                  // Each shader uniform is paired with the property it takes its
                                  // value from.
                                  for (const auto& [uniform, key] :
                                       {std::pair{"blurRadius", "blur_radius"},
                                        std::pair{"polygonAmount", "polygon_amount"},
                                        std::pair{"polygonSides", "polygon_sides"}}) {
                                      program.uniform1f(uniform, properties().get_float(key));
                                  }
                              });
    };
    render_offscreen(context, scene_target_, width, height,
                     [&] { render_children(children(), nodes, context); });
    // The first pass reads scene_target_ while drawing into first_pass_target_, so no target is
    // read and written at once.
    render_offscreen(context, first_pass_target_, width, height,
                     [&] { blur_pass(FIRST_PASS_SHADER, scene_target_); });
    // The second pass draws onto the caller's framebuffer, so its "resolution" is the caller's
    // viewport size.
    blur_pass(SECOND_PASS_SHADER, first_pass_target_);
}

TonemapAndGammaTest::TonemapAndGammaTest(std::string name)
    : NodeBase(std::move(name), {bool_property("bypass", false, "Bypass")}),
      offscreen_target_(make_target(GL_RGB16F)), quad_geometry_(primitives::quad()) {}

TonemapAndGammaTest::~TonemapAndGammaTest() {
    release_in_order(offscreen_target_, quad_geometry_);
}

void TonemapAndGammaTest::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    if (properties().get_bool("bypass")) {
        render_children(children(), nodes, context);
        return;
    }
    // Full size, with 0 raised to 1 so the target always has a valid size.
    const std::uint32_t width = at_least_one(context.width());
    const std::uint32_t height = at_least_one(context.height());
    render_through_target(*this, nodes, context, offscreen_target_, width, height, quad_geometry_,
                          FRAGMENT_SHADER);
}

} // namespace engine::nodes
