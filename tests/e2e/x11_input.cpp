/*
 * Loads libX11 at run time and uses a few of its calls to find a process's window and post
 * synthetic events to it. A Library value holds the library handle and one function pointer per
 * call; it is created before the display is opened and destroyed after the display is closed.
 * find_window_of must succeed before send_close or send_key, since both address the window it
 * stores. Each send ends with XSync, so the server has handled the event before the test moves on.
 */
#include "x11_input.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace e2e {

// The few Xlib calls the tests need, looked up in the library SDL itself uses.
struct X11Input::Library {
    // Set by dlopen and closed by the destructor; every function pointer below is usable only
    // while it is open.
    void* handle = nullptr;
// Each name listed here becomes a member pointer typed from Xlib's own declaration and a lookup in
// the constructor, so using another call means adding one line here.
#define E2E_X11_FUNCTIONS(X)                                                                       \
    X(XOpenDisplay)                                                                                \
    X(XCloseDisplay)                                                                               \
    X(XDefaultRootWindow)                                                                          \
    X(XQueryTree)                                                                                  \
    X(XGetWindowProperty)                                                                          \
    X(XInternAtom)                                                                                 \
    X(XSendEvent)                                                                                  \
    X(XKeysymToKeycode)                                                                            \
    X(XFlush)                                                                                      \
    X(XSync)                                                                                       \
    X(XFree)
#define E2E_X11_MEMBER(name) decltype(&::name) name = nullptr;
    E2E_X11_FUNCTIONS(E2E_X11_MEMBER)
#undef E2E_X11_MEMBER

    Library() {
        // RTLD_NOW resolves the whole library at load time, so a broken library fails here rather
        // than at the first call; RTLD_LOCAL keeps its symbols from resolving lookups in libraries
        // loaded later.
        handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error(std::string("libX11: ") + dlerror());
        }
#define E2E_X11_LOOKUP(name)                                                                       \
    name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                              \
    if (name == nullptr) {                                                                         \
        throw std::runtime_error("libX11 lacks " #name);                                           \
    }
        // Any failed lookup throws with the function's name, so a Library exists only with every
        // pointer set.
        E2E_X11_FUNCTIONS(E2E_X11_LOOKUP)
#undef E2E_X11_LOOKUP
    }
    ~Library() {
        dlclose(handle);
    }
};

namespace {
// The header keeps the display as void* so that Xlib's types stay out of it; this turns it back
// into a Display*.
Display* as_display(void* display) {
    return static_cast<Display*>(display);
}
} // namespace

// The member initializer loads the library before the body calls XOpenDisplay; a null name makes
// Xlib use $DISPLAY.
X11Input::X11Input() : x11_(std::make_unique<Library>()) {
    display_ = x11_->XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display");
    }
}

// The body runs before x11_ is destroyed, so the display is closed while libX11 is still loaded.
X11Input::~X11Input() {
    x11_->XCloseDisplay(as_display(display_));
}

bool X11Input::find_window_of(pid_t pid) {
    Display* display = as_display(display_);
    // With only_if_exists set, the atom is None when no client has interned _NET_WM_PID; then no
    // window can carry the property, and the search is skipped.
    const Atom pid_atom = x11_->XInternAtom(display, "_NET_WM_PID", True);
    window_ =
        pid_atom == None ? 0 : find_below(x11_->XDefaultRootWindow(display), pid_atom, pid, 3);
    return window_ != 0;
}

// A window manager may put the application's window inside a frame of its own, so the search
// goes a few levels down.
unsigned long X11Input::find_below(unsigned long parent, unsigned long pid_atom, pid_t pid,
                                   int depth) {
    Display* display = as_display(display_);
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed XQueryTree ends this branch with nothing found.
    if (depth == 0 ||
        x11_->XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    // The search is depth-first: each child is checked itself, then its subtree, before its next
    // sibling, and the loop stops at the first match.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Asks for one 32-bit item of type CARDINAL; a window without such a property fails the
        // check below.
        if (x11_->XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL,
                                     &type, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            // Xlib returns 32-bit items as an array of long, so the single item is read as an
            // unsigned long.
            if (items == 1 && format == 32 &&
                *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
                found = children[i];
            }
            // The property data is freed whether it matched or not.
            x11_->XFree(data);
        }
        if (found == 0) {
            found = find_below(children[i], pid_atom, pid, depth - 1);
        }
    }
    if (children != nullptr) {
        x11_->XFree(children);
    }
    return found;
}

void X11Input::send_close() {
    Display* display = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = x11_->XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The window manager's close request is a WM_PROTOCOLS message whose first item names the
    // protocol, WM_DELETE_WINDOW.
    event.xclient.data.l[0] =
        static_cast<long>(x11_->XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask and no propagation, the event goes to the client that created window_.
    x11_->XSendEvent(display, window_, False, NoEventMask, &event);
    // XSync flushes the request and waits until the server has processed it, so the event is sent
    // before the test starts waiting for the exit.
    x11_->XSync(display, False);
}

void X11Input::send_key(unsigned long keysym, bool pressed) {
    Display* display = as_display(display_);
    XEvent event{};
    event.xkey.type = pressed ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window_;
    event.xkey.root = x11_->XDefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    // The keysym is mapped to a keycode through the server's current keyboard mapping, and the
    // receiver sees only that keycode.
    event.xkey.keycode = x11_->XKeysymToKeycode(display, keysym);
    // The event goes to the clients that selected the press or release mask on window_, and
    // propagates to ancestors if none did.
    x11_->XSendEvent(display, window_, True, pressed ? KeyPressMask : KeyReleaseMask, &event);
    x11_->XSync(display, False);
}

} // namespace e2e
