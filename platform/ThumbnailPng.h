#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>

class QIODevice;

// Writes image to device as a PNG with the given key/value pairs as plain tEXt chunks before
// the pixels, where every reader of shared thumbnails finds them (Qt's own writer compresses
// longer values into zTXt, and spends most of its time choosing row filters). The rows go to
// the device as they are made, so no second copy of the picture is ever held.
// False when libpng or the device fails.
using PngTexts = QList<QPair<QByteArray, QByteArray>>;
bool writeThumbnailPng(QIODevice &device, const QImage &image, const PngTexts &texts);
