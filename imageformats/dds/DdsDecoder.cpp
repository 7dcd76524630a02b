/*
 * Decodes the largest mipmap level of a DDS stream into one QImage, either as a flat picture or as
 * cube faces laid out in a cross. DdsDecoder::read takes header, palette and surfaces from the
 * device in stored order; the device's position is shared by all steps, so none can be moved or
 * left out. The announced sizes are checked before the picture is allocated, and the caller's
 * image is assigned only after every surface has decoded, so a failure leaves it untouched.
 */
#include "DdsDecoder.h"

#include "DdsHeader.h"
#include "DdsPixelFormat.h"

#include <QIODevice>
#include <QImage>
#include <QPoint>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Larger pictures are refused before anything is allocated.
const quint64 largestImageBytes = quint64(1) << 31;
const int paletteBytes = 256 * 4;

// Where each stored face goes in the cross, in face units: +X, -X, +Y, -Y, +Z, -Z.
const QPoint crossPlaces[6] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};

} // namespace

class DdsDecoderPrivate
{
public:
    // Not owned, and may be null: read() tests it before any use.
    QIODevice* device;
    DdsHeader header;
    DdsPixelFormat format;

    explicit DdsDecoderPrivate(QIODevice* device) : device(device) {}

    bool readHeader();
    quint64 chainBytes() const;
    bool holdsAllData(quint64 chain) const;
    bool skip(quint64 bytes);
    bool decodeSurface(QImage* image, QPoint origin);
    bool decodeBlockRows(QImage* image, QPoint origin, std::vector<uchar>* row);
    bool decodePixelRows(QImage* image, QPoint origin, std::vector<uchar>* row);
};

bool DdsDecoderPrivate::readHeader()
{
    QByteArray bytes = device->read(DdsHeader::baseSize);
    const int size = DdsHeader::announcedSize(bytes);
    // The rest of a longer header is fetched only when the fixed part arrived whole. A short read
    // goes to parse() as it is.
    if (bytes.size() == DdsHeader::baseSize && size > bytes.size())
        bytes += device->read(size - bytes.size());
    if (!header.parse(bytes))
        return false;
    format = DdsPixelFormat::fromHeader(header);
    return format.isValid();
}

// Bytes of one whole mipmap chain: one face, or one item of an array.
quint64 DdsDecoderPrivate::chainBytes() const
{
    quint64 total = 0;
    for (quint32 level = 0; level < header.mipmapCount; ++level) {
        // Sides halve per level but stop at 1: 8 x 2 goes on as 4 x 1, 2 x 1, 1 x 1.
        const quint32 width = qMax<quint32>(header.width >> level, 1);
        const quint32 height = qMax<quint32>(header.height >> level, 1);
        const quint32 depth = qMax<quint32>(header.depth >> level, 1);
        total += format.surfaceBytes(width, height) * depth;
    }
    return total;
}

// Everything the header announces must be there; a stream's length is unknown, so
// there a short read is what tells.
bool DdsDecoderPrivate::holdsAllData(quint64 chain) const
{
    if (device->isSequential())
        return true;
    // Counted from the current position, so header and palette must have been read by now.
    const qint64 left = device->size() - device->pos();
    if (left <= 0)
        return false;
    // Dividing avoids a product that could overflow: with 1000 bytes left and a chain of 300, at
    // most 3 chains pass.
    return chain <= quint64(left) && header.storedChains() <= quint64(left) / chain;
}

bool DdsDecoderPrivate::skip(quint64 bytes)
{
    // A larger value would turn negative in the cast to qint64.
    if (bytes > quint64(std::numeric_limits<qint64>::max()))
        return false;
    return device->skip(qint64(bytes)) == qint64(bytes);
}

bool DdsDecoderPrivate::decodeSurface(QImage* image, QPoint origin)
{
    std::vector<uchar> row(size_t(format.rowBytes(header.width)));
    return format.isBlockCompressed() ? decodeBlockRows(image, origin, &row) : decodePixelRows(image, origin, &row);
}

bool DdsDecoderPrivate::decodeBlockRows(QImage* image, QPoint origin, std::vector<uchar>* row)
{
    const int width = int(header.width);
    const int height = int(header.height);
    const int unit = format.unitBytes();
    QRgb texels[16];
    // Blocks at the right and bottom edges are stored whole, and the texels beyond the picture are
    // dropped. A width of 10 takes three blocks a row, the last giving two columns.
    for (int top = 0; top < height; top += 4) {
        if (device->read(reinterpret_cast<char*>(row->data()), qint64(row->size())) != qint64(row->size()))
            return false;
        for (int left = 0; left < width; left += 4) {
            format.decodeBlock(row->data() + (left / 4) * unit, texels);
            for (int y = 0; y < 4 && top + y < height; ++y) {
                // Writes 32-bit pixels without asking isDeep(), so the picture must have such a
                // format here.
                auto line = reinterpret_cast<QRgb*>(image->scanLine(origin.y() + top + y)) + origin.x();
                for (int x = 0; x < 4 && left + x < width; ++x)
                    line[left + x] = texels[y * 4 + x];
            }
        }
    }
    return true;
}

bool DdsDecoderPrivate::decodePixelRows(QImage* image, QPoint origin, std::vector<uchar>* row)
{
    const int width = int(header.width);
    std::vector<QRgba64> colours(size_t(header.width));
    for (int y = 0; y < int(header.height); ++y) {
        if (device->read(reinterpret_cast<char*>(row->data()), qint64(row->size())) != qint64(row->size()))
            return false;
        format.decodeRow(row->data(), width, colours.data());
        uchar* line = image->scanLine(origin.y() + y);
        // Must agree with the image format chosen in read(), as the cast decides how many bytes
        // each pixel fills.
        if (format.isDeep()) {
            auto out = reinterpret_cast<QRgba64*>(line) + origin.x();
            std::copy(colours.begin(), colours.end(), out);
        } else {
            auto out = reinterpret_cast<QRgb*>(line) + origin.x();
            for (int x = 0; x < width; ++x)
                out[x] = colours[size_t(x)].toArgb32();
        }
    }
    return true;
}

DdsDecoder::DdsDecoder(QIODevice* device) : d(new DdsDecoderPrivate(device)) {}

DdsDecoder::~DdsDecoder()
{
    delete d;
}

bool DdsDecoder::read(QImage* image)
{
    if (!d->device || !d->readHeader())
        return false;
    const QSize size = d->header.pictureSize();
    const bool cube = d->header.isCubeMap();
    const quint64 pixelBytes = d->format.isDeep() ? 8 : 4;
    // Computed in 64 bits so the product cannot wrap before the test. At 4 bytes a pixel, 23170 x
    // 23170 just passes.
    if (quint64(size.width()) * quint64(size.height()) * pixelBytes > largestImageBytes)
        return false;
    if (d->format.needsPalette()) {
        const QByteArray palette = d->device->read(paletteBytes);
        if (palette.size() != paletteBytes)
            return false;
        d->format.setPalette(reinterpret_cast<const uchar*>(palette.constData()));
    }
    const quint64 chain = d->chainBytes();
    if (!d->holdsAllData(chain))
        return false;

    // A cube needs alpha even in an opaque format, because the unused squares of the cross are
    // transparent.
    const bool alpha = d->format.hasAlpha() || cube;
    QImage::Format imageFormat = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (d->format.isDeep())
        imageFormat = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    QImage decoded(size, imageFormat);
    if (decoded.isNull())
        return false;
    if (!cube) {
        if (!d->decodeSurface(&decoded, QPoint(0, 0)))
            return false;
        *image = decoded;
        return true;
    }
    // A face that is not stored stays transparent.
    decoded.fill(Qt::transparent);
    bool first = true;
    for (int face = 0; face < 6; ++face) {
        // A missing face takes no room in the stream, so nothing is skipped for it.
        if (!d->header.hasFace(face))
            continue;
        // Steps over the smaller levels of the face before. With 8-byte blocks, a 4 x 4 face of
        // three levels has a chain of 24 bytes, so 16 are skipped. Doing this ahead of a face
        // leaves the last face's tail unread.
        if (!first && !d->skip(chain - d->format.surfaceBytes(d->header.width, d->header.height)))
            return false;
        first = false;
        const QPoint place = crossPlaces[face];
        // Face units times face size: with 64-pixel faces, face 5 starts at (192, 64).
        if (!d->decodeSurface(&decoded, QPoint(place.x() * int(d->header.width), place.y() * int(d->header.height))))
            return false;
    }
    *image = decoded;
    return true;
}
