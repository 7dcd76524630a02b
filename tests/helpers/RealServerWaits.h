#pragma once

// How long a test on a real X server waits for what must come: a window manager's first start,
// a window's first exposure, a move or a fill. On a two-core machine that also builds and runs
// other tests these take many seconds; a test must never fail only because the machine is slow.
constexpr int realServerWait = 60000;
