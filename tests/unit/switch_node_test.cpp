/*
 * Tests the time-driven child selection of the Switch node in two layers. switch_slot maps a time
 * in seconds to an optional child position, checked against the CUES table and edge values. The
 * SwitchNode fixture then builds Switch nodes over named probe children in a node_probe Scene and
 * reads which probes the render log records. Positions follow the order of link calls, so a slot
 * with no linked child, a negative time or NaN renders nothing.
 */
#include "nodes/switch_node.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using engine::Context;
using engine::nodes::Switch;
using engine::nodes::switch_slot;
using node_probe::Scene;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Steps toward zero, so for the positive cue starts it gives the largest double still inside the
// previous interval; just_below(10.971) still yields slot 6.
double just_below(double value) {
    return std::nextafter(value, 0.0);
}

// The intervals as the demo's music needs them: start in seconds and the child slot shown.
struct Cue {
    double from;
    std::size_t slot;
};
const std::vector<Cue> CUES{
    {0.0, 6},    {10.971, 5},  {21.942, 4},  {43.885, 3},  {54.857, 2},  {60.342, 2},
    {65.485, 0}, {65.657, 0},  {65.828, 1},  {69.942, 3},  {71.314, 4},  {75.428, 5},
    {76.8, 2},   {85.028, 4},  {86.4, 4},    {87.771, 6},  {90.514, 1},  {97.371, 3},
    {98.742, 1}, {108.342, 3}, {109.714, 4}, {120.685, 2}, {131.657, 6},
};

TEST(SwitchSlot, EveryIntervalHoldsFromItsStartUpToJustBeforeTheNext) {
    for (std::size_t i = 0; i < CUES.size(); ++i) {
        SCOPED_TRACE(CUES[i].from);
        EXPECT_EQ(switch_slot(CUES[i].from), CUES[i].slot);
        if (i + 1 < CUES.size()) {
            EXPECT_EQ(switch_slot(just_below(CUES[i + 1].from)), CUES[i].slot);
        }
    }
}

TEST(SwitchSlot, Bounds) {
    // nullopt means no slot: every negative time, down to the smallest negative denormal and
    // negative infinity, and NaN. Negative zero compares equal to 0.0 and so picks slot 6, and
    // times past the last cue at 131.657 keep slot 6 up to infinity.
    const std::vector<std::pair<double, std::optional<std::size_t>>> cases{
        {0.0, 6},
        {-0.0, 6},
        {just_below(10.971), 6},
        {10.971, 5},
        {65.5, 0},
        {65.828, 1},
        {140.0, 6},
        {1.0e9, 6},
        {std::numeric_limits<double>::infinity(), 6},
        {-0.5, std::nullopt},
        {-std::numeric_limits<double>::denorm_min(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {NaN, std::nullopt},
    };
    for (const auto& [time, expected] : cases) {
        EXPECT_EQ(switch_slot(time), expected) << "at " << time;
    }
}

class SwitchNode : public ::testing::Test {
  protected:
    // A Switch listing probes "c0", "c1", ... at positions 0, 1, ...
    std::int32_t switch_with(std::size_t children) {
        const std::int32_t node = scene.add<Switch>();
        for (std::size_t i = 0; i < children; ++i) {
            scene.link(node, scene.probe("c" + std::to_string(i)));
        }
        return node;
    }

    std::vector<std::string> render_at(std::int32_t node, double time) {
        // Clears earlier visits so the result holds only this render's probes.
        scene.log.clear();
        // A fresh Context at the requested time and identity transform for each render, so no
        // pushed state carries between calls.
        Context context(assets, 0, 64, 48, time, engine::Matrix::identity());
        scene.render(node, context);
        return node_probe::names(scene.log);
    }

    engine::AssetManager assets;
    Scene scene;
};

TEST_F(SwitchNode, RendersOnlyTheChildAtTheChosenPosition) {
    const std::int32_t node = switch_with(7);
    // Each time falls inside one cue interval: 60.0 lies after 54.857 and 60.342, both slot 2, and
    // 67.0 after 65.828, slot 1.
    const std::vector<std::pair<double, std::vector<std::string>>> cases{
        {0.0, {"c6"}},  {12.0, {"c5"}}, {30.0, {"c4"}},  {50.0, {"c3"}}, {60.0, {"c2"}},
        {65.5, {"c0"}}, {67.0, {"c1"}}, {140.0, {"c6"}}, {-0.5, {}},     {NaN, {}},
    };
    for (const auto& [time, expected] : cases) {
        EXPECT_EQ(render_at(node, time), expected) << "at " << time;
    }
}

TEST_F(SwitchNode, ChoosesByPositionNotByNodeIndex) {
    const std::int32_t node = scene.add<Switch>();
    const std::int32_t first = scene.probe("first");
    const std::int32_t second = scene.probe("second");
    // Linking second first puts it at position 0, so slot 0 at 65.5 renders "second" although it
    // was created later.
    scene.link(node, second);
    scene.link(node, first);
    EXPECT_EQ(render_at(node, 65.5), (std::vector<std::string>{"second"}));
    EXPECT_EQ(render_at(node, 67.0), (std::vector<std::string>{"first"}));
}

TEST_F(SwitchNode, WithTooFewChildrenRendersNothingWhileTheSlotIsMissing) {
    const std::int32_t three = switch_with(3);
    // Only positions 0 to 2 exist: 5.0 wants slot 6 and 30.0 slot 4, both absent, so nothing
    // renders and nothing fails.
    EXPECT_EQ(render_at(three, 5.0), std::vector<std::string>{});
    EXPECT_EQ(render_at(three, 30.0), std::vector<std::string>{});
    EXPECT_EQ(render_at(three, 60.0), (std::vector<std::string>{"c2"}));
    EXPECT_EQ(render_at(three, 65.6), (std::vector<std::string>{"c0"}));

    const std::int32_t none = switch_with(0);
    for (const double time : {0.0, 30.0, 65.5, 140.0}) {
        EXPECT_EQ(render_at(none, time), std::vector<std::string>{});
    }
}

TEST_F(SwitchNode, ABadIndexIsFatalOnlyWhileItsPositionIsChosen) {
    const std::int32_t node = switch_with(4);
    // At 12.0 the slot is 5, which is absent, so the index 77 is never read; at 30.0 the slot is 4
    // and resolving 77 is fatal.
    scene.link(node, 77); // position 4
    EXPECT_EQ(render_at(node, 12.0), std::vector<std::string>{});
    EXPECT_FATAL(render_at(node, 30.0), "77 out of range");
}

TEST_F(SwitchNode, InvisibleSwitchRendersNothing) {
    const std::int32_t node = switch_with(7);
    scene.hide(node);
    EXPECT_EQ(render_at(node, 0.0), std::vector<std::string>{});
}

TEST_F(SwitchNode, FollowsThePushedTime) {
    const std::int32_t node = switch_with(7);
    Context context(assets, 0, 64, 48, 0.0, engine::Matrix::identity());
    {
        // The binding lasts only for this render. Time 0 would pick c6, so seeing c0 shows the
        // node selects by the pushed time.
        const engine::TimeBinding shifted = context.push_time(65.5);
        scene.render(node, context);
    }
    EXPECT_EQ(node_probe::names(scene.log), (std::vector<std::string>{"c0"}));
}

TEST(SwitchNodeType, HasNoPropertiesOfItsOwn) {
    const Switch node("sw");
    node_probe::expect_property_table(node, "sw", {});
    EXPECT_EQ(node.type_name(), "Switch");
}

} // namespace
