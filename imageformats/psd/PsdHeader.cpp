/*
 * Checks and unpacks the big-endian file header. parse() relies on hasSignature() for the version,
 * which sets the size limit, and on colorChannels() for the fewest channels a mode can do with.
 */
#include "PsdHeader.h"

#include <QByteArray>
#include <QtEndian>

namespace {

bool isSupportedDepth(quint16 mode, quint16 depth)
{
    switch (mode) {
    case PsdHeader::Bitmap:
        return depth == 1;
    case PsdHeader::Indexed:
    case PsdHeader::Duotone:
        return depth == 8;
    case PsdHeader::Grayscale:
    case PsdHeader::Rgb:
    case PsdHeader::Cmyk:
    case PsdHeader::Multichannel:
    case PsdHeader::Lab:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

} // namespace

// Needs just 6 bytes, so a format probe can call it with a short peek.
bool PsdHeader::hasSignature(const QByteArray& bytes)
{
    if (bytes.size() < 6 || !bytes.startsWith("8BPS"))
        return false;
    const quint16 version = qFromBigEndian<quint16>(bytes.constData() + 4);
    return version == 1 || version == 2;
}

bool PsdHeader::parse(const QByteArray& bytes)
{
    if (bytes.size() < byteSize || !hasSignature(bytes))
        return false;
    const char* data = bytes.constData();
    // The fields are filled before they are checked, so after a false return they may hold refused
    // values.
    version = qFromBigEndian<quint16>(data + 4);
    channels = qFromBigEndian<quint16>(data + 12);
    height = qFromBigEndian<quint32>(data + 14);
    width = qFromBigEndian<quint32>(data + 18);
    depth = qFromBigEndian<quint16>(data + 22);
    mode = qFromBigEndian<quint16>(data + 24);

    const quint32 maxSide = isLarge() ? 300000 : 30000;
    // The format's description stops at 56 channels, but writers go past it (an RGB picture
    // with 53 spot or alpha channels has 57); only the channels a mode uses are ever read.
    if (channels < 1)
        return false;
    // These limits also let later code convert both sides to int without loss.
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        return false;
    if (!isSupportedDepth(mode, depth))
        return false;
    // Extra channels pass, missing ones do not: CMYK with 3 channels is refused.
    return channels >= colorChannels();
}

int PsdHeader::colorChannels() const
{
    switch (mode) {
    case Rgb:
    case Lab:
        return 3;
    case Cmyk:
        return 4;
    // Multichannel counts as 1 here, so a single plate is enough for parse().
    default:
        return 1;
    }
}
