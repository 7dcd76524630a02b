/*
 * Puts the same bytes through the XYZ decoder's own calls and then through the Qt handler. The
 * first pass traps when handle and error code disagree or the pixel count is not width times
 * height; the second reports its picture.
 */
#include "FuzzOutcome.h"
#include "imageformats/xyz/QXyzHandler.h"
#include "imageformats/xyz/XyzDecoder.h"

#include <QBuffer>
#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    QBuffer direct;
    direct.setData(bytes);
    direct.open(QIODevice::ReadOnly);
    int error = 0;
    XyzImage* image = xyzOpen(&direct, xyzReadDevice, &error);
    if ((image == nullptr) != (error != XyzOk))
        __builtin_trap();
    quint64 count = 0;
    const uchar* pixels = xyzPixels(image, &count);
    if (image && count != quint64(xyzWidth(image)) * xyzHeight(image))
        __builtin_trap();
    volatile uchar sink = 0;
    // Samples the indices across the whole range: a count of 10000 reads 0, 4096 and 8192. The
    // volatile sink keeps these reads from being optimised away.
    for (quint64 i = 0; pixels && i < count; i += 4096)
        sink = sink ^ pixels[i];
    xyzClose(image);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXyzHandler handler;
    handler.setDevice(&buffer);
    handler.option(QImageIOHandler::Size);
    handler.canRead();
    QImage decoded;
    reportDecoded(handler.read(&decoded), decoded);
    return 0;
}
