#pragma once
// One EWMH view of the X server for the length of a call.
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

class X11Display {
public:
    // The running application's connection when it has one, so requests are ordered with its own;
    // otherwise, unless ownConnectionAllowed is false, a connection of our own for the length of the call
    // (a second copy of the menu has no window yet).
    explicit X11Display(bool ownConnectionAllowed = true);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool Ready() const { return ready_; }
    xcb_ewmh_connection_t* Ewmh() { return &ewmh_; }
    int Screen() const { return screen_; }
    xcb_window_t Root() const { return ewmh_.screens[screen_]->root; }
    // The windows the window manager lists (_NET_CLIENT_LIST), in its order.
    std::vector<xcb_window_t> ClientList();

private:
    xcb_connection_t* connection_ = nullptr;
    bool owned_ = false;
    int screen_ = 0;
    bool ready_ = false;
    xcb_ewmh_connection_t ewmh_{};
};
