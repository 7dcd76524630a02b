#pragma once

// Lets the calling thread yield to the rest of the desktop: a thread making thumbnails should
// never keep the window's own thread, or other programs' windows, waiting for a core.
void lowerCurrentThreadPriority();
