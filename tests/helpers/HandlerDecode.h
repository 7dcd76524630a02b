#pragma once

#include <QBuffer>
#include <QImage>

// What one of our readers itself makes of bytes (a null image when it fails), with no say for
// the modules Qt's own lookup would pick.
template <class Handler>
QImage decodeWith(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Handler handler;
    handler.setDevice(&buffer);
    QImage image;
    handler.read(&image);
    return image;
}
