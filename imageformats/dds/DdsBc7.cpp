/*
 * Decodes one BC7 block by walking its 128 bits once, from the lowest up. decodeBlock finds the
 * mode, then takes partition, endpoints, shared low bits and indices from a single BitReader,
 * whose position is the only record of where the next field starts: a field read with a wrong
 * width or out of order spoils all that follow. The partition tables then say which pair of
 * endpoints a texel blends, and the indices say how far between the two it lies.
 */
#include "DdsBc7.h"

#include <QtGlobal>

#include <utility>

namespace {

// Field widths in bits for one mode. A width of 0 means the field is absent: take(0) returns 0 and
// leaves the position alone, so decodeBlock needs no special case for it.
struct Mode {
    int subsets;
    int partitionBits;
    int rotationBits;
    int indexSelectionBits;
    int colourBits;
    int alphaBits;
    bool pBitPerEndpoint;
    bool pBitPerSubset;
    int indexBits;
    int secondIndexBits;
};

// Indexed by mode number. Each row, with the mode prefix and the shortened anchor indices, adds up
// to exactly 128 bits, which is what keeps BitReader inside the block. Mode 6: 7 prefix + 42
// colour + 14 alpha + 2 shared bits + 63 index bits.
const Mode modes[8] = {
    {3, 4, 0, 0, 4, 0, true, false, 3, 0},
    {2, 6, 0, 0, 6, 0, false, true, 3, 0},
    {3, 6, 0, 0, 5, 0, false, false, 2, 0},
    {2, 6, 0, 0, 7, 0, true, false, 2, 0},
    {1, 0, 2, 1, 5, 6, false, false, 2, 3},
    {1, 0, 2, 0, 7, 8, false, false, 2, 2},
    {1, 0, 0, 0, 7, 7, true, false, 4, 0},
    {2, 6, 0, 0, 5, 5, true, false, 2, 0},
};

// Bit i set: texel i is in subset 1.
const quint16 twoSubsets[64] = {
    0xcccc, 0x8888, 0xeeee, 0xecc8, 0xc880, 0xfeec, 0xfec8, 0xec80, 0xc800, 0xffec, 0xfe80, 0xe800, 0xffe8,
    0xff00, 0xfff0, 0xf000, 0xf710, 0x008e, 0x7100, 0x08ce, 0x008c, 0x7310, 0x3100, 0x8cce, 0x088c, 0x3110,
    0x6666, 0x366c, 0x17e8, 0x0ff0, 0x718e, 0x399c, 0xaaaa, 0xf0f0, 0x5a5a, 0x33cc, 0x3c3c, 0x55aa, 0x9696,
    0xa55a, 0x73ce, 0x13c8, 0x324c, 0x3bdc, 0x6996, 0xc33c, 0x9966, 0x0660, 0x0272, 0x04e4, 0x4e40, 0x2720,
    0xc936, 0x936c, 0x39c6, 0x639c, 0x9336, 0x9cc6, 0x817e, 0xe718, 0xccf0, 0x0fcc, 0x7744, 0xee22,
};

// Two bits a texel, texel 0 in the lowest bits.
const quint32 threeSubsets[64] = {
    0xaa685050, 0x6a5a5040, 0x5a5a4200, 0x5450a0a8, 0xa5a50000, 0xa0a05050, 0x5555a0a0, 0x5a5a5050,
    0xaa550000, 0xaa555500, 0xaaaa5500, 0x90909090, 0x94949494, 0xa4a4a4a4, 0xa9a59450, 0x2a0a4250,
    0xa5945040, 0x0a425054, 0xa5a5a500, 0x55a0a0a0, 0xa8a85454, 0x6a6a4040, 0xa4a45000, 0x1a1a0500,
    0x0050a4a4, 0xaaa59090, 0x14696914, 0x69691400, 0xa08585a0, 0xaa821414, 0x50a4a450, 0x6a5a0200,
    0xa9a58000, 0x5090a0a8, 0xa8a09050, 0x24242424, 0x00aa5500, 0x24924924, 0x24499224, 0x50a50a50,
    0x500aa550, 0xaaaa4444, 0x66660000, 0xa5a0a5a0, 0x50a050a0, 0x69286928, 0x44aaaa44, 0x66666600,
    0xaa444444, 0x54a854a8, 0x95809580, 0x96969600, 0xa85454a8, 0x80959580, 0xaa141414, 0x96960000,
    0xaaaa1414, 0xa05050a0, 0xa0a5a5a0, 0x96000000, 0x40804080, 0xa9a8a9a8, 0xaaaaaa44, 0x2a4a5254,
};

const quint8 secondAnchorOfTwo[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6, 6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
const quint8 secondAnchorOfThree[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3, 3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
    8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
};
// Not sorted against the table above: partition 3 has its second anchor at texel 15 and its third
// at texel 3.
const quint8 thirdAnchorOfThree[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8, 15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
    15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8, 15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
};

// Shares of the second endpoint in 64ths. The first entry gives the first endpoint exactly and the
// last gives the second.
const int weights2[4] = {0, 21, 43, 64};
const int weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const int weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Reads the block's bits from the lowest up.
class BitReader
{
public:
    explicit BitReader(const uchar* bytes) : block(bytes) {}

    int take(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i, ++position)
            value |= ((block[position / 8] >> (position % 8)) & 1) << i;
        return value;
    }

private:
    const uchar* block;
    int position = 0;
};

int interpolate(int first, int second, int index, int bits)
{
    const int* weights = bits == 2 ? weights2 : bits == 3 ? weights3 : weights4;
    // Adding 32 rounds to nearest before the division by 64. Between 0 and 255 with 2-bit index 1:
    // (21 * 255 + 32) >> 6 = 84.
    return ((64 - weights[index]) * first + weights[index] * second + 32) >> 6;
}

// Widens a value of bits bits to 8 by repeating its high bits below it.
int widen(int value, int bits)
{
    // A 5-bit 19 becomes 152, then 152 | 4 = 156, and 31 becomes 255. One repeat fills the low
    // bits only from 4 bits upwards; 8 bits pass unchanged.
    value <<= 8 - bits;
    return value | (value >> bits);
}

// Reads the 16 indices of one set, the anchors of each subset one bit shorter.
void readIndices(BitReader* bits, int subsets, int partition, int width, int* indices)
{
    for (int texel = 0; texel < 16; ++texel) {
        bool anchor = false;
        // An anchor's top index bit is not stored because it is 0, so the shorter value needs no
        // correction. With two subsets, partition 17 and width 3, texels 0 and 2 take 2 bits and
        // the other 14 take 3, 46 in all.
        for (int subset = 0; subset < subsets; ++subset)
            anchor = anchor || DdsBc7::anchorOf(subsets, partition, subset) == texel;
        indices[texel] = bits->take(anchor ? width - 1 : width);
    }
}

} // namespace

namespace DdsBc7 {

int subsetOf(int subsets, int partition, int texel)
{
    // Partition 0 is 0xcccc, so texels 2 and 3 of every row are in subset 1 and texels 0 and 1 in
    // subset 0.
    if (subsets == 2)
        return (twoSubsets[partition] >> texel) & 1;
    if (subsets == 3)
        return (threeSubsets[partition] >> (2 * texel)) & 3;
    return 0;
}

int anchorOf(int subsets, int partition, int subset)
{
    // Has to come first: it also answers for blocks with one subset, which have no table.
    if (subset == 0)
        return 0;
    if (subsets == 2)
        return secondAnchorOfTwo[partition];
    return subset == 1 ? secondAnchorOfThree[partition] : thirdAnchorOfThree[partition];
}

void decodeBlock(const uchar* block, QRgb* texels)
{
    int modeNumber = 0;
    // The mode is the position of the lowest set bit: a first byte of 0x50 is mode 4, whatever the
    // bits above it. The limit of 8 stops the search on a zero byte.
    while (modeNumber < 8 && !(block[0] & (1 << modeNumber)))
        ++modeNumber;
    if (modeNumber == 8) {
        for (int i = 0; i < 16; ++i)
            texels[i] = 0;
        return;
    }
    const Mode& mode = modes[modeNumber];
    BitReader bits(block);
    bits.take(modeNumber + 1);
    const int partition = bits.take(mode.partitionBits);
    const int rotation = bits.take(mode.rotationBits);
    const int indexSelection = bits.take(mode.indexSelectionBits);

    // Endpoints: [subset * 2 + end][channel], red, green and blue of all ends first.
    int endpoints[6][4] = {};
    const int ends = mode.subsets * 2;
    for (int channel = 0; channel < 3; ++channel)
        for (int end = 0; end < ends; ++end)
            endpoints[end][channel] = bits.take(mode.colourBits);
    // Modes without alpha get the final 255 here, and the alphaBits tests below keep it from being
    // shifted or widened.
    for (int end = 0; end < ends; ++end)
        endpoints[end][3] = mode.alphaBits ? bits.take(mode.alphaBits) : 255;

    int colourBits = mode.colourBits;
    int alphaBits = mode.alphaBits;
    if (mode.pBitPerEndpoint || mode.pBitPerSubset) {
        int pBits[6];
        // With one bit per subset, the odd end reuses the bit of the even end before it and reads
        // nothing.
        for (int end = 0; end < ends; ++end)
            pBits[end] = (mode.pBitPerSubset && end % 2) ? pBits[end - 1] : bits.take(1);
        for (int end = 0; end < ends; ++end)
            for (int channel = 0; channel < (alphaBits ? 4 : 3); ++channel)
                endpoints[end][channel] = (endpoints[end][channel] << 1) | pBits[end];
        // The shared bit became the lowest bit of each value, so widen must be told the new width:
        // mode 0 goes from 4 to 5 bits.
        ++colourBits;
        if (alphaBits)
            ++alphaBits;
    }
    for (int end = 0; end < ends; ++end) {
        for (int channel = 0; channel < 3; ++channel)
            endpoints[end][channel] = widen(endpoints[end][channel], colourBits);
        if (alphaBits)
            endpoints[end][3] = widen(endpoints[end][3], alphaBits);
    }

    int indices[16];
    int secondIndices[16];
    readIndices(&bits, mode.subsets, partition, mode.indexBits, indices);
    // The second set is never partitioned, so only texel 0 is short. Without one, secondIndices
    // stays unset and must not be read.
    if (mode.secondIndexBits)
        readIndices(&bits, 1, 0, mode.secondIndexBits, secondIndices);

    for (int texel = 0; texel < 16; ++texel) {
        const int subset = subsetOf(mode.subsets, partition, texel);
        const int* first = endpoints[subset * 2];
        const int* second = endpoints[subset * 2 + 1];
        int colourIndex = indices[texel];
        int colourIndexBits = mode.indexBits;
        int alphaIndex = colourIndex;
        int alphaIndexBits = colourIndexBits;
        if (mode.secondIndexBits) {
            alphaIndex = secondIndices[texel];
            alphaIndexBits = mode.secondIndexBits;
            if (indexSelection) {
                // The widths must move with the indices, since interpolate picks its weight table
                // by width. In mode 4 colour then uses the 3-bit set and alpha the 2-bit one.
                std::swap(colourIndex, alphaIndex);
                std::swap(colourIndexBits, alphaIndexBits);
            }
        }
        int rgba[4];
        for (int channel = 0; channel < 3; ++channel)
            rgba[channel] = interpolate(first[channel], second[channel], colourIndex, colourIndexBits);
        rgba[3] = interpolate(first[3], second[3], alphaIndex, alphaIndexBits);
        // Modes 4 and 5 may have stored alpha in place of one colour channel.
        if (rotation)
            std::swap(rgba[3], rgba[rotation - 1]);
        texels[texel] = qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
}

} // namespace DdsBc7
