/*
 * Exercises platform::RenderWindow against SDL directly. Each test creates its own window, makes
 * its context current, and compares what SDL and GL report with the WindowRequest it passed. The
 * tests cover windowed and fullscreen requests, the GL context's version, profile and pixel
 * format, hiding the cursor, turning queued SDL events into WindowEvent values, and moving a
 * window. The fixture saves the SDL window and context that were current before each test and
 * makes them current again in TearDown.
 */
#include "platform/render_window.hpp"

#include "expect_fatal.hpp"
#include "gl_environment.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using platform::ClientSize;
using platform::RenderWindow;
using platform::WindowEvent;
using platform::WindowRequest;

// Each test opens a window of its own next to the shared test window and gives the shared context
// back afterwards, so later tests draw where they expect to.
class RenderWindowTest : public ::testing::Test {
  protected:
    // Captures whatever is current before the test's own make_current replaces it.
    void SetUp() override {
        shared_window_ = SDL_GL_GetCurrentWindow();
        shared_context_ = SDL_GL_GetCurrentContext();
    }
    void TearDown() override { SDL_GL_MakeCurrent(shared_window_, shared_context_); }

    // Reads display 0's desktop mode, which is the size the fullscreen tests expect the client
    // area to have.
    static ClientSize desktop_size() {
        SDL_DisplayMode desktop{};
        SDL_GetDesktopDisplayMode(0, &desktop);
        return {static_cast<std::uint32_t>(desktop.w), static_cast<std::uint32_t>(desktop.h)};
    }

  private:
    SDL_Window* shared_window_ = nullptr;
    SDL_GLContext shared_context_ = nullptr;
};

// Queries the currently bound framebuffer, which after make_current is the window's default one.
// The value stays -1 if the query fails, so a failure cannot pass for a real size.
GLint attachment_bits(GLenum attachment, GLenum property) {
    GLint value = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, property, &value);
    return value;
}

TEST_F(RenderWindowTest, WindowedRequestGivesAResizableWindowWithTheRequestedClientArea) {
    RenderWindow window(WindowRequest{"windowed", ClientSize{1280, 720}, false});
    window.make_current();
    EXPECT_EQ(window.client_size(), (ClientSize{1280, 720}));
    SDL_Window* const sdl_window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(sdl_window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window), "windowed");
    const Uint32 flags = SDL_GetWindowFlags(sdl_window);
    // The window must be resizable, and none of the fullscreen, borderless or hidden flags may be
    // set.
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN), 0u);
}

TEST_F(RenderWindowTest, ContextIsCoreProfileOfAtLeast41WithTheRequestedPixelFormat) {
    RenderWindow window(WindowRequest{"format", ClientSize{64, 64}, false});
    window.make_current();
    EXPECT_NE(window.get_proc_address("glGetFramebufferAttachmentParameteriv"), nullptr);
    // The version is folded into one number: 4.1 gives 41 and passes, while 3.3 gives 33 and
    // fails.
    EXPECT_GE(gl_test::get_integer(GL_MAJOR_VERSION) * 10 + gl_test::get_integer(GL_MINOR_VERSION),
              41);
    EXPECT_NE(gl_test::get_integer(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    EXPECT_EQ(gl_test::get_integer(GL_CONTEXT_FLAGS) & GL_CONTEXT_FLAG_DEBUG_BIT, 0);
    // The default framebuffer must have 8-bit red and alpha, 24-bit depth and 8-bit stencil, with
    // no multisampling and with double buffering.
    EXPECT_EQ(attachment_bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE), 8);
    EXPECT_EQ(attachment_bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE), 8);
    EXPECT_EQ(attachment_bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 24);
    EXPECT_EQ(attachment_bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8);
    EXPECT_EQ(gl_test::get_integer(GL_SAMPLE_BUFFERS), 0);
    GLboolean double_buffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &double_buffered);
    EXPECT_EQ(double_buffered, GL_TRUE);
    EXPECT_EQ(gl_test::take_errors(), std::vector<GLenum>{});
}

TEST_F(RenderWindowTest, FullscreenWithoutASizeCoversTheDesktopWithoutAModeSwitch) {
    const ClientSize desktop = desktop_size();
    RenderWindow window(WindowRequest{"auto", std::nullopt, true});
    window.make_current();
    EXPECT_EQ(window.client_size(), desktop);
    // Without a size, fullscreen keeps the desktop mode, so every bit of the desktop fullscreen
    // flag must be set.
    EXPECT_EQ((SDL_GetWindowFlags(SDL_GL_GetCurrentWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP),
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
}

TEST_F(RenderWindowTest, FullscreenAtTheDesktopsOwnModeSwitchesToIt) {
    const ClientSize desktop = desktop_size();
    RenderWindow window(WindowRequest{"mode", desktop, true});
    window.make_current();
    EXPECT_EQ(window.client_size(), desktop);
    const Uint32 flags = SDL_GetWindowFlags(SDL_GL_GetCurrentWindow());
    // SDL's desktop fullscreen flag contains the plain fullscreen bit, so masking with it and
    // finding only that bit means a real mode switch rather than desktop fullscreen.
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN));
}

TEST_F(RenderWindowTest, FullscreenAtAModeTheDisplayLacksIsFatalInsteadOfANearbyMode) {
    EXPECT_FATAL(RenderWindow(WindowRequest{"odd", ClientSize{1234, 567}, true}),
                 "The primary display has no 1234x567 mode");
    // Nothing of the failed window stays behind: the video subsystem still works for the next.
    RenderWindow window(WindowRequest{"after", ClientSize{64, 64}, false});
    EXPECT_EQ(window.client_size(), (ClientSize{64, 64}));
}

TEST_F(RenderWindowTest, HidesTheCursor) {
    RenderWindow window(WindowRequest{"cursor", ClientSize{64, 64}, false});
    window.hide_cursor();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // Shows the cursor again, because cursor visibility is global SDL state and would otherwise
    // stay hidden for later tests.
    SDL_ShowCursor(SDL_ENABLE);
}

// The scancode is always Escape, so the SDLK_a case shows that mapping follows the key code, not
// the scancode.
SDL_Event key_event(Uint32 type, SDL_Keycode key) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    return event;
}

// Builds a window event addressed to window_id, which lets a test address a window that is not
// this one.
SDL_Event window_event(Uint32 window_id, SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window_id;
    event.window.event = static_cast<Uint8>(what);
    return event;
}

SDL_Event drop_event(Uint32 type, const char* text) {
    SDL_Event event{};
    event.type = type;
    event.drop.file = SDL_strdup(text); // freed by whoever takes the event
    return event;
}

TEST_F(RenderWindowTest, EventsReachTheApplicationInOrderAndTheRestIsDropped) {
    RenderWindow window(WindowRequest{"events", ClientSize{64, 64}, false});
    window.make_current();
    // Drains events already queued, such as those from creating the window, so only the pushed
    // events are compared.
    while (window.poll_event()) {
    }
    const Uint32 id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // Pairs each pushed event with the WindowEvent it should become, or nullopt if it must be
    // dropped. The expected list keeps only the mapped ones, in push order.
    const std::pair<SDL_Event, std::optional<WindowEvent>> cases[] = {
        {key_event(SDL_KEYDOWN, SDLK_ESCAPE), platform::KeyPressed{platform::Key::Escape}},
        {key_event(SDL_KEYUP, SDLK_ESCAPE), std::nullopt},
        {key_event(SDL_KEYDOWN, SDLK_a), platform::KeyPressed{platform::Key::Other}},
        {key_event(SDL_KEYDOWN, SDLK_UNKNOWN), std::nullopt}, // no key code: not a key press
        {window_event(id, SDL_WINDOWEVENT_CLOSE), platform::CloseRequested{}},
        {window_event(id + 1000, SDL_WINDOWEVENT_CLOSE), std::nullopt}, // another window's
        {window_event(id, SDL_WINDOWEVENT_RESIZED), std::nullopt},
        {drop_event(SDL_DROPFILE, "/tmp/dropped file.png"),
         platform::FileDropped{"/tmp/dropped file.png"}},
        {drop_event(SDL_DROPTEXT, "some text"), std::nullopt},
        {motion, std::nullopt},
        {SDL_Event{SDL_QUIT}, platform::CloseRequested{}},
    };
    for (auto [event, expected] : cases) {
        // SDL_PushEvent returns 1 when the event was queued.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    std::vector<WindowEvent> received;
    // An empty result ends this loop, so for the comparison to hold, poll_event must skip over
    // dropped events rather than return empty at them.
    while (auto event = window.poll_event()) {
        received.push_back(*event);
    }
    std::vector<WindowEvent> expected;
    for (const auto& [event, mapped] : cases) {
        if (mapped) {
            expected.push_back(*mapped);
        }
    }
    EXPECT_EQ(received, expected);
}

TEST_F(RenderWindowTest, MovedWindowKeepsWorkingAndReplacesTheOneItIsMovedOnto) {
    RenderWindow first(WindowRequest{"first", ClientSize{64, 48}, false});
    RenderWindow second(WindowRequest{"second", ClientSize{32, 16}, false});
    // Move assignment gives first the second window, and the window first held before is the one
    // replaced.
    first = std::move(second);
    first.make_current();
    EXPECT_STREQ(SDL_GetWindowTitle(SDL_GL_GetCurrentWindow()), "second");
    EXPECT_EQ(first.client_size(), (ClientSize{32, 16}));
    // Move construction must keep the window working as well.
    RenderWindow third(std::move(first));
    EXPECT_EQ(third.client_size(), (ClientSize{32, 16}));
}

} // namespace
