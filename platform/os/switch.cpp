#include "platform/os/switch.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace {

// The running application's connection when it has one, so the request is ordered with its own;
// otherwise a connection of our own for the length of the call (a second copy has no window yet).
class XDisplay {
public:
    XDisplay() {
        auto* x11 =
            qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 != nullptr && x11->connection() != nullptr) {
            connection_ = x11->connection();
            char* host = nullptr;
            int displayNumber = 0;
            if (xcb_parse_display(nullptr, &host, &displayNumber, &screen_) == 0) screen_ = 0;
            std::free(host);
        } else {
            connection_ = xcb_connect(nullptr, &screen_);
            owned_ = true;
        }
        if (xcb_connection_has_error(connection_) != 0) return;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
        if (xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) == 0) return;
        ready_ = true;
        if (screen_ < 0 || screen_ >= ewmh_.nb_screens) screen_ = 0;
    }
    ~XDisplay() {
        if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
        if (owned_) xcb_disconnect(connection_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Ready() const { return ready_; }
    xcb_ewmh_connection_t* Ewmh() { return &ewmh_; }
    int Screen() const { return screen_; }

    std::vector<xcb_window_t> ClientList() {
        std::vector<xcb_window_t> windows;
        xcb_ewmh_get_windows_reply_t list;
        if (xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list,
                                           nullptr) != 0) {
            windows.assign(list.windows, list.windows + list.windows_len);
            xcb_ewmh_get_windows_reply_wipe(&list);
        }
        return windows;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    bool owned_ = false;
    int screen_ = 0;
    bool ready_ = false;
    xcb_ewmh_connection_t ewmh_{};
};

bool Listed(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace

std::uint32_t WinQuerySwitchHandle(std::uint32_t window, std::int32_t pid) {
    XDisplay display;
    if (!display.Ready()) return 0;
    const std::vector<xcb_window_t> windows = display.ClientList();
    if (window != 0) return Listed(windows, window) ? window : 0;
    if (pid <= 0) return 0;

    // Ask for every window's PID at once, then collect the answers in list order.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t w : windows) cookies.push_back(xcb_ewmh_get_wm_pid(display.Ewmh(), w));
    std::uint32_t found = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        std::uint32_t windowPid = 0;
        if (xcb_ewmh_get_wm_pid_reply(display.Ewmh(), cookies[i], &windowPid, nullptr) != 0 && found == 0 &&
            windowPid == static_cast<std::uint32_t>(pid)) {
            found = windows[i];
        }
    }
    return found;
}

std::uint32_t WinSwitchToProgram(std::uint32_t handle) {
    if (handle == 0) return kSwitchNoSuchWindow;
    XDisplay display;
    if (!display.Ready()) return kSwitchNoDisplay;
    if (!Listed(display.ClientList(), handle)) return kSwitchNoSuchWindow;

    xcb_ewmh_connection_t* ewmh = display.Ewmh();
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = handle;
    request.type = ewmh->_NET_ACTIVE_WINDOW;
    request.data.data32[0] = XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER; // a pager
    request.data.data32[1] = XCB_CURRENT_TIME;
    request.data.data32[2] = XCB_NONE; // we have no active window of our own to name
    // Sent checked: the X server's answer (an error, or none) is the round trip that tells us the
    // request has been processed.
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(ewmh->connection, 0, ewmh->screens[display.Screen()]->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&request));
    xcb_generic_error_t* error = xcb_request_check(ewmh->connection, cookie);
    if (error != nullptr) {
        std::free(error);
        return kSwitchRefused;
    }
    return 0;
}
