#pragma once
// What geometry nodes hand their drawables to: the renderer that is current on the context keeps
// the shared geometry as long as it needs it and decides when to draw it.

#include "matrix.hpp"

#include <memory>

namespace engine {

class Geometry;

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void render_geometry(std::shared_ptr<Geometry> geometry, Matrix transform) = 0;
};

} // namespace engine
