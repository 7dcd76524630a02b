#include "thumbnails/ThumbnailPng.h"

#include <QIODevice>
#include <QtEndian>
#include <climits>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <png.h>
#include <vector>

namespace {

// Another program's file may hold any number of compressed text chunks, each inflating a
// thousandfold, and libpng inflates every one it reads, after the pixels too. A thumbnail's own
// texts are a few short ones: libpng keeps at most this many text chunks and skips the rest
// unread, and inflates none past this many bytes. A chunk other than the pixels that is itself
// larger makes the file unreadable.
constexpr png_uint_32 maxTextChunks = 32;
constexpr png_alloc_size_t maxChunkBytes = 64 * 1024;

// The file as read into memory, handed to libpng piece by piece.
struct MemorySource
{
    const uchar *next;
    size_t left;
};

void readFromMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto *source = static_cast<MemorySource *>(png_get_io_ptr(png));
    if (length > source->left)
        png_error(png, "read failed");
    memcpy(data, source->next, length);
    source->next += length;
    source->left -= length;
}

// A damaged or odd file is simply not used: libpng's messages would only fill the log.
void quietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void quietWarning(png_structp, png_const_charp)
{
}

// Qt's 32-bit pixels are words: B, G, R, A (or unused) in memory on little-endian machines,
// A, R, G, B on big-endian ones. The unused byte is read as 255, as RGB32 needs.
void useQtWords(png_structp png, bool alpha)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
#else
    if (alpha)
        png_set_swap_alpha(png);
    else
        png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
#endif
}

// Every setjmp function below holds no object with a destructor: libpng leaves them by
// longjmp on errors.
bool readHeader(png_structp png, png_infop info, MemorySource *source)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, source, readFromMemory);
    png_set_chunk_cache_max(png, maxTextChunks);
    png_set_chunk_malloc_max(png, maxChunkBytes);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    // Fewer, larger reads: a thumbnail is read whole anyway.
    png_set_compression_buffer_size(png, 256 * 1024);
    png_read_info(png, info);
    return true;
}

// Turns any PNG layout into Qt's 32-bit words, then reads the rows and the chunks after them.
bool readPixels(png_structp png, png_infop info, bool alpha, png_bytepp rows, int width)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    useQtWords(png, alpha);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

QHash<QString, QString> textsOf(png_structp png, png_infop info)
{
    QHash<QString, QString> texts;
    png_textp chunks = nullptr;
    const int count = png_get_text(png, info, &chunks, nullptr);
    for (int k = 0; k < count; ++k) {
        const bool international = chunks[k].compression == PNG_ITXT_COMPRESSION_NONE
            || chunks[k].compression == PNG_ITXT_COMPRESSION_zTXt;
        const char *text = chunks[k].text ? chunks[k].text : "";
        texts.insert(QString::fromLatin1(chunks[k].key),
                     international ? QString::fromUtf8(text) : QString::fromLatin1(text));
    }
    return texts;
}

// Enough for the rows of the largest standard thumbnail, 1024 pixels square with alpha.
constexpr size_t keptBufferBytes = 1024 * (1024 * 4 + 1);

// What a thread keeps from one read to the next: thumbnails read back are mostly scaled at once
// and let go, most are of one size, and fresh memory costs the kernel a clearing of every page.
// A buffer a larger file made grow past keptBufferBytes is let go after that read.
struct ReadBuffers
{
    std::vector<char> file;
    std::vector<uchar> rows;
    std::vector<uchar> joinedPixelData;
    QImage pixels;
};

ReadBuffers &readBuffers()
{
    thread_local ReadBuffers buffers;
    return buffers;
}

template <typename Bytes>
void letGoIfLarge(std::vector<Bytes> &buffer)
{
    if (buffer.capacity() > keptBufferBytes)
        std::vector<Bytes>().swap(buffer);
}

void letGoOfLargeBuffers(ReadBuffers &buffers)
{
    letGoIfLarge(buffers.file);
    letGoIfLarge(buffers.rows);
    letGoIfLarge(buffers.joinedPixelData);
    // A thumbnail handed out keeps its own reference.
    if (size_t(buffers.pixels.sizeInBytes()) > keptBufferBytes)
        buffers.pixels = QImage();
}

// The pixel buffer of this thread, of that size and format. One still shared with a thumbnail
// handed out is left to it.
QImage &pixelBuffer(const QSize &size, QImage::Format format)
{
    QImage &buffer = readBuffers().pixels;
    if (buffer.size() != size || buffer.format() != format || !buffer.isDetached())
        buffer = QImage(size, format);
    return buffer;
}

// The fast road, for the layout our own thumbnails have (and most programs' do): 8-bit RGB or
// RGBA, not interlaced, plain text chunks. The file is read whole and its pixel data inflated
// in one call by libdeflate, several times as fast as libpng's zlib stream.
constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr int signatureBytes = 8;
constexpr int headerBytes = signatureBytes + 8 + 13 + 4;
// Larger than any thumbnail of a standard size, even unpacked at 16 bits.
constexpr qint64 maxFileBytes = qint64(64) << 20;
// Room for the chunks besides the pixels: a thumbnail's texts take a few hundred bytes.
constexpr qint64 otherChunkBytes = qint64(1) << 20;
enum ColourType : quint8 { rgb = 2, rgba = 6 };
enum Filter : quint8 { filterNone, filterSub, filterUp, filterAverage, filterPaeth };

struct CompressorDeleter
{
    void operator()(libdeflate_compressor *compressor) const { libdeflate_free_compressor(compressor); }
};
struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor *decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Level 1, the fastest: see bench/README.md for what the levels and row filters cost.
constexpr int compressionLevel = 1;

libdeflate_compressor *compressor()
{
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> kept(libdeflate_alloc_compressor(compressionLevel));
    return kept.get();
}

libdeflate_decompressor *decompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> kept(libdeflate_alloc_decompressor());
    return kept.get();
}

quint32 bigEndian32(const uchar *bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

// A chunk written straight to the device: the pixel data is not copied again.
bool writeChunk(QIODevice &device, const char *type, const char *data, size_t length)
{
    uchar lengthBytes[4];
    qToBigEndian<quint32>(quint32(length), lengthBytes);
    uchar crcBytes[4];
    // No data: libdeflate_crc32 would take a null buffer for the start of a new checksum.
    const quint32 typeCrc = libdeflate_crc32(0, type, 4);
    qToBigEndian<quint32>(length > 0 ? libdeflate_crc32(typeCrc, data, length) : typeCrc, crcBytes);
    return device.write(reinterpret_cast<const char *>(lengthBytes), 4) == 4 && device.write(type, 4) == 4
        && device.write(data, qint64(length)) == qint64(length)
        && device.write(reinterpret_cast<const char *>(crcBytes), 4) == 4;
}

// Every row as the difference from the row above (the "up" filter): photographs change little
// from one row to the next, so the differences pack well and undoing them costs one addition a
// byte. The buffers are kept per thread: fresh memory costs the kernel a clearing of every page.
const std::vector<uchar> &filteredRows(const QImage &rows, int channels)
{
    const size_t rowBytes = size_t(rows.width()) * size_t(channels);
    thread_local std::vector<uchar> filtered;
    filtered.resize(size_t(rows.height()) * (rowBytes + 1));
    std::vector<uchar> previous(rowBytes, 0);
    std::vector<uchar> current(rowBytes);
    for (int y = 0; y < rows.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rows.constScanLine(y));
        uchar *bytes = current.data();
        for (int x = 0; x < rows.width(); ++x) {
            *bytes++ = uchar(qRed(line[x]));
            *bytes++ = uchar(qGreen(line[x]));
            *bytes++ = uchar(qBlue(line[x]));
            if (channels == 4)
                *bytes++ = uchar(qAlpha(line[x]));
        }
        uchar *out = filtered.data() + size_t(y) * (rowBytes + 1);
        *out++ = filterUp;
        for (size_t k = 0; k < rowBytes; ++k)
            out[k] = uchar(current[k] - previous[k]);
        current.swap(previous);
    }
    return filtered;
}

// Undoes a row's filter in place; previous is the row above, already undone, or zeros.
bool unfilterRow(uchar filter, uchar *row, const uchar *previous, size_t rowBytes, int channels)
{
    switch (filter) {
    case filterNone:
        return true;
    case filterSub:
        for (size_t k = size_t(channels); k < rowBytes; ++k)
            row[k] = uchar(row[k] + row[k - size_t(channels)]);
        return true;
    case filterUp:
        for (size_t k = 0; k < rowBytes; ++k)
            row[k] = uchar(row[k] + previous[k]);
        return true;
    case filterAverage:
        for (size_t k = 0; k < rowBytes; ++k) {
            const int left = k >= size_t(channels) ? row[k - size_t(channels)] : 0;
            row[k] = uchar(row[k] + ((left + previous[k]) >> 1));
        }
        return true;
    case filterPaeth:
        for (size_t k = 0; k < rowBytes; ++k) {
            const int left = k >= size_t(channels) ? row[k - size_t(channels)] : 0;
            const int upLeft = k >= size_t(channels) ? previous[k - size_t(channels)] : 0;
            const int up = previous[k];
            const int estimate = left + up - upLeft;
            const int toLeft = qAbs(estimate - left);
            const int toUp = qAbs(estimate - up);
            const int toUpLeft = qAbs(estimate - upLeft);
            const int predictor = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
            row[k] = uchar(row[k] + predictor);
        }
        return true;
    default:
        return false;
    }
}

// The parts of a PNG the fast road reads; fits is false for any other layout.
struct PngLayout
{
    bool fits = false;
    QSize size;
    int channels = 0;
    std::vector<std::pair<const uchar *, size_t>> pixelData;
    QHash<QString, QString> texts;
};

PngLayout layoutOf(const uchar *file, size_t length)
{
    PngLayout layout;
    const uchar *header = file + signatureBytes + 8;
    if (bigEndian32(file + signatureBytes) != 13 || memcmp(file + signatureBytes + 4, "IHDR", 4) != 0)
        return layout;
    const quint32 width = bigEndian32(header);
    const quint32 height = bigEndian32(header + 4);
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX || header[8] != 8
        || (header[9] != rgb && header[9] != rgba) || header[10] != 0 || header[11] != 0 || header[12] != 0)
        return layout;
    layout.size = QSize(int(width), int(height));
    layout.channels = header[9] == rgb ? 3 : 4;
    for (size_t at = headerBytes; at + 12 <= length;) {
        const size_t dataLength = bigEndian32(file + at);
        const char *type = reinterpret_cast<const char *>(file + at + 4);
        const uchar *data = file + at + 8;
        if (dataLength > length - at - 12)
            return layout;
        if (memcmp(type, "IDAT", 4) == 0) {
            layout.pixelData.emplace_back(data, dataLength);
        } else if (memcmp(type, "tEXt", 4) == 0) {
            const uchar *separator = static_cast<const uchar *>(memchr(data, 0, dataLength));
            if (separator)
                layout.texts.insert(QString::fromLatin1(reinterpret_cast<const char *>(data), int(separator - data)),
                                    QString::fromLatin1(reinterpret_cast<const char *>(separator + 1),
                                                        int(data + dataLength - separator - 1)));
        } else if (memcmp(type, "IEND", 4) == 0) {
            layout.fits = !layout.pixelData.empty();
            return layout;
        } else if (!(type[0] & 0x20) || memcmp(type, "tRNS", 4) == 0 || memcmp(type, "zTXt", 4) == 0
                   || memcmp(type, "iTXt", 4) == 0) {
            // A chunk that matters to the picture, transparency of RGB, or compressed texts:
            // libpng's road.
            return layout;
        }
        at += dataLength + 12;
    }
    return layout;
}

// The filtered rows, inflated whole.
bool inflateRows(const PngLayout &layout, std::vector<uchar> &rows)
{
    const size_t rowBytes = size_t(layout.size.width()) * size_t(layout.channels) + 1;
    if (rowBytes > (size_t(1) << 31) / size_t(layout.size.height()))
        return false;
    rows.resize(rowBytes * size_t(layout.size.height()));
    const void *stream = layout.pixelData.front().first;
    size_t streamLength = layout.pixelData.front().second;
    std::vector<uchar> &joined = readBuffers().joinedPixelData;
    if (layout.pixelData.size() > 1) {
        joined.clear();
        for (const auto &part : layout.pixelData)
            joined.insert(joined.end(), part.first, part.first + part.second);
        stream = joined.data();
        streamLength = joined.size();
    }
    return libdeflate_zlib_decompress(decompressor(), stream, streamLength, rows.data(), rows.size(), nullptr)
        == LIBDEFLATE_SUCCESS;
}

bool readFast(const PngLayout &layout, QImage &image)
{
    std::vector<uchar> &rows = readBuffers().rows;
    if (!decompressor() || !inflateRows(layout, rows))
        return false;
    const int width = layout.size.width();
    const size_t rowBytes = size_t(width) * size_t(layout.channels);
    const std::vector<uchar> zeros(rowBytes, 0);
    const uchar *previous = zeros.data();
    for (int y = 0; y < layout.size.height(); ++y) {
        uchar *row = rows.data() + size_t(y) * (rowBytes + 1);
        if (!unfilterRow(row[0], row + 1, previous, rowBytes, layout.channels))
            return false;
        const uchar *bytes = row + 1;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (layout.channels == 3) {
            for (int x = 0; x < width; ++x, bytes += 3)
                line[x] = qRgb(bytes[0], bytes[1], bytes[2]);
        } else {
            for (int x = 0; x < width; ++x, bytes += 4)
                line[x] = qRgba(bytes[0], bytes[1], bytes[2], bytes[3]);
        }
        previous = row + 1;
    }
    return true;
}

ThumbnailPngContent readWithLibpng(const std::vector<char> &file, const PngSizeCheck &accept)
{
    ThumbnailPngContent content;
    MemorySource source{reinterpret_cast<const uchar *>(file.data()), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info && readHeader(png, info, &source)) {
        const QSize size(int(qMin<png_uint_32>(png_get_image_width(png, info), INT_MAX)),
                         int(qMin<png_uint_32>(png_get_image_height(png, info), INT_MAX)));
        const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0
            || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (accept(size)) {
            QImage &image = pixelBuffer(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            std::vector<png_bytep> rows(image.isNull() ? 0 : size_t(size.height()));
            for (size_t y = 0; y < rows.size(); ++y)
                rows[y] = image.scanLine(int(y));
            if (!rows.empty() && readPixels(png, info, alpha, rows.data(), size.width())) {
                content.texts = textsOf(png, info);
                content.image = image;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return content;
}

// The most a PNG of this size can take: its pixels at 16 bits with alpha and not compressed at
// all, twice over for interlacing and chunk framing, and room for a few other chunks. A larger
// file is no thumbnail, and reading it would cost more than making one.
qint64 largestFileFor(const QSize &size)
{
    const qint64 rowBytes = qint64(size.width()) * 8 + 1;
    if (size.height() > maxFileBytes / rowBytes)
        return maxFileBytes;
    return qMin(2 * rowBytes * size.height() + otherChunkBytes, maxFileBytes);
}

// Reads the file into `file`, the buffer it is kept in between reads, and decodes it from there.
ThumbnailPngContent readInto(std::vector<char> &file, QIODevice &device, const PngSizeCheck &accept)
{
    ThumbnailPngContent content;
    file.resize(headerBytes);
    if (device.read(file.data(), headerBytes) != headerBytes || memcmp(file.data(), pngSignature, signatureBytes) != 0)
        return content;
    const uchar *header = reinterpret_cast<const uchar *>(file.data()) + signatureBytes + 8;
    const QSize size(int(qMin<quint32>(bigEndian32(header), INT_MAX)), int(qMin<quint32>(bigEndian32(header + 4), INT_MAX)));
    if (!accept(size))
        return content;
    // The rest in one read, unless there is more than the picture can need.
    const qint64 restAllowed = largestFileFor(size) - headerBytes;
    if (device.isSequential()) {
        const QByteArray rest = device.read(restAllowed + 1);
        if (rest.size() > restAllowed)
            return content;
        file.insert(file.end(), rest.constBegin(), rest.constEnd());
    } else {
        const qint64 rest = device.size() - device.pos();
        if (rest <= 0 || rest > restAllowed)
            return content;
        file.resize(size_t(headerBytes + rest));
        if (device.read(file.data() + headerBytes, rest) != rest)
            return content;
    }

    const PngLayout layout = layoutOf(reinterpret_cast<const uchar *>(file.data()), file.size());
    if (!layout.fits)
        return readWithLibpng(file, accept);
    QImage &image = pixelBuffer(layout.size, layout.channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (!image.isNull() && readFast(layout, image)) {
        content.image = image;
        content.texts = layout.texts;
    }
    return content;
}

}

bool writeThumbnailPng(QIODevice &device, const QImage &image, const PngTexts &texts)
{
    if (image.isNull() || !compressor())
        return false;
    // Usually already so: a picture without alpha is decoded as RGB32.
    const bool alpha = image.hasAlphaChannel();
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const std::vector<uchar> &filtered = filteredRows(rows, alpha ? 4 : 3);
    thread_local std::vector<char> packed;
    packed.resize(libdeflate_zlib_compress_bound(compressor(), filtered.size()));
    const size_t packedBytes = libdeflate_zlib_compress(compressor(), filtered.data(), filtered.size(), packed.data(), packed.size());
    if (packedBytes == 0)
        return false;

    uchar header[13];
    qToBigEndian<quint32>(quint32(rows.width()), header);
    qToBigEndian<quint32>(quint32(rows.height()), header + 4);
    header[8] = 8;
    header[9] = alpha ? rgba : rgb;
    header[10] = header[11] = header[12] = 0;
    if (device.write(pngSignature, signatureBytes) != signatureBytes
        || !writeChunk(device, "IHDR", reinterpret_cast<const char *>(header), sizeof header))
        return false;
    // Before the pixels, where every reader of shared thumbnails finds them.
    for (const auto &text : texts) {
        const QByteArray data = text.first + '\0' + text.second;
        if (!writeChunk(device, "tEXt", data.constData(), size_t(data.size())))
            return false;
    }
    return writeChunk(device, "IDAT", packed.data(), packedBytes) && writeChunk(device, "IEND", nullptr, 0);
}

ThumbnailPngContent readThumbnailPng(QIODevice &device, const PngSizeCheck &accept)
{
    ReadBuffers &buffers = readBuffers();
    const ThumbnailPngContent content = readInto(buffers.file, device, accept);
    letGoOfLargeBuffers(buffers);
    return content;
}
