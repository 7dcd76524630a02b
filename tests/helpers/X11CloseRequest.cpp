/*
 * Finds the windows of a process over an X connection of its own and asks them to close. A window
 * counts when it is a child of the root, carries the process's id in _NET_WM_PID and is viewable.
 * Waiting for windows and closing them both rest on this lookup, repeated until it finds some or
 * the program has ended.
 */
#include "X11CloseRequest.h"

#include "XConnection.h"

#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QTest>

#include <cstdlib>

namespace {

// Gives -1, which no real process has, when the property is absent or is not a single 32-bit
// value.
qint64 windowPid(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    qint64 pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<quint32 *>(xcb_get_property_value(reply));
    // xcb leaves the reply to its caller to free; free() accepts null, so a failed request needs
    // no branch.
    std::free(reply);
    return pid;
}

// The viewable top-level windows of process pid.
QList<xcb_window_t> viewableWindows(const XConnection &x, qint64 pid)
{
    xcb_connection_t *connection = x.connection();
    const xcb_window_t root = x.root();
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    QList<xcb_window_t> windows;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return windows;
    // Points into the reply, so tree is freed only after the loop.
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (windowPid(connection, children[i], pidAtom) != pid)
            continue;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        // A window may vanish after the tree was read; its reply is then null and it is skipped.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            windows.append(children[i]);
        std::free(attributes);
    }
    std::free(tree);
    return windows;
}

void sendDeleteWindow(const XConnection &x, xcb_window_t window)
{
    // With an empty event mask the X server delivers the message to the client that created the
    // window.
    x.sendClientMessage(window, XCB_EVENT_MASK_NO_EVENT, window, x.atom("WM_PROTOCOLS"),
                        {x.atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME});
}

}

QList<QRect> waitForViewableWindows(qint64 pid, int milliseconds)
{
    // One connection for the whole wait: a virtual X server resets whenever its last client
    // leaves, and a program starting meanwhile would find no server.
    QList<QRect> geometries;
    const XConnection x;
    if (!x.isValid())
        return geometries;
    QList<xcb_window_t> windows;
    // None within the time leaves the list empty, which the callers check.
    static_cast<void>(QTest::qWaitFor([&] { return !(windows = viewableWindows(x, pid)).isEmpty(); }, milliseconds));
    for (const xcb_window_t window : qAsConst(windows)) {
        // The windows are children of the root, so these positions are positions on the screen.
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), window), nullptr);
        if (geometry)
            geometries.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
        std::free(geometry);
    }
    return geometries;
}

void sendWindowCloseRequest(quintptr window)
{
    const XConnection x;
    sendDeleteWindow(x, xcb_window_t(window));
}

int sendCloseRequest(qint64 pid)
{
    const XConnection x;
    // No connection looks the same to the caller as no window to ask.
    if (!x.isValid())
        return 0;
    const QList<xcb_window_t> windows = viewableWindows(x, pid);
    for (const xcb_window_t window : windows)
        sendDeleteWindow(x, window);
    return windows.size();
}

bool closeUntilFinished(QProcess &program, int milliseconds)
{
    // A request that arrives while the window is being mapped is lost, so it is repeated.
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        // With no window left to ask, the remaining time goes into waiting for the end. The lower
        // bound of 0 matters because waitForFinished takes -1 as no limit.
        if (sendCloseRequest(program.processId()) < 1)
            return program.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 0)));
        // Also the pause between two requests: 2000 milliseconds leave room for about four.
        if (program.waitForFinished(500))
            return true;
    }
    return false;
}
