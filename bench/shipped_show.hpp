#pragma once
// The shipped project in a 1280 x 720 window, rendered frame after frame as the demo does but
// without its pause after the swap. Shared by the frame-time benchmarks; run from the repository
// root, on a display.

#include "asset_manager.hpp"
#include "deserialization.hpp"
#include "frame.hpp"
#include "nodes/node_list.hpp"
#include "platform/gl.hpp"
#include "platform/render_window.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class ShippedShow {
  public:
    explicit ShippedShow(std::string_view title)
        : window_(platform::WindowRequest{std::string(title), platform::ClientSize{1280, 720},
                                          false}) {
        window_.make_current();
        platform::gl::load([this](const char* name) { return window_.get_proc_address(name); });
        nodes_.emplace(deserialization::open_project("assets/quillarine.demo"));
    }
    ShippedShow(const ShippedShow&) = delete;
    ShippedShow& operator=(const ShippedShow&) = delete;
    ~ShippedShow() {
        nodes_.reset();
        assets_.shutdown();
    }

    // Renders `warmup` frames at `time`, which load everything the moment needs, then `frames`
    // more; returns the mean time of the latter in milliseconds (0 when there are none).
    double mean_frame_ms(double time, int warmup, int frames) {
        for (int frame = 0; frame < warmup; ++frame) {
            render(time);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame) {
            render(time);
        }
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        return frames > 0 ? elapsed.count() / frames : 0.0;
    }

  private:
    void render(double time) {
        render_frame(window_, assets_, *nodes_, time, std::chrono::milliseconds(0));
    }

    platform::RenderWindow window_;
    engine::AssetManager assets_;
    std::optional<engine::nodes::NodeList> nodes_;
};

// The frames a benchmark renders to load what it needs, and the frames it then counts.
struct FrameCounts {
    int warmup;
    int frames;

    // Stores "--warmup" or "--frames"; false for any other flag.
    bool take(std::string_view flag, const char* value) {
        if (flag == "--warmup") {
            warmup = std::atoi(value);
        } else if (flag == "--frames") {
            frames = std::atoi(value);
        } else {
            return false;
        }
        return true;
    }
};

// Reads "--flag value" pairs; `take` stores a value and says whether it knew the flag. An unknown
// flag ends the program with status 2.
inline void read_flags(int argc, char** argv,
                       const std::function<bool(std::string_view flag, const char* value)>& take) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!take(argv[i], argv[i + 1])) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
}
