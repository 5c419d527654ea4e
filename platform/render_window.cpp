/*
 * Opens an SDL2 window with an OpenGL 4.1 core context and turns SDL's event queue into the few
 * events the application handles. The constructor runs in a fixed order: start the video
 * subsystem, request the pixel format, choose the size, find an exact fullscreen mode if one is
 * asked for, create the window, set and verify that mode, then create the context and ask for
 * vsync. Each resource goes into its member as soon as it exists, and the members release it in
 * reverse order. Every SDL failure goes through fail_with_sdl_error, which appends SDL_GetError's
 * text to the message.
 */
#include "platform/render_window.hpp"

#include "platform/fatal.hpp"

#include <SDL.h>

#include <utility>

namespace platform {
namespace {

constexpr int PRIMARY_DISPLAY = 0;

// The defaulted source_location is captured at the call site, so the fatal report names the line
// that failed, not this helper.
[[noreturn]] void
fail_with_sdl_error(const std::string& what,
                    std::source_location where = std::source_location::current()) {
    fatal(what + ": " + SDL_GetError(), where);
}

std::string mode_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

void set_context_attributes() {
    // SDL keeps these attributes globally; resetting first stops values from an earlier request
    // carrying over, and each attribute below is then set explicitly.
    SDL_GL_ResetAttributes();
    // SDL reads these when the window and context are created, which is why the constructor calls
    // this before either.
    const std::pair<SDL_GLattr, int> attributes[] = {
        {SDL_GL_CONTEXT_MAJOR_VERSION, 4},
        {SDL_GL_CONTEXT_MINOR_VERSION, 1},
        {SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE},
        {SDL_GL_CONTEXT_FLAGS, 0},
        {SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0},
        {SDL_GL_ACCELERATED_VISUAL, 1},
        {SDL_GL_RED_SIZE, 8},
        {SDL_GL_GREEN_SIZE, 8},
        {SDL_GL_BLUE_SIZE, 8},
        {SDL_GL_ALPHA_SIZE, 8},
        {SDL_GL_DEPTH_SIZE, 24},
        {SDL_GL_STENCIL_SIZE, 8},
        {SDL_GL_DOUBLEBUFFER, 1},
        {SDL_GL_MULTISAMPLEBUFFERS, 0},
        {SDL_GL_MULTISAMPLESAMPLES, 0},
        {SDL_GL_STEREO, 0},
        {SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0},
        {SDL_GL_FLOATBUFFERS, 0},
    };
    for (const auto& [attribute, value] : attributes) {
        if (SDL_GL_SetAttribute(attribute, value) != 0) {
            fail_with_sdl_error("Couldn't request the OpenGL pixel format");
        }
    }
}

// The display mode of exactly this size at 32 bits per pixel. SDL would quietly take the nearest
// larger mode instead; a fullscreen demo at a size the user did not choose is a failure, not a
// fallback.
SDL_DisplayMode exact_display_mode(ClientSize size) {
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    // RGB888 is SDL's 4-byte format; a refresh rate of 0 accepts any rate.
    const SDL_DisplayMode wanted{SDL_PIXELFORMAT_RGB888, width, height, 0, nullptr};
    SDL_DisplayMode closest{};
    // Null means no usable mode at all; a non-null result may still differ in size or depth, hence
    // the check below.
    if (SDL_GetClosestDisplayMode(PRIMARY_DISPLAY, &wanted, &closest) == nullptr) {
        fail_with_sdl_error("The primary display has no " + mode_text(width, height) + " mode");
    }
    // For example, asking for 1366x768 on a display offering only 1920x1080 can return 1920x1080,
    // which is refused here.
    if (closest.w != width || closest.h != height || SDL_BYTESPERPIXEL(closest.format) != 4) {
        fatal("The primary display has no " + mode_text(width, height) +
              " mode at 32 bits per pixel (closest: " + mode_text(closest.w, closest.h) + ", " +
              std::to_string(8 * SDL_BYTESPERPIXEL(closest.format)) + " bits per pixel)");
    }
    return closest;
}

} // namespace

// The source is left inactive, so only one object ever calls SDL_QuitSubSystem for this start.
RenderWindow::VideoSubsystem::VideoSubsystem(VideoSubsystem&& other) noexcept
    : active(std::exchange(other.active, false)) {}

RenderWindow::VideoSubsystem&
RenderWindow::VideoSubsystem::operator=(VideoSubsystem&& other) noexcept {
    // This object's previous state goes to other, whose destructor releases it if it was active.
    std::swap(active, other.active);
    return *this;
}

RenderWindow::VideoSubsystem::~VideoSubsystem() {
    if (active) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void RenderWindow::WindowDeleter::operator()(SDL_Window* window) const {
    SDL_DestroyWindow(window);
}

void RenderWindow::ContextDeleter::operator()(void* context) const {
    SDL_GL_DeleteContext(context);
}

RenderWindow::RenderWindow(const WindowRequest& request) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fail_with_sdl_error("Couldn't start the video subsystem");
    }
    // Set only after a successful start, so a failed start never quits a subsystem it did not
    // start.
    video_.active = true;
    set_context_attributes();

    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(PRIMARY_DISPLAY, &desktop) != 0) {
        fail_with_sdl_error("Couldn't read the primary display's mode");
    }
    // Without a size the window takes the desktop mode's size, for example 2560x1440 on a
    // 2560x1440 desktop.
    const ClientSize size = request.size.value_or(
        ClientSize{static_cast<std::uint32_t>(desktop.w), static_cast<std::uint32_t>(desktop.h)});
    // Only fullscreen with an explicit size switches the display; fullscreen without a size keeps
    // the desktop mode.
    const bool switches_mode = request.fullscreen && request.size.has_value();
    std::optional<SDL_DisplayMode> mode;
    if (switches_mode) {
        mode = exact_display_mode(size);
    }

    Uint32 flags = SDL_WINDOW_OPENGL;
    if (!request.fullscreen) {
        flags |= SDL_WINDOW_RESIZABLE;
    } else if (switches_mode) {
        // Shown only once the mode is set, so SDL never switches to a mode of its own choosing.
        flags |= SDL_WINDOW_FULLSCREEN | SDL_WINDOW_HIDDEN;
    } else {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    // Fullscreen windows are placed on the primary display, the one whose modes were queried and
    // will be checked.
    const int position = request.fullscreen
                             ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(PRIMARY_DISPLAY))
                             : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    window_.reset(SDL_CreateWindow(request.title.c_str(), position, position,
                                   static_cast<int>(size.width), static_cast<int>(size.height),
                                   flags));
    if (!window_) {
        fail_with_sdl_error("Couldn't create the window");
    }
    if (mode) {
        // The mode must be set while the window is still hidden, before it goes fullscreen.
        if (SDL_SetWindowDisplayMode(window_.get(), &*mode) != 0) {
            fail_with_sdl_error("Couldn't choose the display mode " + mode_text(mode->w, mode->h));
        }
        SDL_ShowWindow(window_.get());
        SDL_DisplayMode current{};
        if (SDL_GetCurrentDisplayMode(PRIMARY_DISPLAY, &current) != 0) {
            fail_with_sdl_error("Couldn't read the primary display's mode");
        }
        // The display can still end up in another mode after showing the window; only the size is
        // compared here.
        if (current.w != mode->w || current.h != mode->h) {
            fatal("Couldn't switch the primary display to " + mode_text(mode->w, mode->h) +
                  " (it stays at " + mode_text(current.w, current.h) + ")");
        }
    }

    context_.reset(SDL_GL_CreateContext(window_.get()));
    if (!context_) {
        fail_with_sdl_error("Couldn't create an OpenGL 4.1 core context");
    }
    // Some drivers (a virtual X server's among them) refuse to synchronise; the demo still runs.
    vsync_ = SDL_GL_SetSwapInterval(1) == 0;
}

RenderWindow::RenderWindow(RenderWindow&& other) noexcept
    : video_(std::move(other.video_)), window_(std::move(other.window_)),
      context_(std::move(other.context_)), vsync_(std::exchange(other.vsync_, false)) {}

RenderWindow& RenderWindow::operator=(RenderWindow&& other) noexcept {
    // What this held leaves through `old`, whose destructor keeps the release order.
    RenderWindow old(std::move(other));
    // On self-move, old first takes this object's resources and these swaps hand them back, so
    // nothing changes.
    std::swap(video_, old.video_);
    std::swap(window_, old.window_);
    std::swap(context_, old.context_);
    std::swap(vsync_, old.vsync_);
    return *this;
}

// Members go newest first: the context, the window, then the video subsystem.
RenderWindow::~RenderWindow() = default;

void RenderWindow::hide_cursor() {
    if (SDL_ShowCursor(SDL_DISABLE) < 0) {
        fail_with_sdl_error("Couldn't hide the cursor");
    }
}

void RenderWindow::make_current() {
    if (SDL_GL_MakeCurrent(window_.get(), context_.get()) != 0) {
        fail_with_sdl_error("Couldn't make the OpenGL context current");
    }
}

void* RenderWindow::get_proc_address(const char* name) const {
    return SDL_GL_GetProcAddress(name);
}

// Loops past events it does not handle, so one call can drain many queued events and still return
// nothing.
std::optional<WindowEvent> RenderWindow::poll_event() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
            return CloseRequested{};
        case SDL_WINDOWEVENT:
            // Close events for other windows are ignored.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE &&
                event.window.windowID == SDL_GetWindowID(window_.get())) {
                return CloseRequested{};
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE) {
                return KeyPressed{Key::Escape};
            }
            // Keys SDL cannot name are skipped, and the loop goes on to the next event.
            if (event.key.keysym.sym != SDLK_UNKNOWN) {
                return KeyPressed{Key::Other};
            }
            break;
        case SDL_DROPFILE: {
            // The path is copied before SDL_free releases SDL's string; a null file name gives an
            // empty path.
            FileDropped dropped{event.drop.file != nullptr ? event.drop.file : ""};
            SDL_free(event.drop.file);
            return dropped;
        }
        case SDL_DROPTEXT:
            // Dropped text also arrives in drop.file and must be freed even though it is ignored.
            SDL_free(event.drop.file);
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

ClientSize RenderWindow::client_size() const {
    int width = 0;
    int height = 0;
    // The drawable size is in pixels and can exceed the window's size on high-DPI displays.
    SDL_GL_GetDrawableSize(window_.get(), &width, &height);
    // A negative reading is clamped to 0 instead of wrapping to a huge unsigned size.
    return ClientSize{static_cast<std::uint32_t>(width < 0 ? 0 : width),
                      static_cast<std::uint32_t>(height < 0 ? 0 : height)};
}

void RenderWindow::swap_buffers() {
    SDL_GL_SwapWindow(window_.get());
}

} // namespace platform
