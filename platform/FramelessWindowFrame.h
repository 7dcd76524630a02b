#pragma once

#include <QObject>

class FramelessWindowFramePrivate;
class QtFramelessWindow;

// Moves and resizes a frameless window on systems where the window manager draws no frame
// for it: a left press that the window's hit test classifies starts a system move or resize,
// and where the system refuses (no window manager), the window follows the pointer itself.
class FramelessWindowFrame : public QObject
{
public:
    explicit FramelessWindowFrame(QtFramelessWindow *window);
    ~FramelessWindowFrame() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FramelessWindowFramePrivate *d;
};
