#include "X11Desktop.h"

#include "RealServerWaits.h"
#include "platform/WindowManager.h"
#include "XConnection.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {

// Whether the window manager has taken the window over: it sets WM_STATE on every window it
// manages.
bool managed(const XConnection &x, xcb_window_t window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x.connection(), xcb_get_property(x.connection(), 0, window, x.atom("WM_STATE"), XCB_ATOM_ANY, 0, 2),
        nullptr);
    const bool result = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

// A window manager that has just announced itself may still be setting up, and a window mapped
// then can stay unmapped for good. It is ready once it manages a window of ours: map one, again
// while the request goes unanswered, until it does.
bool managesWindows()
{
    XConnection x;
    const xcb_window_t probe = xcb_generate_id(x.connection());
    xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, probe, x.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    QDeadlineTimer deadline(realServerWait);
    bool ready = false;
    while (!ready && !deadline.hasExpired()) {
        xcb_unmap_window(x.connection(), probe);
        xcb_map_window(x.connection(), probe);
        ready = QTest::qWaitFor([&] { return managed(x, probe); }, 1000);
    }
    xcb_destroy_window(x.connection(), probe);
    return ready;
}

}

void fakePointerMove(const QPoint &screenPos)
{
    XConnection x;
    xcb_test_fake_input(x.connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root(),
                        screenPos.x(), screenPos.y(), 0);
}

void fakeLeftButton(bool pressed)
{
    XConnection x;
    xcb_test_fake_input(x.connection(), pressed ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                        XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

QPoint screenPositionOf(quintptr window)
{
    XConnection x;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        x.connection(), xcb_translate_coordinates(x.connection(), window, x.root(), 0, 0), nullptr);
    const QPoint result = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    return result;
}

QRect windowManagerWorkArea()
{
    XConnection x;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x.connection(),
        xcb_get_property(x.connection(), 0, x.root(), x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    QRect result;
    if (reply && xcb_get_property_value_length(reply) == 16) {
        const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply));
        result = QRect(values[0], values[1], values[2], values[3]);
    }
    std::free(reply);
    return result;
}

void askWindowManagerToClose(quintptr window)
{
    const XConnection x;
    // From a pager or a task bar (source 2): a direct user request.
    x.sendClientMessage(x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                        xcb_window_t(window), x.atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2});
}

QString startWindowManager(QProcess &process, const QString &program)
{
    // Held through the start: a virtual X server resets whenever its last client leaves, and
    // before the application connects, each look for the window manager comes and goes on a
    // connection of its own, while the window manager may be connecting.
    const XConnection holdServer;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, QStringList());
    if (!process.waitForStarted(realServerWait))
        return program + " did not start";
    if (!QTest::qWaitFor([] { return windowManagerRunning(); }, realServerWait))
        return program + " did not announce itself";
    if (!managesWindows())
        return program + " did not take a window over";
    return QString();
}

bool stopWindowManager(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    process.terminate();
    if (process.waitForFinished(realServerWait))
        return true;
    process.kill();
    return process.waitForFinished(realServerWait);
}
