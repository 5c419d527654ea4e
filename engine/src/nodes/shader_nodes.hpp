#pragma once
// Nodes whose picture is one full-screen fragment shader pass into the caller's framebuffer and
// viewport, fed the viewport size as "iResolution" and the time as "iGlobalTime". Each makes its
// quad once (needs a current GL context); none renders its children.

#include "geometry.hpp"
#include "nodes/node.hpp"

#include <string>
#include <string_view>

namespace engine::nodes {

// The fragment shader is named by "file_path"; no textures.
class ShaderToyNode final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "ShaderToyNode";

    explicit ShaderToyNode(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

  private:
    Geometry quad_geometry_;
};

// A fixed shader over three fixed images, all under assets/ of the working directory.
class Marrowfen16Invite final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "Marrowfen16Invite";
    static constexpr std::string_view FRAGMENT_SHADER = "assets/Marrowfen16Invite.frag";
    static constexpr std::string_view BG_IMAGE = "assets/forest_4k.jpg";
    static constexpr std::string_view ENV_IMAGE = "assets/forest_env.jpg";
    static constexpr std::string_view SCROLL_IMAGE = "assets/scroller.jpg";

    explicit Marrowfen16Invite(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

  private:
    Geometry quad_geometry_;
};

// The shader and its two images are named by properties.
class DerpMarcher final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "DerpMarcher";

    explicit DerpMarcher(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

  private:
    Geometry quad_geometry_;
};

} // namespace engine::nodes
