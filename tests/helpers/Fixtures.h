#pragma once

#include <QColor>
#include <QList>
#include <QPair>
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
