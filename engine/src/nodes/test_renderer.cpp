/*
 * TestRenderer records the geometry that its children submit, then renders it inside a centred
 * 2.39:1 letterbox. A geometry pass fills a depth-tested target with several attachments, then a
 * fixed chain of full-screen passes runs: each reads earlier targets and writes its own, and the
 * last pass draws into the caller's framebuffer. Each pass is data (a shader, an optional target,
 * a size shift and a list of inputs) that post_processing turns into uniforms and texture
 * bindings. Targets are indexed by TestRenderer's target constants and are made once at 256 x 256.
 */
#include "nodes/test_renderer.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "nodes/full_screen_pass.hpp"
#include "nodes/release_in_order.hpp"
#include "platform/gl.hpp"
#include "primitives.hpp"

#include <GL/glcorearb.h>

#include <optional>
#include <span>
#include <variant>

using namespace platform::gl;

namespace engine::nodes {

namespace {

// Width over height of the box: wider viewports get bars left and right, narrower ones bars above
// and below.
constexpr double LETTERBOX_ASPECT = 2.39;

// Sizes are the letterbox's shifted right by this many bits, with no lower bound.
enum class Scale : std::uint8_t { Full = 0, Half = 1, Quarter = 2, Eighth = 3 };

// The inputs a pass sets, each kind as it is fed to the shader.
struct Resolution {};
// Samples attachment number `attachment` of the target at index `source`; e.g. {"posTex", 1,
// GEOMETRY_PASS, 1} reads the geometry target's second attachment on unit 1.
struct TargetTexture {
    const char* sampler;
    GLuint unit;
    TestRenderer::Target source;
    std::uint32_t attachment;
};
struct ImageTexture {
    const char* sampler;
    GLuint unit;
    const char* path;
};
// `key` must name a float property in this node's registry; any other key is fatal when the pass
// runs.
struct PropertyValue {
    const char* uniform;
    const char* key;
};
struct Constant {
    const char* uniform;
    float value;
};
// Sets the "time" uniform from the context's time, narrowed to float.
struct Time {};
using PassInput = std::variant<Resolution, TargetTexture, ImageTexture, PropertyValue, Constant, Time>;

// Scale is only used when target is present; the last pass draws at the letterbox size.
struct Pass {
    const char* fragment_shader;
    // Absent for the last pass, which draws into the caller's framebuffer inside the letterbox.
    std::optional<TestRenderer::Target> target;
    Scale scale;
    std::span<const PassInput> inputs;
};

using T = TestRenderer;

// Within each table the units are distinct, so no two samplers of a pass share a unit.
constexpr PassInput SHADING_INPUTS[] = {
    Resolution{},
    TargetTexture{"colorTex", 0, T::GEOMETRY_PASS, 0},
    TargetTexture{"posTex", 1, T::GEOMETRY_PASS, 1},
    TargetTexture{"normalTex", 2, T::GEOMETRY_PASS, 2},
};
constexpr PassInput DOF_COC_INPUTS[] = {
    Resolution{},
    PropertyValue{"focusDepth", "dof_focus_depth"},
    PropertyValue{"focusRange", "dof_focus_range"},
    TargetTexture{"posTex", 0, T::GEOMETRY_PASS, 1},
};
constexpr PassInput DOF_DOWNSCALE_INPUTS[] = {
    Resolution{},
    TargetTexture{"colorTex", 0, T::SHADING_PASS, 0},
    TargetTexture{"cocTex", 1, T::DOF_COC_PASS, 0},
};
// Reads two attachments of the downscale target, so that target's row in make_targets needs a
// count of at least two.
constexpr PassInput DOF_BLUR_INPUTS[] = {
    Resolution{},
    TargetTexture{"farColorTex", 0, T::DOF_DOWNSCALE_PASS, 0},
    TargetTexture{"nearColorTex", 1, T::DOF_DOWNSCALE_PASS, 1},
    TargetTexture{"cocTex", 2, T::DOF_COC_PASS, 0},
    PropertyValue{"polygonAmount", "dof_polygon_amount"},
    PropertyValue{"polygonSides", "dof_polygon_sides"},
    PropertyValue{"maxCoc", "dof_max_coc"},
};
constexpr PassInput DOF_FAR_FLOOD_FILL_INPUTS[] = {
    Resolution{},
    TargetTexture{"colorTex", 0, T::DOF_BLUR_PASS, 0},
    TargetTexture{"cocTex", 1, T::DOF_COC_PASS, 0},
    PropertyValue{"polygonAmount", "dof_polygon_amount"},
    PropertyValue{"polygonSides", "dof_polygon_sides"},
};
// The bloom downscales set no Resolution, only their source texture.
constexpr PassInput BLOOM_DOWNSCALE_1_INPUTS[] = {
    TargetTexture{"tex", 0, T::SHADING_PASS, 0},
};
constexpr PassInput BLOOM_DOWNSCALE_2_INPUTS[] = {
    TargetTexture{"tex", 0, T::BLOOM_DOWNSCALE_PASS_1, 0},
};
constexpr PassInput BLOOM_DOWNSCALE_3_INPUTS[] = {
    TargetTexture{"tex", 0, T::BLOOM_DOWNSCALE_PASS_2, 0},
};
// ACROSS and BACK alternate between BLOOM_BLUR_PASS and BLOOM_DOWNSCALE_PASS_3 with direction 0
// and 1; both run at Scale::Eighth, the same size as the third downscale.
constexpr PassInput BLOOM_BLUR_ACROSS_INPUTS[] = {
    Resolution{},
    TargetTexture{"tex", 0, T::BLOOM_DOWNSCALE_PASS_3, 0},
    Constant{"direction", 0.0f},
};
constexpr PassInput BLOOM_BLUR_BACK_INPUTS[] = {
    Resolution{},
    TargetTexture{"tex", 0, T::BLOOM_BLUR_PASS, 0},
    Constant{"direction", 1.0f},
};
// Reads BLOOM_DOWNSCALE_PASS_3 only after the last BACK pass has written it again, and takes near
// colour from the blur target's second attachment rather than from the flood-filled target.
constexpr PassInput DOF_BLOOM_COMPOSITE_INPUTS[] = {
    Resolution{},
    TargetTexture{"farColorTex", 0, T::DOF_FAR_FLOOD_FILL_PASS, 0},
    TargetTexture{"nearColorTex", 1, T::DOF_BLUR_PASS, 1},
    TargetTexture{"cocTex", 2, T::DOF_COC_PASS, 0},
    TargetTexture{"fullResColorTex", 3, T::SHADING_PASS, 0},
    TargetTexture{"bloomTex", 4, T::BLOOM_DOWNSCALE_PASS_3, 0},
    ImageTexture{"bloomDirtTex", 5, "assets/dirt.jpg"},
    PropertyValue{"bloomBias", "bloom_bias"},
    PropertyValue{"bloomMultiplier", "bloom_multiplier"},
    PropertyValue{"bloomPower", "bloom_power"},
    PropertyValue{"bloomDirtAmount", "bloom_dirt_amount"},
    PropertyValue{"bloomAmount", "bloom_amount"},
};
constexpr PassInput FX_INPUTS[] = {
    Resolution{},
    TargetTexture{"tex", 0, T::DOF_BLOOM_COMPOSITE_PASS, 0},
    PropertyValue{"vignetteStrength", "fx_vignette_strength"},
    PropertyValue{"vignetteSizeBias", "fx_vignette_size_bias"},
    PropertyValue{"vignettePower", "fx_vignette_power"},
    PropertyValue{"fisheyeAmount", "fx_fisheye_amount"},
    PropertyValue{"radialBlurAmount", "fx_radial_blur_amount"},
    PropertyValue{"radialBlurAberrationAmount", "fx_radial_blur_aberration_amount"},
};
// Five images on units 1 to 5 sit beside the FX result on unit 0, plus the time.
constexpr PassInput TONEMAP_AND_GAMMA_INPUTS[] = {
    Resolution{},
    TargetTexture{"tex", 0, T::FX_PASS, 0},
    PropertyValue{"exposure", "exposure"},
    ImageTexture{"titleTex", 1, "assets/title.png"},
    ImageTexture{"brastovelTex", 2, "assets/brastovel.png"},
    ImageTexture{"endTex", 3, "assets/end.png"},
    ImageTexture{"brastovelEnglishTex", 4, "assets/brastovel_english.png"},
    ImageTexture{"conveyorTex", 5, "assets/conveyor.png"},
    Time{},
};
constexpr PassInput FXAA_INPUTS[] = {
    Resolution{},
    TargetTexture{"tex", 0, T::TONEMAP_AND_GAMMA_PASS, 0},
};

// Shared by three entries of CHAIN; each run overwrites the same target.
const Pass BLOOM_BLUR_ACROSS{"assets/TestRendererBloomBlurPass.frag", T::BLOOM_BLUR_PASS,
                             Scale::Eighth, BLOOM_BLUR_ACROSS_INPUTS};
const Pass BLOOM_BLUR_BACK{"assets/TestRendererBloomBlurPass.frag", T::BLOOM_DOWNSCALE_PASS_3,
                           Scale::Eighth, BLOOM_BLUR_BACK_INPUTS};

// Every pass after the geometry pass, in the order they run: the bloom blur goes across and
// back three times, so that the third downscale target ends up holding the blurred bloom.
const Pass CHAIN[] = {
    {"assets/TestRendererShadingPass.frag", T::SHADING_PASS, Scale::Full, SHADING_INPUTS},
    {"assets/TestRendererDofCocPass.frag", T::DOF_COC_PASS, Scale::Full, DOF_COC_INPUTS},
    {"assets/TestRendererDofDownscalePass.frag", T::DOF_DOWNSCALE_PASS, Scale::Half,
     DOF_DOWNSCALE_INPUTS},
    {"assets/TestRendererDofBlurPass.frag", T::DOF_BLUR_PASS, Scale::Half, DOF_BLUR_INPUTS},
    {"assets/TestRendererDofFarFloodFillPass.frag", T::DOF_FAR_FLOOD_FILL_PASS, Scale::Half,
     DOF_FAR_FLOOD_FILL_INPUTS},
    {"assets/TestRendererBloomDownscalePass.frag", T::BLOOM_DOWNSCALE_PASS_1, Scale::Half,
     BLOOM_DOWNSCALE_1_INPUTS},
    {"assets/TestRendererBloomDownscalePass.frag", T::BLOOM_DOWNSCALE_PASS_2, Scale::Quarter,
     BLOOM_DOWNSCALE_2_INPUTS},
    {"assets/TestRendererBloomDownscalePass.frag", T::BLOOM_DOWNSCALE_PASS_3, Scale::Eighth,
     BLOOM_DOWNSCALE_3_INPUTS},
    BLOOM_BLUR_ACROSS,
    BLOOM_BLUR_BACK,
    BLOOM_BLUR_ACROSS,
    BLOOM_BLUR_BACK,
    BLOOM_BLUR_ACROSS,
    BLOOM_BLUR_BACK,
    {"assets/TestRendererDofBloomCompositePass.frag", T::DOF_BLOOM_COMPOSITE_PASS, Scale::Full,
     DOF_BLOOM_COMPOSITE_INPUTS},
    {"assets/TestRendererFx.frag", T::FX_PASS, Scale::Full, FX_INPUTS},
    {"assets/TestRendererTonemapAndGamma.frag", T::TONEMAP_AND_GAMMA_PASS, Scale::Full,
     TONEMAP_AND_GAMMA_INPUTS},
    {"assets/TestRendererFxaa.frag", std::nullopt, Scale::Full, FXAA_INPUTS},
};

// Keeps a box side from collapsing to zero, which would also zero the aspect's denominator in
// geometry_pass.
std::uint32_t at_least_one(std::uint32_t size) {
    return size == 0 ? 1 : size;
}

// Every target starts at 256 x 256, whatever the viewport's size.
ResizableRenderTarget make_target(RenderTargetDepth depth, std::optional<std::uint32_t> count,
                                  GLenum internal_format) {
    return ResizableRenderTarget(256, 256, depth, count, internal_format);
}

ResizableRenderTarget make_target(std::optional<std::uint32_t> count, GLenum internal_format) {
    return make_target(RenderTargetDepth::None, count, internal_format);
}

// Row k is the target for the constant with value k, since targets_ is indexed by those constants;
// only the first row gets a depth renderbuffer, and it has three attachments.
std::array<ResizableRenderTarget, T::TARGET_COUNT> make_targets() {
    const std::nullopt_t one = std::nullopt;
    return {
        make_target(RenderTargetDepth::Renderbuffer, 3, GL_RGB32F),
        make_target(one, GL_RGB16F),
        make_target(one, GL_R16F),
        make_target(2, GL_R11F_G11F_B10F),
        make_target(2, GL_RGBA16F),
        make_target(2, GL_R11F_G11F_B10F),
        make_target(one, GL_RGB16F),
        make_target(one, GL_RGB16F),
        make_target(one, GL_RGB16F),
        make_target(one, GL_RGB16F),
        make_target(one, GL_RGB16F),
        make_target(one, GL_RGB16F),
        make_target(one, GL_RGBA16F),
    };
}

} // namespace

// Worked examples: 1920 x 1080 (ratio 1.78) keeps the width and takes height 803, giving (0, 139,
// 1920, 803); 3000 x 1000 (ratio 3) keeps the height and takes width 2390, giving (305, 0, 2390,
// 1000).
Letterbox letterbox(std::uint32_t width, std::uint32_t height) {
    const double w = width;
    const double h = height;
    // A zero height gives infinity, and 0 x 0 not-a-number, which is not greater.
    const double ratio = w / h;
    std::uint32_t box_width = width;
    std::uint32_t box_height = height;
    if (ratio > LETTERBOX_ASPECT) {
        // Below `width`, since the ratio is above the aspect: the cast cannot overflow.
        box_width = static_cast<std::uint32_t>(h * LETTERBOX_ASPECT);
    } else {
        box_height = static_cast<std::uint32_t>(w / LETTERBOX_ASPECT);
    }
    // A zero width or height gives a zero box side, which is raised to 1 here.
    box_width = at_least_one(box_width);
    box_height = at_least_one(box_height);
    // Each box side is either at most its viewport side or 1, whose half is 0, so the offsets
    // never wrap; halves round down, so an odd margin leaves the extra pixel on the far side, e.g.
    // width 1921 with box 1920 gives x 0.
    return {(width >> 1) - (box_width >> 1), (height >> 1) - (box_height >> 1), box_width,
            box_height};
}

// These keys must cover every PropertyValue key in the pass tables, plus the "fov_degrees" that
// geometry_pass reads.
TestRenderer::TestRenderer(std::string name)
    : NodeBase(
          std::move(name),
          {
              float_property("fov_degrees", 45.0f, "Fov Degrees", {Decorator::Range{20.0f, 100.0f}}),
              float_property("exposure", 0.0f, "Exposure", {Decorator::Range{-10.0f, 10.0f}}),
              float_property("dof_focus_depth", 10.0f, "DOF Focus Depth"),
              float_property("dof_focus_range", 10.0f, "DOF Focus Range",
                             {Decorator::Range{1.0f, 100.0f}}),
              float_property("dof_polygon_amount", 1.0f, "DOF Polygon Amount",
                             {Decorator::Range{0.0f, 1.0f}}),
              float_property("dof_polygon_sides", 5.0f, "DOF Polygon Sides",
                             {Decorator::Range{3.0f, 12.0f}, Decorator::Step{1.0f}}),
              float_property("dof_max_coc", 10.0f, "DOF Max CoC", {Decorator::Range{1.0f, 15.0f}}),
              float_property("bloom_bias", -0.1f, "Bloom Bias", {Decorator::Range{-5.0f, 5.0f}}),
              float_property("bloom_multiplier", 1.1f, "Bloom Multiplier",
                             {Decorator::Range{0.0f, 10.0f}}),
              float_property("bloom_power", 1.0f, "Bloom Power", {Decorator::Range{1.0f, 10.0f}}),
              float_property("bloom_dirt_amount", 1.0f, "Bloom Dirt Amount",
                             {Decorator::Range{0.0f, 1.0f}}),
              float_property("bloom_amount", 0.8f, "Bloom Amount", {Decorator::Range{0.0f, 2.0f}}),
              float_property("fx_vignette_strength", 0.8f, "FX Vignette Strength",
                             {Decorator::Range{-1.0f, 2.0f}}),
              float_property("fx_vignette_size_bias", 0.2f, "FX Vignette Size Bias",
                             {Decorator::Range{0.0f, 1.0f}}),
              float_property("fx_vignette_power", 1.0f, "FX Vignette Power",
                             {Decorator::Range{1.0f, 10.0f}}),
              float_property("fx_fisheye_amount", 0.0f, "FX Fisheye Amount",
                             {Decorator::Range{-1.0f, 2.0f}}),
              float_property("fx_radial_blur_amount", 0.0f, "FX Radial Blur Amount",
                             {Decorator::Range{-1.0f, 1.0f}}),
              float_property("fx_radial_blur_aberration_amount", 0.0f,
                             "FX Radial Blur Aberration Amount", {Decorator::Range{0.0f, 1.0f}}),
          }),
      targets_(make_targets()), quad_geometry_(primitives::quad()) {}

// Releases the GL objects in array order and then the quad, rather than in the reverse declaration
// order of member destruction; clearing the list drops this node's shares of the recorded
// geometry.
TestRenderer::~TestRenderer() {
    for (ResizableRenderTarget& target : targets_) {
        release_now(target);
    }
    release_now(quad_geometry_);
    render_list_.clear();
}

// Only records: the entry is drawn in geometry_pass, in the order recorded, and its shared pointer
// keeps the geometry alive until the next render empties the list.
void TestRenderer::render_geometry(std::shared_ptr<Geometry> geometry, Matrix transform) {
    render_list_.push_back(RenderEntry{std::move(geometry), transform});
}

void TestRenderer::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    // Empties last frame's entries before the children record new ones; without it the list would
    // grow on each frame.
    while (!render_list_.empty()) {
        render_list_.pop_back();
    }
    {
        // The renderer binding is scoped to the children's render, so it is gone before the passes
        // below draw.
        const RendererBinding collecting = context.push_renderer(*this);
        render_children(children(), nodes, context);
    }
    const Letterbox box = letterbox(context.width(), context.height());
    // The viewport stays pushed through both passes, so the final chain pass lands inside the
    // letterbox.
    const ViewportBinding letterboxed = context.push_viewport(box.x, box.y, box.width, box.height);
    geometry_pass(context, box.width, box.height);
    post_processing(context, box.width, box.height);
}

void TestRenderer::geometry_pass(engine::Context& context, std::uint32_t width,
                                 std::uint32_t height) {
    // The geometry target is bound at the full letterbox size for the whole function.
    const TargetFrame frame(context, targets_[GEOMETRY_PASS], width, height);
    // Left set: offscreen nodes that clear later in the frame clear to transparent black.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const ProgramBinding program =
        context.asset_manager().bind_program(GEOMETRY_VERTEX_SHADER, GEOMETRY_FRAGMENT_SHADER);
    // letterbox makes the height at least 1, so the division is defined; e.g. 1920 x 803 gives
    // about 2.39.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const Matrix projection =
        Matrix::projection(properties().get_float("fov_degrees"), aspect, 1.0f, 1000.0f);
    const Matrix view = Matrix::identity();
    // All three matrices are set again for each entry; entries draw in the order recorded.
    for (const RenderEntry& entry : render_list_) {
        program.uniform_matrix4f("Proj", projection);
        program.uniform_matrix4f("View", view);
        program.uniform_matrix4f("World", entry.transform);
        entry.geometry->render();
    }
}

void TestRenderer::post_processing(engine::Context& context, std::uint32_t width,
                                   std::uint32_t height) {
    // Applies one pass's inputs in table order; the final branch handles Time, the only
    // alternative left. Target and image textures both clamp to edge.
    const auto set_inputs = [&](const Pass& pass, const ProgramBinding& program,
                                PassTextures& textures) {
        for (const PassInput& input : pass.inputs) {
            if (std::holds_alternative<Resolution>(input)) {
                set_resolution(program, context);
            } else if (const auto* texture = std::get_if<TargetTexture>(&input)) {
                textures.add(targets_[texture->source].bind_texture(
                                 texture->attachment, texture->unit, TextureWrapMode::ClampToEdge),
                             texture->sampler);
            } else if (const auto* image = std::get_if<ImageTexture>(&input)) {
                textures.add(context.asset_manager().bind_texture(image->path, image->unit,
                                                                  TextureWrapMode::ClampToEdge),
                             image->sampler);
            } else if (const auto* property = std::get_if<PropertyValue>(&input)) {
                program.uniform1f(property->uniform, properties().get_float(property->key));
            } else if (const auto* constant = std::get_if<Constant>(&input)) {
                program.uniform1f(constant->uniform, constant->value);
            } else {
                program.uniform1f("time", static_cast<float>(context.time()));
            }
        }
    };
    for (const Pass& pass : CHAIN) {
        const auto draw = [&] {
            draw_full_screen_pass(context, quad_geometry_, pass.fragment_shader,
                                  [&](const ProgramBinding& program, PassTextures& textures) {
                                      set_inputs(pass, program, textures);
                                  });
        };
        if (pass.target) {
            // The enum value is the shift; e.g. a 1920 x 803 box gives 960 x 401 at Half, 480 x
            // 200 at Quarter and 240 x 100 at Eighth.
            const auto shift = static_cast<std::uint32_t>(pass.scale);
            // The frame is scoped to this branch and covers the draw.
            const TargetFrame frame(context, targets_[*pass.target], width >> shift,
                                    height >> shift);
            draw();
        } else {
            // With no target, the draw goes to whatever framebuffer the caller had bound, under
            // the letterbox viewport pushed in render.
            draw();
        }
    }
}

} // namespace engine::nodes
