#pragma once

#include <QByteArray>

// Small XYZ files that tests write at run time: "XYZ1", width and height (16 bits each,
// little-endian), then a zlib stream of a 768-byte palette followed by one index a pixel.
namespace XyzFiles {

QByteArray deflated(const QByteArray &payload);
QByteArray header(quint16 width, quint16 height, const char *signature = "XYZ1");
// Palette entry 1 is red, entry 2 is (10, 20, 30); the rest stay black. Then indexCount indices.
QByteArray payload(int indexCount, char index = 1);
QByteArray file(quint16 width, quint16 height, const QByteArray &inflated);
// Bytes filled up to size with 0x5a.
QByteArray padded(QByteArray bytes, int size);

} // namespace XyzFiles
