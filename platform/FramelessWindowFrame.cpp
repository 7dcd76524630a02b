#include "platform/FramelessWindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

namespace {

Qt::Edges edgesOf(FrameHit hit)
{
    switch (hit) {
    case FrameHitLeft: return Qt::LeftEdge;
    case FrameHitRight: return Qt::RightEdge;
    case FrameHitTop: return Qt::TopEdge;
    case FrameHitBottom: return Qt::BottomEdge;
    case FrameHitTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case FrameHitTopRight: return Qt::TopEdge | Qt::RightEdge;
    case FrameHitBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case FrameHitBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return Qt::Edges();
    }
}

Qt::CursorShape cursorOf(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

}

class FramelessWindowFramePrivate
{
public:
    QWidget *window = nullptr;
    FramelessWindowFrame::Hooks hooks;
    bool dragging = false;        // we move or resize the window ourselves
    bool resizeCursorShown = false;
    Qt::Edges dragEdges;          // empty while moving
    QPoint pressPos;
    QRect startGeometry;
    // The last press on the caption, to tell a double-click there: the system move that the
    // first press starts keeps its release from the toolkit, which then sees no double-click.
    ulong captionPressTime = 0;
    QPoint captionPressPos;
    bool captionPressed = false;
    bool toggledOnPress = false;  // the toolkit's double-click event that follows is ours

    void watchNativeWindow(QObject *frame);
    bool press(QMouseEvent *mouse);
    bool isSecondClick(const QMouseEvent *mouse) const;
    void updateCursor(const QPoint &localPos);
    void follow(const QPoint &globalPos);
    QRect resized(const QPoint &delta) const;
};

// The native window is created when the window is first shown, at the position it was given
// before: creating it earlier and moving it before it is mapped leaves some window managers
// and the toolkit disagreeing about where it is.
void FramelessWindowFramePrivate::watchNativeWindow(QObject *frame)
{
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(frame);
}

bool FramelessWindowFramePrivate::isSecondClick(const QMouseEvent *mouse) const
{
    const QStyleHints *hints = QGuiApplication::styleHints();
    return captionPressed
        && mouse->timestamp() - captionPressTime < ulong(hints->mouseDoubleClickInterval())
        && (mouse->globalPos() - captionPressPos).manhattanLength() <= hints->mouseDoubleClickDistance();
}

bool FramelessWindowFramePrivate::press(QMouseEvent *mouse)
{
    if (mouse->button() != Qt::LeftButton)
        return false;
    toggledOnPress = false;
    // Window-local positions come with every event as the window system reports them; the
    // window's idea of its own screen position may lag behind where it really is.
    const bool onCaption = hooks.isCaption(mouse->pos());
    if (onCaption && isSecondClick(mouse)) {
        captionPressed = false;
        toggledOnPress = true;
        hooks.toggleMaximized();
        return true;
    }
    captionPressed = onCaption;
    captionPressTime = mouse->timestamp();
    captionPressPos = mouse->globalPos();

    const FrameHit hit = hooks.hitTest(mouse->pos());
    if (hit == FrameHitNone)
        return false;

    QWindow *handle = window->windowHandle();
    const Qt::Edges edges = edgesOf(hit);
    const bool systemTookIt = edges ? handle->startSystemResize(edges) : handle->startSystemMove();
    if (!systemTookIt) {
        dragging = true;
        dragEdges = edges;
        pressPos = mouse->globalPos();
        startGeometry = window->geometry();
    }
    return true;
}

void FramelessWindowFramePrivate::updateCursor(const QPoint &localPos)
{
    const Qt::Edges edges = edgesOf(hooks.hitTest(localPos));
    if (edges) {
        window->setCursor(cursorOf(edges));
        resizeCursorShown = true;
    } else if (resizeCursorShown) {
        window->unsetCursor();
        resizeCursorShown = false;
    }
}

void FramelessWindowFramePrivate::follow(const QPoint &globalPos)
{
    const QPoint delta = globalPos - pressPos;
    if (!dragEdges)
        window->move(startGeometry.topLeft() + delta);
    else
        window->setGeometry(resized(delta));
}

QRect FramelessWindowFramePrivate::resized(const QPoint &delta) const
{
    const QSize minimum = window->minimumSize().expandedTo(QSize(1, 1));
    const QSize maximum = window->maximumSize();
    int left = startGeometry.left();
    int top = startGeometry.top();
    int right = startGeometry.right();
    int bottom = startGeometry.bottom();
    if (dragEdges & Qt::LeftEdge)
        left = qBound(right - maximum.width() + 1, left + delta.x(), right - minimum.width() + 1);
    if (dragEdges & Qt::RightEdge)
        right = qBound(left + minimum.width() - 1, right + delta.x(), left + maximum.width() - 1);
    if (dragEdges & Qt::TopEdge)
        top = qBound(bottom - maximum.height() + 1, top + delta.y(), bottom - minimum.height() + 1);
    if (dragEdges & Qt::BottomEdge)
        bottom = qBound(top + minimum.height() - 1, bottom + delta.y(), top + maximum.height() - 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

FramelessWindowFrame::FramelessWindowFrame(QWidget *window, Hooks hooks)
    : QObject(window), d(new FramelessWindowFramePrivate)
{
    d->window = window;
    d->hooks = std::move(hooks);
    window->installEventFilter(this);
    d->watchNativeWindow(this);
}

FramelessWindowFrame::~FramelessWindowFrame()
{
    delete d;
}

bool FramelessWindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == d->window) {
        // The window's native window exists from its first show on.
        if (event->type() == QEvent::Show)
            d->watchNativeWindow(this);
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return d->press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonDblClick: {
        // The second press of a double-click on the caption has done its work already.
        const bool ours = d->toggledOnPress;
        d->toggledOnPress = false;
        return ours;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (d->dragging) {
            d->follow(mouse->globalPos());
            return true;
        }
        if (mouse->buttons() == Qt::NoButton)
            d->updateCursor(mouse->pos());
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (d->dragging && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            d->dragging = false;
            return true;
        }
        return false;
    case QEvent::Leave:
        if (d->resizeCursorShown) {
            d->window->unsetCursor();
            d->resizeCursorShown = false;
        }
        return false;
    default:
        return false;
    }
}
