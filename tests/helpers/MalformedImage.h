#pragma once

#include <QByteArray>

class QImageIOHandler;

// Malformed bytes are refused by our handler of the format, which leaves the image it was given
// untouched. (Qt's own lookup is not asked: another module may name the same format.)
void verifyRefused(const QByteArray &bytes, QImageIOHandler *handler);
