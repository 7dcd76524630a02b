/*
 * Reads the fixed-offset, little-endian fields of a DDS header from a byte array and refuses
 * values outside its limits. A caller can peek the base header, ask announcedSize how many bytes
 * the whole header takes, then hand that many to parse. parse folds the extension header's cube
 * and volume information into caps2, so the query methods test one set of flags for both header
 * kinds; their answers count only after parse returned true.
 */
#include "DdsHeader.h"

#include <QByteArray>
#include <QtEndian>

namespace {

const quint32 cubeMapFlag = 0x200;
const quint32 firstFaceFlag = 0x400;
const quint32 allFacesFlags = 0xfc00;
const quint32 volumeFlag = 0x200000;
const quint32 depthFlag = 0x800000;
const quint32 extensionCubeFlag = 0x4;
const quint32 texture3d = 4;
const quint32 alphaModeMask = 0x7;
const quint32 alphaModePremultiplied = 2;
const quint32 largestSide = 65535;

quint32 at(const char* data, int offset)
{
    return qFromLittleEndian<quint32>(data + offset);
}

// The mipmap chain ends at 1 x 1 (x 1): more levels than that is no file we can trust.
quint32 longestChain(quint32 width, quint32 height, quint32 depth)
{
    // Halving rounds down, so 5 goes 5, 2, 1 and allows three levels; the longest side alone
    // decides.
    quint32 side = qMax(width, qMax(height, depth));
    quint32 levels = 1;
    while (side > 1) {
        side /= 2;
        ++levels;
    }
    return levels;
}

} // namespace

quint32 DdsHeader::fourCc(const char code[5])
{
    // Reads the letters the way at() reads the field, first letter in the lowest byte, so both
    // sides compare equal on any host: "DX10" gives 0x30315844.
    return qFromLittleEndian<quint32>(code);
}

bool DdsHeader::hasMagic(const QByteArray& bytes)
{
    return bytes.startsWith("DDS ");
}

int DdsHeader::announcedSize(const QByteArray& bytes)
{
    if (bytes.size() < baseSize)
        return baseSize;
    const bool extended = (at(bytes.constData(), 80) & fourCcFlag) && at(bytes.constData(), 84) == fourCc("DX10");
    return extended ? extendedSize : baseSize;
}

bool DdsHeader::parse(const QByteArray& bytes)
{
    if (bytes.size() < baseSize || !hasMagic(bytes))
        return false;
    const char* data = bytes.constData();
    if (at(data, 4) != 124 || at(data, 76) != 32)
        return false;
    const quint32 flags = at(data, 8);
    height = at(data, 12);
    width = at(data, 16);
    depth = (flags & depthFlag) ? qMax<quint32>(at(data, 24), 1) : 1;
    mipmapCount = qMax<quint32>(at(data, 28), 1);
    formatFlags = at(data, 80);
    formatFourCc = at(data, 84);
    bitCount = at(data, 88);
    redMask = at(data, 92);
    greenMask = at(data, 96);
    blueMask = at(data, 100);
    alphaMask = at(data, 104);
    caps2 = at(data, 112);
    // hasExtension() reads formatFlags and formatFourCc, so both must be filled in before this
    // point.
    if (hasExtension()) {
        if (bytes.size() < extendedSize)
            return false;
        dxgiFormat = at(data, 128);
        resourceDimension = at(data, 132);
        miscFlags = at(data, 136);
        arraySize = at(data, 140);
        miscFlags2 = at(data, 144);
        // A cube map here stores all six faces; the volume comes from the dimension alone.
        caps2 = (miscFlags & extensionCubeFlag) ? cubeMapFlag | allFacesFlags : 0;
        if (resourceDimension == texture3d)
            caps2 |= volumeFlag;
        else
            depth = 1;
        if (arraySize < 1)
            return false;
    }
    // A plain texture may still carry a depth value; dropping it here keeps it out of the size and
    // chain checks below.
    if (!isVolume())
        depth = 1;
    if (width < 1 || height < 1 || width > largestSide || height > largestSide || depth > largestSide)
        return false;
    if (isCubeMap() && (width != height || isVolume() || storedFaces() == 0))
        return false;
    return mipmapCount <= longestChain(width, height, depth);
}

bool DdsHeader::hasExtension() const
{
    return (formatFlags & fourCcFlag) && formatFourCc == fourCc("DX10");
}

bool DdsHeader::isPremultiplied() const
{
    return hasExtension() && (miscFlags2 & alphaModeMask) == alphaModePremultiplied;
}

QSize DdsHeader::pictureSize() const
{
    return isCubeMap() ? QSize(int(width) * 4, int(height) * 3) : QSize(int(width), int(height));
}

bool DdsHeader::isCubeMap() const
{
    return caps2 & cubeMapFlag;
}

bool DdsHeader::isVolume() const
{
    return caps2 & volumeFlag;
}

bool DdsHeader::hasFace(int face) const
{
    // Face 0 tests 0x400 and face 5 tests 0x8000, the two ends of allFacesFlags.
    return isCubeMap() && (caps2 & (firstFaceFlag << face));
}

int DdsHeader::storedFaces() const
{
    int count = 0;
    for (int face = 0; face < 6; ++face)
        count += hasFace(face) ? 1 : 0;
    return count;
}

quint64 DdsHeader::storedChains() const
{
    // Widened before multiplying: six faces times a large arraySize can pass 32 bits.
    return quint64(isCubeMap() ? storedFaces() : 1) * arraySize;
}
