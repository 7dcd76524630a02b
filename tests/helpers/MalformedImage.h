#pragma once

#include <QByteArray>

class QImageIOHandler;

// Malformed bytes are refused by QImage through the format's plugin, and by a handler of the
// format, which leaves the image it was given untouched.
void verifyRefused(const QByteArray &bytes, const char *format, QImageIOHandler *handler);
