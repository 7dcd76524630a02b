#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

// Small files that tests build at run time.
void writePicture(const QString &path, const QColor &color, int width = 40, int height = 30,
                  const char *format = nullptr);
void writeBytes(const QString &path, const QByteArray &bytes);

// A zip with the given entries (name, data), in that order. A name ending with "/" is a folder.
void writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries);
// A baseline JPEG header claiming width x height, followed by a few bytes of scan data.
QByteArray jpegClaiming(quint16 width, quint16 height);
QByteArray pictureBytes(const QColor &color, const char *format = "PNG", int width = 40, int height = 30);
// A PNG chunk: length, type, data and CRC.
QByteArray pngChunk(const char *type, const QByteArray &data);
// Raw deflate of `zeros` zero bytes, made in slices so the input never exists whole.
QByteArray deflatedZeros(qint64 zeros);
// A complete 8-bit grey PNG of zeros: tiny on disk, width x height bytes once decoded.
QByteArray pngOfZeros(quint32 width, quint32 height);
// A PNG whose header claims width x height, followed by a few bytes of its rows.
QByteArray pngClaiming(quint32 width, quint32 height);
// The JPEG with an EXIF block giving its orientation (1 to 8; 6 is "rotate 90 degrees clockwise").
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation = 6);
// A JPEG stored at size, left half red and right half blue, marked "rotate 90 degrees clockwise":
// seen red above blue.
QByteArray turnedPhoto(const QSize &size);
// A 2 x 1 XYZ picture: red, then the colour of palette entry 0 (black).
QByteArray xyzFile();
// A PSD (version 1) or PSB (version 2) of 8-bit channels without layers, its merged picture
// stored raw: one plane of width x height bytes per channel, in order; with the colour profile
// as an image resource when one is given.
QByteArray rawPsd(quint16 version, quint16 mode, int width, int height, const QList<QByteArray> &planes,
                  const QByteArray &iccProfile = QByteArray());
