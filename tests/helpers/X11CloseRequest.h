#pragma once

#include <QList>
#include <QRect>

class QProcess;

// Asks a top-level window to close through the X server, as a window manager does when its
// close button is clicked (WM_PROTOCOLS / WM_DELETE_WINDOW).
void sendWindowCloseRequest(quintptr window);
// Asks the top-level windows of process pid to close so. Returns how many windows were asked.
int sendCloseRequest(qint64 pid);
// Waits until process pid shows a window; returns where its viewable top-level windows are on
// the screen, none if it shows none within the time given.
QList<QRect> waitForViewableWindows(qint64 pid, int milliseconds);
// Asks the program's windows to close until it has ended; false if it still runs after the time
// given.
bool closeUntilFinished(QProcess &program, int milliseconds);
