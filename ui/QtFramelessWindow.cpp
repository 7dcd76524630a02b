/*
 * Takes the system frame off a main window and works out which part of the frame a point falls on.
 * On Windows nativeEvent answers the system's messages; elsewhere a FramelessWindowFrame asks
 * through three hooks. Both draw on hitTest, which gathers the window's state and leaves the
 * decision to frameHitTest.
 */
#include "ui/QtFramelessWindow.h"

#include "platform/WindowManager.h"

#include <QList>
#include <QScreen>

#ifdef Q_OS_WIN
#include <dwmapi.h>
#include <windows.h>
#include <windowsx.h>
#else
#include "platform/FramelessWindowFrame.h"
#endif

class QtFramelessWindowPrivate
{
public:
    QtFramelessWindow *owner = nullptr;
    QList<QWidget *> captionWidgets;
    // Without a window manager nobody maximises the window; it then fills the screen itself
    // and remembers where it was.
    bool fillsScreen = false;
    QRect normalGeometry;

    bool isCaptionAt(const QPoint &localPos) const;
};

bool QtFramelessWindowPrivate::isCaptionAt(const QPoint &localPos) const
{
    // No child there: the point is on the window itself.
    QWidget *topmost = owner->childAt(localPos);
    // The rectangle is checked too because childAt also gives null for a point outside the window.
    // A button lying on a caption widget does not count as caption unless it was added itself.
    return owner->rect().contains(localPos) && (!topmost || captionWidgets.contains(topmost));
}

QtFramelessWindow::QtFramelessWindow(QWidget *parent)
    : QMainWindow(parent), d(new QtFramelessWindowPrivate)
{
    d->owner = this;
#ifdef Q_OS_WIN
    const MARGINS margins = {1, 1, 1, 1};
    // winId() creates the native window if there is none yet, so a handle exists this early.
    DwmExtendFrameIntoClientArea(reinterpret_cast<HWND>(winId()), &margins);
#else
    setWindowFlag(Qt::FramelessWindowHint);
    FramelessWindowFrame::Hooks hooks;
    hooks.hitTest = [this](const QPoint &localPos) { return hitTest(localPos); };
    hooks.isCaption = [this](const QPoint &localPos) { return d->isCaptionAt(localPos); };
    hooks.toggleMaximized = [this] { toggleMaximized(); };
    new FramelessWindowFrame(this, hooks);
#endif
}

QtFramelessWindow::~QtFramelessWindow()
{
    delete d;
}

void QtFramelessWindow::addCaptionWidget(QWidget *widget)
{
    d->captionWidgets.append(widget);
}

FrameHit QtFramelessWindow::hitTest(const QPoint &localPos) const
{
    FrameHitInput input;
    input.windowRect = rect();
    input.point = localPos;
    // An axis whose minimum equals its maximum is fixed: 400 and 400 rule out resizing, 400 and
    // 800 allow it.
    input.horizontallyResizable = minimumSize().width() != maximumSize().width();
    input.verticallyResizable = minimumSize().height() != maximumSize().height();
    input.maximized = isWindowMaximized();
    input.onCaptionWidget = d->isCaptionAt(localPos);
    return frameHitTest(input);
}

bool QtFramelessWindow::isWindowMaximized() const
{
    return isMaximized() || d->fillsScreen;
}

void QtFramelessWindow::toggleMaximized()
{
    if (d->fillsScreen) {
        d->fillsScreen = false;
        setGeometry(d->normalGeometry);
    } else if (isMaximized()) {
        showNormal();
    } else if (windowManagerRunning()) {
        showMaximized();
    } else {
        // Read before setGeometry below, or the way back would lead to the full-screen size.
        d->normalGeometry = geometry();
        d->fillsScreen = true;
        setGeometry(screen()->availableGeometry());
    }
}

#ifdef Q_OS_WIN
bool QtFramelessWindow::nativeEvent(const QByteArray &, void *message, long *result)
{
    MSG *msg = static_cast<MSG *>(message);
    if (msg->message == WM_NCCALCSIZE) {
        // lParam points to a RECT or to an NCCALCSIZE_PARAMS that begins with one, so the cast
        // serves both.
        RECT *rect = reinterpret_cast<RECT *>(msg->lParam);
        if (rect->top != 0)
            rect->top -= 1;
        *result = WVR_REDRAW;
        return true;
    }
    if (msg->message != WM_NCHITTEST)
        return false;
    if (isMaximized())
        return false;

    *result = 0;
    RECT windowRect;
    GetWindowRect(reinterpret_cast<HWND>(winId()), &windowRect);
    // The message's screen point, in the window's own coordinates and logical pixels.
    const QPoint nativeLocal(GET_X_LPARAM(msg->lParam) - windowRect.left,
                             GET_Y_LPARAM(msg->lParam) - windowRect.top);
    // With a ratio of 1.5 the native point (300, 30) becomes (200, 20).
    const FrameHit hit = hitTest(nativeLocal / devicePixelRatioF());
    if (hit == FrameHitNone)
        return false;
    *result = hit;
    return true;
}
#endif
