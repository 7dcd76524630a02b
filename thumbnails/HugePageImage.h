#pragma once

#include <QImage>

// A new image in memory the system may back with huge pages. Thumbnails are long-lived
// buffers of a few megabytes that are written once from end to end; on a virtual machine
// touching each fresh 4 KB page costs as much as drawing into it (measured: 7.5 ms to first
// write 2.9 MB, 2.2 ms when the first 2 MB are one huge page). Small images, and systems
// without transparent huge pages, get an ordinary QImage. The memory of the last one freed is
// kept for the next of about its size (a decoder worker's thumbnail lives only until the
// program has read it; the program's evicted thumbnails make room for new ones): recycled
// pages cost nothing to touch again.
QImage newHugePageImage(const QSize &size, QImage::Format format);
