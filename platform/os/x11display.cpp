/*
 * Gives one call an EWMH view of the X server: the constructor borrows the Qt application's xcb
 * connection or, when allowed, opens its own, then interns the EWMH atoms and sets Ready only
 * after both succeed. ClientList reads _NET_CLIENT_LIST from the chosen screen. The destructor
 * wipes the atoms only when Ready and disconnects only a connection it opened.
 */
#include "platform/os/x11display.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>

X11Display::X11Display(bool ownConnectionAllowed) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 != nullptr && x11->connection() != nullptr) {
        connection_ = x11->connection();
        char* host = nullptr;
        int displayNumber = 0;
        // A null display name makes xcb_parse_display read $DISPLAY; if that fails, screen 0 is
        // used.
        if (xcb_parse_display(nullptr, &host, &displayNumber, &screen_) == 0) screen_ = 0;
        std::free(host);
    } else if (ownConnectionAllowed) {
        connection_ = xcb_connect(nullptr, &screen_);
        owned_ = true;
    } else {
        return;
    }
    if (xcb_connection_has_error(connection_) != 0) return;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
    if (xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) == 0) return;
    ready_ = true;
    // Root indexes ewmh_.screens with screen_, so a screen number outside the server's count falls
    // back to 0.
    if (screen_ < 0 || screen_ >= ewmh_.nb_screens) screen_ = 0;
}

X11Display::~X11Display() {
    if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
    if (owned_) xcb_disconnect(connection_);
}

std::vector<xcb_window_t> X11Display::ClientList() {
    std::vector<xcb_window_t> windows;
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list, nullptr) !=
        0) {
        windows.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    return windows;
}
