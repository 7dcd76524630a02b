/*
 * Turns a header's pixel description into one DdsPixelFormat value, then uses that value to decode
 * stored bytes into colours. The layout is chosen once, from the DXGI number if there is an
 * extension header, else from the FourCC, else from the bit masks; each route fills in the private
 * struct or returns a default one whose kind is Unknown. Decoding follows that struct: decodeRow
 * gives pixels with 16 bits a channel, decodeBlock gives 4 x 4 texels with 8. A palette layout
 * needs its entries from setPalette before its rows are decoded.
 */
#include "DdsPixelFormat.h"

#include "DdsBc7.h"
#include "DdsBlockDecoder.h"
#include "DdsHeader.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// D3DFMT codes that files store in the FourCC field.
const quint32 d3dG16R16 = 34;
const quint32 d3dA16B16G16R16 = 36;
const quint32 d3dL16 = 81;
const quint32 d3dR16F = 111;
const quint32 d3dG16R16F = 112;
const quint32 d3dA16B16G16R16F = 113;
const quint32 d3dR32F = 114;
const quint32 d3dG32R32F = 115;
const quint32 d3dA32B32G32R32F = 116;

quint16 toUnit16(double value)
{
    // Also sends NaN to 0.
    if (!(value > 0))
        return 0;
    // Testing the top before multiplying keeps infinity and huge floats away from lround, whose
    // result could not hold them. 0.5 gives 32767.5, which rounds to 32768.
    return value >= 1 ? 65535 : quint16(std::lround(value * 65535));
}

// The magnitude of floats with a 5-bit exponent and few mantissa bits: halves and the
// parts of R11G11B10. Infinity gives 1 and NaN 0, which is what clamping makes of them.
double smallFloat(quint32 bits, int mantissaBits)
{
    const quint32 mantissa = bits & ((1u << mantissaBits) - 1);
    const int exponent = int(bits >> mantissaBits) & 0x1f;
    if (exponent == 0x1f)
        return mantissa ? 0 : 1;
    // Exponent 0 means a subnormal: no leading one, and the scale of exponent 1, so values run on
    // to zero without a gap.
    if (exponent == 0)
        return std::ldexp(double(mantissa), -14 - mantissaBits);
    // Normal numbers get back their implicit leading one. Half 0x3800 has exponent 14 and mantissa
    // 0: 1024 x 2^(14 - 25) is 0.5.
    return std::ldexp(double(mantissa + (1u << mantissaBits)), exponent - 15 - mantissaBits);
}

int componentBytes(DdsPixelFormat::Component component)
{
    switch (component) {
    case DdsPixelFormat::Unorm8:
    case DdsPixelFormat::Snorm8:
        return 1;
    case DdsPixelFormat::Unorm16:
    case DdsPixelFormat::Snorm16:
    case DdsPixelFormat::Half:
        return 2;
    case DdsPixelFormat::Float:
    case DdsPixelFormat::Unorm32:
        return 4;
    }
    return 0;
}

} // namespace

DdsPixelFormat DdsPixelFormat::fromHeader(const DdsHeader& header)
{
    if (header.hasExtension()) {
        DdsPixelFormat format = fromDxgi(header.dxgiFormat);
        // Set after the builder has run, since the DXGI number says nothing about premultiplying.
        // An unsupported number still has kind Unknown, so isValid() stays false.
        format.d.premultiplied = header.isPremultiplied();
        return format;
    }
    if (header.formatFlags & DdsHeader::fourCcFlag)
        return fromFourCc(header);
    return fromMasks(header);
}

DdsPixelFormat DdsPixelFormat::masked(int bitCount, quint32 red, quint32 green, quint32 blue, quint32 alpha,
                                      bool isLuminance)
{
    DdsPixelFormat format;
    const quint32 bits[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i) {
        // An absent mask passes and stays zero, which maskedPixel takes as a missing channel; a
        // broken one makes the whole format invalid.
        if (!makeMask(bits[i], bitCount, &format.d.masks[i]))
            return {};
        // Ten bits give 1023 and need a 16-bit picture; the 63 of a 5-6-5 green still fits in 8
        // bits.
        if (format.d.masks[i].largest > 255)
            format.d.deep = true;
    }
    if (!red && !green && !blue && !alpha)
        return {};
    format.d.kind = Masked;
    format.d.bytes = bitCount / 8;
    format.d.alpha = alpha != 0;
    format.d.luminance = isLuminance;
    return format;
}

// A mask must be one run of set bits inside the pixel; anything else we would only guess at.
bool DdsPixelFormat::makeMask(quint32 bits, int bitCount, Mask* mask)
{
    if (!bits)
        return true;
    // A shift by 32 is undefined, so a full-width pixel skips the test; no 32-bit mask can stick
    // out of it anyway.
    if (bitCount < 32 && (bits >> bitCount))
        return false;
    int shift = 0;
    while (!((bits >> shift) & 1))
        ++shift;
    const quint32 run = bits >> shift;
    // A run of ones shares no bit with itself plus one: 0b111 & 0b1000 is 0, while 0b101 & 0b110
    // leaves 0b100. A full 32-bit mask wraps to 0 and passes too.
    if (run & (run + 1))
        return false;
    *mask = {bits, shift, run, 65535.0 / run};
    return true;
}

DdsPixelFormat DdsPixelFormat::channels(Component component, int count)
{
    DdsPixelFormat format;
    format.d.kind = Channels;
    format.d.type = component;
    format.d.count = count;
    format.d.bytes = componentBytes(component) * count;
    format.d.alpha = count == 4;
    format.d.deep = component != Unorm8 && component != Snorm8;
    return format;
}

DdsPixelFormat DdsPixelFormat::packedFloats(Kind kind)
{
    DdsPixelFormat format;
    format.d.kind = kind;
    format.d.bytes = 4;
    format.d.deep = true;
    return format;
}

DdsPixelFormat DdsPixelFormat::blocks(Block block, bool premultiplied)
{
    DdsPixelFormat format;
    format.d.kind = Blocks;
    format.d.block = block;
    format.d.premultiplied = premultiplied;
    // BC1 and one-channel blocks pack 16 texels into 8 bytes; the others take 16. rowBytes and
    // surfaceBytes build on this number.
    format.d.bytes = (block == Bc1 || block == Bc4 || block == Bc4Signed) ? 8 : 16;
    format.d.alpha = block == Bc1 || block == Bc2 || block == Bc3 || block == Bc7;
    return format;
}

DdsPixelFormat DdsPixelFormat::fromFourCc(const DdsHeader& header)
{
    const quint32 code = header.formatFourCc;
    if (code == DdsHeader::fourCc("DXT1"))
        return blocks(Bc1);
    // DXT2 and DXT4 store the same blocks as DXT3 and DXT5; only their colours are multiplied by
    // alpha, which decodeBlock undoes.
    if (code == DdsHeader::fourCc("DXT2"))
        return blocks(Bc2, true);
    if (code == DdsHeader::fourCc("DXT3"))
        return blocks(Bc2);
    if (code == DdsHeader::fourCc("DXT4"))
        return blocks(Bc3, true);
    if (code == DdsHeader::fourCc("DXT5"))
        return blocks(Bc3);
    if (code == DdsHeader::fourCc("ATI1") || code == DdsHeader::fourCc("BC4U"))
        return blocks(Bc4);
    if (code == DdsHeader::fourCc("BC4S"))
        return blocks(Bc4Signed);
    if (code == DdsHeader::fourCc("ATI2") || code == DdsHeader::fourCc("BC5U"))
        return blocks(Bc5);
    if (code == DdsHeader::fourCc("BC5S"))
        return blocks(Bc5Signed);
    switch (code) {
    case d3dG16R16:
        return channels(Unorm16, 2);
    case d3dA16B16G16R16:
        return channels(Unorm16, 4);
    case d3dL16:
        // Goes through masked() rather than channels() because only that path copies the value
        // into green and blue; a one-channel Half or Float stays red.
        return masked(16, 0xffff, 0, 0, 0, true);
    case d3dR16F:
        return channels(Half, 1);
    case d3dG16R16F:
        return channels(Half, 2);
    case d3dA16B16G16R16F:
        return channels(Half, 4);
    case d3dR32F:
        return channels(Float, 1);
    case d3dG32R32F:
        return channels(Float, 2);
    case d3dA32B32G32R32F:
        return channels(Float, 4);
    default:
        return {};
    }
}

// UINT is read as UNORM; TYPELESS as the format's one plain reading.
DdsPixelFormat DdsPixelFormat::fromDxgi(quint32 format)
{
    switch (format) {
    case 1: case 2:
        return channels(Float, 4);
    case 3:
        return channels(Unorm32, 4);
    case 5: case 6:
        return channels(Float, 3);
    case 7:
        return channels(Unorm32, 3);
    case 10:
        return channels(Half, 4);
    case 9: case 11: case 12:
        return channels(Unorm16, 4);
    case 13:
        return channels(Snorm16, 4);
    case 15: case 16:
        return channels(Float, 2);
    case 17:
        return channels(Unorm32, 2);
    case 23: case 24: case 25:
        // Red sits in the lowest ten bits. The two alpha bits scale by 65535 / 3, so 2 becomes
        // 43690.
        return masked(32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000);
    case 26:
        return packedFloats(SmallFloats);
    case 27: case 28: case 29: case 30:
        return channels(Unorm8, 4);
    case 31:
        return channels(Snorm8, 4);
    case 34:
        return channels(Half, 2);
    case 33: case 35: case 36:
        return channels(Unorm16, 2);
    case 37:
        return channels(Snorm16, 2);
    case 39: case 41:
        return channels(Float, 1);
    case 42:
        return channels(Unorm32, 1);
    case 48: case 49: case 50:
        return channels(Unorm8, 2);
    case 51:
        return channels(Snorm8, 2);
    case 54:
        return channels(Half, 1);
    case 53: case 56: case 57:
        return channels(Unorm16, 1);
    case 58:
        return channels(Snorm16, 1);
    case 60: case 61: case 62:
        return channels(Unorm8, 1);
    case 63:
        return channels(Snorm8, 1);
    case 65:
        return masked(8, 0, 0, 0, 0xff);
    case 67:
        return packedFloats(SharedExponent);
    case 70: case 71: case 72:
        return blocks(Bc1);
    case 73: case 74: case 75:
        return blocks(Bc2);
    case 76: case 77: case 78:
        return blocks(Bc3);
    case 79: case 80:
        return blocks(Bc4);
    case 81:
        return blocks(Bc4Signed);
    case 82: case 83:
        return blocks(Bc5);
    case 84:
        return blocks(Bc5Signed);
    case 85:
        return masked(16, 0xf800, 0x07e0, 0x001f, 0);
    case 86:
        return masked(16, 0x7c00, 0x03e0, 0x001f, 0x8000);
    case 87: case 90: case 91:
        return masked(32, 0xff0000, 0xff00, 0xff, 0xff000000);
    case 88: case 92: case 93:
        // With a zero alpha mask the fourth byte is ignored and the pixel is opaque.
        return masked(32, 0xff0000, 0xff00, 0xff, 0);
    case 97: case 98: case 99:
        return blocks(Bc7);
    case 115:
        return masked(16, 0x0f00, 0x00f0, 0x000f, 0xf000);
    default:
        return {};
    }
}

DdsPixelFormat DdsPixelFormat::fromMasks(const DdsHeader& header)
{
    const quint32 flags = header.formatFlags;
    const int bitCount = int(header.bitCount);
    // Whole bytes only, at most four, since maskedPixel gathers a pixel into 32 bits. A huge count
    // that turns negative in the cast is refused here as well.
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return {};
    // The mask counts only when a flag announces alpha; otherwise a leftover value is dropped and
    // pixels come out opaque.
    const quint32 alpha = (flags & (DdsHeader::alphaPixels | DdsHeader::alphaOnly)) ? header.alphaMask : 0;
    if (flags & DdsHeader::palette8) {
        if (bitCount != 8)
            return {};
        DdsPixelFormat format;
        format.d.kind = Palette;
        format.d.bytes = 1;
        format.d.alpha = flags & DdsHeader::alphaPixels;
        return format;
    }
    // Several exporters set the RGB flag on luminance files too, with the luminance mask in red.
    if (flags & DdsHeader::luminance)
        return header.redMask ? masked(bitCount, header.redMask, 0, 0, alpha, true) : DdsPixelFormat();
    if (flags & DdsHeader::rgb)
        return masked(bitCount, header.redMask, header.greenMask, header.blueMask, alpha);
    if (flags & DdsHeader::alphaOnly)
        return alpha ? masked(bitCount, 0, 0, 0, alpha) : DdsPixelFormat();
    return {};
}

quint64 DdsPixelFormat::rowBytes(quint32 width) const
{
    // A partly covered block is stored whole: width 5 in BC1 is (5 + 3) / 4 = 2 blocks, 16 bytes.
    // Widening comes first so the sum cannot wrap.
    if (isBlockCompressed())
        return (quint64(width) + 3) / 4 * quint64(d.bytes);
    return quint64(width) * quint64(d.bytes);
}

quint64 DdsPixelFormat::surfaceBytes(quint32 width, quint32 height) const
{
    const quint64 rows = (quint64(height) + quint64(rowsPerUnit()) - 1) / quint64(rowsPerUnit());
    return rowBytes(width) * rows;
}

void DdsPixelFormat::setPalette(const uchar* entries)
{
    // Needs 1024 readable bytes at entries. Without the alpha flag the fourth byte is ignored and
    // each entry is made opaque, so d.alpha must be set before this call, as fromMasks does.
    d.palette.resize(256);
    for (int i = 0; i < 256; ++i) {
        const uchar* entry = entries + 4 * i;
        d.palette[i] = qRgba(entry[0], entry[1], entry[2], d.alpha ? entry[3] : 255);
    }
}

void DdsPixelFormat::decodeRow(const uchar* row, int width, QRgba64* out) const
{
    for (int x = 0; x < width; ++x) {
        const uchar* pixel = row + x * d.bytes;
        switch (d.kind) {
        case Masked:
            out[x] = maskedPixel(pixel);
            break;
        case Channels:
            out[x] = channelPixel(pixel);
            break;
        case Palette:
            // value() gives 0, transparent black, for an index beyond the table, as when
            // setPalette was never called.
            out[x] = QRgba64::fromArgb32(d.palette.value(pixel[0]));
            break;
        case SharedExponent: {
            const quint32 bits = qFromLittleEndian<quint32>(pixel);
            // The top five bits are the shared exponent, with bias 15, and the 9 turns the
            // mantissas into fractions. Exponent 16 and mantissa 256 give 256 x 2^-8 = 1.
            const int exponent = int(bits >> 27) - 15 - 9;
            auto channel = [&](int shift) { return toUnit16(std::ldexp(double((bits >> shift) & 0x1ff), exponent)); };
            out[x] = QRgba64::fromRgba64(channel(0), channel(9), channel(18), 65535);
            break;
        }
        case SmallFloats: {
            const quint32 bits = qFromLittleEndian<quint32>(pixel);
            // Red and green have 11 bits with six of mantissa, blue has ten bits with five; none
            // has a sign bit.
            out[x] = QRgba64::fromRgba64(toUnit16(smallFloat(bits & 0x7ff, 6)),
                                         toUnit16(smallFloat((bits >> 11) & 0x7ff, 6)),
                                         toUnit16(smallFloat(bits >> 22, 5)), 65535);
            break;
        }
        default:
            out[x] = QRgba64::fromRgba64(0);
            break;
        }
        if (d.premultiplied)
            out[x] = unpremultiplied(out[x]);
    }
}

// A colour above its alpha is no premultiplied colour at all: it is clamped to the alpha.
QRgba64 DdsPixelFormat::unpremultiplied(QRgba64 colour)
{
    const quint32 alpha = colour.alpha();
    if (alpha == 65535)
        return colour;
    // Nothing can be recovered without alpha, and the division below would be by zero.
    if (alpha == 0)
        return QRgba64::fromRgba64(0);
    // Adding half of alpha rounds to nearest: alpha 32768 and red 16384 give 32768. The clamp
    // keeps the quotient within 65535 and the largest sum, 4294803457, within 32 bits.
    const auto straight = [alpha](quint32 value) { return quint16((qMin(value, alpha) * 65535 + alpha / 2) / alpha); };
    return QRgba64::fromRgba64(straight(colour.red()), straight(colour.green()), straight(colour.blue()), quint16(alpha));
}

quint16 DdsPixelFormat::maskedValue(quint32 value, const Mask& mask)
{
    // A multiplication, not a division: this runs for every channel of every pixel.
    return quint16(double((value & mask.mask) >> mask.shift) * mask.scale + 0.5);
}

QRgba64 DdsPixelFormat::maskedPixel(const uchar* pixel) const
{
    quint32 value = 0;
    // Built byte by byte because a pixel may take one to four bytes; a 32-bit load could read past
    // the last 8- or 24-bit pixel.
    for (int i = 0; i < d.bytes; ++i)
        value |= quint32(pixel[i]) << (8 * i);
    quint16 rgba[4] = {0, 0, 0, 65535};
    for (int i = 0; i < 4; ++i)
        if (d.masks[i].mask)
            rgba[i] = maskedValue(value, d.masks[i]);
    if (d.luminance)
        rgba[1] = rgba[2] = rgba[0];
    return QRgba64::fromRgba64(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// One channel as 0..1; signed channels map -1..1 onto it.
double DdsPixelFormat::component(const uchar* pixel, int index) const
{
    const uchar* at = pixel + index * componentBytes(d.type);
    switch (d.type) {
    case Unorm8:
        return at[0] / 255.0;
    case Snorm8:
        // Both -128 and -127 mean -1, hence the clamp. A stored 0 becomes 127 / 254 = 0.5,
        // mid-grey.
        return (qMax(-127, int(qint8(at[0]))) + 127) / 254.0;
    case Unorm16:
        return qFromLittleEndian<quint16>(at) / 65535.0;
    case Snorm16:
        return (qMax(-32767, int(qFromLittleEndian<qint16>(at))) + 32767) / 65534.0;
    // Half and Float values come back unclamped, negatives included; toUnit16 brings them into
    // range.
    case Half: {
        const quint16 bits = qFromLittleEndian<quint16>(at);
        const double magnitude = smallFloat(bits & 0x7fff, 10);
        return (bits & 0x8000) ? -magnitude : magnitude;
    }
    case Float: {
        const quint32 bits = qFromLittleEndian<quint32>(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case Unorm32:
        return qFromLittleEndian<quint32>(at) / 4294967295.0;
    }
    return 0;
}

// Missing colour channels are 0 and missing alpha is opaque, as a GPU samples them.
QRgba64 DdsPixelFormat::channelPixel(const uchar* pixel) const
{
    quint16 rgba[4] = {0, 0, 0, 65535};
    for (int i = 0; i < d.count; ++i)
        rgba[i] = toUnit16(component(pixel, i));
    return QRgba64::fromRgba64(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void DdsPixelFormat::decodeBlock(const uchar* block, QRgb* texels) const
{
    switch (d.block) {
    case Bc1:
        DdsBlockDecoder::decodeBc1(block, texels);
        break;
    case Bc2:
        DdsBlockDecoder::decodeBc2(block, texels);
        break;
    case Bc3:
        DdsBlockDecoder::decodeBc3(block, texels);
        break;
    case Bc4:
    case Bc4Signed:
        DdsBlockDecoder::decodeBc4(block, texels, d.block == Bc4Signed);
        break;
    case Bc5:
    case Bc5Signed:
        DdsBlockDecoder::decodeBc5(block, texels, d.block == Bc5Signed);
        break;
    case Bc7:
        DdsBc7::decodeBlock(block, texels);
        break;
    }
    // Runs last, on the decoded texels, since the blocks themselves hold the multiplied colours.
    // The flag comes from DXT2, DXT4 or the extension header's alpha mode.
    if (d.premultiplied)
        DdsBlockDecoder::unpremultiply(texels);
}
