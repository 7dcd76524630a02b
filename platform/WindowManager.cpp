#include "platform/WindowManager.h"

#ifdef PICSHELF_XCB
#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// The window that the property names, or none. Errors come back here instead of going to the
// toolkit's event queue, where a missing window would be logged as a fault.
xcb_window_t windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_generic_error_t *error = nullptr;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), &error);
    xcb_window_t result = XCB_WINDOW_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4)
        result = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    std::free(error);
    return result;
}

}
#endif

bool windowManagerRunning()
{
#ifdef PICSHELF_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    xcb_connection_t *connection = QX11Info::connection();
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    const xcb_atom_t check = atom ? atom->atom : XCB_ATOM_NONE;
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    // A window manager that has ended leaves the root's property behind, naming a window that
    // is gone; a running one names a window that names itself.
    const xcb_window_t announced = windowProperty(connection, QX11Info::appRootWindow(), check);
    return announced != XCB_WINDOW_NONE && windowProperty(connection, announced, check) == announced;
#else
    return true;
#endif
}
