#pragma once

#include "platform/FrameHitTest.h"

#include <QMainWindow>

class QtFramelessWindowPrivate;

// A top-level window without the system's title bar and border that can still be moved by
// its caption widgets and resized from its edges and corners.
class QtFramelessWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit QtFramelessWindow(QWidget *parent);
    ~QtFramelessWindow() override;

    // Pressing where widget is the topmost widget moves the window.
    void addCaptionWidget(QWidget *widget);

    // The frame's classification of a point in the window's own coordinates (the same on
    // every platform): a band, the caption, or nothing; nothing at all while maximised.
    FrameHit hitTest(const QPoint &localPos) const;

    // Maximised by the window manager, or filling the screen where no window manager runs.
    bool isWindowMaximized() const;
    // What the maximise button and a double-click on the caption do.
    void toggleMaximized();

protected:
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    QtFramelessWindowPrivate *d;
};
