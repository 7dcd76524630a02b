/*
 * Builds DDS files in memory from a Fixture. Helpers prepare the pixel format and the pixel data,
 * and write() joins magic, header, optional extension header and data in that order. The fields
 * are not checked against each other, so a fixture may describe a file that contradicts itself.
 */
#include "DdsFiles.h"

#include <QtEndian>

#include <cstring>

namespace DdsFiles {

namespace {

void append32(QByteArray *out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out->append(bytes, 4);
}

} // namespace

QByteArray write(const Fixture &f)
{
    QByteArray out("DDS ");
    // The header size leaves out the four magic bytes: 4 + 24 + 44 + 32 + 20 = 124.
    append32(&out, 124);
    quint32 flags = 0x1 | 0x2 | 0x4 | 0x1000;
    // A count of 0 leaves the flag unset, yet the field itself is still written.
    if (f.mipmapCount)
        flags |= 0x20000;
    if (f.depth)
        flags |= 0x800000;
    for (quint32 value : {flags, f.height, f.width, 0u, f.depth, f.mipmapCount})
        append32(&out, value);
    out.append(44, '\0');
    append32(&out, 32);
    for (quint32 value : {f.format.flags, f.format.fourCc, f.format.bitCount, f.format.masks[0], f.format.masks[1],
                          f.format.masks[2], f.format.masks[3]})
        append32(&out, value);
    for (quint32 value : {0x1000u, f.caps2, 0u, 0u, 0u})
        append32(&out, value);
    // Follows the extended flag alone; a "DX10" code in the format does not add these fields.
    if (f.extended)
        for (quint32 value : {f.dxgiFormat, f.dimension, f.miscFlags, f.arraySize, f.miscFlags2})
            append32(&out, value);
    return out + f.data;
}

quint32 code(const char *text)
{
    // Reads four bytes, so text needs at least four characters; "DX10" gives 0x30315844.
    return qFromLittleEndian<quint32>(text);
}

PixelFormat masks(quint32 bitCount, quint32 red, quint32 green, quint32 blue, quint32 alpha)
{
    return {Rgb | (alpha ? AlphaPixels : 0u), 0, bitCount, {red, green, blue, alpha}};
}

PixelFormat fourCc(quint32 value)
{
    return {FourCc, value, 0, {}};
}

Fixture legacy(const PixelFormat &format, const QByteArray &data, quint32 width)
{
    Fixture f;
    f.width = width;
    f.format = format;
    f.data = data;
    return f;
}

Fixture extended(quint32 dxgiFormat, const QByteArray &data, quint32 width)
{
    Fixture f = legacy(fourCc(code("DX10")), data, width);
    f.extended = true;
    f.dxgiFormat = dxgiFormat;
    return f;
}

Fixture premultiplied(quint32 dxgiFormat, const QByteArray &data, quint32 width)
{
    Fixture f = extended(dxgiFormat, data, width);
    f.miscFlags2 = 2;
    return f;
}

QByteArray packed(int bytes, std::initializer_list<quint64> values)
{
    QByteArray out;
    for (quint64 value : values)
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float value : values) {
        quint32 bits;
        std::memcpy(&bits, &value, 4);
        append32(&out, bits);
    }
    return out;
}

QByteArray palette()
{
    QByteArray out;
    for (int i = 0; i < 256; ++i)
        out.append(char(i)).append(char(255 - i)).append(char(7)).append(char(100));
    return out;
}

QByteArray solidSurface(quint32 side, QRgb colour)
{
    QByteArray out;
    for (quint32 i = 0; i < side * side; ++i)
        append32(&out, colour & 0xffffff);
    return out;
}

QByteArray patched(QByteArray bytes, int offset, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    // In a file from write() the height is at offset 12, after magic, size and flags.
    bytes.replace(offset, 4, QByteArray(le, 4));
    return bytes;
}

} // namespace DdsFiles
