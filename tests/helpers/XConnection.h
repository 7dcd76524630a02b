#pragma once

#include <array>
#include <cstdint>
#include <xcb/xcb.h>

// One connection of the tests to the X server, for a request or a wait. The reply of a round
// trip when it goes makes sure the server has taken every request sent through it.
class XConnection
{
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool isValid() const;
    xcb_connection_t *connection() const;
    xcb_window_t root() const;
    xcb_atom_t atom(const char *name) const;
    // Sends a client message of the given type about window, with two 32-bit values, to
    // destination for the clients that listen with eventMask.
    void sendClientMessage(xcb_window_t destination, uint32_t eventMask, xcb_window_t window, xcb_atom_t type,
                           const std::array<uint32_t, 2> &values) const;

private:
    xcb_connection_t *link;
    xcb_window_t rootWindow = XCB_WINDOW_NONE;
};
