#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

class QProcess;

// The X server as a person and a window manager see it: real pointer input (XTEST), where a
// window really is on the screen, and a window manager that can be started and stopped.

// Moves the real pointer to a screen point, presses or releases the left button.
void fakePointerMove(const QPoint &screenPos);
void fakeLeftButton(bool pressed);

// Where the window's top-left corner is on the screen, asked of the X server.
QPoint screenPositionOf(quintptr window);

// The part of the screen that the window manager leaves to windows (_NET_WORKAREA).
QRect windowManagerWorkArea();

// Asks the window manager to close the window (_NET_CLOSE_WINDOW), as its close button does.
void askWindowManagerToClose(quintptr window);

// Starts a window manager by program name and waits until it has announced itself. Returns
// what went wrong, empty when all went well.
QString startWindowManager(QProcess &process, const QString &program);
// Stops it and waits until its process has ended; false if it still runs even after a kill.
bool stopWindowManager(QProcess &process);
