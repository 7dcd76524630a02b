#include "ThumbnailPng.h"

#include <QIODevice>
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
    // - writing: 9 ms instead of 17 to 22; reading back with Qt: 5 ms instead of 12 to 18;
    // - disk: 2.3 MB instead of 0.9 (256 x 192: 148 KB instead of 52).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_NO_COMPRESSION);
    png_write_info(png, info);
    // Qt's 32-bit pixels are words: B, G, R, A (or unused) in memory on little-endian machines,
    // A, R, G, B on big-endian ones.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
    if (alpha)
        png_set_swap_alpha(png);
    else
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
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
