#pragma once

#include <QtGlobal>

class QByteArray;

// The fixed 26-byte start of a PSD (version 1) or PSB (version 2) file.
class PsdHeader
{
public:
    enum ColorMode {
        Bitmap = 0,
        Grayscale = 1,
        Indexed = 2,
        Rgb = 3,
        Cmyk = 4,
        Multichannel = 7,
        Duotone = 8,
        Lab = 9
    };

    static const int byteSize = 26;

    // True when bytes start with a header this reader can decode: known version,
    // channel count, dimensions within the format's limits, and a supported
    // combination of colour mode and depth.
    bool parse(const QByteArray& bytes);
    // True when bytes start with the signature and a known version.
    static bool hasSignature(const QByteArray& bytes);

    bool isLarge() const { return version == 2; }
    int colorChannels() const;
    // Bytes of one row of one channel.
    quint64 rowBytes() const { return (quint64(width) * depth + 7) / 8; }

    quint16 version = 0;
    quint16 channels = 0;
    quint32 height = 0;
    quint32 width = 0;
    quint16 depth = 0;
    quint16 mode = 0;
};
