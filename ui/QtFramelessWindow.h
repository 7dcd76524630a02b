#pragma once

#include "FrameHitTest.h"

#include <QList>
#include <QMainWindow>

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

    // The frame's classification of a point in screen pixels (the same on every platform).
    FrameHit hitTest(const QPoint &globalPos) const;

protected:
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    QList<QWidget *> *captionWidgets;
};
