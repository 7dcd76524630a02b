/*
 * Connects Qt's image reading to the PSD decoder. Probing and the size query only peek, so the
 * device stays at the start of the picture for read(), which leaves the whole decoding to
 * PsdDecoder.
 */
#include "QPsdHandler.h"

#include "PsdDecoder.h"
#include "PsdHeader.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QVariant>

bool QPsdHandler::canRead() const
{
    return canRead(device());
}

bool QPsdHandler::canRead(QIODevice* device)
{
    return device && PsdHeader::hasSignature(device->peek(6));
}

bool QPsdHandler::read(QImage* image)
{
    PsdDecoder decoder(device());
    return decoder.read(image);
}

bool QPsdHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant QPsdHandler::option(ImageOption option) const
{
    if (option != Size || !device())
        return QVariant();
    PsdHeader header;
    if (!header.parse(device()->peek(PsdHeader::byteSize)))
        return QVariant();
    // parse() has limited both sides to 300000, so they fit an int.
    return QSize(int(header.width), int(header.height));
}
