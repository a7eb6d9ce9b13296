#include "platform/classlib/x11frame.h"

#include "platform/os/x11display.h"

#include <QWidget>
#include <thread>

namespace {

// An EWMH window manager announces itself on the root window; without one nobody would answer.
bool WindowManagerRuns(X11Display& display) {
    xcb_window_t check = XCB_NONE;
    xcb_ewmh_connection_t* ewmh = display.Ewmh();
    return xcb_ewmh_get_supporting_wm_check_reply(
               ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, display.Root()), &check, nullptr) != 0 &&
           check != XCB_NONE;
}

bool ReadExtents(X11Display& display, xcb_window_t window, TFrameExtents& extents) {
    xcb_ewmh_connection_t* ewmh = display.Ewmh();
    xcb_ewmh_get_extents_reply_t reply{};
    if (xcb_ewmh_get_frame_extents_reply(ewmh, xcb_ewmh_get_frame_extents(ewmh, window), &reply, nullptr) ==
        0) {
        return false;
    }
    extents = {static_cast<int>(reply.left), static_cast<int>(reply.right), static_cast<int>(reply.top),
               static_cast<int>(reply.bottom)};
    return true;
}

} // namespace

bool QueryX11FrameExtents(QWidget* window, TFrameExtents& extents, std::chrono::milliseconds wait) {
    if (window == nullptr) return false;
    // Only the application's own connection knows the window.
    X11Display display(false);
    if (!display.Ready() || !WindowManagerRuns(display)) return false;
    // The request must name the very window that will be mapped, with its final flags already set, since
    // the manager derives the frame from the window's hints.
    const auto native = static_cast<xcb_window_t>(window->winId());

    // A stale answer from an earlier request would do as well as a new one: the hints have not changed.
    if (ReadExtents(display, native, extents)) return true;
    xcb_ewmh_request_frame_extents(display.Ewmh(), display.Screen(), native);
    xcb_flush(display.Ewmh()->connection);

    // Qt's own thread reads the events of this connection, so the answer is polled for, not waited on.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (ReadExtents(display, native, extents)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
