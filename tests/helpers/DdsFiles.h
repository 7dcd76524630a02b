#pragma once

#include <QByteArray>
#include <QRgb>
#include <initializer_list>

// Small DDS files that tests write at run time, laid out as Microsoft describes the format.
namespace DdsFiles {

enum FormatFlag : quint32 {
    AlphaPixels = 0x1,
    AlphaOnly = 0x2,
    FourCc = 0x4,
    Palette8 = 0x20,
    Rgb = 0x40,
    Luminance = 0x20000,
};

enum Caps2 : quint32 {
    CubeMap = 0x200,
    PositiveX = 0x400,
    NegativeX = 0x800,
    PositiveY = 0x1000,
    NegativeY = 0x2000,
    PositiveZ = 0x4000,
    NegativeZ = 0x8000,
    AllFaces = 0xfc00,
    Volume = 0x200000,
};

// The pixel-format block of the header.
struct PixelFormat {
    quint32 flags = 0;
    quint32 fourCc = 0;
    quint32 bitCount = 0;
    quint32 masks[4] = {};
};

// Everything needed to write one file; data holds palette and surfaces as stored.
struct Fixture {
    quint32 width = 1;
    quint32 height = 1;
    quint32 depth = 0;
    quint32 mipmapCount = 0;
    quint32 caps2 = 0;
    PixelFormat format;
    bool extended = false;
    quint32 dxgiFormat = 0;
    quint32 dimension = 3;
    quint32 miscFlags = 0;
    quint32 arraySize = 1;
    quint32 miscFlags2 = 0;
    QByteArray data;
};

QByteArray write(const Fixture &fixture);
// A FourCC as the header stores it.
quint32 code(const char *text);
PixelFormat masks(quint32 bitCount, quint32 red, quint32 green, quint32 blue, quint32 alpha);
PixelFormat fourCc(quint32 value);
Fixture legacy(const PixelFormat &format, const QByteArray &data, quint32 width);
// With the DX10 extension header.
Fixture extended(quint32 dxgiFormat, const QByteArray &data, quint32 width);
// The same with the extension header's alpha mode saying "premultiplied".
Fixture premultiplied(quint32 dxgiFormat, const QByteArray &data, quint32 width);
// Values of the given byte width, little-endian.
QByteArray packed(int bytes, std::initializer_list<quint64> values);
QByteArray floats(std::initializer_list<float> values);
// A palette whose entry i is (i, 255 - i, 7, 100) as red, green, blue, alpha bytes.
QByteArray palette();
// A square face of one colour in X8R8G8B8.
QByteArray solidSurface(quint32 side, QRgb colour);
// The 32-bit little-endian value at offset replaced.
QByteArray patched(QByteArray bytes, int offset, quint32 value);

} // namespace DdsFiles
