#pragma once
// Switch renders at most one of its children, chosen by the current time from a fixed table of
// intervals that covers the demo from 0 seconds on.

#include "nodes/node.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine::nodes {

// An interval holds from <= t < to; the last one has no upper bound. The slot is a position in
// the Switch's child index list, not a node index.
struct SwitchInterval {
    double from;
    std::optional<double> to;
    std::size_t child_slot;
};

inline constexpr std::array<SwitchInterval, 23> switch_time_table{{
    {0.0, 10.971, 6},      {10.971, 21.942, 5},   {21.942, 43.885, 4},        {43.885, 54.857, 3},
    {54.857, 60.342, 2},   {60.342, 65.485, 2},   {65.485, 65.657, 0},        {65.657, 65.828, 0},
    {65.828, 69.942, 1},   {69.942, 71.314, 3},   {71.314, 75.428, 4},        {75.428, 76.8, 5},
    {76.8, 85.028, 2},     {85.028, 86.4, 4},     {86.4, 87.771, 4},          {87.771, 90.514, 6},
    {90.514, 97.371, 1},   {97.371, 98.742, 3},   {98.742, 108.342, 1},       {108.342, 109.714, 3},
    {109.714, 120.685, 4}, {120.685, 131.657, 2}, {131.657, std::nullopt, 6},
}};

// The slot for time t; none before 0 and for NaN.
std::optional<std::size_t> switch_slot(double time);

class Switch final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "Switch";

    explicit Switch(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    // A slot beyond the child list renders nothing; only the chosen entry is ever looked at.
    void render(const NodeList& nodes, engine::Context& context) override;
};

} // namespace engine::nodes
