#pragma once

#include <QRgb>

// Decoders of one 4 x 4 block of the BC1 to BC5 formats (DXT1 to DXT5, ATI1, ATI2).
// Each writes 16 texels in row order; the block holds 8 (BC1, BC4) or 16 bytes.
namespace DdsBlockDecoder {

// BC1: two 5:6:5 colours and 2-bit indices. With the first colour not above the
// second the block has three colours and transparent black.
void decodeBc1(const uchar* block, QRgb* texels);
// BC2: 4-bit explicit alpha, then a BC1 colour block always read with four colours.
void decodeBc2(const uchar* block, QRgb* texels);
// BC3: a BC4-style alpha block, then a four-colour BC1 colour block.
void decodeBc3(const uchar* block, QRgb* texels);
// BC4: one channel, shown as red as a GPU samples it. Signed blocks map -1..1
// onto 0..255.
void decodeBc4(const uchar* block, QRgb* texels, bool isSigned);
// BC5: red and green from two BC4 blocks; blue is 0, as in the encoders' own
// decodings, since the picture is often not a normal map at all.
void decodeBc5(const uchar* block, QRgb* texels, bool isSigned);

// Undoes premultiplied alpha (DXT2, DXT4, DX10 files whose alpha mode says so) in place.
void unpremultiply(QRgb* texels);

} // namespace DdsBlockDecoder
