#pragma once

class MainWindow;

// The program's main window as the screenshot tests show it: at (0, 0), 1260 x 820, the folder
// panel 260 pixels wide, started (showing the stored last folder) and shown on the X server.
// Null when it was never exposed. The caller closes and deletes it.
MainWindow *showScreenshotWindow();
