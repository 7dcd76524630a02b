#pragma once

#include <QRgb>
#include <QRgba64>
#include <QVector>

class DdsHeader;

// How the texels of a DDS surface are stored, worked out from the header's pixel-format
// block or DXGI format, and how to turn them into colours.
class DdsPixelFormat
{
public:
    enum Kind { Unknown, Masked, Channels, SharedExponent, SmallFloats, Palette, Blocks };
    enum Block { Bc1, Bc2, Bc3, Bc4, Bc4Signed, Bc5, Bc5Signed, Bc7 };
    enum Component { Unorm8, Snorm8, Unorm16, Snorm16, Half, Float, Unorm32 };

    static DdsPixelFormat fromHeader(const DdsHeader& header);

    bool isValid() const { return d.kind != Unknown; }
    bool isBlockCompressed() const { return d.kind == Blocks; }
    // Bytes of one pixel, or of one 4 x 4 block.
    int unitBytes() const { return d.bytes; }
    // Bytes of one row of pixels, or of one row of blocks.
    quint64 rowBytes(quint32 width) const;
    int rowsPerUnit() const { return isBlockCompressed() ? 4 : 1; }
    // Bytes of a width x height surface, rows packed without padding.
    quint64 surfaceBytes(quint32 width, quint32 height) const;
    bool hasAlpha() const { return d.alpha; }
    // More than 8 bits in a channel: the picture keeps 16 bits a channel.
    bool isDeep() const { return d.deep; }
    bool needsPalette() const { return d.kind == Palette; }
    // 256 entries of red, green, blue, alpha bytes.
    void setPalette(const uchar* entries);

    // Turns width stored pixels into colours.
    void decodeRow(const uchar* row, int width, QRgba64* out) const;
    // Turns one stored block into 16 texels in row order.
    void decodeBlock(const uchar* block, QRgb* texels) const;

private:
    struct Mask {
        quint32 mask = 0;
        int shift = 0;
        quint32 largest = 0;
        // From 0..largest to 0..65535.
        double scale = 0;
    };

    static DdsPixelFormat masked(int bitCount, quint32 red, quint32 green, quint32 blue, quint32 alpha,
                                 bool isLuminance = false);
    static DdsPixelFormat channels(Component component, int count);
    // R11G11B10 floats or R9G9B9 with a shared exponent, in 32 bits.
    static DdsPixelFormat packedFloats(Kind kind);
    static DdsPixelFormat blocks(Block block, bool premultiplied = false);
    static DdsPixelFormat fromFourCc(const DdsHeader& header);
    static DdsPixelFormat fromDxgi(quint32 format);
    static DdsPixelFormat fromMasks(const DdsHeader& header);
    static bool makeMask(quint32 bits, int bitCount, Mask* mask);

    QRgba64 maskedPixel(const uchar* pixel) const;
    QRgba64 channelPixel(const uchar* pixel) const;
    static quint16 maskedValue(quint32 value, const Mask& mask);
    static QRgba64 unpremultiplied(QRgba64 colour);
    double component(const uchar* pixel, int index) const;

    // Everything one layout needs; members that do not apply to its kind stay unused.
    struct Private {
        Kind kind = Unknown;
        int bytes = 0;
        bool alpha = false;
        bool deep = false;
        // Masked.
        Mask masks[4];
        bool luminance = false;
        // Channels.
        Component type = Unorm8;
        int count = 0;
        // Blocks.
        Block block = Bc1;
        bool premultiplied = false;
        // Palette.
        QVector<QRgb> palette;
    };
    Private d;
};
