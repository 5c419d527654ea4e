// The demo as a user meets it: a process started in a directory with its assets, fed one line on
// standard input, watched through its output, the files it opens and its exit status.

#include "demo_directory.hpp"
#include "demo_process.hpp"
#include "x11_input.hpp"

#include "nodes/node.hpp"

#include <X11/keysym.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using e2e::DemoDirectory;
using e2e::DemoProcess;

const std::string MENU = "Quillarine // Brastovel\n"
                         "\n"
                         "Resolution:\n"
                         " - 0: Auto      Fullscreen (primary monitor res)\n"
                         " - 1: 1920x1080 Fullscreen\n"
                         " - 2: 1280x720  Fullscreen\n"
                         " - 3: 1280x720  Windowed (resizeable)\n";
const std::string GO_AHEAD = "Let's roll.\n";

// The files start-up opens, in order, up to the first `images` preloaded images.
std::vector<std::string> opened_up_to(std::size_t images, bool music) {
    std::vector<std::string> files = {"quillarine.demo"};
    for (std::size_t i = 0; i < images; ++i) {
        files.emplace_back(e2e::PRELOADED_IMAGES[i]);
    }
    if (music) {
        files.emplace_back("music.mp3");
    }
    return files;
}

const std::vector<std::string> WHOLE_START_UP = opened_up_to(6, true);

// Start-up, then the first frame, which loads the probe's shader program.
std::vector<std::string> up_to_the_first_frame() {
    std::vector<std::string> files = WHOLE_START_UP;
    files.emplace_back("Quad.vert");
    files.emplace_back(e2e::PROBE_SHADER);
    return files;
}

const std::string PROBE_SHADER(e2e::PROBE_SHADER);

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Waits until the demo has rendered its first frame, which opens the probe's shader.
bool first_frame_renders(DemoProcess& demo) {
    return demo.wait_for_open(PROBE_SHADER);
}

// Changes the probe's shader until the demo has reloaded it, which it does in the first frame that
// begins after a change it saw. Two of these in a row show that a whole frame, events first, began
// after whatever the test did before them.
bool a_later_frame_reloads(DemoProcess& demo, const DemoDirectory& directory) {
    using namespace std::chrono_literals;
    const std::size_t before = demo.open_count(PROBE_SHADER);
    const auto deadline = e2e::Clock::now() + e2e::DEADLINE;
    // The demo starts watching the shader's directory only after its first load of the shader,
    // so a change in between goes unseen: change it again until a reload shows.
    while (e2e::Clock::now() < deadline && !demo.has_closed_output()) {
        directory.touch_asset(PROBE_SHADER);
        if (demo.wait_for_open(PROBE_SHADER, before + 1, 100ms)) {
            return true;
        }
    }
    return false;
}

class DemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (run under scripts/with-display)";
        }
    }

    // Starts the demo with `input`, waits for its first frame and for a later one, then ends it
    // with `signal_number`.
    static void run_then_signal(const std::string& input, int signal_number, const char* what) {
        const DemoDirectory directory;
        DemoProcess demo(directory.path(), input);
        ASSERT_TRUE(first_frame_renders(demo)) << what << "\n" << demo.err();
        ASSERT_TRUE(a_later_frame_reloads(demo, directory)) << what << "\n" << demo.err();
        demo.send_signal(signal_number);
        EXPECT_EQ(demo.finish(), 0) << what << "\n" << demo.err();
        EXPECT_EQ(demo.out(), MENU + GO_AHEAD) << what;
        EXPECT_EQ(demo.err(), "") << what;
        const std::vector<std::string> first_frame = up_to_the_first_frame();
        ASSERT_GE(demo.opened().size(), first_frame.size()) << what;
        EXPECT_EQ(std::vector<std::string>(demo.opened().begin(),
                                           demo.opened().begin() +
                                               static_cast<std::ptrdiff_t>(first_frame.size())),
                  first_frame)
            << what;
    }
};

TEST_F(DemoTest, StartsUpInOrderRendersAndEndsNormallyOnATerminationSignal) {
    run_then_signal("3\n", SIGTERM, "windowed");
}

TEST_F(DemoTest, AcceptsEveryFormOfAValidChoice) {
    struct Case {
        const char* what;
        std::string input;
        int signal_number;
    };
    const Case cases[] = {
        {"auto fullscreen, interrupted", "0\n", SIGINT},
        {"blanks and carriage return", " 3 \r\n", SIGTERM},
        {"tab and end of input without a line feed", "\t3", SIGTERM},
    };
    for (const auto& c : cases) {
        run_then_signal(c.input, c.signal_number, c.what);
    }
}

TEST_F(DemoTest, RefusedChoicesEndBeforeAnyWindowWithoutTheGoAhead) {
    const std::pair<const char*, std::string> cases[] = {
        {"end of input at once", ""},
        {"empty line", "\n"},
        {"two digits", "02\n"},
        {"digit 4", "4\n"},
        {"letter", "x\n"},
        {"digits with a blank between", "1 2\n"},
        {"full-width digit", "\xef\xbc\x92\n"},
    };
    for (const auto& [what, input] : cases) {
        const DemoDirectory directory;
        DemoProcess demo(directory.path(), input);
        EXPECT_EQ(demo.finish(), 101) << what;
        EXPECT_EQ(demo.out(), MENU) << what;
        EXPECT_TRUE(ends_with(demo.err(), ": Invalid input.\n")) << what << ": " << demo.err();
        EXPECT_EQ(demo.opened(), std::vector<std::string>{}) << what;
    }
}

TEST_F(DemoTest, InputThatIsNotUtf8IsFatal) {
    const DemoDirectory directory;
    DemoProcess demo(directory.path(), "3\xff\n");
    EXPECT_EQ(demo.finish(), 101);
    EXPECT_EQ(demo.out(), MENU);
    EXPECT_TRUE(ends_with(demo.err(), ": The input is not valid UTF-8.\n")) << demo.err();
}

// Whether the primary display offers exactly this mode, as the demo checks it.
bool display_has_mode(int width, int height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    const SDL_DisplayMode wanted{SDL_PIXELFORMAT_RGB888, width, height, 0, nullptr};
    SDL_DisplayMode closest{};
    const bool has = SDL_GetClosestDisplayMode(0, &wanted, &closest) != nullptr &&
                     closest.w == width && closest.h == height &&
                     SDL_BYTESPERPIXEL(closest.format) == 4;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return has;
}

TEST_F(DemoTest, FullscreenModesRunWhereTheDisplayHasThemAndAreFatalWhereNot) {
    // A virtual display offers only its own size: one of these two runs, the other is refused.
    const std::tuple<std::string, int, int> cases[] = {{"1\n", 1920, 1080}, {"2\n", 1280, 720}};
    for (const auto& [input, width, height] : cases) {
        const std::string mode = std::to_string(width) + "x" + std::to_string(height);
        if (display_has_mode(width, height)) {
            run_then_signal(input, SIGTERM, mode.c_str());
            continue;
        }
        const DemoDirectory directory;
        DemoProcess demo(directory.path(), input);
        EXPECT_EQ(demo.finish(), 101) << mode;
        EXPECT_EQ(demo.out(), MENU + GO_AHEAD) << mode;
        EXPECT_NE(demo.err().find("The primary display has no " + mode + " mode"),
                  std::string::npos)
            << demo.err();
        EXPECT_EQ(demo.opened(), std::vector<std::string>{})
            << "the project is read after the window";
    }
}

struct FailureCase {
    const char* what;
    const char* missing_asset; // removed before the run, if any
    std::optional<std::string> project;
    std::optional<std::string> music; // replaces the music file's contents
    std::vector<std::string> opened;
    std::string diagnostic_tail; // empty: any diagnostic
};

void expect_failure(const FailureCase& c) {
    const DemoDirectory directory;
    if (c.missing_asset != nullptr) {
        directory.remove_asset(c.missing_asset);
    }
    if (c.project) {
        directory.write_project(*c.project);
    }
    if (c.music) {
        std::ofstream(directory.asset("music.mp3")) << *c.music;
    }
    DemoProcess demo(directory.path(), "3\n");
    EXPECT_EQ(demo.finish(), 101) << c.what;
    EXPECT_EQ(demo.out(), MENU + GO_AHEAD) << c.what;
    EXPECT_NE(demo.err(), "") << c.what;
    EXPECT_TRUE(ends_with(demo.err(), c.diagnostic_tail)) << c.what << ": " << demo.err();
    EXPECT_EQ(demo.opened(), c.opened) << c.what;
}

TEST_F(DemoTest, ProjectAndImageFailuresEndTheRunBeforeTheMusic) {
    const FailureCase cases[] = {
        {"missing project", "quillarine.demo", std::nullopt, std::nullopt, {}, ""},
        {"malformed project", nullptr, "<project><node type=\"ParentNode\"></project>",
         std::nullopt, opened_up_to(0, false), ""},
        {"unknown node type", nullptr, "<project><node type=\"NoSuchNode\"/></project>",
         std::nullopt, opened_up_to(0, false), ""},
        {"missing first image", "conveyor.png", std::nullopt, std::nullopt, opened_up_to(0, false),
         ""},
        {"missing last image", "title.png", std::nullopt, std::nullopt, opened_up_to(5, false), ""},
    };
    for (const auto& c : cases) {
        expect_failure(c);
    }
}

TEST_F(DemoTest, MusicAndFirstFrameFailuresEndTheRunAfterThePreload) {
    const FailureCase cases[] = {
        {"missing music", "music.mp3", std::nullopt, std::nullopt, opened_up_to(6, false),
         ": Couldn't create stream\n"},
        {"music that does not decode", nullptr, std::nullopt, "no sound in here\n",
         opened_up_to(6, true), ": Couldn't create stream\n"},
        // Nothing to render: the first frame fails, after the music has started.
        {"project without nodes", nullptr, "<project/>", std::nullopt, WHOLE_START_UP, ""},
    };
    for (const auto& c : cases) {
        expect_failure(c);
    }
}

TEST_F(DemoTest, EscapeEndsTheRunWhileOtherKeysAndReleasesDoNot) {
    const DemoDirectory directory;
    DemoProcess demo(directory.path(), "3\n");
    ASSERT_TRUE(first_frame_renders(demo)) << demo.err();
    e2e::X11Input x11;
    ASSERT_TRUE(x11.find_window_of(demo.pid()));
    x11.send_key(XK_a, true);
    x11.send_key(XK_a, false);
    x11.send_key(XK_Escape, false);
    // The second reload's frame drained the events after the keys had arrived.
    EXPECT_TRUE(a_later_frame_reloads(demo, directory)) << demo.err();
    EXPECT_TRUE(a_later_frame_reloads(demo, directory)) << demo.err();
    x11.send_key(XK_Escape, true);
    EXPECT_EQ(demo.finish(), 0) << demo.err();
    EXPECT_EQ(demo.out(), MENU + GO_AHEAD);
    EXPECT_EQ(demo.err(), "");
}

TEST_F(DemoTest, ClosingTheWindowEndsTheRunNormally) {
    const DemoDirectory directory;
    DemoProcess demo(directory.path(), "3\n");
    ASSERT_TRUE(first_frame_renders(demo)) << demo.err();
    e2e::X11Input x11;
    ASSERT_TRUE(x11.find_window_of(demo.pid()));
    x11.send_close();
    EXPECT_EQ(demo.finish(), 0) << demo.err();
    EXPECT_EQ(demo.out(), MENU + GO_AHEAD);
    EXPECT_EQ(demo.err(), "");
}

TEST_F(DemoTest, ATreeTooDeepToRenderEndsTheRunInTheFirstFrame) {
    // A chain of 100,000 containers, each the only child of the one before.
    constexpr int levels = 100'000;
    std::string project = "<project>\n";
    for (int i = 0; i + 1 < levels; ++i) {
        project +=
            "<node type=\"ParentNode\"><child index=\"" + std::to_string(i + 1) + "\"/></node>\n";
    }
    project += "<node type=\"ParentNode\"/>\n</project>\n";
    const std::string bound = std::to_string(engine::nodes::MAX_RENDER_DEPTH);
    const std::string first_too_deep = std::to_string(engine::nodes::MAX_RENDER_DEPTH + 1);
    expect_failure({"a chain of 100,000 nodes", nullptr, project, std::nullopt, WHOLE_START_UP,
                    ": Node tree too deep: rendering node " + first_too_deep +
                        " would nest more than " + bound + " levels of children below the root\n"});
}

} // namespace
