// One of our image readers, named by the build (FUZZ_HANDLER and FUZZ_HANDLER_HEADER): built as
// fuzz_xyz, fuzz_psd and fuzz_dds. Asks for the header as Qt's lookup does, then reads.
#include "FuzzOutcome.h"
#include FUZZ_HANDLER_HEADER
#include "imageformats/xyz/QXyzHandler.h"
#include "imageformats/xyz/XyzDecoder.h"

#include <QBuffer>
#include <QImage>
#include <QSize>
#include <QVariant>

namespace {

// What a reader checks below its handler, where it has an interface of its own.
template <class Handler>
void checkDecoder(const QByteArray &)
{
}

// The XYZ decoder's handle: given exactly when it says so, holding width x height indices.
template <>
void checkDecoder<QXyzHandler>(const QByteArray &bytes)
{
    QBuffer direct;
    direct.setData(bytes);
    direct.open(QIODevice::ReadOnly);
    int error = 0;
    XyzImage *image = xyzOpen(&direct, xyzReadDevice, &error);
    if ((image == nullptr) != (error != XyzOk))
        __builtin_trap();
    quint64 count = 0;
    const uchar *pixels = xyzPixels(image, &count);
    if (image && count != quint64(xyzWidth(image)) * xyzHeight(image))
        __builtin_trap();
    volatile uchar sink = 0;
    for (quint64 i = 0; pixels && i < count; i += 4096)
        sink = sink ^ pixels[i];
    xyzClose(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    checkDecoder<FUZZ_HANDLER>(bytes);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    FUZZ_HANDLER handler;
    handler.setDevice(&buffer);
    handler.canRead();
    const QSize declared = handler.option(QImageIOHandler::Size).toSize();
    QImage image;
    const bool decoded = handler.read(&image);
    // A picture of no pixels (XYZ has them) is a null image, whatever its header says.
    if (decoded && image.size() != declared && !(image.isNull() && declared.isEmpty()))
        __builtin_trap();
    reportDecoded(decoded, image);
    return 0;
}
