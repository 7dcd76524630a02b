#pragma once

// Whether a window manager runs on the desktop the program shows on. Where the window system
// places and sizes windows itself (every platform but a bare X server), the answer is yes. On
// X the server is asked, through the application's connection or, before the application
// exists, through one of its own to $DISPLAY.
bool windowManagerRunning();
