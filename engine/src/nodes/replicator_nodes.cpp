/*
 * Builds the two replicators' property tables and, on each frame, reads their settings and renders
 * all children once per instance under a pushed transform. GridReplicator scales the "y_" and "x_"
 * increments by each row's and column's fraction and pushes the cell matrix while the row's is
 * still pushed; RandomReplicator draws each instance's placement and a time offset from the
 * context's generator and pushes both before rendering the children. Counts go through
 * instance_count, so a negative, NaN or oversized count renders nothing.
 */
#include "nodes/replicator_nodes.hpp"

#include "context.hpp"
#include "matrix.hpp"
#include "nodes/transform_nodes.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace engine::nodes {

namespace {

// Keys and labels of one set of grid increments, after the "x_"/"X " or "y_"/"Y " prefix.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> INCREMENT_ROWS{{
    {"translate_x", "Translate X"},
    {"translate_y", "Translate Y"},
    {"translate_z", "Translate Z"},
    {"rotate_x", "Rotate X"},
    {"rotate_y", "Rotate Y"},
    {"rotate_z", "Rotate Z"},
    {"scale_x", "Scale X"},
    {"scale_y", "Scale Y"},
    {"scale_z", "Scale Z"},
}};

// Own properties in order: the two counts, then the nine "x_" increments, then the nine "y_"; e.g.
// "translate_x" under prefix "x" becomes key "x_translate_x" with label "X Translate X". Every
// increment defaults to 0.
std::vector<Property> grid_properties() {
    std::vector<Property> own{
        float_property("x_instances", 1.0f, "X Instances", {Decorator::Step{1.0f}}),
        float_property("y_instances", 1.0f, "Y Instances", {Decorator::Step{1.0f}}),
    };
    for (const std::string_view prefix : {"x", "y"}) {
        const std::string label_prefix = prefix == "x" ? "X " : "Y ";
        for (const auto& [key, label] : INCREMENT_ROWS) {
            own.push_back(float_property(std::string(prefix) + "_" + std::string(key), 0.0f,
                                         label_prefix + std::string(label)));
        }
    }
    return own;
}

std::vector<Property> random_properties() {
    return {
        float_property("instances", 1.0f, "Instances", {Decorator::Step{1.0f}}),
        float_property("translate_x", 0.0f, "Translate X"),
        float_property("translate_y", 0.0f, "Translate Y"),
        float_property("translate_z", 0.0f, "Translate Z"),
        float_property("rotate_x", 0.0f, "Rotate X"),
        float_property("rotate_y", 0.0f, "Rotate Y"),
        float_property("rotate_z", 0.0f, "Rotate Z"),
        float_property("scale_x", 0.0f, "Scale X"),
        float_property("scale_y", 0.0f, "Scale Y"),
        float_property("scale_z", 0.0f, "Scale Z"),
        float_property("time", 0.0f, "Time"),
    };
}

// One set of grid increments, the "x_" or the "y_" properties.
struct Increments {
    // Each field is the amount per axis at a fraction of 1; increment_matrix scales it down per
    // row or column.
    Axes translate;
    Axes rotate;
    Axes scale;
};

// Keys are the prefix joined to each row name, so the prefix must carry its underscore; a missing
// key is fatal in get_float.
Increments read_increments(const PropertyRegistry& p, const std::string& prefix) {
    const auto get = [&](const char* rest) { return p.get_float(prefix + rest); };
    return Increments{
        {get("translate_x"), get("translate_y"), get("translate_z")},
        {get("rotate_x"), get("rotate_y"), get("rotate_z")},
        {get("scale_x"), get("scale_y"), get("scale_z")},
    };
}

// Every product is rounded to float before the sum.
Matrix increment_matrix(const Increments& inc, float f) {
    // The +1 makes a zero scale increment leave the size unchanged; e.g. scale.x 0.5 at f 0.25
    // gives 1.125. At f 0, scale is 1 and rotation and translation are 0.
    const Axes scale{inc.scale.x * f + 1.0f, inc.scale.y * f + 1.0f, inc.scale.z * f + 1.0f};
    const Axes rotation{inc.rotate.x * f, inc.rotate.y * f, inc.rotate.z * f};
    const Axes translation{inc.translate.x * f, inc.translate.y * f, inc.translate.z * f};
    return local_transform(scale, rotation, translation);
}

// Never reaches 1: with count 4 the steps are 0, 0.25, 0.5 and 0.75. It only runs with a count
// above 0, since a zero ny returns early and a zero nx never enters its loop.
float fraction(std::int32_t index, std::int32_t count) {
    return static_cast<float>(index) / static_cast<float>(count);
}

// One float draw mapped onto [-1, 1); exact at every step.
float signed_draw(platform::XorshiftGenerator& rng) {
    return rng.next_f32() * 2.0f - 1.0f;
}

} // namespace

std::int32_t instance_count(float value) {
    // The negated test also rejects NaN.
    if (!(value >= 0.0f) || value >= 2147483648.0f) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

GridReplicator::GridReplicator(std::string name) : NodeBase(std::move(name), grid_properties()) {}

void GridReplicator::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    const PropertyRegistry& p = properties();
    const std::int32_t nx = instance_count(p.get_float("x_instances"));
    const std::int32_t ny = instance_count(p.get_float("y_instances"));
    // Only ny is tested: with an nx of 0, each row's transform is still pushed but no child
    // renders.
    if (ny == 0) {
        return;
    }
    // Read once per frame, before any child renders.
    const Increments columns = read_increments(p, "x_");
    const Increments rows = read_increments(p, "y_");
    for (std::int32_t j = 0; j < ny; ++j) {
        const Matrix row = increment_matrix(rows, fraction(j, ny)) * context.transform();
        const TransformBinding row_pushed = context.push_transform(row);
        for (std::int32_t i = 0; i < nx; ++i) {
            // context.transform() now returns the row's pushed matrix, so the cell applies its
            // column's matrix, then its row's, then the parent's.
            const Matrix cell = increment_matrix(columns, fraction(i, nx)) * context.transform();
            const TransformBinding cell_pushed = context.push_transform(cell);
            render_children(children(), nodes, context);
        }
    }
}

RandomReplicator::RandomReplicator(std::string name)
    : NodeBase(std::move(name), random_properties()) {}

void RandomReplicator::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    const PropertyRegistry& p = properties();
    const std::int32_t n = instance_count(p.get_float("instances"));
    // Returning here takes nothing from the generator, so a zero count leaves the draws of later
    // nodes unchanged.
    if (n == 0) {
        return;
    }
    const Axes translate{p.get_float("translate_x"), p.get_float("translate_y"),
                         p.get_float("translate_z")};
    const Axes rotate{p.get_float("rotate_x"), p.get_float("rotate_y"), p.get_float("rotate_z")};
    const Axes scale{p.get_float("scale_x"), p.get_float("scale_y"), p.get_float("scale_z")};
    // Widened to double so the offset is computed at the precision of context.time().
    const double time_range = static_cast<double>(p.get_float("time"));
    platform::XorshiftGenerator& rng = context.rng();
    // Each scale factor is centred on 1; e.g. scale.x 0.5 gives factors in [0.5, 1.5).
    for (std::int32_t k = 0; k < n; ++k) {
        // Each line is one draw; the order of the draws is part of the layout.
        const float sx = signed_draw(rng) * scale.x + 1.0f;
        const float sy = signed_draw(rng) * scale.y + 1.0f;
        const float sz = signed_draw(rng) * scale.z + 1.0f;
        const float ax = signed_draw(rng) * rotate.x;
        const float ay = signed_draw(rng) * rotate.y;
        const float az = signed_draw(rng) * rotate.z;
        const float tx = signed_draw(rng) * translate.x;
        const float ty = signed_draw(rng) * translate.y;
        const float tz = signed_draw(rng) * translate.z;
        const Matrix world =
            local_transform({sx, sy, sz}, {ax, ay, az}, {tx, ty, tz}) * context.transform();
        const TransformBinding transform_pushed = context.push_transform(world);
        // Drawn after the nine placement draws; while it is pushed, the children see the parent's
        // time plus this offset.
        const double offset = rng.next_f64() * time_range;
        const TimeBinding time_pushed = context.push_time(context.time() + offset);
        render_children(children(), nodes, context);
    }
}

} // namespace engine::nodes
