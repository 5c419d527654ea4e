/*
 * Builds the two transform nodes' local matrices from their float properties and, for each render,
 * composes that with the context's current transform for the children to use. Transform reads nine
 * fixed values; SineRotation derives three angles from context time. Both return early when
 * hidden, so a hidden node's whole subtree is skipped.
 */
#include "nodes/transform_nodes.hpp"

#include "context.hpp"

#include <cmath>
#include <vector>

namespace engine::nodes {

namespace {

// Defaults give an identity local matrix: zero translation and rotation, unit scale. The first
// argument of each property is the key that render reads back with get_float.
std::vector<Property> transform_properties() {
    return {
        float_property("translate_x", 0.0f, "Translate X"),
        float_property("translate_y", 0.0f, "Translate Y"),
        float_property("translate_z", 0.0f, "Translate Z"),
        float_property("rotate_x", 0.0f, "Rotate X"),
        float_property("rotate_y", 0.0f, "Rotate Y"),
        float_property("rotate_z", 0.0f, "Rotate Z"),
        float_property("scale_x", 1.0f, "Scale X"),
        float_property("scale_y", 1.0f, "Scale Y"),
        float_property("scale_z", 1.0f, "Scale Z"),
    };
}

// All rates and amounts default to zero, so a fresh node yields sin(x) * 0 = 0 on every axis and
// passes the parent transform through unchanged.
std::vector<Property> sine_rotation_properties() {
    return {
        float_property("x_rate", 0.0f, "X Rate"), float_property("x_amount", 0.0f, "X Amount"),
        float_property("y_rate", 0.0f, "Y Rate"), float_property("y_amount", 0.0f, "Y Amount"),
        float_property("z_rate", 0.0f, "Z Rate"), float_property("z_amount", 0.0f, "Z Amount"),
    };
}

// The sine is taken in double and rounded to float once before scaling. For example, time 2.0,
// rate 0.5 and amount 0.3 give sin(1.0) ≈ 0.8415, which times 0.3 is about 0.2524.
float swing(double time, float rate, float amount) {
    return static_cast<float>(std::sin(time * static_cast<double>(rate))) * amount;
}

} // namespace

Matrix rotation_xyz(Axes angles) {
    return (Matrix::rotation_x(angles.x) * Matrix::rotation_y(angles.y)) *
           Matrix::rotation_z(angles.z);
}

Matrix local_transform(Axes scale, Axes rotation, Axes translation) {
    return (Matrix::scale(scale.x, scale.y, scale.z) * rotation_xyz(rotation)) *
           Matrix::translation(translation.x, translation.y, translation.z);
}

Transform::Transform(std::string name) : NodeBase(std::move(name), transform_properties()) {}

void Transform::render(const NodeList& nodes, engine::Context& context) {
    // Returning before the push also skips render_children, so nothing below a hidden node
    // renders.
    if (!is_visible()) {
        return;
    }
    const PropertyRegistry& p = properties();
    const Axes translation{p.get_float("translate_x"), p.get_float("translate_y"),
                           p.get_float("translate_z")};
    const Axes rotation{p.get_float("rotate_x"), p.get_float("rotate_y"), p.get_float("rotate_z")};
    const Axes scale{p.get_float("scale_x"), p.get_float("scale_y"), p.get_float("scale_z")};
    // Local comes first and the parent's accumulated transform second, so children get scale,
    // rotation and translation before the ancestors' matrices.
    const Matrix world = local_transform(scale, rotation, translation) * context.transform();
    // Held in a named local so that the push stays in effect until render_children has returned.
    const TransformBinding pushed = context.push_transform(world);
    render_children(children(), nodes, context);
}

SineRotation::SineRotation(std::string name)
    : NodeBase(std::move(name), sine_rotation_properties()) {}

void SineRotation::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    const PropertyRegistry& p = properties();
    const double time = context.time();
    const Axes angles{swing(time, p.get_float("x_rate"), p.get_float("x_amount")),
                      swing(time, p.get_float("y_rate"), p.get_float("y_amount")),
                      swing(time, p.get_float("z_rate"), p.get_float("z_amount"))};
    // Rotation only, with no scale or translation; with all amounts zero this equals the parent
    // transform.
    const Matrix world = rotation_xyz(angles) * context.transform();
    const TransformBinding pushed = context.push_transform(world);
    render_children(children(), nodes, context);
}

} // namespace engine::nodes
