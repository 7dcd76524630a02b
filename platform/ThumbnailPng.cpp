#include "ThumbnailPng.h"

#include <QIODevice>
#include <climits>
#include <cstring>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace {

void writeToDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        png_error(png, "write failed");
}

void noFlush(png_structp)
{
}

// The file read a megabyte at a time: libpng asks for every chunk header and checksum apart,
// over a thousand small reads for one thumbnail. The buffer is kept per thread.
struct ReadAhead
{
    QIODevice *device;
    std::vector<char> &buffer;
    size_t position = 0;
    size_t end = 0;
};

void readFromDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto *source = static_cast<ReadAhead *>(png_get_io_ptr(png));
    while (length > 0) {
        if (source->position == source->end) {
            const qint64 got = source->device->read(source->buffer.data(), qint64(source->buffer.size()));
            if (got <= 0)
                png_error(png, "read failed");
            source->position = 0;
            source->end = size_t(got);
        }
        const size_t part = qMin(length, source->end - source->position);
        memcpy(data, source->buffer.data() + source->position, part);
        source->position += part;
        data += part;
        length -= part;
    }
}

std::vector<char> &readBuffer()
{
    thread_local std::vector<char> buffer(size_t(1) << 20);
    return buffer;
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
// A, R, G, B on big-endian ones. The unused byte is read as 255, as RGB32 needs, and left out
// when written.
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
bool readHeader(png_structp png, png_infop info, ReadAhead *source)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, source, readFromDevice);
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

// One reusable pixel buffer per thread: thumbnails read back are mostly scaled at once and let
// go, and fresh memory costs the kernel a clearing of every page. A buffer still shared with a
// thumbnail handed out is left to it.
QImage &pixelBuffer(const QSize &size, QImage::Format format)
{
    thread_local QImage buffer;
    if (buffer.size() != size || buffer.format() != format || !buffer.isDetached())
        buffer = QImage(size, format);
    return buffer;
}

// Holds no object with a destructor: libpng leaves it by longjmp on errors.
bool writeRows(png_structp png, png_infop info, const QImage &rows, png_text *texts, int textCount, QIODevice *device)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, device, writeToDevice, noFlush);
    const bool alpha = rows.format() == QImage::Format_ARGB32;
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, texts, textCount);
    // Rows are stored as they are, without filtering or deflating: thumbnails are read again
    // on every visit after a restart, and photographs shrink little in PNG. Measured on
    // 4000 x 3000 photos, 1024 x 768 thumbnails, against one fixed filter (UP) with Huffman
    // coding alone, the cheapest compression we found:
    // - writing: 9 ms instead of 17 to 22; reading back (with Qt's reader): 5 ms instead of 12
    //   to 18;
    // - disk: 2.3 MB instead of 0.9 (256 x 192: 148 KB instead of 52).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_NO_COMPRESSION);
    // Large pixel chunks: a reader pays for every chunk's header and checksum.
    png_set_compression_buffer_size(png, 256 * 1024);
    png_write_info(png, info);
    useQtWords(png, alpha);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, rows.constScanLine(y));
    png_write_end(png, info);
    return true;
}

}

bool writeThumbnailPng(QIODevice &device, const QImage &image, const PngTexts &texts)
{
    if (image.isNull())
        return false;
    // Usually already so: a picture without alpha is decoded as RGB32.
    const QImage rows = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::vector<png_text> chunks(size_t(texts.size()));
    for (int k = 0; k < texts.size(); ++k) {
        chunks[size_t(k)].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[size_t(k)].key = const_cast<char *>(texts[k].first.constData());
        chunks[size_t(k)].text = const_cast<char *>(texts[k].second.constData());
        chunks[size_t(k)].text_length = size_t(texts[k].second.size());
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && writeRows(png, info, rows, chunks.data(), int(chunks.size()), &device);
    png_destroy_write_struct(&png, &info);
    return written;
}

ThumbnailPngContent readThumbnailPng(QIODevice &device, const PngSizeCheck &accept)
{
    ThumbnailPngContent content;
    ReadAhead source{&device, readBuffer()};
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
