#include "FramelessWindowFrame.h"

#include "QtFramelessWindow.h"

#include <QEvent>
#include <QMouseEvent>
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
    QtFramelessWindow *window = nullptr;
    bool dragging = false;        // we move or resize the window ourselves
    bool resizeCursorShown = false;
    Qt::Edges dragEdges;          // empty while moving
    QPoint pressPos;
    QRect startGeometry;

    void updateCursor(const QPoint &globalPos);
    void follow(const QPoint &globalPos);
    QRect resized(const QPoint &delta) const;
};

void FramelessWindowFramePrivate::updateCursor(const QPoint &globalPos)
{
    const Qt::Edges edges = edgesOf(window->hitTest(globalPos));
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

FramelessWindowFrame::FramelessWindowFrame(QtFramelessWindow *window)
    : QObject(window), d(new FramelessWindowFramePrivate)
{
    d->window = window;
    window->createWinId();
    window->windowHandle()->installEventFilter(this);
}

FramelessWindowFrame::~FramelessWindowFrame()
{
    delete d;
}

bool FramelessWindowFrame::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const FrameHit hit = d->window->hitTest(mouse->globalPos());
        if (hit == FrameHitNone)
            return false;
        QWindow *handle = d->window->windowHandle();
        const Qt::Edges edges = edgesOf(hit);
        const bool systemTookIt = edges ? handle->startSystemResize(edges) : handle->startSystemMove();
        if (!systemTookIt) {
            d->dragging = true;
            d->dragEdges = edges;
            d->pressPos = mouse->globalPos();
            d->startGeometry = d->window->geometry();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (d->dragging) {
            d->follow(mouse->globalPos());
            return true;
        }
        if (mouse->buttons() == Qt::NoButton)
            d->updateCursor(mouse->globalPos());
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
