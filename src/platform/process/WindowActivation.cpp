/*
 * Asks the X window manager to activate each top-level window owned by one process. It connects to
 * the display, interns three EWMH atoms and reads the root window's client list. It then reads
 * each client's _NET_WM_PID and sends a _NET_ACTIVE_WINDOW client message to the root for every
 * window whose pid matches. The connection closes on every return through its unique_ptr deleter.
 */
#include "platform/process/WindowActivation.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // only_if_exists is 1, so an atom the server does not know comes back as XCB_ATOM_NONE instead
    // of being created.
    const auto cookie = xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    // XCB replies are allocated with malloc and belong to the caller, hence std::free as the
    // deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a window property, empty when it is missing.
std::vector<uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type) {
    // The length 1 << 16 counts 32-bit units, so up to 65536 values come back in one request.
    const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1 << 16);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // Only properties in 32-bit format are read as uint32_t. Any other format, or a failed
    // request, counts as missing.
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by 4 gives the number of 32-bit values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return {values, values + count};
}

}  // namespace

bool activateWindowsOf(pid_t pid) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || pid <= 0) return false;
    Connection connection(xcb_connect(nullptr, nullptr));
    if (!connection || xcb_connection_has_error(connection.get())) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (!screen) return false;

    const xcb_atom_t clientList = atom(connection.get(), "_NET_CLIENT_LIST");
    const xcb_atom_t windowPid = atom(connection.get(), "_NET_WM_PID");
    const xcb_atom_t activeWindow = atom(connection.get(), "_NET_ACTIVE_WINDOW");
    // When the server knows none of these atoms, no window manager speaks this protocol, so
    // nothing is sent.
    if (clientList == XCB_ATOM_NONE || windowPid == XCB_ATOM_NONE || activeWindow == XCB_ATOM_NONE) return false;

    bool activated = false;
    for (const uint32_t window : cardinals(connection.get(), screen->root, clientList, XCB_ATOM_WINDOW)) {
        const auto pids = cardinals(connection.get(), window, windowPid, XCB_ATOM_CARDINAL);
        // A window without _NET_WM_PID never matches, and only the first value of the property is
        // compared.
        if (pids.empty() || static_cast<pid_t>(pids.front()) != pid) continue;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = activeWindow;
        message.data.data32[0] = 2;  // the request comes from a pager-like tool, not from the app itself
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Client messages that ask the window manager to act go to the root window with the
        // substructure masks, so that the window manager receives them.
        xcb_send_event(connection.get(), 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        activated = true;
    }
    // Sends the queued requests before the connection is closed on return.
    xcb_flush(connection.get());
    return activated;
}

}  // namespace qv
