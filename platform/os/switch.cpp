#include "platform/os/switch.h"

#include "platform/os/x11display.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

bool Listed(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace

std::uint32_t WinQuerySwitchHandle(std::uint32_t window, std::int32_t pid) {
    X11Display display;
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
    X11Display display;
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
        xcb_send_event_checked(ewmh->connection, 0, display.Root(),
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&request));
    xcb_generic_error_t* error = xcb_request_check(ewmh->connection, cookie);
    if (error != nullptr) {
        std::free(error);
        return kSwitchRefused;
    }
    return 0;
}
