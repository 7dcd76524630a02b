#include "dds/QDdsHandler.h"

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
    if (handler.read(&image) && image.size() != declared)
        __builtin_trap();
    return 0;
}
