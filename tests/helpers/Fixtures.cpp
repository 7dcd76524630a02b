#include "Fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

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
