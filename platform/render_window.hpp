#pragma once
// A window with an OpenGL 4.1 core context, over SDL2. It owns the window, its context and its use
// of SDL's video subsystem; dropping it deletes the context, destroys the window and releases the
// subsystem. Every failure is fatal with SDL's description of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

struct SDL_Window;

namespace platform {

struct ClientSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

struct WindowRequest {
    std::string title;
    // The client area; fullscreen, also the display mode switched to. None: the primary display's
    // current size.
    std::optional<ClientSize> size;
    bool fullscreen = false;
};

// The user asked the window to close (window manager, SIGINT/SIGTERM).
struct CloseRequested {
    friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};

enum class Key { Escape, Other };

// A key went down (repeats included). Keys without a key code give no event.
struct KeyPressed {
    Key key = Key::Other;
    friend bool operator==(const KeyPressed&, const KeyPressed&) = default;
};

// A file was dropped onto the window.
struct FileDropped {
    std::string path;
    friend bool operator==(const FileDropped&, const FileDropped&) = default;
};

using WindowEvent = std::variant<CloseRequested, KeyPressed, FileDropped>;

class RenderWindow {
  public:
    // Opens the window and makes its context current on the calling thread.
    explicit RenderWindow(const WindowRequest& request);
    RenderWindow(RenderWindow&& other) noexcept;
    RenderWindow& operator=(RenderWindow&& other) noexcept;
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;
    ~RenderWindow();

    void hide_cursor();
    void make_current();
    // The address of an OpenGL entry point, or null.
    void* get_proc_address(const char* name) const;
    // The next pending event that the application cares about; never waits. Other events are
    // dropped on the way.
    std::optional<WindowEvent> poll_event();
    // The size of the drawable in pixels (0 x 0 while minimised).
    ClientSize client_size() const;
    void swap_buffers();
    // Whether the driver accepted a swap interval of 1; without it frames are not synchronised.
    bool has_vsync() const { return vsync_; }

  private:
    struct VideoSubsystem {
        bool active = false;
        VideoSubsystem() = default;
        VideoSubsystem(VideoSubsystem&& other) noexcept;
        VideoSubsystem& operator=(VideoSubsystem&& other) noexcept;
        ~VideoSubsystem();
    };
    struct WindowDeleter {
        void operator()(SDL_Window* window) const;
    };
    struct ContextDeleter {
        void operator()(void* context) const;
    };

    // Declared in creation order, so a failure half-way releases what exists, newest first.
    VideoSubsystem video_;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<void, ContextDeleter> context_;
    bool vsync_ = false;
};

} // namespace platform
