#pragma once

#include <QByteArray>

class QImageIOHandler;

// Malformed bytes are refused by our handler of the format, from a buffer and from a stream,
// and the image it was given is left untouched. (Qt's own lookup is not asked: another module
// may name the same format.)
enum class RefusedFrom { BufferAndStream, BufferOnly };
void verifyRefused(const QByteArray &bytes, QImageIOHandler *handler, RefusedFrom from = RefusedFrom::BufferAndStream);
