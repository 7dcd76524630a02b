#include "X11Desktop.h"

#include "RealServerWaits.h"
#include "WindowManager.h"

#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// One short connection per request; the reply of a round trip makes sure the server has
// taken the request before the connection goes.
class Connection
{
public:
    Connection() : connection(xcb_connect(nullptr, nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~Connection()
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
    }
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return result;
    }

    xcb_connection_t *connection;
    xcb_window_t root = XCB_WINDOW_NONE;
};

}

void fakePointerMove(const QPoint &screenPos)
{
    Connection x;
    xcb_test_fake_input(x.connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root,
                        screenPos.x(), screenPos.y(), 0);
}

void fakeLeftButton(bool pressed)
{
    Connection x;
    xcb_test_fake_input(x.connection, pressed ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                        XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

QPoint screenPositionOf(quintptr window)
{
    Connection x;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        x.connection, xcb_translate_coordinates(x.connection, window, x.root, 0, 0), nullptr);
    const QPoint result = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    return result;
}

QRect windowManagerWorkArea()
{
    Connection x;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x.connection,
        xcb_get_property(x.connection, 0, x.root, x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4),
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
    Connection x;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager or a task bar: a direct user request
    xcb_send_event(x.connection, 0, x.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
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
