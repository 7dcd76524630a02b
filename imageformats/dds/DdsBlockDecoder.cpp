#include "DdsBlockDecoder.h"

#include <QtEndian>

#include <cmath>

namespace {

struct Colour {
    int red;
    int green;
    int blue;
};

Colour expand565(quint16 value)
{
    const int red = value >> 11;
    const int green = (value >> 5) & 0x3f;
    const int blue = value & 0x1f;
    return {(red << 3) | (red >> 2), (green << 2) | (green >> 4), (blue << 3) | (blue >> 2)};
}

// Blends with integer weights, dropping the fraction as the reference encoder's own
// decoder does.
Colour blend(const Colour& a, int weightA, const Colour& b, int weightB)
{
    const int total = weightA + weightB;
    return {(a.red * weightA + b.red * weightB) / total, (a.green * weightA + b.green * weightB) / total,
            (a.blue * weightA + b.blue * weightB) / total};
}

// The colour half of BC1 to BC3. Only BC1 has the three-colour mode.
void decodeColours(const uchar* block, QRgb* texels, bool threeColourMode)
{
    const quint16 first = qFromLittleEndian<quint16>(block);
    const quint16 second = qFromLittleEndian<quint16>(block + 2);
    const Colour c0 = expand565(first);
    const Colour c1 = expand565(second);
    Colour palette[4] = {c0, c1, {0, 0, 0}, {0, 0, 0}};
    int alphas[4] = {255, 255, 255, 255};
    if (first > second || !threeColourMode) {
        palette[2] = blend(c0, 2, c1, 1);
        palette[3] = blend(c0, 1, c1, 2);
    } else {
        palette[2] = blend(c0, 1, c1, 1);
        alphas[3] = 0;
    }
    const quint32 indices = qFromLittleEndian<quint32>(block + 4);
    for (int i = 0; i < 16; ++i) {
        const int index = (indices >> (2 * i)) & 3;
        const Colour& c = palette[index];
        texels[i] = qRgba(c.red, c.green, c.blue, alphas[index]);
    }
}

// One BC4 block as 16 values 0..255. The block holds two ends, then six blends
// between them, or four blends and the extremes when the first end is not above the
// second. Signed blocks blend in -127..127 (-128 counts as -127) and map onto 0..255.
void decodeChannel(const uchar* block, int* out, bool isSigned)
{
    const double lowest = isSigned ? -127 : 0;
    const double highest = isSigned ? 127 : 255;
    const double first = isSigned ? qMax(-127, int(qint8(block[0]))) : block[0];
    const double second = isSigned ? qMax(-127, int(qint8(block[1]))) : block[1];
    double values[8] = {first, second, 0, 0, 0, 0, lowest, highest};
    const int steps = first > second ? 7 : 5;
    for (int i = 1; i < steps; ++i)
        values[i + 1] = ((steps - i) * first + i * second) / steps;
    int levels[8];
    for (int i = 0; i < 8; ++i)
        levels[i] = isSigned ? int(std::lround((values[i] + 127) * 255 / 254)) : int(values[i]);
    quint64 indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= quint64(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = levels[(indices >> (3 * i)) & 7];
}

} // namespace

namespace DdsBlockDecoder {

void decodeBc1(const uchar* block, QRgb* texels)
{
    decodeColours(block, texels, true);
}

void decodeBc2(const uchar* block, QRgb* texels)
{
    decodeColours(block + 8, texels, false);
    for (int i = 0; i < 16; ++i) {
        const int alpha = (block[i / 2] >> (4 * (i % 2))) & 0xf;
        texels[i] = (texels[i] & 0xffffff) | (quint32(alpha * 17) << 24);
    }
}

void decodeBc3(const uchar* block, QRgb* texels)
{
    int alphas[16];
    decodeChannel(block, alphas, false);
    decodeColours(block + 8, texels, false);
    for (int i = 0; i < 16; ++i)
        texels[i] = (texels[i] & 0xffffff) | (quint32(alphas[i]) << 24);
}

void decodeBc4(const uchar* block, QRgb* texels, bool isSigned)
{
    int values[16];
    decodeChannel(block, values, isSigned);
    for (int i = 0; i < 16; ++i)
        texels[i] = qRgb(values[i], 0, 0);
}

void decodeBc5(const uchar* block, QRgb* texels, bool isSigned)
{
    int reds[16];
    int greens[16];
    decodeChannel(block, reds, isSigned);
    decodeChannel(block + 8, greens, isSigned);
    for (int i = 0; i < 16; ++i)
        texels[i] = qRgb(reds[i], greens[i], 0);
}

void unpremultiply(QRgb* texels)
{
    for (int i = 0; i < 16; ++i) {
        const int alpha = qAlpha(texels[i]);
        if (alpha == 255)
            continue;
        if (alpha == 0) {
            texels[i] = 0;
            continue;
        }
        // A colour above its alpha is no premultiplied colour at all: it is clamped to the alpha.
        auto restore = [alpha](int value) { return (qMin(value, alpha) * 255 + alpha / 2) / alpha; };
        texels[i] = qRgba(restore(qRed(texels[i])), restore(qGreen(texels[i])), restore(qBlue(texels[i])), alpha);
    }
}

} // namespace DdsBlockDecoder
