#pragma once
// Sends a running demo's window what the window system would: a close request from the window
// manager and key presses. libX11 is loaded at run time, where SDL finds it too.

#include <sys/types.h>

#include <chrono>
#include <memory>

namespace e2e {

class X11Input {
  public:
    // Connects to $DISPLAY; fails the test (throws) when that is not possible.
    X11Input();
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;
    ~X11Input();

    // Finds the top-level window of process `pid` (by its _NET_WM_PID). False if there is none.
    bool find_window_of(pid_t pid);
    // The window manager's close request (WM_DELETE_WINDOW).
    void send_close();
    // A key event for the X key symbol `keysym` (XK_Escape, XK_a, ...), pressed or released.
    void send_key(unsigned long keysym, bool pressed);

  private:
    unsigned long find_below(unsigned long parent, unsigned long pid_atom, pid_t pid, int depth);

    struct Library;
    std::unique_ptr<Library> x11_;
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace e2e
