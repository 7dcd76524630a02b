#include "HandlerDecode.h"
#include "MalformedImage.h"
#include "SequentialBuffer.h"
#include "imageformats/psd/QPsdHandler.h"
#include "imageformats/psd/QPsdPlugin.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <QtPlugin>
#include <QtTest>

Q_IMPORT_PLUGIN(QPsdPlugin)

namespace {

enum Mode { Bitmap = 0, Grayscale = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7, Duotone = 8, Lab = 9 };

// Everything needed to write a small PSD or PSB file. Samples are given per channel
// in pixel order; for depth 1 a sample of 1 is a set (black) bit.
struct PsdFixture {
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

template <typename T>
void appendBig(QByteArray* out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out->append(bytes, int(sizeof(T)));
}

QByteArray packBits(const QByteArray& row)
{
    QByteArray out;
    int i = 0;
    while (i < row.size()) {
        int run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out.append(char(1 - run)).append(row[i]);
            i += run;
            continue;
        }
        int literal = 1;
        while (i + literal < row.size() && literal < 128
               && !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1]))
            ++literal;
        out.append(char(literal - 1)).append(row.mid(i, literal));
        i += literal;
    }
    return out;
}

quint64 rowBytes(const PsdFixture& f)
{
    return (quint64(f.width) * f.depth + 7) / 8;
}

QByteArray channelRow(const PsdFixture& f, int channel, quint32 y)
{
    QByteArray row(int(rowBytes(f)), '\0');
    const QVector<quint16>& samples = f.channels[channel];
    for (quint32 x = 0; x < f.width; ++x) {
        const quint16 value = samples.value(int(y * f.width + x));
        if (f.depth == 1) {
            if (value)
                row[int(x / 8)] = char(row[int(x / 8)] | (0x80 >> (x % 8)));
        } else if (f.depth == 8) {
            row[int(x)] = char(value);
        } else {
            row[int(2 * x)] = char(value >> 8);
            row[int(2 * x + 1)] = char(value & 0xff);
        }
    }
    return row;
}

QByteArray writePsd(const PsdFixture& f)
{
    const bool large = f.version == 2;
    QByteArray out("8BPS");
    appendBig<quint16>(&out, f.version);
    out.append(6, '\0');
    appendBig<quint16>(&out, quint16(f.declaredChannels >= 0 ? f.declaredChannels : f.channels.size()));
    appendBig<quint32>(&out, f.height);
    appendBig<quint32>(&out, f.width);
    appendBig<quint16>(&out, f.depth);
    appendBig<quint16>(&out, f.mode);
    appendBig<quint32>(&out, quint32(f.colorModeData.size()));
    out.append(f.colorModeData);
    appendBig<quint32>(&out, quint32(f.resources.size()));
    out.append(f.resources);
    if (large)
        appendBig<quint64>(&out, quint64(f.layerSection.size()));
    else
        appendBig<quint32>(&out, quint32(f.layerSection.size()));
    out.append(f.layerSection);
    appendBig<quint16>(&out, f.compression);

    QVector<QByteArray> rows;
    for (int c = 0; c < f.channels.size(); ++c)
        for (quint32 y = 0; y < f.height; ++y)
            rows.append(channelRow(f, c, y));
    if (f.compression != 1) {
        for (const QByteArray& row : rows)
            out.append(row);
        return out;
    }
    QVector<QByteArray> packed = f.packedRows;
    if (packed.isEmpty())
        for (const QByteArray& row : rows)
            packed.append(packBits(row));
    for (const QByteArray& row : packed) {
        if (large)
            appendBig<quint32>(&out, quint32(row.size()));
        else
            appendBig<quint16>(&out, quint16(row.size()));
    }
    for (const QByteArray& row : packed)
        out.append(row);
    return out;
}

// The layer and mask section holding only a layer count.
QByteArray layerSection(qint16 count, bool large)
{
    QByteArray section;
    if (large)
        appendBig<quint64>(&section, 2);
    else
        appendBig<quint32>(&section, 2);
    appendBig<qint16>(&section, count);
    return section;
}

QByteArray resourceBlock(quint16 id, const QByteArray& data)
{
    QByteArray block("8BIM");
    appendBig<quint16>(&block, id);
    block.append(2, '\0');
    appendBig<quint32>(&block, quint32(data.size()));
    block.append(data);
    if (data.size() % 2)
        block.append('\0');
    return block;
}

QVector<quint16> widened(const QVector<quint16>& samples)
{
    QVector<quint16> out;
    for (quint16 value : samples)
        out.append(quint16(value * 257));
    return out;
}

struct ColourCase {
    const char* name;
    PsdFixture fixture;
    QVector<QRgb> expected;
    int tolerance;
};

const QVector<quint16> grays = {0, 128, 255, 10, 20, 30};
const QVector<quint16> alphas = {255, 128, 0, 255, 64, 255};
const QVector<quint16> reds = {255, 0, 0, 255, 0, 10};
const QVector<quint16> greens = {0, 255, 0, 255, 0, 20};
const QVector<quint16> blues = {0, 0, 255, 255, 0, 30};
const QVector<QRgb> rgbColours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                  qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(10, 20, 30)};

QVector<QRgb> grayColours(const QVector<quint16>& alpha = {})
{
    QVector<QRgb> out;
    for (int i = 0; i < grays.size(); ++i)
        out.append(qRgba(grays[i], grays[i], grays[i], alpha.isEmpty() ? 255 : alpha[i]));
    return out;
}

QVector<QRgb> withAlpha(const QVector<QRgb>& colours, const QVector<quint16>& alpha)
{
    QVector<QRgb> out;
    for (int i = 0; i < colours.size(); ++i)
        out.append(alpha[i] == 0 ? qRgba(0, 0, 0, 0) : (colours[i] & 0xffffff) | (QRgb(alpha[i]) << 24));
    return out;
}

// Samples as a writer stores them under transparency: composed over white (the largest
// value; no ink for inverted CMYK). Alpha and samples share the scale whose top is white.
QVector<quint16> overWhite(const QVector<quint16>& samples, const QVector<quint16>& alpha, quint16 white)
{
    QVector<quint16> out;
    for (int i = 0; i < samples.size(); ++i)
        out.append(quint16(qRound((double(samples[i]) * alpha[i] + double(white) * (white - alpha[i])) / white)));
    return out;
}

// Channels 0 to count - 1 of a picture of the six test pixels: the given ones, then gray plates.
QVector<QVector<quint16>> withExtraChannels(QVector<QVector<quint16>> channels, int count)
{
    while (channels.size() < count)
        channels.append(grays);
    return channels;
}

PsdFixture fixture(quint16 mode, quint16 depth, const QVector<QVector<quint16>>& channels)
{
    PsdFixture f;
    f.mode = mode;
    f.depth = depth;
    f.channels = channels;
    return f;
}

QVector<ColourCase> colourCases()
{
    QVector<ColourCase> cases;
    cases.append({"gray 8", fixture(Grayscale, 8, {grays}), grayColours(), 0});
    cases.append({"gray 16", fixture(Grayscale, 16, {widened(grays)}), grayColours(), 0});
    cases.append({"gray 8 with alpha, no layer info", fixture(Grayscale, 8, {overWhite(grays, alphas, 255), alphas}),
                  withAlpha(grayColours(), alphas), 2});
    cases.append({"gray 16 with alpha, no layer info",
                  fixture(Grayscale, 16, {overWhite(widened(grays), widened(alphas), 65535), widened(alphas)}),
                  withAlpha(grayColours(), alphas), 1});

    PsdFixture duotone = fixture(Duotone, 8, {grays});
    duotone.colorModeData = QByteArray("duotone inks and curves, skipped");
    cases.append({"duotone 8", duotone, grayColours(), 0});

    PsdFixture indexed = fixture(Indexed, 8, {{0, 1, 2, 3, 4, 255}});
    indexed.colorModeData = QByteArray(768, '\0');
    const QVector<QRgb> entries = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                   qRgb(10, 20, 30), qRgb(1, 2, 3)};
    for (int i = 0; i < entries.size(); ++i) {
        indexed.colorModeData[i] = char(qRed(entries[i]));
        indexed.colorModeData[256 + i] = char(qGreen(entries[i]));
        indexed.colorModeData[512 + i] = char(qBlue(entries[i]));
    }
    indexed.colorModeData[255] = char(200);
    indexed.colorModeData[511] = char(201);
    indexed.colorModeData[767] = char(202);
    QVector<QRgb> indexedColours = entries;
    indexedColours.append(qRgb(200, 201, 202));
    cases.append({"indexed 8", indexed, indexedColours, 0});
    PsdFixture transparent = indexed;
    transparent.resources = resourceBlock(1005, "other resource") + resourceBlock(1047, QByteArray("\x00\x03", 2));
    QVector<QRgb> transparentColours = indexedColours;
    transparentColours[3] = qRgba(0, 0, 0, 0);
    cases.append({"indexed 8 with transparent index", transparent, transparentColours, 0});

    cases.append({"rgb 8", fixture(Rgb, 8, {reds, greens, blues}), rgbColours, 0});
    cases.append({"rgb 16", fixture(Rgb, 16, {widened(reds), widened(greens), widened(blues)}), rgbColours, 0});
    const QVector<QVector<quint16>> mattedRgb = {overWhite(reds, alphas, 255), overWhite(greens, alphas, 255),
                                                 overWhite(blues, alphas, 255), alphas};
    cases.append({"rgb 8 with alpha, no layer info", fixture(Rgb, 8, mattedRgb), withAlpha(rgbColours, alphas), 2});
    const QVector<quint16> deepAlphas = widened(alphas);
    PsdFixture merged = fixture(Rgb, 16, {overWhite(widened(reds), deepAlphas, 65535),
                                          overWhite(widened(greens), deepAlphas, 65535),
                                          overWhite(widened(blues), deepAlphas, 65535), deepAlphas});
    merged.layerSection = layerSection(-1, false);
    cases.append({"rgb 16 with alpha, negative layer count", merged, withAlpha(rgbColours, alphas), 1});
    PsdFixture spot = fixture(Rgb, 8, {reds, greens, blues, alphas});
    spot.layerSection = layerSection(1, false);
    cases.append({"rgb 8 with extra channel, positive layer count", spot, rgbColours, 0});
    // Past the 56 channels of the format's description, as writers with many spot channels go.
    cases.append({"rgb 8, 57 channels, no layer info", fixture(Rgb, 8, withExtraChannels(mattedRgb, 57)),
                  withAlpha(rgbColours, alphas), 2});
    PsdFixture spots = fixture(Rgb, 8, withExtraChannels({reds, greens, blues}, 99));
    spots.layerSection = layerSection(1, false);
    cases.append({"rgb 8, 99 channels, positive layer count", spots, rgbColours, 0});

    // Stored inverted: 255 is no ink.
    const QVector<quint16> c = {255, 255, 255, 128, 255, 0};
    const QVector<quint16> m = {255, 0, 255, 255, 255, 0};
    const QVector<quint16> y = {255, 0, 255, 255, 128, 0};
    const QVector<quint16> k = {255, 255, 0, 255, 255, 128};
    const QVector<QRgb> cmykColours = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 0),
                                       qRgb(128, 255, 255), qRgb(255, 255, 128), qRgb(0, 0, 0)};
    cases.append({"cmyk 8", fixture(Cmyk, 8, {c, m, y, k}), cmykColours, 1});
    cases.append({"cmyk 16", fixture(Cmyk, 16, {widened(c), widened(m), widened(y), widened(k)}), cmykColours, 1});
    cases.append({"cmyk 8 with alpha",
                  fixture(Cmyk, 8, {overWhite(c, alphas, 255), overWhite(m, alphas, 255), overWhite(y, alphas, 255),
                                    overWhite(k, alphas, 255), alphas}),
                  withAlpha(cmykColours, alphas), 2});

    cases.append({"multichannel 1", fixture(Multichannel, 8, {grays}), grayColours(), 0});
    cases.append({"multichannel 3", fixture(Multichannel, 16, {widened(reds), widened(greens), widened(blues)}),
                  rgbColours, 0});
    cases.append({"multichannel 5", fixture(Multichannel, 8, {c, m, y, k, grays}), cmykColours, 1});

    // D50 L*a*b* of white, sRGB red, green, blue, black and a middle gray.
    const QVector<double> l = {100, 54.29, 87.82, 29.57, 0, 50};
    const QVector<double> a = {0, 80.81, -79.29, 68.30, 0, 0};
    const QVector<double> b = {0, 69.89, 80.99, -112.03, 0, 0};
    const QVector<QRgb> labColours = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0),
                                      qRgb(0, 0, 255), qRgb(0, 0, 0), qRgb(119, 119, 119)};
    QVector<QVector<quint16>> lab8(3), lab16(3);
    for (int i = 0; i < l.size(); ++i) {
        lab8[0].append(quint16(qRound(l[i] * 2.55)));
        lab8[1].append(quint16(qRound(a[i] + 128)));
        lab8[2].append(quint16(qRound(b[i] + 128)));
        lab16[0].append(quint16(qRound(l[i] * 655.35)));
        lab16[1].append(quint16(qRound(a[i] * 256 + 32768)));
        lab16[2].append(quint16(qRound(b[i] * 256 + 32768)));
    }
    // Whole-unit a and b move saturated colours by several levels near the gamut's edge.
    cases.append({"lab 8", fixture(Lab, 8, lab8), labColours, 12});
    cases.append({"lab 16", fixture(Lab, 16, lab16), labColours, 3});

    PsdFixture bitmap = fixture(Bitmap, 1, {{1, 0, 1, 0, 1, 0}});
    bitmap.width = 3;
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    cases.append({"bitmap", bitmap, {black, white, black, white, black, white}, 0});
    return cases;
}

// Through our reader itself: with another PSD module installed (kimageformat-plugins has one),
// Qt's own lookup would pick that one.
QImage decode(const QByteArray& bytes)
{
    return decodeWith<QPsdHandler>(bytes);
}

bool close(QRgb actual, QRgb expected, int tolerance)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance && qAbs(qAlpha(actual) - qAlpha(expected)) <= 1;
}

QString describe(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour)).arg(qAlpha(colour));
}

void compareColours(const QImage& image, const QVector<QRgb>& expected, int tolerance)
{
    QVERIFY(!image.isNull());
    for (int i = 0; i < expected.size(); ++i) {
        const QRgb actual = image.pixel(i % image.width(), i / image.width());
        QVERIFY2(close(actual, expected[i], tolerance),
                 qPrintable(QStringLiteral("pixel %1: %2, expected %3").arg(i).arg(describe(actual), describe(expected[i]))));
    }
}

PsdFixture plainRgb(quint16 compression = 1)
{
    PsdFixture f = fixture(Rgb, 8, {reds, greens, blues});
    f.compression = compression;
    return f;
}

QByteArray patched(QByteArray bytes, int offset, const QByteArray& with)
{
    bytes.replace(offset, with.size(), with);
    return bytes;
}

QByteArray big16(quint16 value)
{
    QByteArray out;
    appendBig<quint16>(&out, value);
    return out;
}

QByteArray big32(quint32 value)
{
    QByteArray out;
    appendBig<quint32>(&out, value);
    return out;
}

} // namespace

class TestPsdReader : public QObject
{
    Q_OBJECT

private slots:
    void decodesColourModes_data();
    void decodesColourModes();
    void rejectsMalformedFiles_data();
    void rejectsMalformedFiles();
    void sizeLimitFollowsTheBitsOfAPixel();
    void answersFromHeaderWithoutConsuming();
    void readsFromStreamsAndOffsets();
    void pluginAnswersByKeyAndByContent();
    void readsImageMagickFiles_data();
    void readsImageMagickFiles();
};

void TestPsdReader::decodesColourModes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<QRgb>>("expected");
    QTest::addColumn<int>("tolerance");
    for (const ColourCase& colourCase : colourCases()) {
        for (quint16 version : {1, 2}) {
            for (quint16 compression : {0, 1}) {
                PsdFixture f = colourCase.fixture;
                f.version = version;
                f.compression = compression;
                if (!f.layerSection.isEmpty())
                    f.layerSection = layerSection(qFromBigEndian<qint16>(f.layerSection.constData() + 4), version == 2);
                const QByteArray name = QByteArray(colourCase.name) + (version == 1 ? ", psd" : ", psb")
                    + (compression ? ", rle" : ", raw");
                QTest::newRow(name.constData()) << writePsd(f) << colourCase.expected << colourCase.tolerance;
            }
        }
    }
}

void TestPsdReader::decodesColourModes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<QRgb>, expected);
    QFETCH(int, tolerance);
    const QImage image = decode(bytes);
    QCOMPARE(image.size(), QSize(3, 2));
    const bool alpha = std::any_of(expected.begin(), expected.end(), [](QRgb c) { return qAlpha(c) < 255; });
    QCOMPARE(image.hasAlphaChannel(), alpha);
    compareColours(image, expected, tolerance);
}

void TestPsdReader::rejectsMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray rle = writePsd(plainRgb(1));
    const QByteArray raw = writePsd(plainRgb(0));
    // Offsets: 4 version, 12 channels, 14 height, 18 width, 22 depth, 24 mode,
    // 26 colour mode length, 30 resources length, 34 layer length, 38 compression, 40 row table.
    QTest::newRow("bad signature") << patched(rle, 0, "8BPX");
    QTest::newRow("version 0") << patched(rle, 4, big16(0));
    QTest::newRow("version 3") << patched(rle, 4, big16(3));
    QTest::newRow("0 channels") << patched(rle, 12, big16(0));
    QTest::newRow("2 channels for rgb") << patched(rle, 12, big16(2));
    QTest::newRow("depth 32") << patched(rle, 22, big16(32));
    QTest::newRow("depth 1 for rgb") << patched(rle, 22, big16(1));
    QTest::newRow("depth 7") << patched(rle, 22, big16(7));
    QTest::newRow("mode 5") << patched(rle, 24, big16(5));
    QTest::newRow("mode 10") << patched(rle, 24, big16(10));
    QTest::newRow("zip compression") << patched(rle, 38, big16(2));
    QTest::newRow("zip with prediction") << patched(rle, 38, big16(3));
    QTest::newRow("compression 4") << patched(rle, 38, big16(4));
    QTest::newRow("zero width") << patched(rle, 18, big32(0));
    QTest::newRow("zero height") << patched(rle, 14, big32(0));
    QTest::newRow("psd width 30001") << patched(raw, 18, big32(30001));
    QTest::newRow("psd 30000 x 30000, tiny raw data") << patched(patched(raw, 14, big32(30000)), 18, big32(30000));
    QTest::newRow("psd 20000 x 20000, tiny rle data") << patched(patched(rle, 14, big32(20000)), 18, big32(20000));
    QTest::newRow("colour mode data past the end") << patched(rle, 26, big32(0x7fffffff));
    QTest::newRow("resources past the end") << patched(rle, 30, big32(0xffffffff));
    QTest::newRow("layer section past the end") << patched(rle, 34, big32(0xfffffff0));
    QTest::newRow("raw data cut short") << raw.left(raw.size() - 1);
    QTest::newRow("rle data cut short") << rle.left(rle.size() - 1);
    QTest::newRow("rle table cut short") << rle.left(44);
    QTest::newRow("rle row count past the end") << patched(rle, 40, big16(0xffff));
    QTest::newRow("rle row count of one byte") << patched(rle, 40, big16(1));
    QTest::newRow("header only") << rle.left(26);

    PsdFixture f = plainRgb(1);
    const QByteArray fine("\x02\x01\x02\x03", 4);
    f.packedRows = {QByteArray("\x81\x07", 2), fine, fine, fine, fine, fine};
    QTest::newRow("rle repeat past the row") << writePsd(f);
    f.packedRows[0] = QByteArray("\x05" "abcdef", 7);
    QTest::newRow("rle literal past the row") << writePsd(f);
    f.packedRows[0] = QByteArray("\x00\x07", 2);
    QTest::newRow("rle row short") << writePsd(f);
    f.packedRows[0] = QByteArray("\x80\x80\x80\x80", 4);
    QTest::newRow("rle row of no-ops") << writePsd(f);
    f.packedRows[0] = QByteArray("\x05" "ab", 3);
    QTest::newRow("rle literal past the input") << writePsd(f);

    PsdFixture indexed = fixture(Indexed, 8, {{0, 1, 2, 3, 4, 5}});
    indexed.colorModeData = QByteArray(10, '\0');
    QTest::newRow("indexed with short palette") << writePsd(indexed);
    QTest::newRow("indexed 16") << writePsd(fixture(Indexed, 16, {{0, 1, 2, 3, 4, 5}}));
    QTest::newRow("duotone 16") << writePsd(fixture(Duotone, 16, {grays}));
    QTest::newRow("cmyk with 3 channels") << writePsd(fixture(Cmyk, 8, {grays, grays, grays}));

    PsdFixture large = plainRgb(1);
    large.version = 2;
    const QByteArray psb = writePsd(large);
    QTest::newRow("psb width 300001") << patched(psb, 18, big32(300001));
    QTest::newRow("psb 300000 x 300000 x 56 channels")
        << patched(patched(patched(psb, 12, big16(56)), 14, big32(300000)), 18, big32(300000));
    QTest::newRow("psb 30000 x 30000, tiny data") << patched(patched(psb, 14, big32(30000)), 18, big32(30000));
    QTest::newRow("psb layer section of 2^63") << patched(psb, 34, QByteArray("\x80\0\0\0\0\0\0\0", 8));
    QTest::newRow("psb rle row count past the end") << patched(psb, 44, big32(0x7fffffff));
}

void TestPsdReader::rejectsMalformedFiles()
{
    QFETCH(QByteArray, bytes);
    QPsdHandler handler;
    verifyRefused(bytes, &handler);
}

void TestPsdReader::sizeLimitFollowsTheBitsOfAPixel()
{
    // 23200 x 23200 pixels: more than 2 GiB at four bytes a pixel, 67 MB at one bit.
    PsdFixture f = fixture(Bitmap, 1, {});
    f.width = 23200;
    f.height = 23200;
    f.compression = 1;
    f.declaredChannels = 1;
    const int rowBytes = int(f.width / 8);
    f.packedRows = QVector<QByteArray>(int(f.height), packBits(QByteArray(rowBytes, '\0')));
    f.packedRows[1] = packBits(QByteArray(rowBytes, '\xff'));
    const QImage image = decode(writePsd(f));
    QCOMPARE(image.size(), QSize(23200, 23200));
    QCOMPARE(image.pixel(5, 0), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(23199, 1), qRgb(0, 0, 0));
}

void TestPsdReader::answersFromHeaderWithoutConsuming()
{
    PsdFixture f = plainRgb(1);
    f.version = 2;
    f.width = 7;
    f.height = 5;
    QByteArray bytes = writePsd(f);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QVERIFY(reader.canRead());
    QVERIFY(reader.supportsOption(QImageIOHandler::Size));
    QCOMPARE(reader.size(), QSize(7, 5));
    QCOMPARE(buffer.pos(), qint64(0));

    QPsdHandler handler;
    handler.setDevice(&buffer);
    QVERIFY(handler.canRead());
    QCOMPARE(buffer.pos(), qint64(0));
    QBuffer depth32;
    depth32.setData(patched(bytes, 22, big16(32)));
    depth32.open(QIODevice::ReadOnly);
    handler.setDevice(&depth32);
    QVERIFY(handler.canRead());
    QVERIFY(!handler.option(QImageIOHandler::Size).isValid());
    QBuffer version3;
    version3.setData(patched(bytes, 4, big16(3)));
    version3.open(QIODevice::ReadOnly);
    handler.setDevice(&version3);
    QVERIFY(!handler.canRead());
}

void TestPsdReader::readsFromStreamsAndOffsets()
{
    const QByteArray file = writePsd(fixture(Rgb, 8, {reds, greens, blues}));
    SequentialBuffer stream;
    stream.setData(file);
    stream.open(QIODevice::ReadOnly);
    QPsdHandler handler;
    handler.setDevice(&stream);
    QImage image;
    QVERIFY(handler.read(&image));
    compareColours(image, rgbColours, 0);

    QBuffer embedded;
    embedded.setData("head" + file);
    embedded.open(QIODevice::ReadOnly);
    embedded.seek(4);
    handler.setDevice(&embedded);
    QImage second;
    QVERIFY(handler.read(&second));
    compareColours(second, rgbColours, 0);

    // A stream that never ends is refused once it outgrows any picture, not read for ever.
    SequentialBuffer endless;
    endless.setData(file.left(26));
    endless.setEndless(true);
    endless.open(QIODevice::ReadOnly);
    handler.setDevice(&endless);
    QImage none;
    QVERIFY(!handler.read(&none));
    QVERIFY(none.isNull());
}

void TestPsdReader::pluginAnswersByKeyAndByContent()
{
    QPsdPlugin plugin;
    QCOMPARE(plugin.capabilities(nullptr, "psd"), QImageIOPlugin::Capabilities(QImageIOPlugin::CanRead));
    QCOMPARE(plugin.capabilities(nullptr, "psb"), QImageIOPlugin::Capabilities(QImageIOPlugin::CanRead));
    QCOMPARE(plugin.capabilities(nullptr, "png"), QImageIOPlugin::Capabilities());
    QCOMPARE(plugin.capabilities(nullptr, QByteArray()), QImageIOPlugin::Capabilities());
    QBuffer buffer;
    buffer.setData(writePsd(plainRgb()));
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(plugin.capabilities(&buffer, QByteArray()), QImageIOPlugin::Capabilities(QImageIOPlugin::CanRead));
    QCOMPARE(buffer.pos(), qint64(0));

    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QVERIFY(formats.contains("psd"));
    QVERIFY(formats.contains("psb"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/vnd.adobe.photoshop"));
}

// Files written by another program, committed in tests/data/imagemagick/, made once with
// ImageMagick 6.9 (convert -size WxH xc:COLOUR [options] FILE), the options given per row.
void TestPsdReader::readsImageMagickFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QRgb>("expected");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("rgb, rle: -depth 8 -compress RLE") << "rgb-rle.psd" << qRgb(200, 100, 50) << 0;
    QTest::newRow("rgb, raw: -depth 8 -compress None") << "rgb-raw.psd" << qRgb(200, 100, 50) << 0;
    QTest::newRow("rgb 16: -depth 16") << "rgb16.psd" << qRgb(26, 51, 77) << 1;
    QTest::newRow("gray: -colorspace Gray -depth 8") << "gray.psd" << qRgb(90, 90, 90) << 1;
    QTest::newRow("rgb with alpha: -depth 8") << "rgba.psd" << qRgba(0, 0, 255, 128) << 1;
    QTest::newRow("cmyk: -colorspace CMYK -depth 8") << "cmyk.psd" << qRgb(255, 0, 0) << 3;
    QTest::newRow("psb: -depth 8 PSB:") << "rgb.psb" << qRgb(1, 2, 3) << 0;
}

void TestPsdReader::readsImageMagickFiles()
{
    QFETCH(QString, file);
    QFETCH(QRgb, expected);
    QFETCH(int, tolerance);
    const QString path = QStringLiteral(PICSHELF_TEST_DATA "/imagemagick/") + file;
    QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.hasAlphaChannel(), qAlpha(expected) < 255);
    compareColours(image, QVector<QRgb>(image.width() * image.height(), expected), tolerance);
}

QTEST_GUILESS_MAIN(TestPsdReader)
#include "tst_psdreader.moc"
