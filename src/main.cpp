// The demo: the console dialogue, the window, the project and its images, the music, then one
// frame after another until the music's time is up, Escape is pressed or the window is closed.
//
// The owners below are declared in the order start-up creates them, so that a fatal error
// releases them newest first as the stack unwinds.

#include "asset_manager.hpp"
#include "audio_player.hpp"
#include "console.hpp"
#include "deserialization.hpp"
#include "frame.hpp"
#include "nodes/node_list.hpp"
#include "platform/fatal.hpp"
#include "platform/gl.hpp"
#include "platform/monotonic_clock.hpp"
#include "platform/render_window.hpp"
#include "texture.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace {

constexpr double DEMO_LENGTH_SECONDS = 140.0;

// Slept after every swap.
constexpr std::chrono::milliseconds FRAME_PAUSE{1};

constexpr std::string_view PROJECT_PATH = "assets/quillarine.demo";

// Loaded (and watched) before the music starts, so no frame waits for them.
constexpr std::array<std::string_view, 6> PRELOADED_IMAGES = {
    "assets/conveyor.png",          "assets/dirt.jpg",  "assets/end.png", "assets/brastovel.png",
    "assets/brastovel_english.png", "assets/title.png",
};

// The project's nodes, released from the root to the last when the run ends.
struct ProjectNodes {
    engine::nodes::NodeList list;

    explicit ProjectNodes(engine::nodes::NodeList nodes) : list(std::move(nodes)) {}
    ProjectNodes(const ProjectNodes&) = delete;
    ProjectNodes& operator=(const ProjectNodes&) = delete;
    ~ProjectNodes() { release(); }

    void release() noexcept {
        // Reversed in place first: taking entries from the back then lets them go from the root
        // on without shifting the rest of the list for every one.
        const auto last = static_cast<std::int32_t>(list.len()) - 1;
        for (std::int32_t front = 0, back = last; front < back; ++front, --back) {
            std::swap(list.index_mut(front), list.index_mut(back));
        }
        while (list.len() > 0) {
            static_cast<void>(list.remove(list.len() - 1));
        }
    }
};

platform::WindowRequest window_request(const console::ResolutionChoice& choice) {
    platform::WindowRequest request{std::string(console::TITLE), std::nullopt, choice.fullscreen};
    if (choice.dimensions) {
        request.size = platform::ClientSize{choice.dimensions->first, choice.dimensions->second};
    }
    return request;
}

// Takes every pending event; true when one of them ends the run. What follows a close request
// or an Escape press stays queued and is never looked at.
bool events_end_the_run(platform::RenderWindow& window) {
    while (const auto event = window.poll_event()) {
        if (std::holds_alternative<platform::CloseRequested>(*event)) {
            return true;
        }
        if (const auto* key = std::get_if<platform::KeyPressed>(&*event);
            key != nullptr && key->key == platform::Key::Escape) {
            return true;
        }
        // A dropped file's path was released with the event; nothing else happens.
    }
    return false;
}

void run() {
    const console::ResolutionChoice choice = console::run_dialogue(stdin, stdout);

    platform::RenderWindow window(window_request(choice));
    window.hide_cursor();
    window.make_current();
    platform::gl::load([&window](const char* name) { return window.get_proc_address(name); });

    engine::AssetManager asset_manager;
    ProjectNodes nodes(deserialization::open_project(std::string(PROJECT_PATH)));
    for (const std::string_view image : PRELOADED_IMAGES) {
        const engine::TextureBinding binding =
            asset_manager.bind_texture(image, 0, engine::TextureWrapMode::Repeat);
    }

    std::optional<AudioPlayer> audio_player;
    audio_player.emplace();
    const platform::MonotonicClock clock;
    const double start_time = clock.now();

    while (!events_end_the_run(window)) {
        const double elapsed = clock.now() - start_time;
        if (elapsed >= DEMO_LENGTH_SECONDS) {
            break;
        }
        asset_manager.update();
        render_frame(window, asset_manager, nodes.list, elapsed, FRAME_PAUSE);
    }

    audio_player.reset();
    nodes.release();
    // A watcher thread that died during the run makes this fatal.
    asset_manager.shutdown();
}

} // namespace

int main() {
    try {
        run();
        return 0;
    } catch (const platform::FatalError&) {
        // The diagnostic is out already, and the owners are released.
        return platform::FATAL_EXIT_STATUS;
    } catch (const std::exception& error) {
        const std::string line =
            platform::fatal_diagnostic(error.what(), std::source_location::current()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return platform::FATAL_EXIT_STATUS;
    }
}
