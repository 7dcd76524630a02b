#pragma once

#include <memory>

class MainWindow;

// The program's main window, closed and destroyed on every way out of a test, so that a failed
// check ends its thumbnail threads and decoder workers before the process ends.
using ClosingMainWindow = std::unique_ptr<MainWindow, void (*)(MainWindow *)>;

// Made, started (showing the stored last folder) and shown; the caller waits for it to be exposed.
ClosingMainWindow startClosingMainWindow();
