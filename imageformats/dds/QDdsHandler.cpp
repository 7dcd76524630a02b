/*
 * Connects Qt's image reading to the DDS classes: it recognises files by their magic and leaves
 * the pixels to DdsDecoder.
 */
#include "QDdsHandler.h"

#include "DdsDecoder.h"
#include "DdsHeader.h"
#include "DdsPixelFormat.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QVariant>

bool QDdsHandler::canRead() const
{
    return canRead(device());
}

bool QDdsHandler::canRead(QIODevice* device)
{
    return device && DdsHeader::hasMagic(device->peek(4));
}

bool QDdsHandler::read(QImage* image)
{
    DdsDecoder decoder(device());
    return decoder.read(image);
}

bool QDdsHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant QDdsHandler::option(ImageOption option) const
{
    if (option != Size || !device())
        return QVariant();
    DdsHeader header;
    // Peeking leaves the device where it was, so a later read still starts at the magic. A layout
    // fromHeader refuses gets no size.
    if (!header.parse(device()->peek(DdsHeader::extendedSize)) || !DdsPixelFormat::fromHeader(header).isValid())
        return QVariant();
    return header.pictureSize();
}
