#pragma once
// The shapes the nodes draw, built once and uploaded at once.

#include "geometry.hpp"

namespace engine::primitives {

// Two counter-clockwise triangles over clip space (-1..1): integer positions at location 0.
Geometry quad();

// The unit cube centred on the origin, faces counter-clockwise from outside: float positions at
// location 0, integer normals at location 1.
Geometry cube();

} // namespace engine::primitives
