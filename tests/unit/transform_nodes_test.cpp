/*
 * Tests the two placing nodes, Transform and SineRotation, by rendering them over probe children
 * in a node_probe Scene and comparing, bit for bit, the transform each probe saw. Transform builds
 * its matrix from nine properties; SineRotation builds it from three rate and amount pairs and the
 * current time. Both combine it with the inherited transform of the Context, render their linked
 * children in order and restore the stack afterwards. Exact Matrix equality makes the order and
 * grouping of the products part of what is checked, and a parameterised suite traces where the
 * point (1, 0, 0) lands.
 */
#include "nodes/transform_nodes.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using engine::Context;
using engine::Matrix;
using engine::nodes::SineRotation;
using engine::nodes::Transform;
using node_probe::Scene;

// A quarter turn in float; it is not exactly pi/2, which is why the placement checks allow a small
// tolerance.
constexpr float HALF_PI = std::numbers::pi_v<float> / 2.0f;

// A parent transform with no zero, one or exactly representable structure to hide mistakes.
Matrix parent_transform() {
    return Matrix::rotation_y(0.3f) * Matrix::translation(1.5f, -2.0f, 0.75f);
}

class TransformNodes : public ::testing::Test {
  protected:
    // Builds a Context at the given time carrying the given inherited transform, identity by
    // default.
    Context context_at(double time, const Matrix& transform = Matrix::identity()) {
        return Context(assets, 0, 64, 48, time, transform);
    }

    engine::AssetManager assets;
    Scene scene;
};

// Keys, defaults and labels in table order; scales default to 1 and every other value to 0, so a
// fresh node changes nothing.
TEST_F(TransformNodes, PropertyTables) {
    const Transform transform("t");
    node_probe::expect_property_table(transform, "t",
                                      {
                                          {"translate_x", 0.0f, "Translate X"},
                                          {"translate_y", 0.0f, "Translate Y"},
                                          {"translate_z", 0.0f, "Translate Z"},
                                          {"rotate_x", 0.0f, "Rotate X"},
                                          {"rotate_y", 0.0f, "Rotate Y"},
                                          {"rotate_z", 0.0f, "Rotate Z"},
                                          {"scale_x", 1.0f, "Scale X"},
                                          {"scale_y", 1.0f, "Scale Y"},
                                          {"scale_z", 1.0f, "Scale Z"},
                                      });
    EXPECT_EQ(transform.type_name(), "Transform");

    const SineRotation rotation("s");
    node_probe::expect_property_table(rotation, "s",
                                      {
                                          {"x_rate", 0.0f, "X Rate"},
                                          {"x_amount", 0.0f, "X Amount"},
                                          {"y_rate", 0.0f, "Y Rate"},
                                          {"y_amount", 0.0f, "Y Amount"},
                                          {"z_rate", 0.0f, "Z Rate"},
                                          {"z_amount", 0.0f, "Z Amount"},
                                      });
    EXPECT_EQ(rotation.type_name(), "SineRotation");
}

// Each probe must see parent_transform() exactly, so a zero angle and unit scale must contribute
// an exact identity to the product.
TEST_F(TransformNodes, NeutralSettingsPushTheParentTransformUnchanged) {
    const std::int32_t transform = scene.add<Transform>();
    scene.link(transform, scene.probe("default transform"));
    // At time 0 every angle is 0 whatever the rates and amounts.
    const std::int32_t at_zero = scene.add<SineRotation>();
    scene.link(at_zero, scene.probe("sine at time 0"));
    scene.set(at_zero, "x_rate", 3.0f);
    scene.set(at_zero, "y_rate", -7.5f);
    scene.set(at_zero, "x_amount", 0.4f);
    scene.set(at_zero, "z_amount", 2.0f);
    // Amounts of 0 give no angle at any time.
    const std::int32_t no_amount = scene.add<SineRotation>();
    scene.link(no_amount, scene.probe("sine without amounts"));
    scene.set(no_amount, "x_rate", 3.0f);
    scene.set(no_amount, "z_rate", 0.25f);

    Context at_start = context_at(0.0, parent_transform());
    scene.render(transform, at_start);
    scene.render(at_zero, at_start);
    Context later = context_at(12.5, parent_transform());
    // At 12.5 a nonzero amount would move the probe, so only the zero amounts keep the parent
    // unchanged.
    scene.render(no_amount, later);

    ASSERT_EQ(scene.log.size(), 3u);
    for (const node_probe::Visit& visit : scene.log) {
        EXPECT_EQ(visit.transform, parent_transform()) << visit.node;
    }
}

TEST_F(TransformNodes, ChildrenRenderInOrderUnderThePushAndTheStackIsRestored) {
    const std::int32_t transform = scene.add<Transform>();
    const std::int32_t a = scene.probe("a");
    const std::int32_t b = scene.probe("b");
    scene.link(transform, a);
    scene.link(transform, b);
    // a is linked twice, so it renders twice, at positions 0 and 2.
    scene.link(transform, a);
    scene.set(transform, "translate_x", 1.0f);

    Context context = context_at(0.0);
    const Matrix sentinel = Matrix::scale(2.0f, 3.0f, 4.0f);
    {
        // A non-identity inherited transform lets the test see the node multiply onto it and then
        // pop back to it.
        const engine::TransformBinding pushed = context.push_transform(sentinel);
        scene.render(transform, context);
        // Still the sentinel after render: the node removed its own push before returning.
        EXPECT_EQ(context.transform(), sentinel);
    }
    EXPECT_EQ(context.transform(), Matrix::identity());
    EXPECT_EQ(node_probe::names(scene.log), (std::vector<std::string>{"a", "b", "a"}));
    for (const node_probe::Visit& visit : scene.log) {
        // The node's matrix goes on the left of the inherited one; with only translate_x set it is
        // a pure translation.
        EXPECT_EQ(visit.transform, Matrix::translation(1.0f, 0.0f, 0.0f) * sentinel);
    }
}

TEST_F(TransformNodes, InvisibleNodesRenderNothing) {
    const std::int32_t transform = scene.add<Transform>();
    const std::int32_t sine = scene.add<SineRotation>();
    scene.link(transform, scene.probe("a"));
    scene.link(sine, scene.probe("b"));
    // A bad index is never looked at.
    scene.link(transform, 99);
    scene.link(sine, -1);
    scene.hide(transform);
    scene.hide(sine);

    Context context = context_at(1.0);
    scene.render(transform, context);
    scene.render(sine, context);
    EXPECT_TRUE(scene.log.empty());
}

struct PlacementCase {
    const char* what;
    std::vector<std::pair<const char*, float>> outer; // properties of an outer Transform
    std::vector<std::pair<const char*, float>> inner; // properties of a Transform inside it
    std::array<float, 3> expected;                    // where (1, 0, 0) ends up
};

class TransformPlacement : public TransformNodes,
                           public ::testing::WithParamInterface<PlacementCase> {};

// Outer holds inner, which holds the probe, so the probe sees inner's matrix applied to the point
// before outer's.
TEST_P(TransformPlacement, CarriesTheUnitXPoint) {
    const PlacementCase& c = GetParam();
    const std::int32_t outer = scene.add<Transform>();
    const std::int32_t inner = scene.add<Transform>();
    scene.link(outer, inner);
    scene.link(inner, scene.probe("p"));
    for (const auto& [key, value] : c.outer) {
        scene.set(outer, key, value);
    }
    for (const auto& [key, value] : c.inner) {
        scene.set(inner, key, value);
    }
    Context context = context_at(0.0);
    scene.render(outer, context);
    ASSERT_EQ(scene.log.size(), 1u);
    // node_probe::apply maps the point through the recorded matrix.
    const std::array<float, 3> point = node_probe::apply(scene.log[0].transform, 1.0f, 0.0f, 0.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        // The tolerance absorbs the rounding of HALF_PI, whose cosine is not exactly zero in
        // float.
        EXPECT_NEAR(point[i], c.expected[i], 1e-6f) << "component " << i;
    }
}

// Each case orders two steps so that the reverse order lands elsewhere. Rotation then translation:
// rotate_z takes (1, 0, 0) to (0, 1, 0) and translate_x gives (1, 1, 0); translating first would
// give (0, 2, 0). Scale then rotation: (2, 0, 0) turns to (0, 2, 0), while rotating first leaves
// (0, 1, 0) that scale_x cannot move. For the two axis pairs the first rotation either keeps the
// point on its axis or carries it to the axis the second rotation keeps, ending at (0, 0, -1).
INSTANTIATE_TEST_SUITE_P(
    Order, TransformPlacement,
    ::testing::Values(PlacementCase{"rotation before translation",
                                    {},
                                    {{"rotate_z", HALF_PI}, {"translate_x", 1.0f}},
                                    {1.0f, 1.0f, 0.0f}},
                      PlacementCase{"scale before rotation",
                                    {},
                                    {{"scale_x", 2.0f}, {"rotate_z", HALF_PI}},
                                    {0.0f, 2.0f, 0.0f}},
                      PlacementCase{"inner node applies first",
                                    {{"translate_x", 1.0f}},
                                    {{"rotate_z", HALF_PI}},
                                    {1.0f, 1.0f, 0.0f}},
                      PlacementCase{"rotation about x before y",
                                    {},
                                    {{"rotate_x", HALF_PI}, {"rotate_y", HALF_PI}},
                                    {0.0f, 0.0f, -1.0f}},
                      PlacementCase{"rotation about y before z",
                                    {},
                                    {{"rotate_y", HALF_PI}, {"rotate_z", HALF_PI}},
                                    {0.0f, 0.0f, -1.0f}}),
    [](const auto& info) {
        // gtest parameter names allow only letters, digits and underscores, so spaces become
        // underscores.
        std::string name = info.param.what;
        for (char& ch : name) {
            ch = ch == ' ' ? '_' : ch;
        }
        return name;
    });

// The grouping of the products decides the last bits, so it is checked bit for bit against the
// one grouping every placing node uses.
TEST_F(TransformNodes, TransformGroupsItsProductsExactly) {
    const std::int32_t transform = scene.add<Transform>();
    scene.link(transform, scene.probe("p"));
    const std::vector<std::pair<const char*, float>> values{
        {"translate_x", 0.3f}, {"translate_y", -1.7f}, {"translate_z", 2.9f},
        {"rotate_x", 0.61f},   {"rotate_y", -1.13f},   {"rotate_z", 2.07f},
        {"scale_x", 1.31f},    {"scale_y", 0.77f},     {"scale_z", -2.3f}};
    for (const auto& [key, value] : values) {
        scene.set(transform, key, value);
    }
    Context context = context_at(0.0, parent_transform());
    scene.render(transform, context);

    const Matrix s = Matrix::scale(1.31f, 0.77f, -2.3f);
    const Matrix rx = Matrix::rotation_x(0.61f);
    const Matrix ry = Matrix::rotation_y(-1.13f);
    const Matrix rz = Matrix::rotation_z(2.07f);
    const Matrix t = Matrix::translation(0.3f, -1.7f, 2.9f);
    // Scale, then the rotations about x, y and z, then translation, all on the left of the
    // inherited transform, grouped exactly as written.
    const Matrix expected = ((s * ((rx * ry) * rz)) * t) * parent_transform();
    // Another grouping lands elsewhere, so the comparison below can tell them apart.
    ASSERT_NE(expected, s * (rx * (ry * (rz * (t * parent_transform())))));
    ASSERT_EQ(scene.log.size(), 1u);
    EXPECT_EQ(scene.log[0].transform, expected);
}

struct SineCase {
    const char* rate_key;
    const char* amount_key;
    Matrix expected;
};

// With rate 1 at time pi/2 the double sine rounds to 1, so the angle equals the amount 0.5 exactly
// and the result must match a plain rotation bit for bit.
TEST_F(TransformNodes, SineRotationAtAQuarterTurnOfItsRateRotatesByTheFullAmount) {
    const std::vector<SineCase> cases{
        {"x_rate", "x_amount", Matrix::rotation_x(0.5f)},
        {"y_rate", "y_amount", Matrix::rotation_y(0.5f)},
        {"z_rate", "z_amount", Matrix::rotation_z(0.5f)},
    };
    for (const SineCase& c : cases) {
        SCOPED_TRACE(c.rate_key);
        // A fresh Scene per axis keeps each log at exactly one visit.
        Scene local;
        const std::int32_t sine = local.add<SineRotation>();
        local.link(sine, local.probe("p"));
        local.set(sine, c.rate_key, 1.0f);
        local.set(sine, c.amount_key, 0.5f);
        Context context = context_at(std::numbers::pi / 2.0);
        local.render(sine, context);
        ASSERT_EQ(local.log.size(), 1u);
        EXPECT_EQ(local.log[0].transform, c.expected);
    }
}

TEST_F(TransformNodes, SineRotationTakesTheSineOfTheDoubleProductAndGroupsItsRotations) {
    // Far into a run, a phase computed in float loses the digits that decide the angle, and an
    // amount applied in double can round the angle differently.
    const double time = 123.456789;
    struct Axis {
        const char* rate_key;
        const char* amount_key;
        float rate;
        float amount;
    };
    const std::array<Axis, 3> axes{{{"x_rate", "x_amount", 2.7f, 2.3f},
                                    {"y_rate", "y_amount", -0.9f, 0.8f},
                                    {"z_rate", "z_amount", 1.9f, -1.3f}}};
    const auto angle = [&](const Axis& a) {
        // The expected formula: sine of the double product, narrowed to float, then scaled by the
        // float amount.
        return static_cast<float>(std::sin(time * static_cast<double>(a.rate))) * a.amount;
    };
    const Axis& x = axes[0];
    // A float phase and a double amount both give a different angle at this time, so exact
    // equality pins the formula down.
    ASSERT_NE(angle(x), std::sin(static_cast<float>(time) * x.rate) * x.amount);
    ASSERT_NE(angle(x), static_cast<float>(std::sin(time * static_cast<double>(x.rate)) *
                                           static_cast<double>(x.amount)));

    const std::int32_t sine = scene.add<SineRotation>();
    scene.link(sine, scene.probe("p"));
    for (const Axis& a : axes) {
        scene.set(sine, a.rate_key, a.rate);
        scene.set(sine, a.amount_key, a.amount);
    }
    Context context = context_at(time, parent_transform());
    scene.render(sine, context);

    const Matrix rx = Matrix::rotation_x(angle(axes[0]));
    const Matrix ry = Matrix::rotation_y(angle(axes[1]));
    const Matrix rz = Matrix::rotation_z(angle(axes[2]));
    // Rotations grouped left to right, then the inherited transform, the same grouping Transform
    // uses for its rotations.
    const Matrix expected = ((rx * ry) * rz) * parent_transform();
    ASSERT_NE(expected, rx * (ry * (rz * parent_transform())));
    ASSERT_EQ(scene.log.size(), 1u);
    EXPECT_EQ(scene.log[0].transform, expected);
}

TEST_F(TransformNodes, SineRotationSwingsWithThePushedTime) {
    const std::int32_t sine = scene.add<SineRotation>();
    scene.link(sine, scene.probe("p"));
    scene.set(sine, "x_rate", 1.0f);
    scene.set(sine, "x_amount", 0.5f);
    Context context = context_at(0.0);
    {
        // Only the pushed time gives phase pi/2; at the base time 0 the angle would be zero.
        const engine::TimeBinding shifted = context.push_time(std::numbers::pi / 2.0);
        scene.render(sine, context);
    }
    ASSERT_EQ(scene.log.size(), 1u);
    EXPECT_EQ(scene.log[0].transform, Matrix::rotation_x(0.5f));
}

} // namespace
