#pragma once
// Nodes that render their children into offscreen targets sized from the current viewport and
// then draw the result over the caller's framebuffer and viewport with a full-screen pass:
// resolution scaling, a two-pass bokeh blur at half size, and tone mapping of a float image.
// Each makes its targets (at 256 x 256) and its quad once, so construction needs a current GL
// context; the targets are rebuilt only when the asked-for size changes.

#include "geometry.hpp"
#include "nodes/node.hpp"
#include "resizable_render_target.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::nodes {

// `size` x `factor` in doubles, truncated toward zero, at least 1. Products the properties'
// range never gives are made safe: not-a-number and anything below one pixel give 1, and
// products of 2^32 or more saturate at the largest size (which OpenGL then refuses, reported by
// the frame loop).
std::uint32_t scaled_size(std::uint32_t size, float factor);

// Renders the children at the viewport's size scaled by "scale_x" and "scale_y", then stretches
// that image over the caller's viewport. "bypass" renders the children straight through.
class RenderTargetTest final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "RenderTargetTest";
    static constexpr std::string_view FRAGMENT_SHADER = "assets/RenderTargetTest.frag";

    explicit RenderTargetTest(std::string name);
    ~RenderTargetTest() override;
    RenderTargetTest(const RenderTargetTest&) = delete;
    RenderTargetTest& operator=(const RenderTargetTest&) = delete;

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

    const ResizableRenderTarget& offscreen_target() const { return offscreen_target_; }

  private:
    ResizableRenderTarget offscreen_target_;
    Geometry quad_geometry_;
};

// Renders the children at half the viewport's size, blurs them into a second half-size target
// and blurs that again over the caller's viewport.
class BokehBlurTest final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "BokehBlurTest";
    static constexpr std::string_view FIRST_PASS_SHADER = "assets/BokehBlurTestFirstPass.frag";
    static constexpr std::string_view SECOND_PASS_SHADER = "assets/BokehBlurTestSecondPass.frag";

    explicit BokehBlurTest(std::string name);
    ~BokehBlurTest() override;
    BokehBlurTest(const BokehBlurTest&) = delete;
    BokehBlurTest& operator=(const BokehBlurTest&) = delete;

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

    const ResizableRenderTarget& scene_target() const { return scene_target_; }
    const ResizableRenderTarget& first_pass_target() const { return first_pass_target_; }

  private:
    ResizableRenderTarget scene_target_;
    ResizableRenderTarget first_pass_target_;
    Geometry quad_geometry_;
};

// Renders the children at the viewport's size into a 16-bit float target and tone maps it over
// the caller's viewport. "bypass" renders the children straight through.
class TonemapAndGammaTest final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "TonemapAndGammaTest";
    static constexpr std::string_view FRAGMENT_SHADER = "assets/TonemapAndGammaTest.frag";

    explicit TonemapAndGammaTest(std::string name);
    ~TonemapAndGammaTest() override;
    TonemapAndGammaTest(const TonemapAndGammaTest&) = delete;
    TonemapAndGammaTest& operator=(const TonemapAndGammaTest&) = delete;

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

    const ResizableRenderTarget& offscreen_target() const { return offscreen_target_; }

  private:
    ResizableRenderTarget offscreen_target_;
    Geometry quad_geometry_;
};

} // namespace engine::nodes
