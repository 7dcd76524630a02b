#pragma once

// Thumbnails and decoded pictures are buffers of one to a few megabytes, made on the worker
// threads and freed on the GUI thread all the time. glibc raises its threshold for giving such
// buffers their own mapping after the first one is freed, and then serves them from per-thread
// heaps that keep freed space: the process grows well past what is alive (a hundred megabytes
// and more on a folder of thousands of photos). Fixing the threshold at one megabyte keeps each
// such buffer in its own mapping, returned to the system when freed. Elsewhere: nothing.
void keepLargeAllocationsMapped();
