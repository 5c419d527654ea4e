// Renders one moment of the shipped project in a 1280 x 720 window, frame after frame as the
// demo does but without its pause after the swap, and prints the mean time of the counted
// frames. Run from the repository root, on a display.
//
//   renderer_frames [--time SECONDS] [--warmup FRAMES] [--frames FRAMES]
//
// The warm-up frames load every shader and image the moment needs; only the frames after them
// are counted. With --frames 0 the program renders the warm-up alone, which lets the GL stream
// of the counted frames be told apart from the loading when it is recorded and replayed.

#include "asset_manager.hpp"
#include "deserialization.hpp"
#include "frame.hpp"
#include "nodes/node_list.hpp"
#include "platform/fatal.hpp"
#include "platform/gl.hpp"
#include "platform/render_window.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Options {
    double time = 5.0; // the opening bars: the cube field with the title over it
    int warmup = 10;
    int frames = 100;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--time") {
            options.time = std::strtod(value, nullptr);
        } else if (flag == "--warmup") {
            options.warmup = std::atoi(value);
        } else if (flag == "--frames") {
            options.frames = std::atoi(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
}

void run(const Options& options) {
    platform::RenderWindow window(
        platform::WindowRequest{"renderer frames", platform::ClientSize{1280, 720}, false});
    window.make_current();
    platform::gl::load([&window](const char* name) { return window.get_proc_address(name); });
    engine::AssetManager assets;
    const engine::nodes::NodeList nodes =
        deserialization::open_project("assets/quillarine.demo");

    for (int frame = 0; frame < options.warmup; ++frame) {
        render_frame(window, assets, nodes, options.time, std::chrono::milliseconds(0));
    }
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < options.frames; ++frame) {
        render_frame(window, assets, nodes, options.time, std::chrono::milliseconds(0));
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    if (options.frames > 0) {
        std::printf("frames %d, mean frame time %.3f ms\n", options.frames,
                    elapsed.count() / options.frames);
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
