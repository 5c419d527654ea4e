/*
 * Checks GridReplicator and RandomReplicator, containers that render their children once per
 * instance under an extra transform. node_probe::Scene builds small trees and logs a Visit for
 * each probe render, holding its name, transform and time, plus the next random word for probes
 * made with draws; tests compare these with matrices and times recomputed here. The helpers repeat
 * the frame generator's xorshift128 step and the two ways a word becomes a number. That lets
 * RandomReplicator results be checked bit for bit, including how many words each instance takes
 * and that a later replicator continues where an earlier one stopped. Grid tests cover truncated
 * counts, row-major order, column-before-row composition and exact matrices, and several tests
 * check that the context's transform and time come back unchanged.
 */
#include "nodes/replicator_nodes.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "matrix.hpp"
#include "node_probe.hpp"
#include "nodes/default_nodes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using engine::Context;
using engine::Matrix;
using engine::nodes::Decorator;
using engine::nodes::GridReplicator;
using engine::nodes::instance_count;
using engine::nodes::RandomReplicator;
using node_probe::Scene;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A rotated and translated parent, so tests can tell whether children inherit it and whether it is
// restored afterwards.
Matrix parent_transform() {
    return Matrix::rotation_x(-0.4f) * Matrix::translation(0.5f, 1.25f, -3.0f);
}

// The generator's words from the frame seed, computed here from the step's definition.
std::vector<std::uint32_t> frame_words(std::size_t count) {
    // Each Context built in these tests yields this sequence from its first draw, so these four
    // starting words must match the generator's seed.
    std::uint32_t x = 0xAA, y = 0xBB, z = 0xCC, w = 0xDD;
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < count; ++i) {
        // One xorshift128 step: the oldest word is mixed into a new last word, which is also the
        // output.
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        words.push_back(w);
    }
    return words;
}

// The replicator's signed value of one word: (low 23 bits) / 2^22 - 1.
float signed_value(std::uint32_t word) {
    // The low 23 bits range from 0 to 8388607; dividing by 4194304 gives [0, 2), and subtracting 1
    // gives [-1, 1). For example, low bits of 0x400000 map to 0, and all low bits clear map to -1.
    return static_cast<float>(word & 0x7FFFFFu) / 4194304.0f - 1.0f;
}

// The double draw of two words: the low 20 bits of the first over the 32 bits of the second.
double unit_double(std::uint32_t high, std::uint32_t low) {
    // The 20 high bits and 32 low bits form a 52-bit integer, and dividing by 2^52 puts it in [0,
    // 1). Two zero words give 0, while 0xFFFFF with 0xFFFFFFFF give just under 1.
    return (static_cast<double>(high & 0xFFFFFu) * 4294967296.0 + static_cast<double>(low)) /
           4503599627370496.0;
}

// Per-axis amplitudes for each part of an instance's transform, plus the amplitude of its time
// offset.
struct Ranges {
    std::array<float, 3> scale;
    std::array<float, 3> rotate;
    std::array<float, 3> translate;
    float time;
};

// What one instance pushes when its eleven draws start at `first` among `words`.
Matrix expected_transform(const Ranges& ranges, const std::vector<std::uint32_t>& words,
                          std::size_t first, const Matrix& parent) {
    // Draws 0 to 2 drive the scale, 3 to 5 the rotations and 6 to 8 the translation; draws 9 and
    // 10 are the time, used by expected_time.
    const auto r = [&](std::size_t draw) { return signed_value(words.at(first + draw)); };
    // Scale varies around 1, so a zero range gives a unit scale whatever the draw.
    const Matrix s = Matrix::scale(r(0) * ranges.scale[0] + 1.0f, r(1) * ranges.scale[1] + 1.0f,
                                   r(2) * ranges.scale[2] + 1.0f);
    const Matrix rx = Matrix::rotation_x(r(3) * ranges.rotate[0]);
    const Matrix ry = Matrix::rotation_y(r(4) * ranges.rotate[1]);
    const Matrix rz = Matrix::rotation_z(r(5) * ranges.rotate[2]);
    const Matrix t = Matrix::translation(r(6) * ranges.translate[0], r(7) * ranges.translate[1],
                                         r(8) * ranges.translate[2]);
    // The grouping matters because results are compared bit for bit: scale times the X, Y and Z
    // rotations, times the translation, times the parent.
    return ((s * ((rx * ry) * rz)) * t) * parent;
}

double expected_time(double base, float range, const std::vector<std::uint32_t>& words,
                     std::size_t first) {
    // The offset is a unit draw times the range, so a range of -3.5 puts each copy up to 3.5
    // behind the base time.
    return base +
           unit_double(words.at(first + 9), words.at(first + 10)) * static_cast<double>(range);
}

void set_ranges(Scene& scene, std::int32_t node, const Ranges& ranges) {
    const std::array<const char*, 3> axes{"x", "y", "z"};
    for (std::size_t i = 0; i < 3; ++i) {
        scene.set(node, std::string("scale_") + axes[i], ranges.scale[i]);
        scene.set(node, std::string("rotate_") + axes[i], ranges.rotate[i]);
        scene.set(node, std::string("translate_") + axes[i], ranges.translate[i]);
    }
    scene.set(node, "time", ranges.time);
}

class Replicators : public ::testing::Test {
  protected:
    // A new Context per call, so each test or case starts the generator at the first of
    // frame_words.
    Context context_at(double time, const Matrix& transform = Matrix::identity()) {
        return Context(assets, 0, 64, 48, time, transform);
    }

    engine::AssetManager assets;
    Scene scene;
};

// Truncates toward zero; negatives, values from 2^31 up, infinities and NaNs all give 0. For
// example, 2.9 gives 2 and 2147483648 gives 0.
TEST(InstanceCount, TruncatesTowardZeroAndRejectsWhatDoesNotFit) {
    const std::vector<std::pair<float, std::int32_t>> cases{
        {0.0f, 0},
        {1.0f, 1},
        {2.9f, 2},
        {0.99f, 0},
        {-0.5f, 0},
        {-3.0f, 0},
        {2147483520.0f, 2147483520}, // the largest float below 2^31
        {2147483648.0f, 0},
        {INF, 0},
        {-INF, 0},
        {NaN, 0},
        {-NaN, 0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(instance_count(value), expected) << value;
    }
}

TEST_F(Replicators, PropertyTables) {
    const RandomReplicator random("r");
    // The instance counts are the only rows with a Step decorator, and they default to 1; every
    // range defaults to 0, so the defaults add no variation.
    node_probe::expect_property_table(random, "r",
                                      {
                                          {"instances", 1.0f, "Instances", {Decorator::Step{1.0f}}},
                                          {"translate_x", 0.0f, "Translate X"},
                                          {"translate_y", 0.0f, "Translate Y"},
                                          {"translate_z", 0.0f, "Translate Z"},
                                          {"rotate_x", 0.0f, "Rotate X"},
                                          {"rotate_y", 0.0f, "Rotate Y"},
                                          {"rotate_z", 0.0f, "Rotate Z"},
                                          {"scale_x", 0.0f, "Scale X"},
                                          {"scale_y", 0.0f, "Scale Y"},
                                          {"scale_z", 0.0f, "Scale Z"},
                                          {"time", 0.0f, "Time"},
                                      });
    EXPECT_EQ(random.type_name(), "RandomReplicator");

    const GridReplicator grid("g");
    node_probe::expect_property_table(
        grid, "g",
        {
            {"x_instances", 1.0f, "X Instances", {Decorator::Step{1.0f}}},
            {"y_instances", 1.0f, "Y Instances", {Decorator::Step{1.0f}}},
            {"x_translate_x", 0.0f, "X Translate X"},
            {"x_translate_y", 0.0f, "X Translate Y"},
            {"x_translate_z", 0.0f, "X Translate Z"},
            {"x_rotate_x", 0.0f, "X Rotate X"},
            {"x_rotate_y", 0.0f, "X Rotate Y"},
            {"x_rotate_z", 0.0f, "X Rotate Z"},
            {"x_scale_x", 0.0f, "X Scale X"},
            {"x_scale_y", 0.0f, "X Scale Y"},
            {"x_scale_z", 0.0f, "X Scale Z"},
            {"y_translate_x", 0.0f, "Y Translate X"},
            {"y_translate_y", 0.0f, "Y Translate Y"},
            {"y_translate_z", 0.0f, "Y Translate Z"},
            {"y_rotate_x", 0.0f, "Y Rotate X"},
            {"y_rotate_y", 0.0f, "Y Rotate Y"},
            {"y_rotate_z", 0.0f, "Y Rotate Z"},
            {"y_scale_x", 0.0f, "Y Scale X"},
            {"y_scale_y", 0.0f, "Y Scale Y"},
            {"y_scale_z", 0.0f, "Y Scale Z"},
        });
    EXPECT_EQ(grid.type_name(), "GridReplicator");
}

// ---- GridReplicator ----

TEST_F(Replicators, GridWithDefaultsRendersItsChildrenOnceUnderTheParentTransform) {
    // With the default of one column and one row, the only cell's increments are zero, so each
    // child renders once under the parent transform, in link order.
    const std::int32_t grid = scene.add<GridReplicator>();
    scene.link(grid, scene.probe("a"));
    scene.link(grid, scene.probe("b"));
    Context context = context_at(0.0, parent_transform());
    scene.render(grid, context);
    EXPECT_EQ(node_probe::names(scene.log), (std::vector<std::string>{"a", "b"}));
    for (const node_probe::Visit& visit : scene.log) {
        EXPECT_EQ(visit.transform, parent_transform());
    }
    EXPECT_EQ(context.transform(), parent_transform());
}

struct GridCase {
    const char* what;
    std::vector<std::pair<const char*, float>> properties;
    std::size_t element; // the matrix element read from every cell, in render order
    std::vector<float> expected;
};

TEST_F(Replicators, GridSpreadsIncrementsByTheFractionOfTheTruncatedCount) {
    // Each increment is scaled by the cell's index over the truncated count, so the last cell
    // never reaches the full value. Three columns with translate 3 sit at 0, 1 and 2, and 2.5
    // columns truncate to 2, with fractions 0 and 0.5. Elements 12 to 14 hold the translation read
    // back, and element 0 holds the X scale.
    const std::vector<GridCase> cases{
        {"three columns stop short of the full translation",
         {{"x_instances", 3.0f}, {"x_translate_x", 3.0f}},
         12,
         {0.0f, 1.0f, 2.0f}},
        {"four columns scale by quarters",
         {{"x_instances", 4.0f}, {"x_scale_x", 1.0f}},
         0,
         {1.0f, 1.25f, 1.5f, 1.75f}},
        {"2.5 columns are two halves",
         {{"x_instances", 2.5f}, {"x_translate_x", 1.0f}},
         12,
         {0.0f, 0.5f}},
        {"rows use the y increments",
         {{"y_instances", 2.0f}, {"y_translate_y", 4.0f}, {"x_translate_y", 9.0f}},
         13,
         {0.0f, 2.0f}},
        {"one column gets nothing of its increment", {{"x_translate_z", 5.0f}}, 14, {0.0f}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene per case, so properties set in an earlier case do not carry over.
        Scene local;
        const std::int32_t grid = local.add<GridReplicator>();
        local.link(grid, local.probe("p"));
        for (const auto& [key, value] : c.properties) {
            local.set(grid, key, value);
        }
        Context context = context_at(0.0);
        local.render(grid, context);
        std::vector<float> seen;
        for (const node_probe::Visit& visit : local.log) {
            seen.push_back(visit.transform.elements[c.element]);
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(Replicators, GridWithoutRowsOrColumnsRendersNothingAndPushesNothing) {
    // Each pair truncates one count to zero or below; 0.5 and NaN count as zero, so no cell
    // renders and the transform is left as it was.
    const std::vector<std::pair<float, float>> counts{{3.0f, 0.0f}, {3.0f, -1.0f}, {3.0f, 0.5f},
                                                      {3.0f, NaN},  {0.0f, 2.0f},  {-4.0f, 2.0f}};
    for (const auto& [x, y] : counts) {
        SCOPED_TRACE(testing::Message() << "x " << x << ", y " << y);
        Scene local;
        const std::int32_t grid = local.add<GridReplicator>();
        local.link(grid, local.probe("p"));
        local.set(grid, "x_instances", x);
        local.set(grid, "y_instances", y);
        Context context = context_at(0.0, parent_transform());
        local.render(grid, context);
        EXPECT_TRUE(local.log.empty());
        EXPECT_EQ(context.transform(), parent_transform());
    }
}

TEST_F(Replicators, InvisibleGridRendersNothing) {
    const std::int32_t grid = scene.add<GridReplicator>();
    scene.link(grid, scene.probe("p"));
    // Index 1234 is not in the scene; the hidden grid returns before resolving it.
    scene.link(grid, 1234);
    scene.hide(grid);
    Context context = context_at(0.0);
    scene.render(grid, context);
    EXPECT_TRUE(scene.log.empty());
}

// Rows form the outer loop and columns the inner one, and every child renders in a cell before the
// next cell starts. With two of each and steps of 2, column 1 and row 1 sit at one unit, read back
// by applying the transform to the origin.
TEST_F(Replicators, GridRendersRowByRowAndAllChildrenOfACellTogether) {
    const std::int32_t grid = scene.add<GridReplicator>();
    scene.link(grid, scene.probe("a"));
    scene.link(grid, scene.probe("b"));
    scene.set(grid, "x_instances", 2.0f);
    scene.set(grid, "y_instances", 2.0f);
    scene.set(grid, "x_translate_x", 2.0f);
    scene.set(grid, "y_translate_y", 2.0f);
    Context context = context_at(0.0);
    scene.render(grid, context);

    std::vector<std::string> seen;
    for (const node_probe::Visit& visit : scene.log) {
        const auto at = node_probe::apply(visit.transform, 0.0f, 0.0f, 0.0f);
        seen.push_back(visit.node + " column " + std::to_string(static_cast<int>(at[0])) + " row " +
                       std::to_string(static_cast<int>(at[1])));
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"a column 0 row 0", "b column 0 row 0", "a column 1 row 0",
                                        "b column 1 row 0", "a column 0 row 1", "b column 0 row 1",
                                        "a column 1 row 1", "b column 1 row 1"}));
}

TEST_F(Replicators, GridCellAppliesItsColumnBeforeItsRow) {
    const std::int32_t grid = scene.add<GridReplicator>();
    scene.link(grid, scene.probe("p"));
    scene.set(grid, "x_instances", 2.0f);
    scene.set(grid, "x_translate_x", 2.0f);
    scene.set(grid, "y_instances", 2.0f);
    scene.set(grid, "y_rotate_z", std::numbers::pi_v<float>);
    Context context = context_at(0.0);
    scene.render(grid, context);
    ASSERT_EQ(scene.log.size(), 4u);
    // Row 1 turns a quarter about Z; column 1 moves one unit along X before that turn.
    const auto at = node_probe::apply(scene.log[3].transform, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(at[0], 0.0f, 1e-6f);
    EXPECT_NEAR(at[1], 1.0f, 1e-6f);
    EXPECT_NEAR(at[2], 0.0f, 1e-6f);
}

// Fractions are float quotients and each increment a float product rounded before the sum; a
// cell matrix is L_cell * (L_row * parent). Checked bit for bit.
TEST_F(Replicators, GridMatricesAreExactToTheBit) {
    const std::array<const char*, 9> keys{"translate_x", "translate_y", "translate_z",
                                          "rotate_x",    "rotate_y",    "rotate_z",
                                          "scale_x",     "scale_y",     "scale_z"};
    const std::array<float, 9> column{0.7f, -1.3f, 0.11f, 0.9f, -0.35f, 1.7f, 0.3f, -0.45f, 2.2f};
    const std::array<float, 9> row{-2.1f, 0.37f, 1.9f, -0.8f, 1.1f, 0.05f, -0.6f, 0.9f, 0.15f};
    const std::int32_t grid = scene.add<GridReplicator>();
    scene.link(grid, scene.probe("p"));
    scene.set(grid, "x_instances", 3.0f);
    scene.set(grid, "y_instances", 7.0f);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        scene.set(grid, std::string("x_") + keys[k], column[k]);
        scene.set(grid, std::string("y_") + keys[k], row[k]);
    }
    Context context = context_at(0.0, parent_transform());
    scene.render(grid, context);

    // Mirrors one grid increment: each value times the fraction, with scale times the X, Y and Z
    // rotations, times the translation.
    const auto increment = [](const std::array<float, 9>& v, float f) {
        const Matrix s = Matrix::scale(v[6] * f + 1.0f, v[7] * f + 1.0f, v[8] * f + 1.0f);
        const Matrix r = (Matrix::rotation_x(v[3] * f) * Matrix::rotation_y(v[4] * f)) *
                         Matrix::rotation_z(v[5] * f);
        return (s * r) * Matrix::translation(v[0] * f, v[1] * f, v[2] * f);
    };
    // Three columns by seven rows.
    ASSERT_EQ(scene.log.size(), 21u);
    std::size_t visit = 0;
    for (int j = 0; j < 7; ++j) {
        // The fraction is the float quotient j / 7, and the row matrix is formed before each
        // column's increment multiplies onto it.
        const Matrix row_matrix = increment(row, static_cast<float>(j) / 7.0f) * parent_transform();
        for (int i = 0; i < 3; ++i) {
            const Matrix expected = increment(column, static_cast<float>(i) / 3.0f) * row_matrix;
            EXPECT_EQ(scene.log[visit++].transform, expected) << "row " << j << ", column " << i;
        }
    }
}

// ---- RandomReplicator ----

TEST_F(Replicators, RandomInstancesTakeElevenWordsEachInTheirOrder) {
    // Mixed signs and sizes, so every draw shows up in the result.
    const Ranges ranges{{0.3f, 1.7f, -0.6f}, {2.5f, -1.2f, 0.8f}, {4.0f, -7.5f, 0.25f}, -3.5f};
    const std::int32_t random = scene.add<RandomReplicator>();
    scene.link(random, scene.probe("p"));
    set_ranges(scene, random, ranges);
    scene.set(random, "instances", 2.0f);
    const double base = 7.25;
    Context context = context_at(base, parent_transform());
    scene.render(random, context);

    // Two instances take words 0 to 21, so word 22 is what the context's generator yields next.
    const std::vector<std::uint32_t> words = frame_words(23);
    ASSERT_EQ(scene.log.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(scene.log[k].transform,
                  expected_transform(ranges, words, 11 * k, parent_transform()));
        EXPECT_EQ(scene.log[k].time, expected_time(base, ranges.time, words, 11 * k));
        // A negative time range runs the copies behind the replicator's time.
        EXPECT_LE(scene.log[k].time, base);
    }
    EXPECT_EQ(context.rng().next_u32(), words[22]);
    // Time and transform come back unchanged after the instances render.
    EXPECT_EQ(context.time(), base);
    EXPECT_EQ(context.transform(), parent_transform());
}

TEST_F(Replicators, RandomDefaultsRenderOnceInPlaceAndStillTakeElevenWords) {
    const std::int32_t random = scene.add<RandomReplicator>();
    scene.link(random, scene.probe("p"));
    Context context = context_at(3.0, parent_transform());
    scene.render(random, context);
    // Zero ranges give the parent transform and the base time, yet the instance still takes 11
    // words, so the next word is word 11.
    ASSERT_EQ(scene.log.size(), 1u);
    EXPECT_EQ(scene.log[0].transform, parent_transform());
    EXPECT_EQ(scene.log[0].time, 3.0);
    EXPECT_EQ(context.rng().next_u32(), frame_words(12)[11]);
}

TEST_F(Replicators, ChildDrawsComeBetweenTheInstancesDraws) {
    const std::int32_t random = scene.add<RandomReplicator>();
    // This probe takes one word from the context each time it renders.
    scene.link(random, scene.probe("p", /*draws=*/true));
    scene.set(random, "instances", 2.0f);
    scene.set(random, "time", 1.0f);
    Context context = context_at(0.0);
    scene.render(random, context);
    const std::vector<std::uint32_t> words = frame_words(24);
    ASSERT_EQ(scene.log.size(), 2u);
    // Instance 0 uses words 0 to 10 and its child takes 11; instance 1 uses 12 to 22 and its child
    // takes 23, so all draws share one sequence in render order.
    EXPECT_EQ(scene.log[0].word, words[11]);
    EXPECT_EQ(scene.log[1].time, expected_time(0.0, 1.0f, words, 12));
    EXPECT_EQ(scene.log[1].word, words[23]);
}

struct EarlierReplicator {
    const char* what;
    std::function<void(Scene&, std::int32_t)> setup;
    // Words the earlier replicator takes: 11 per instance it renders, and none if it renders
    // nothing.
    std::size_t words_taken;
};

// A replicator continues the frame's sequence where the ones rendered before it stopped.
TEST_F(Replicators, LaterReplicatorContinuesTheSequence) {
    // Three instances without children still take 33 words, so the draws happen per instance
    // whether or not there is a child. Counts that truncate to zero or below, and a hidden
    // replicator, take none.
    const std::vector<EarlierReplicator> cases{
        {"one instance", [](Scene&, std::int32_t) {}, 11},
        {"three instances without children",
         [](Scene& s, std::int32_t n) { s.set(n, "instances", 3.0f); }, 33},
        {"no instances", [](Scene& s, std::int32_t n) { s.set(n, "instances", 0.0f); }, 0},
        {"a fraction of one", [](Scene& s, std::int32_t n) { s.set(n, "instances", 0.99f); }, 0},
        {"a negative count", [](Scene& s, std::int32_t n) { s.set(n, "instances", -2.0f); }, 0},
        {"a NaN count", [](Scene& s, std::int32_t n) { s.set(n, "instances", NaN); }, 0},
        {"invisible", [](Scene& s, std::int32_t n) { s.hide(n); }, 0},
    };
    for (const EarlierReplicator& c : cases) {
        SCOPED_TRACE(c.what);
        Scene local;
        const std::int32_t root = local.add<engine::nodes::ParentNode>();
        const std::int32_t earlier = local.add<RandomReplicator>();
        const std::int32_t later = local.add<RandomReplicator>();
        local.link(root, earlier);
        local.link(root, later);
        local.link(later, local.probe("p"));
        c.setup(local, earlier);
        // A time range of 10 and a translate_x of 1 make the later replicator's draws 9, 10 and 6
        // readable in its one visit.
        local.set(later, "time", 10.0f);
        local.set(later, "translate_x", 1.0f);
        Context context = context_at(0.0);
        local.render(root, context);

        const std::vector<std::uint32_t> words = frame_words(c.words_taken + 11);
        ASSERT_EQ(local.log.size(), 1u);
        EXPECT_EQ(local.log[0].time, expected_time(0.0, 10.0f, words, c.words_taken));
        // With translate_x at 1, element 12 is the raw signed value of draw 6.
        EXPECT_EQ(local.log[0].transform.elements[12], signed_value(words[c.words_taken + 6]));
    }
}

TEST_F(Replicators, InvisibleRandomReplicatorRendersNothing) {
    const std::int32_t random = scene.add<RandomReplicator>();
    scene.link(random, scene.probe("p"));
    // Index -5 is not in the scene; the hidden replicator returns before resolving it.
    scene.link(random, -5);
    scene.hide(random);
    Context context = context_at(0.0);
    scene.render(random, context);
    EXPECT_TRUE(scene.log.empty());
    // Nothing was drawn, so the first word is still the next one.
    EXPECT_EQ(context.rng().next_u32(), frame_words(1)[0]);
}

} // namespace
