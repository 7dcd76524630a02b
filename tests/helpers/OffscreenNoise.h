#pragma once

// Drops what the offscreen platform says each time a menu or popup opens (it can neither raise
// a window nor grab the keyboard), so a failing test's log shows its failure, not hundreds of
// those; every other message goes on to the handler installed before (Qt Test's).
void dropOffscreenNoise();
