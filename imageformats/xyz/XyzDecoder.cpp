/*
 * Turns an XYZ stream into a heap-allocated XyzImage and hands out its parts. xyzOpen pulls the
 * header and then the whole compressed block through the caller's read function, and inflates that
 * block into the palette and the pixels. Errors travel as XyzError codes through an optional out
 * parameter, with a null image beside them. The accessors and xyzClose check the tag and version
 * that xyzOpen wrote before they touch anything else, and an opened image lives until xyzClose
 * releases it.
 */
#include "XyzDecoder.h"

#include <QIODevice>

#include <cstdlib>
#include <cstring>
#include <new>
#include <zlib.h>

namespace {

const char handleTag[4] = {'L', 'X', 'Y', 'Z'};
const quint64 paletteBytes = 768;
const quint64 firstReadBytes = 64 * 1024;
// zlib counts in 32 bits; larger blocks are handed over in slices of this size.
const quint64 zlibSliceBytes = quint64(1) << 30;

bool isValid(const XyzImage* image)
{
    return image && std::memcmp(image->tag, handleTag, 4) == 0 && image->version == 1;
}

// Reads exactly count bytes or reports why not.
int readExactly(QIODevice* device, XyzReadFunction read, uchar* buffer, qint64 count)
{
    int error = XyzOk;
    const qint64 got = read(device, buffer, count, &error);
    if (got == count && error == XyzOk)
        return XyzOk;
    // A short count with no reported error still has to fail, so it becomes XyzReadError.
    return error != XyzOk ? error : XyzReadError;
}

quint16 littleEndian16(const uchar* bytes)
{
    // Independent of the host's byte order: bytes 0x40 0x01 give 64 + 256 = 320.
    return quint16(bytes[0] | (bytes[1] << 8));
}

// On failure the old buffer and capacity stay as they were, so the caller still owns the buffer
// and must free it.
bool growBuffer(uchar** buffer, quint64* capacity, quint64 wanted)
{
    if (wanted <= *capacity)
        return true;
    if (wanted > quint64(SIZE_MAX))
        return false;
    void* grown = std::realloc(*buffer, size_t(wanted));
    if (!grown)
        return false;
    *buffer = static_cast<uchar*>(grown);
    *capacity = wanted;
    return true;
}

// Reads the compressed block that follows the header. The buffer grows with the
// data that actually arrives, never beyond limit; reaching limit bytes means the
// block is too long to be a sane stream for this picture.
int readCompressed(QIODevice* device, XyzReadFunction read, quint64 limit, uchar** data, quint64* size)
{
    uchar* buffer = nullptr;
    quint64 capacity = 0;
    quint64 total = 0;
    for (;;) {
        // Testing before the read keeps want below at one byte or more.
        if (total == limit) {
            std::free(buffer);
            return XyzTooMuchData;
        }
        // Each read asks for as much as is already held, so full reads take the total to 64, 128,
        // then 256 KiB, with the last step cut to the limit.
        const quint64 want = qMin(qMax(firstReadBytes, total), limit - total);
        if (!growBuffer(&buffer, &capacity, total + want)) {
            std::free(buffer);
            return XyzOutOfMemory;
        }
        int error = XyzOk;
        qint64 got = read(device, buffer + total, qint64(want), &error);
        if (got < 0) {
            got = 0;
            if (error == XyzOk)
                error = XyzReadError;
        }
        // A reader that reports more than it was asked for counts as want, which keeps total
        // within the buffer.
        total += qMin(quint64(got), want);
        if (quint64(got) < want) {
            // The one way out with success. If the data ends exactly on a full read, the next read
            // delivers 0 bytes with this code and lands here too.
            if (error == XyzEndOfData)
                break;
            std::free(buffer);
            return error != XyzOk ? error : XyzReadError;
        }
    }
    *data = buffer;
    *size = total;
    return XyzOk;
}

// Inflates the compressed block: the first 768 bytes into the palette, the rest into
// a pixel block that grows with the output zlib actually produces, up to pixelCount.
int inflateInto(XyzImage* image, const uchar* source, quint64 sourceSize)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK)
        return XyzInflateFailed;

    quint64 consumed = 0;
    quint64 produced = 0;
    quint64 capacity = 0;
    int result = XyzInflateFailed;
    for (;;) {
        if (stream.avail_in == 0 && consumed < sourceSize) {
            const quint64 slice = qMin(zlibSliceBytes, sourceSize - consumed);
            stream.next_in = const_cast<Bytef*>(source + consumed);
            stream.avail_in = uInt(slice);
            consumed += slice;
        }
        // The zeroed stream starts with no room, so the palette is set up first. Once every pixel
        // is written avail_out stays 0, yet inflate still runs so that it can consume the stream's
        // end and checksum.
        if (stream.avail_out == 0) {
            if (produced < paletteBytes) {
                stream.next_out = image->palette + produced;
                stream.avail_out = uInt(paletteBytes - produced);
            } else if (produced - paletteBytes < image->pixelCount) {
                const quint64 done = produced - paletteBytes;
                if (done == capacity) {
                    // For 200,000 pixels the capacity goes 65,536, 131,072, 200,000. Growing may
                    // move the block, so next_out is derived from image->pixels again afterwards.
                    const quint64 wanted = qMin(image->pixelCount, qMax(firstReadBytes, capacity * 2));
                    if (!growBuffer(&image->pixels, &capacity, wanted)) {
                        result = XyzOutOfMemory;
                        break;
                    }
                }
                stream.next_out = image->pixels + done;
                stream.avail_out = uInt(qMin(zlibSliceBytes, capacity - done));
            }
        }
        const uInt outBefore = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Counted in 64 bits from the change in avail_out, because zlib's own total is only 32
        // bits wide on some platforms.
        produced += outBefore - stream.avail_out;
        if (status == Z_STREAM_END) {
            // A stream that ends early is refused as well: the output must fill the palette and
            // every pixel exactly.
            result = produced == paletteBytes + image->pixelCount ? XyzOk : XyzSizeMismatch;
            break;
        }
        if (status == Z_OK)
            continue;
        const bool moreInput = stream.avail_in == 0 && consumed < sourceSize;
        const bool moreRoom = stream.avail_out == 0 && produced < paletteBytes + image->pixelCount;
        // A stalled stream with no input left is cut short; one with no room left
        // inflates to more than the picture holds; anything else is damage.
        if (status != Z_BUF_ERROR || !(moreInput || moreRoom))
            break;
    }
    inflateEnd(&stream);
    return result;
}

// Releases a half-built image, stores the code and returns null, so xyzOpen can leave with one
// statement. The pixels must be null or come from malloc.
XyzImage* fail(XyzImage* image, int code, int* error)
{
    if (image) {
        std::free(image->pixels);
        delete image;
    }
    if (error)
        *error = code;
    return nullptr;
}

} // namespace

// Failures come back as 0 bytes plus a code, not as a negative count. A full delivery leaves
// *error untouched, so callers set it to XyzOk beforehand.
qint64 xyzReadDevice(QIODevice* device, uchar* buffer, qint64 count, int* error)
{
    if (!device) {
        if (error)
            *error = XyzNoReader;
        return 0;
    }
    const qint64 got = device->read(reinterpret_cast<char*>(buffer), count);
    if (got < 0) {
        if (error)
            *error = XyzReadError;
        return 0;
    }
    if (got < count && error)
        *error = device->atEnd() ? XyzEndOfData : XyzReadError;
    return got;
}

XyzImage* xyzOpen(QIODevice* device, XyzReadFunction read, int* error)
{
    if (error)
        *error = XyzOk;
    if (!read)
        return fail(nullptr, XyzNoReader, error);

    uchar header[8];
    int code = readExactly(device, read, header, 4);
    if (code != XyzOk)
        return fail(nullptr, code, error);
    // Checked before the sizes are read, so a longer file of another kind reports a bad signature.
    if (std::memcmp(header, "XYZ1", 4) != 0)
        return fail(nullptr, XyzBadSignature, error);
    code = readExactly(device, read, header + 4, 2);
    if (code == XyzOk)
        code = readExactly(device, read, header + 6, 2);
    if (code != XyzOk)
        return fail(nullptr, code, error);

    XyzImage* image = new (std::nothrow) XyzImage;
    if (!image)
        return fail(nullptr, XyzOutOfMemory, error);
    std::memcpy(image->tag, handleTag, 4);
    image->version = 1;
    image->width = littleEndian16(header + 4);
    image->height = littleEndian16(header + 6);
    image->hasPalette = 1;
    std::memset(image->palette, 0, sizeof image->palette);
    // Widened before multiplying: 65535 x 65535 = 4,294,836,225 does not fit an int.
    image->pixelCount = quint64(image->width) * image->height;
    // Must be null before the first fail(image, ...), which frees it.
    image->pixels = nullptr;

    // Nothing is reserved from the header's claim alone: buffers grow with the data.
    const quint64 inflatedSize = paletteBytes + image->pixelCount;
    uchar* compressed = nullptr;
    quint64 compressedSize = 0;
    // A 320 x 240 picture inflates to 768 + 76,800 = 77,568 bytes, so its compressed block must
    // stay below 155,136.
    code = readCompressed(device, read, 2 * inflatedSize, &compressed, &compressedSize);
    if (code != XyzOk)
        return fail(image, code, error);
    code = inflateInto(image, compressed, compressedSize);
    // Freed before the code is looked at, so success and failure both release it.
    std::free(compressed);
    if (code != XyzOk)
        return fail(image, code, error);
    return image;
}

quint16 xyzWidth(const XyzImage* image)
{
    return isValid(image) ? image->width : 0;
}

quint16 xyzHeight(const XyzImage* image)
{
    return isValid(image) ? image->height : 0;
}

const uchar* xyzPalette(const XyzImage* image, int* error)
{
    int code = XyzOk;
    if (!isValid(image))
        code = XyzInvalidHandle;
    else if (image->hasPalette != 1)
        code = XyzNoPalette;
    if (error)
        *error = code;
    return code == XyzOk ? image->palette : nullptr;
}

// The block still belongs to the image and goes with xyzClose. A picture with no pixels gives null
// and a count of 0, just as an invalid handle does.
const uchar* xyzPixels(const XyzImage* image, quint64* count)
{
    if (!isValid(image)) {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = image->pixelCount;
    return image->pixels;
}

int xyzClose(XyzImage* image)
{
    if (!isValid(image))
        return 0;
    image->tag[0] = '!';
    std::free(image->pixels);
    delete image;
    return 1;
}
