// Renders each of the show's scenes alone in a 1280 x 720 window and prints the mean frame time
// of each. A scene is one slot of the root switch; it is rendered at the middle of the longest
// interval that shows it, where the switch draws that slot and nothing else. Run from the
// repository root, on a display.
//
//   scene_frames [--warmup FRAMES] [--frames FRAMES]
//
// The warm-up frames load every shader and image of the scene; only the frames after them count.

#include "nodes/switch_node.hpp"
#include "platform/fatal.hpp"
#include "shipped_show.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace {

FrameCounts parse(int argc, char** argv) {
    FrameCounts counts{10, 60};
    read_flags(argc, argv,
               [&](std::string_view flag, const char* value) { return counts.take(flag, value); });
    return counts;
}

// The middle of the longest interval of each slot; the open last interval counts as ending at
// the close of the music.
std::map<std::size_t, double> scene_times() {
    constexpr double music_end = 140.0;
    std::map<std::size_t, double> longest;
    std::map<std::size_t, double> middle;
    for (const auto& interval : engine::nodes::switch_time_table) {
        const double to = interval.to.value_or(music_end);
        if (to - interval.from > longest[interval.child_slot]) {
            longest[interval.child_slot] = to - interval.from;
            middle[interval.child_slot] = (interval.from + to) / 2.0;
        }
    }
    return middle;
}

void run(const FrameCounts& counts) {
    ShippedShow show("scene frames");
    std::printf("%-6s %10s %16s\n", "scene", "time (s)", "mean frame (ms)");
    for (const auto& [slot, time] : scene_times()) {
        std::printf("%-6zu %10.3f %16.2f\n", slot, time,
                    show.mean_frame_ms(time, counts.warmup, counts.frames));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        run(parse(argc, argv));
        return 0;
    } catch (const platform::FatalError&) {
        return platform::FATAL_EXIT_STATUS;
    }
}
