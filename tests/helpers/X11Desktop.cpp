#include "X11Desktop.h"

#include "RealServerWaits.h"
#include "WindowManager.h"
#include "XConnection.h"

#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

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
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, QStringList());
    if (!process.waitForStarted(realServerWait))
        return program + " did not start";
    if (!QTest::qWaitFor([] { return windowManagerRunning(); }, realServerWait))
        return program + " did not announce itself";
    return QString();
}

void stopWindowManager(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(realServerWait)) {
        process.kill();
        process.waitForFinished();
    }
}
