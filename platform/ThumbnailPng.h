#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>

// A PNG file of image with the given key/value pairs as plain tEXt chunks before the pixels,
// where every reader of shared thumbnails finds them (Qt's own writer compresses longer values
// into zTXt and spends most of its time choosing row filters). Empty when libpng fails.
using PngTexts = QList<QPair<QByteArray, QByteArray>>;
QByteArray encodeThumbnailPng(const QImage &image, const PngTexts &texts);
