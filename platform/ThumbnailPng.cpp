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
    // The cache is shared with other programs and grows with the library, so rows are deflated,
    // as cheaply as we found: one fixed filter (UP) and Huffman coding alone, since zlib's match
    // search (level 1) finds little in photographs and costs more both to write and to read.
    // Measured on 4000 x 3000 photos against rows stored as they are:
    // - disk: 0.92 MB for 1024 x 768 instead of 2.36 (level 1 with UP: 1.05), 52 KB for
    //   256 x 192 instead of 148;
    // - second visit: 29 ms of CPU a picture instead of 20 at 1024 pixels, 1.9 instead of 1.0
    //   at 256, which is still about 20 times less than decoding the photo;
    // - first visit: writing takes about 47 ms a 1024-pixel thumbnail instead of 8.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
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
