#pragma once

#include <QByteArray>
#include <QVector>

// Small PSD and PSB files that tests write at run time, laid out as Adobe describes the format.
namespace PsdFiles {

enum Mode { Bitmap = 0, Grayscale = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7, Duotone = 8, Lab = 9 };

// Everything needed to write one file. Samples are given per channel in pixel order; for
// depth 1 a sample of 1 is a set (black) bit.
struct Fixture {
    quint16 version = 1;
    quint16 mode = Rgb;
    quint16 depth = 8;
    quint32 width = 3;
    quint32 height = 2;
    quint16 compression = 0;
    QVector<QVector<quint16>> channels;
    QByteArray colorModeData;
    QByteArray resources;
    QByteArray layerSection;
    // When set, written as the packed rows instead of the encoded ones.
    QVector<QByteArray> packedRows;
    int declaredChannels = -1;
};

Fixture fixture(quint16 mode, quint16 depth, const QVector<QVector<quint16>> &channels);
QByteArray write(const Fixture &fixture);
// PackBits, as PSD writers encode each row.
QByteArray packBits(const QByteArray &row);
// The layer and mask section holding only a layer count.
QByteArray layerSection(qint16 count, bool large);
QByteArray resourceBlock(quint16 id, const QByteArray &data);
QByteArray big16(quint16 value);
QByteArray big32(quint32 value);
QByteArray patched(QByteArray bytes, int offset, const QByteArray &with);

} // namespace PsdFiles
