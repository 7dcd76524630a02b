#pragma once

#include <QSize>

class QByteArray;

// The "DDS " magic, the 124-byte header with its pixel-format block and, when the
// FourCC says "DX10", the 20-byte extension header that follows it.
class DdsHeader
{
public:
    static const int baseSize = 4 + 124;
    static const int extendedSize = baseSize + 20;

    // Pixel-format flags.
    static const quint32 alphaPixels = 0x1;
    static const quint32 alphaOnly = 0x2;
    static const quint32 fourCcFlag = 0x4;
    static const quint32 palette8 = 0x20;
    static const quint32 rgb = 0x40;
    static const quint32 luminance = 0x20000;

    // True when bytes start with the magic and a header of the right sizes whose
    // dimensions, mipmap count and cube or volume layout are within limits. Bytes
    // need to hold the extension header only when the FourCC announces it.
    bool parse(const QByteArray& bytes);
    static bool hasMagic(const QByteArray& bytes);
    // The size of the whole header that bytes start, once they hold the base header.
    static int announcedSize(const QByteArray& bytes);
    static quint32 fourCc(const char code[5]);

    bool hasExtension() const;
    // The extension header's alpha mode says the colours are premultiplied by alpha.
    bool isPremultiplied() const;
    int byteSize() const { return hasExtension() ? extendedSize : baseSize; }
    // The picture shown: the first surface, or a cube map's faces laid out as a cross.
    QSize pictureSize() const;
    bool isCubeMap() const;
    bool isVolume() const;
    // Faces stored one after the other, in the order +X, -X, +Y, -Y, +Z, -Z; a face
    // that is not stored is false.
    bool hasFace(int face) const;
    int storedFaces() const;
    // How many pictures (whole mipmap chains) the file stores: faces times array items.
    quint64 storedChains() const;

    quint32 width = 0;
    quint32 height = 0;
    quint32 depth = 1;
    quint32 mipmapCount = 1;
    quint32 caps2 = 0;
    quint32 formatFlags = 0;
    quint32 formatFourCc = 0;
    quint32 bitCount = 0;
    quint32 redMask = 0;
    quint32 greenMask = 0;
    quint32 blueMask = 0;
    quint32 alphaMask = 0;
    quint32 dxgiFormat = 0;
    quint32 resourceDimension = 0;
    quint32 miscFlags = 0;
    quint32 arraySize = 1;
    quint32 miscFlags2 = 0;
};
