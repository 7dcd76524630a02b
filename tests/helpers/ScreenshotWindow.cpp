/*
 * Opens the main window with fixed geometry and waits for its exposure. Position and size go into
 * the shared Settings before the window is built, and stay changed afterwards.
 */
#include "ScreenshotWindow.h"

#include "ui/MainWindow.h"
#include "RealServerWaits.h"
#include "app/Settings.h"

#include <QSplitter>
#include <QtTest>

MainWindow *showScreenshotWindow()
{
    Settings::pos = QPoint(0, 0);
    Settings::size = QSize(1260, 820);
    auto *window = new MainWindow(nullptr);
    window->start();
    window->findChild<QSplitter *>("splitter")->setSizes({260, 1000});
    window->show();
    if (QTest::qWaitForWindowExposed(window, realServerWait))
        return window;
    delete window;
    return nullptr;
}
