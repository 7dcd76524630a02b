/*
 * Wraps one xcb connection from connect to disconnect and offers the requests the tests share.
 * Check isValid() before use, since root() stays XCB_WINDOW_NONE when connecting failed.
 */
#include "XConnection.h"

#include <cstdlib>
#include <cstring>

XConnection::XConnection() : link(xcb_connect(nullptr, nullptr))
{
    if (isValid())
        rootWindow = xcb_setup_roots_iterator(xcb_get_setup(link)).data->root;
}

XConnection::~XConnection()
{
    // Asking for the input focus is only a cheap request with a reply: waiting for it flushes what
    // was sent before and lets the server work through it.
    if (isValid())
        std::free(xcb_get_input_focus_reply(link, xcb_get_input_focus(link), nullptr));
    xcb_disconnect(link);
}

bool XConnection::isValid() const
{
    return xcb_connection_has_error(link) == 0;
}

xcb_connection_t *XConnection::connection() const
{
    return link;
}

xcb_window_t XConnection::root() const
{
    return rootWindow;
}

xcb_atom_t XConnection::atom(const char *name) const
{
    // The 0 lets the server create an atom it does not know yet.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(link, xcb_intern_atom(link, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

void XConnection::sendClientMessage(xcb_window_t destination, uint32_t eventMask, xcb_window_t window,
                                    xcb_atom_t type, const std::array<uint32_t, 2> &values) const
{
    xcb_client_message_event_t message;
    // Clears the unused data words too, as the whole event is sent.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = values[0];
    message.data.data32[1] = values[1];
    xcb_send_event(link, 0, destination, eventMask, reinterpret_cast<const char *>(&message));
}
