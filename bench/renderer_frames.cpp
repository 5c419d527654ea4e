// Renders one moment of the shipped project in a 1280 x 720 window, frame after frame as the
// demo does but without its pause after the swap, and prints the mean time of the counted
// frames. Run from the repository root, on a display.
//
//   renderer_frames [--time SECONDS] [--warmup FRAMES] [--frames FRAMES]
//
// The warm-up frames load every shader and image the moment needs; only the frames after them
// are counted. With --frames 0 the program renders the warm-up alone, which lets the GL stream
// of the counted frames be told apart from the loading when it is recorded and replayed.

#include "platform/fatal.hpp"
#include "shipped_show.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Options {
    double time = 5.0; // the opening bars: the cube field with the title over it
    FrameCounts counts{10, 100};
};

Options parse(int argc, char** argv) {
    Options options;
    read_flags(argc, argv, [&](std::string_view flag, const char* value) {
        if (flag == "--time") {
            options.time = std::strtod(value, nullptr);
            return true;
        }
        return options.counts.take(flag, value);
    });
    return options;
}

void run(const Options& options) {
    ShippedShow show("renderer frames");
    const FrameCounts& counts = options.counts;
    const double mean = show.mean_frame_ms(options.time, counts.warmup, counts.frames);
    if (counts.frames > 0) {
        std::printf("frames %d, mean frame time %.3f ms\n", counts.frames, mean);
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
