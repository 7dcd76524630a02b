/*
 * Opens the input as an in-memory DDS file and asks the handler for its size before decoding,
 * trapping when a successfully decoded image has a different size from the one declared.
 */
#include "FuzzOutcome.h"
#include "imageformats/dds/QDdsHandler.h"

#include <QBuffer>
#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), int(size));
    buffer.open(QIODevice::ReadOnly);
    QDdsHandler handler;
    handler.setDevice(&buffer);
    handler.canRead();
    const QSize declared = handler.option(QImageIOHandler::Size).toSize();
    QImage image;
    const bool decoded = handler.read(&image);
    if (decoded && image.size() != declared)
        __builtin_trap();
    reportDecoded(decoded, image);
    return 0;
}
