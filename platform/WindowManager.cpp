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

// Whether a window manager announces itself on the screen of root: a running one names a
// window on the root that names itself; one that has ended leaves the root's property behind,
// naming a window that is gone.
bool announced(xcb_connection_t *connection, xcb_window_t root)
{
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    const xcb_atom_t check = atom ? atom->atom : XCB_ATOM_NONE;
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t supporting = windowProperty(connection, root, check);
    return supporting != XCB_WINDOW_NONE && windowProperty(connection, supporting, check) == supporting;
}

// Before the application exists, the platform it will take is not known yet: the X server of
// $DISPLAY, if one answers, is the one it will show on; where none answers it will show on
// another window system, which places windows itself.
bool announcedOnDisplay()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return true;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int skipped = 0; skipped < screenNumber && screens.rem > 0; ++skipped)
        xcb_screen_next(&screens);
    const bool result = screens.rem > 0 && announced(connection, screens.data->root);
    xcb_disconnect(connection);
    return result;
}

}
#endif

bool windowManagerRunning()
{
#ifdef PICSHELF_XCB
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return announcedOnDisplay();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return announced(QX11Info::connection(), QX11Info::appRootWindow());
#else
    return true;
#endif
}
