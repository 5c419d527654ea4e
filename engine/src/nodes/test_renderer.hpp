#pragma once
// The deferred renderer. While its children render it is the context's current renderer and only
// collects the geometry handed to it; then it draws that geometry into a G-buffer inside a 2.39:1
// letterbox centred on the caller's viewport and runs the post-processing chain (shading, depth
// of field, bloom, lens effects, tone mapping with overlay images, anti-aliasing), whose last
// pass writes the finished picture into the caller's framebuffer.
//
// Owns its thirteen targets (made at 256 x 256, rebuilt only when a render asks another size),
// its quad, and the geometry of the last render; construction needs a current GL context.

#include "geometry.hpp"
#include "matrix.hpp"
#include "nodes/node.hpp"
#include "renderer.hpp"
#include "resizable_render_target.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine::nodes {

struct Letterbox {
    std::uint32_t x, y, width, height;
    bool operator==(const Letterbox&) const = default;
};

// The largest 2.39:1 rectangle centred in a viewport of this size, at least 1 x 1.
Letterbox letterbox(std::uint32_t width, std::uint32_t height);

class TestRenderer final : public NodeBase, public Renderer {
  public:
    static constexpr std::string_view TYPE_NAME = "TestRenderer";
    static constexpr std::string_view GEOMETRY_VERTEX_SHADER =
        "assets/TestRendererGeometryPass.vert";
    static constexpr std::string_view GEOMETRY_FRAGMENT_SHADER =
        "assets/TestRendererGeometryPass.frag";

    // The targets in the order they are made, asked for their sizes and released.
    enum Target : std::size_t {
        GEOMETRY_PASS,
        SHADING_PASS,
        DOF_COC_PASS,
        DOF_DOWNSCALE_PASS,
        DOF_BLUR_PASS,
        DOF_FAR_FLOOD_FILL_PASS,
        BLOOM_DOWNSCALE_PASS_1,
        BLOOM_DOWNSCALE_PASS_2,
        BLOOM_DOWNSCALE_PASS_3,
        BLOOM_BLUR_PASS,
        DOF_BLOOM_COMPOSITE_PASS,
        FX_PASS,
        TONEMAP_AND_GAMMA_PASS,
        TARGET_COUNT
    };

    struct RenderEntry {
        std::shared_ptr<Geometry> geometry;
        Matrix transform;
    };

    explicit TestRenderer(std::string name);
    ~TestRenderer() override;
    TestRenderer(const TestRenderer&) = delete;
    TestRenderer& operator=(const TestRenderer&) = delete;

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

    // Only appends: called by the geometry below this node while it renders its children, when
    // the node itself is already borrowed by its caller.
    void render_geometry(std::shared_ptr<Geometry> geometry, Matrix transform) override;

    const ResizableRenderTarget& target(Target which) const { return targets_[which]; }
    const std::vector<RenderEntry>& render_list() const { return render_list_; }

  private:
    void geometry_pass(engine::Context& context, std::uint32_t width, std::uint32_t height);
    void post_processing(engine::Context& context, std::uint32_t width, std::uint32_t height);

    std::array<ResizableRenderTarget, TARGET_COUNT> targets_;
    Geometry quad_geometry_;
    std::vector<RenderEntry> render_list_;
};

} // namespace engine::nodes
