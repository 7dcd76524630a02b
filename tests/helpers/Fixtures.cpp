/*
 * Makes the inputs that tests feed to picture and archive readers, as bytes in memory or as files
 * whose parent folders are created first. Ordinary pictures go through QImage and zips through
 * QuaZip. The other JPEG, PNG, XYZ and PSD data is put together field by field, which lets a
 * header claim a size its data does not bear out. Lengths and checksums in these formats depend on
 * the bytes around them, so a changed field often means a changed length.
 */
#include "Fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <quazip.h>
#include <quazipfile.h>
#include <zlib.h>

void writePicture(const QString &path, const QColor &color, int width, int height, const char *format)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    image.save(path, format);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray pictureBytes(const QColor &color, const char *format, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    QDir().mkpath(QFileInfo(path).path());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return;
    for (const auto &entry : entries) {
        QuaZipFile file(&zip);
        if (file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))) {
            file.write(entry.second);
            file.close();
        }
    }
    zip.close();
}

namespace {
QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes(2, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}
}

QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpeg("\xff\xd8", 2);
    // A segment's length counts its own two bytes: 67 = 2 + 1 + 64 here, then 17 = 2 + 1 + 2 + 2 +
    // 10 for the frame and 12 = 2 + 10 for the scan.
    jpeg += QByteArray("\xff\xdb", 2) + bigEndian16(67) + QByteArray(1, 0) + QByteArray(64, 1);
    jpeg += QByteArray("\xff\xc0", 2) + bigEndian16(17) + QByteArray(1, 8) + bigEndian16(height)
        + bigEndian16(width) + QByteArray("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    jpeg += QByteArray("\xff\xda", 2) + bigEndian16(12)
        + QByteArray("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10);
    // Filler stands where the coded pixels belong, and no end marker follows, so the claimed size
    // is all a reader can take from this.
    return jpeg + QByteArray(64, '\x5a');
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    // The length counts the data alone, while the CRC covers the type as well; an empty IEND
    // therefore still has a CRC over its four letters.
    return bigEndian32(quint32(data.size())) + body + bigEndian32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

QByteArray deflatedZeros(qint64 zeros)
{
    z_stream stream{};
    // Negative window bits give a bare deflate stream, without zlib header or checksum;
    // pngOfZeros() adds both.
    deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const QByteArray slice(1 << 20, 0);
    QByteArray out;
    QByteArray buffer(1 << 16, 0);
    qint64 left = zeros;
    int flush = Z_NO_FLUSH;
    do {
        const int take = int(qMin<qint64>(left, slice.size()));
        left -= take;
        // The last slice ends the stream: 2.5 MiB goes in as 1, 1 and 0.5 MiB, the third with
        // Z_FINISH. For 0 zeros the single pass finishes at once and still gives a valid empty
        // stream.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(slice.constData()));
        stream.avail_in = uInt(take);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            // A completely filled buffer may mean that more output is waiting, so deflate runs
            // again until it leaves room.
            out.append(buffer.constData(), buffer.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

QByteArray pngOfZeros(quint32 width, quint32 height)
{
    const qint64 rawBytes = qint64(height) * (width + 1);  // each row starts with its filter byte
    // The low sum starts at 1 and zeros never change it; the high sum grows by that 1 for each
    // byte, modulo 65521. For 70000 zeros it is 4479.
    const quint32 adler = quint32((rawBytes % 65521) << 16) | 1u;  // Adler-32 of that many zeros
    const QByteArray zlibStream = QByteArray("\x78\x01", 2) + deflatedZeros(rawBytes) + bigEndian32(adler);
    QByteArray header = bigEndian32(width) + bigEndian32(height);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStream)
           + pngChunk("IEND", QByteArray());
}

QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray header = bigEndian32(width) + bigEndian32(height);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    const QByteArray data("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
    // The data stays the same whatever size is claimed, and no IEND follows.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data);
}

QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" // big-endian TIFF, first IFD at 8
                                          "0001"             // one entry
                                          "011200030000000100000000" // Orientation, SHORT, 1, value below
                                          "00000000");       // no next IFD
    // The value's low byte: 8 bytes of TIFF header, 2 of entry count, 8 of tag, type and count,
    // then the high byte at 18.
    tiff[19] = char(orientation);
    QByteArray payload = QByteArray("Exif", 4) + QByteArray(2, '\0') + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // The length counts itself too: 6 + 26 bytes of payload give 34.
    const int length = payload.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    // The segment goes right behind the two-byte start marker, so the input must begin with one.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray xyzFile()
{
    // A palette of 256 colours at 3 bytes each, then one index for each of the two pixels. Byte 3
    // is the red of colour 1 and the first pixel uses it, so the picture is red, then black.
    QByteArray inflated(768 + 2, '\0');
    inflated[3] = char(255);
    inflated[768] = 1;
    uLongf size = compressBound(uLong(inflated.size()));
    QByteArray stream(int(size), '\0');
    compress(reinterpret_cast<Bytef *>(stream.data()), &size, reinterpret_cast<const Bytef *>(inflated.constData()),
             uLong(inflated.size()));
    // compressBound() gave an upper limit; compress() has since put the real length in size.
    stream.resize(int(size));
    return QByteArray("XYZ1\x02\x00\x01\x00", 8) + stream;
}

QByteArray rawPsd(quint16 version, quint16 mode, int width, int height, const QList<QByteArray> &planes,
                  const QByteArray &iccProfile)
{
    QByteArray out("8BPS");
    char bytes[4];
    const auto append16 = [&](quint16 value) { qToBigEndian<quint16>(value, bytes); out.append(bytes, 2); };
    const auto append32 = [&](quint32 value) { qToBigEndian<quint32>(value, bytes); out.append(bytes, 4); };
    append16(version);
    out.append(6, '\0');
    append16(quint16(planes.size()));
    append32(quint32(height));
    append32(quint32(width));
    append16(8);
    append16(mode);
    // Empty colour mode data; the profile as the one image resource; empty layer information
    // (8 bytes long in a PSB).
    append32(0);
    if (iccProfile.isEmpty()) {
        append32(0);
    } else {
        // Rounds up to an even length, 5 to 6. The block's total counts the padding, but the
        // profile's own length field does not.
        const int padded = (iccProfile.size() + 1) & ~1;
        append32(quint32(4 + 2 + 2 + 4 + padded));
        out.append("8BIM");
        append16(1039);
        append16(0);  // an empty name, padded to an even length
        append32(quint32(iccProfile.size()));
        out.append(iccProfile);
        out.append(padded - iccProfile.size(), '\0');
    }
    out.append(version == 2 ? 8 : 4, '\0');
    // Compression 0 means raw samples, so each plane must hold width * height bytes at the 8-bit
    // depth set above.
    append16(0);
    for (const QByteArray &plane : planes)
        out.append(plane);
    return out;
}

QByteArray turnedPhoto(const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The temporary painter is gone at the end of this statement, before the picture is saved. An
    // odd width favours blue: 5 pixels split into 2 red and 3 blue.
    QPainter(&picture).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 95);
    return withExifOrientation(buffer.data());
}
