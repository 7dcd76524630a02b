#include "QtFramelessWindow.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <dwmapi.h>
#include <windows.h>
#include <windowsx.h>
#else
#include "FramelessWindowFrame.h"
#endif

QtFramelessWindow::QtFramelessWindow(QWidget *parent)
    : QMainWindow(parent), captionWidgets(new QList<QWidget *>)
{
#ifdef Q_OS_WIN
    const MARGINS margins = {1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(reinterpret_cast<HWND>(winId()), &margins);
#else
    setWindowFlag(Qt::FramelessWindowHint);
    new FramelessWindowFrame(this);
#endif
}

QtFramelessWindow::~QtFramelessWindow()
{
    delete captionWidgets;
}

void QtFramelessWindow::addCaptionWidget(QWidget *widget)
{
    captionWidgets->append(widget);
}

FrameHit QtFramelessWindow::hitTest(const QPoint &globalPos) const
{
    FrameHitInput input;
    input.windowRect = frameGeometry();
    input.point = globalPos;
    input.horizontallyResizable = minimumSize().width() != maximumSize().width();
    input.verticallyResizable = minimumSize().height() != maximumSize().height();
    input.maximized = isMaximized();
    QWidget *topmost = QApplication::widgetAt(globalPos);
    input.onCaptionWidget = topmost && (topmost == this || captionWidgets->contains(topmost));
    return frameHitTest(input);
}

#ifdef Q_OS_WIN
bool QtFramelessWindow::nativeEvent(const QByteArray &, void *message, long *result)
{
    MSG *msg = static_cast<MSG *>(message);
    if (msg->message == WM_NCCALCSIZE) {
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
    FrameHitInput input;
    input.windowRect = QRect(QPoint(windowRect.left, windowRect.top),
                             QSize(windowRect.right - windowRect.left, windowRect.bottom - windowRect.top));
    input.point = QPoint(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
    input.horizontallyResizable = minimumSize().width() != maximumSize().width();
    input.verticallyResizable = minimumSize().height() != maximumSize().height();
    QWidget *topmost = QApplication::widgetAt(QCursor::pos());
    input.onCaptionWidget = topmost && (topmost == this || captionWidgets->contains(topmost));
    const FrameHit hit = frameHitTest(input);
    if (hit == FrameHitNone)
        return false;
    *result = hit;
    return true;
}
#endif
