#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QIODevice;

// Writes image to device as a compressed PNG (8-bit RGB, or RGBA where it has alpha; each row
// filtered by the row above, deflated whole by libdeflate) with the given key/value pairs as
// plain tEXt chunks before the pixels, where every reader of shared thumbnails finds them
// (Qt's own writer compresses longer values into zTXt, and spends most of its time choosing
// row filters). False when compressing or the device fails.
using PngTexts = QList<QPair<QByteArray, QByteArray>>;
bool writeThumbnailPng(QIODevice &device, const QImage &image, const PngTexts &texts);

// A PNG as read back: its pixels as RGB32, or ARGB32 where it has transparency, and its text
// chunks (tEXt, zTXt and iTXt, before or after the pixels).
struct ThumbnailPngContent
{
    QImage image;
    QHash<QString, QString> texts;
};

// Reads a PNG from any program. accept sees the stored size first: the rest of the file is
// read only when it agrees, and when the file is no larger than a picture of that size can need
// (its pixels uncompressed, at 16 bits with alpha, with room for a few texts). A null image when
// it is not, or on any fault of the file. 8-bit RGB and RGBA files with plain texts are read
// whole and inflated in one call by libdeflate; other layouts go through libpng, which keeps
// some thirty text chunks, and inflates none past 64 KiB. Chunk checksums are not verified: a
// thumbnail is trusted for its keys, not its bytes.
using PngSizeCheck = std::function<bool(const QSize &)>;
ThumbnailPngContent readThumbnailPng(QIODevice &device, const PngSizeCheck &accept);
