#pragma once

#include "platform/FrameHitTest.h"

#include <QObject>
#include <functional>

class FramelessWindowFramePrivate;
class QWidget;

// Moves and resizes a frameless window on systems where the window manager draws no frame
// for it: a left press that the window's hit test classifies starts a system move or resize,
// and where the system refuses (no window manager), the window follows the pointer itself.
// A double-click on the caption toggles maximise and restore, as on a title bar.
class FramelessWindowFrame : public QObject
{
public:
    // What the frame asks of its window; points are in the window's own coordinates.
    struct Hooks
    {
        std::function<FrameHit(const QPoint &localPos)> hitTest; // as it acts now
        std::function<bool(const QPoint &localPos)> isCaption;   // maximised or not
        std::function<void()> toggleMaximized;
    };

    FramelessWindowFrame(QWidget *window, Hooks hooks);
    ~FramelessWindowFrame() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FramelessWindowFramePrivate *d;
};
