/*
 * Hands out a started, visible main window whose deleter closes it before deleting it.
 */
#include "ClosingMainWindow.h"

#include "ui/MainWindow.h"

ClosingMainWindow startClosingMainWindow()
{
    ClosingMainWindow window(new MainWindow(nullptr), [](MainWindow *main) {
        main->close();
        delete main;
    });
    window->start();
    window->show();
    return window;
}
