#include "platform/classlib/x11frame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace {

// The EWMH atoms on the application's own connection, for the length of one query.
class Ewmh {
public:
    explicit Ewmh(xcb_connection_t* connection) {
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh_);
        ready_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
    }
    ~Ewmh() {
        if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
    }
    Ewmh(const Ewmh&) = delete;
    Ewmh& operator=(const Ewmh&) = delete;

    bool Ready() const { return ready_; }
    xcb_ewmh_connection_t* operator->() { return &ewmh_; }
    xcb_ewmh_connection_t* Get() { return &ewmh_; }

private:
    xcb_ewmh_connection_t ewmh_{};
    bool ready_ = false;
};

// The screen number whose root the window belongs to; -1 when the window is unknown to the server.
int ScreenOf(Ewmh& ewmh, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(ewmh->connection, xcb_get_geometry(ewmh->connection, window), nullptr);
    if (geometry == nullptr) return -1;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    for (int i = 0; i < ewmh->nb_screens; ++i) {
        if (ewmh->screens[i]->root == root) return i;
    }
    return -1;
}

// An EWMH window manager announces itself on the root window; without one nobody would answer.
bool WindowManagerRuns(Ewmh& ewmh, int screen) {
    xcb_window_t check = XCB_NONE;
    return xcb_ewmh_get_supporting_wm_check_reply(
               ewmh.Get(), xcb_ewmh_get_supporting_wm_check(ewmh.Get(), ewmh->screens[screen]->root), &check,
               nullptr) != 0 &&
           check != XCB_NONE;
}

bool ReadExtents(Ewmh& ewmh, xcb_window_t window, TFrameExtents& extents) {
    xcb_ewmh_get_extents_reply_t reply{};
    if (xcb_ewmh_get_frame_extents_reply(ewmh.Get(), xcb_ewmh_get_frame_extents(ewmh.Get(), window), &reply,
                                         nullptr) == 0) {
        return false;
    }
    extents = {static_cast<int>(reply.left), static_cast<int>(reply.right), static_cast<int>(reply.top),
               static_cast<int>(reply.bottom)};
    return true;
}

} // namespace

bool QueryX11FrameExtents(QWidget* window, TFrameExtents& extents, std::chrono::milliseconds wait) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr || window == nullptr) return false;
    // The request must name the very window that will be mapped, with its final flags already set, since
    // the manager derives the frame from the window's hints.
    const auto native = static_cast<xcb_window_t>(window->winId());
    Ewmh ewmh(x11->connection());
    if (!ewmh.Ready()) return false;
    const int screen = ScreenOf(ewmh, native);
    if (screen < 0 || !WindowManagerRuns(ewmh, screen)) return false;

    // A stale answer from an earlier request would do as well as a new one: the hints have not changed.
    if (ReadExtents(ewmh, native, extents)) return true;
    xcb_ewmh_request_frame_extents(ewmh.Get(), screen, native);
    xcb_flush(ewmh->connection);

    // Qt's own thread reads the events of this connection, so the answer is polled for, not waited on.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (ReadExtents(ewmh, native, extents)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
