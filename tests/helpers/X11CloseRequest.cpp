#include "X11CloseRequest.h"

#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QTest>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

qint64 windowPid(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    qint64 pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

// The viewable top-level windows of process pid.
QList<xcb_window_t> viewableWindows(xcb_connection_t *connection, qint64 pid)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    QList<xcb_window_t> windows;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (windowPid(connection, children[i], pidAtom) != pid)
            continue;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            windows.append(children[i]);
        std::free(attributes);
    }
    std::free(tree);
    return windows;
}

}

QList<QRect> waitForViewableWindows(qint64 pid, int milliseconds)
{
    // One connection for the whole wait: a virtual X server resets whenever its last client
    // leaves, and a program starting meanwhile would find no server.
    QList<QRect> geometries;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        QList<xcb_window_t> windows;
        QTest::qWaitFor([&] { return !(windows = viewableWindows(connection, pid)).isEmpty(); }, milliseconds);
        for (const xcb_window_t window : qAsConst(windows)) {
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
            if (geometry)
                geometries.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
            std::free(geometry);
        }
    }
    xcb_disconnect(connection);
    return geometries;
}

int sendCloseRequest(qint64 pid)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    const QList<xcb_window_t> windows = viewableWindows(connection, pid);
    for (const xcb_window_t window : windows) {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    }
    xcb_flush(connection);
    xcb_disconnect(connection);
    return windows.size();
}

bool closeUntilFinished(QProcess &program, int milliseconds)
{
    // A request that arrives while the window is being mapped is lost, so it is repeated.
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (sendCloseRequest(program.processId()) < 1)
            return program.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 0)));
        if (program.waitForFinished(500))
            return true;
    }
    return false;
}
