#pragma once

#include <QtGlobal>

// Asks the top-level windows of process pid to close, as a window manager does
// (WM_PROTOCOLS / WM_DELETE_WINDOW). Returns how many windows were asked.
int sendCloseRequest(qint64 pid);
