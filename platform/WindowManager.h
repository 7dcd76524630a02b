#pragma once

// Whether a window manager runs on the desktop the program shows on. Where the window system
// places and sizes windows itself (every platform but a bare X server), the answer is yes.
bool windowManagerRunning();
