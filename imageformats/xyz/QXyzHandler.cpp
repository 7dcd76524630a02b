/*
 * Reads XYZ pictures through the xyz decoder functions and expands their palette indexes to RGB32.
 * Probing and the size query peek at the header, leaving the device in place for read().
 */
#include "QXyzHandler.h"

#include "XyzDecoder.h"

#include <QImage>
#include <QIODevice>
#include <QSize>
#include <QVariant>

bool QXyzHandler::canRead() const
{
    return canRead(device());
}

bool QXyzHandler::canRead(QIODevice* device)
{
    return device && device->peek(3) == "XYZ";
}

bool QXyzHandler::read(QImage* image)
{
    int error = XyzOk;
    XyzImage* decoded = xyzOpen(device(), xyzReadDevice, &error);
    if (error != XyzOk)
        return false;

    const uchar* palette = xyzPalette(decoded, nullptr);
    const int width = xyzWidth(decoded);
    const int height = xyzHeight(decoded);
    const uchar* index = xyzPixels(decoded, nullptr);

    QImage result(width, height, QImage::Format_RGB32);
    // A picture with a zero side also gives a null QImage; only a null result for a real size
    // counts as failure.
    if (result.isNull() && width > 0 && height > 0) {
        xyzClose(decoded);
        return false;
    }
    // Converting the palette once makes each pixel a single lookup, and a byte index cannot leave
    // the 256 entries.
    QRgb colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = qRgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        // index runs on from row to row because the decoded pixels have no row padding, while
        // scanLine() finds each padded output line.
        for (int x = 0; x < width; ++x)
            line[x] = colours[*index++];
    }
    xyzClose(decoded);
    *image = result;
    return true;
}

bool QXyzHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant QXyzHandler::option(ImageOption option) const
{
    if (option != Size || !device())
        return QVariant();
    const QByteArray header = device()->peek(8);
    if (header.size() < 8 || !header.startsWith("XYZ1"))
        return QVariant();
    const auto bytes = reinterpret_cast<const uchar*>(header.constData());
    // Both sides are little-endian 16-bit values: bytes 40 01 give 64 + 256 = 320.
    return QSize(bytes[4] | (bytes[5] << 8), bytes[6] | (bytes[7] << 8));
}
