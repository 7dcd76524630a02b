#pragma once

#include <QRgb>

// Decoder of one 16-byte BC7 block (all eight modes) into 16 texels in row order.
// A block without a valid mode decodes to transparent black.
namespace DdsBc7 {

void decodeBlock(const uchar* block, QRgb* texels);

// The subset of each texel in the 64 two-subset and 64 three-subset partitions,
// and the anchor texels whose index is stored with one bit less.
int subsetOf(int subsets, int partition, int texel);
int anchorOf(int subsets, int partition, int subset);

} // namespace DdsBc7
