// Renders each of the show's scenes alone in a 1280 x 720 window and prints the mean frame time
// of each. A scene is one slot of the root switch; it is rendered at the middle of the longest
// interval that shows it, where the switch draws that slot and nothing else. Run from the
// repository root, on a display.
//
//   scene_frames [--warmup FRAMES] [--frames FRAMES]
//
// The warm-up frames load every shader and image of the scene; only the frames after them count.

#include "asset_manager.hpp"
#include "deserialization.hpp"
#include "frame.hpp"
#include "nodes/node_list.hpp"
#include "nodes/switch_node.hpp"
#include "platform/fatal.hpp"
#include "platform/gl.hpp"
#include "platform/render_window.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string_view>

namespace {

struct Options {
    int warmup = 10;
    int frames = 60;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--warmup") {
            options.warmup = value;
        } else if (flag == "--frames") {
            options.frames = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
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

void run(const Options& options) {
    platform::RenderWindow window(
        platform::WindowRequest{"scene frames", platform::ClientSize{1280, 720}, false});
    window.make_current();
    platform::gl::load([&window](const char* name) { return window.get_proc_address(name); });
    engine::AssetManager assets;
    const engine::nodes::NodeList nodes =
        deserialization::open_project("assets/quillarine.demo");

    std::printf("%-6s %10s %16s\n", "scene", "time (s)", "mean frame (ms)");
    for (const auto& [slot, time] : scene_times()) {
        for (int frame = 0; frame < options.warmup; ++frame) {
            render_frame(window, assets, nodes, time, std::chrono::milliseconds(0));
        }
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < options.frames; ++frame) {
            render_frame(window, assets, nodes, time, std::chrono::milliseconds(0));
        }
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        std::printf("%-6zu %10.3f %16.2f\n", slot, time,
                    elapsed.count() / std::max(options.frames, 1));
        std::fflush(stdout);
    }
    assets.shutdown();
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
