#include "Fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <quazip.h>
#include <quazipfile.h>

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
}

QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpeg("\xff\xd8", 2);
    jpeg += QByteArray("\xff\xdb", 2) + bigEndian16(67) + QByteArray(1, 0) + QByteArray(64, 1);
    jpeg += QByteArray("\xff\xc0", 2) + bigEndian16(17) + QByteArray(1, 8) + bigEndian16(height)
        + bigEndian16(width) + QByteArray("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    jpeg += QByteArray("\xff\xda", 2) + bigEndian16(12)
        + QByteArray("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10);
    return jpeg + QByteArray(64, '\x5a');
}
