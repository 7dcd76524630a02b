// PSD's colour modes, depths and compressions, and what is PSD's alone; what every reader
// owes is checked by tst_readercontract.
#include "HandlerDecode.h"
#include "PsdFiles.h"
#include "imageformats/psd/QPsdHandler.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <QtTest>

using namespace PsdFiles;

namespace {

// Builds small PSD and PSB pictures in memory from known samples, decodes them with QPsdHandler
// and compares the pixels with colours worked out beforehand. colourCases pairs each fixture with
// its expected colours; the data function writes each pair out as four rows, by version and
// compression, and decodesColourModes decodes them. The shared sample and colour tables hold one
// value for each of six pixels in row order, so their positions must keep matching when one is
// edited. Two further tests cover a very large one-bit picture and headers with an unsupported
// depth or version.
QVector<quint16> widened(const QVector<quint16>& samples)
{
    QVector<quint16> out;
    // A factor of 257 repeats the byte in both halves of the word: 128 becomes 32896 and 255
    // becomes 65535, so both ends of the scale stay exact.
    for (quint16 value : samples)
        out.append(quint16(value * 257));
    return out;
}

struct ColourCase {
    const char* name;
    Fixture fixture;
    QVector<QRgb> expected;
    // Largest difference allowed in red, green and blue; close() holds alpha to a fixed 1 whatever
    // stands here.
    int tolerance;
};

const QVector<quint16> grays = {0, 128, 255, 10, 20, 30};
// Covers opaque, partly transparent and fully transparent pixels; 64 is the lowest alpha above
// zero and so sets the rounding error the 8-bit cases must allow.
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
    // A pixel of alpha 0 is expected as transparent black, because composing over white leaves
    // nothing of its colour to recover. Otherwise the old alpha byte is masked off and the new one
    // put in: green with alpha 128 becomes 0x8000ff00.
    for (int i = 0; i < colours.size(); ++i)
        out.append(alpha[i] == 0 ? qRgba(0, 0, 0, 0) : (colours[i] & 0xffffff) | (QRgb(alpha[i]) << 24));
    return out;
}

// Samples as a writer stores them under transparency: composed over white (the largest
// value; no ink for inverted CMYK). Alpha and samples share the scale whose top is white.
QVector<quint16> overWhite(const QVector<quint16>& samples, const QVector<quint16>& alpha, quint16 white)
{
    QVector<quint16> out;
    // The sum is taken in double because 65535 * 65535 does not fit an int. A sample of 128 under
    // alpha 128 gives (128 * 128 + 255 * 127) / 255, stored as 191; under alpha 0 any sample
    // becomes white.
    for (int i = 0; i < samples.size(); ++i)
        out.append(quint16(qRound((double(samples[i]) * alpha[i] + double(white) * (white - alpha[i])) / white)));
    return out;
}

// Channels 0 to count - 1 of a picture of the six test pixels: the given ones, then gray plates.
QVector<QVector<quint16>> withExtraChannels(QVector<QVector<quint16>> channels, int count)
{
    // A list that already has count channels or more comes back unchanged.
    while (channels.size() < count)
        channels.append(grays);
    return channels;
}

QVector<ColourCase> colourCases()
{
    QVector<ColourCase> cases;
    cases.append({"gray 8", fixture(Grayscale, 8, {grays}), grayColours(), 0});
    cases.append({"gray 16", fixture(Grayscale, 16, {widened(grays)}), grayColours(), 0});
    // Undoing the white multiplies the rounding error by 255 / alpha: half a level at alpha 64
    // grows to about 2, hence the tolerance. The 16-bit case below rounds far more finely and
    // needs only 1.
    cases.append({"gray 8 with alpha, no layer info", fixture(Grayscale, 8, {overWhite(grays, alphas, 255), alphas}),
                  withAlpha(grayColours(), alphas), 2});
    cases.append({"gray 16 with alpha, no layer info",
                  fixture(Grayscale, 16, {overWhite(widened(grays), widened(alphas), 65535), widened(alphas)}),
                  withAlpha(grayColours(), alphas), 1});

    Fixture duotone = fixture(Duotone, 8, {grays});
    // The bytes are no valid duotone description; the reader has to step over them by their length
    // and show the plain gray samples.
    duotone.colorModeData = QByteArray("duotone inks and curves, skipped");
    cases.append({"duotone 8", duotone, grayColours(), 0});

    Fixture indexed = fixture(Indexed, 8, {{0, 1, 2, 3, 4, 255}});
    // The palette is stored as three planes of 256 bytes, reds, then greens, then blues, so entry
    // i lies at i, 256 + i and 512 + i.
    indexed.colorModeData = QByteArray(768, '\0');
    const QVector<QRgb> entries = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                   qRgb(10, 20, 30), qRgb(1, 2, 3)};
    for (int i = 0; i < entries.size(); ++i) {
        indexed.colorModeData[i] = char(qRed(entries[i]));
        indexed.colorModeData[256 + i] = char(qGreen(entries[i]));
        indexed.colorModeData[512 + i] = char(qBlue(entries[i]));
    }
    // Entry 255 is the last byte of each plane. The sixth pixel uses it, so a plane offset that is
    // wrong by one shows up here.
    indexed.colorModeData[255] = char(200);
    indexed.colorModeData[511] = char(201);
    indexed.colorModeData[767] = char(202);
    QVector<QRgb> indexedColours = entries;
    indexedColours.append(qRgb(200, 201, 202));
    cases.append({"indexed 8", indexed, indexedColours, 0});
    Fixture transparent = indexed;
    // Resource 1047 holds the transparent index as a big-endian 16-bit number, here 3. The
    // explicit length 2 is needed since the leading zero byte would otherwise end the string. The
    // block before it checks that other resources are stepped over.
    transparent.resources = resourceBlock(1005, "other resource") + resourceBlock(1047, QByteArray("\x00\x03", 2));
    QVector<QRgb> transparentColours = indexedColours;
    // Pixel 3 holds index 3, so the position in this list and the transparent index happen to
    // agree.
    transparentColours[3] = qRgba(0, 0, 0, 0);
    cases.append({"indexed 8 with transparent index", transparent, transparentColours, 0});

    cases.append({"rgb 8", fixture(Rgb, 8, {reds, greens, blues}), rgbColours, 0});
    cases.append({"rgb 16", fixture(Rgb, 16, {widened(reds), widened(greens), widened(blues)}), rgbColours, 0});
    const QVector<QVector<quint16>> mattedRgb = {overWhite(reds, alphas, 255), overWhite(greens, alphas, 255),
                                                 overWhite(blues, alphas, 255), alphas};
    cases.append({"rgb 8 with alpha, no layer info", fixture(Rgb, 8, mattedRgb), withAlpha(rgbColours, alphas), 2});
    const QVector<quint16> deepAlphas = widened(alphas);
    Fixture merged = fixture(Rgb, 16, {overWhite(widened(reds), deepAlphas, 65535),
                                          overWhite(widened(greens), deepAlphas, 65535),
                                          overWhite(widened(blues), deepAlphas, 65535), deepAlphas});
    // With a negative layer count the fourth channel is the transparency of the merged picture, as
    // it is with no layer section at all.
    merged.layerSection = layerSection(-1, false);
    cases.append({"rgb 16 with alpha, negative layer count", merged, withAlpha(rgbColours, alphas), 1});
    // The colours are not composed over white here: with a positive layer count the fourth channel
    // is a mere extra, and the picture must come out opaque with its samples untouched.
    Fixture spot = fixture(Rgb, 8, {reds, greens, blues, alphas});
    spot.layerSection = layerSection(1, false);
    cases.append({"rgb 8 with extra channel, positive layer count", spot, rgbColours, 0});
    // Past the 56 channels of the format's description, as writers with many spot channels go.
    cases.append({"rgb 8, 57 channels, no layer info", fixture(Rgb, 8, withExtraChannels(mattedRgb, 57)),
                  withAlpha(rgbColours, alphas), 2});
    Fixture spots = fixture(Rgb, 8, withExtraChannels({reds, greens, blues}, 99));
    spots.layerSection = layerSection(1, false);
    cases.append({"rgb 8, 99 channels, positive layer count", spots, rgbColours, 0});

    // Stored inverted: 255 is no ink.
    const QVector<quint16> c = {255, 255, 255, 128, 255, 0};
    const QVector<quint16> m = {255, 0, 255, 255, 255, 0};
    const QVector<quint16> y = {255, 0, 255, 255, 128, 0};
    const QVector<quint16> k = {255, 255, 0, 255, 255, 128};
    // Each colour is the stored ink value times the stored black, over 255: pixel 1 has 255, 0, 0
    // with black 255 and gives red, while pixel 2 has black 0 and turns black whatever its inks.
    const QVector<QRgb> cmykColours = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 0),
                                       qRgb(128, 255, 255), qRgb(255, 255, 128), qRgb(0, 0, 0)};
    cases.append({"cmyk 8", fixture(Cmyk, 8, {c, m, y, k}), cmykColours, 1});
    cases.append({"cmyk 16", fixture(Cmyk, 16, {widened(c), widened(m), widened(y), widened(k)}), cmykColours, 1});
    cases.append({"cmyk 8 with alpha",
                  fixture(Cmyk, 8, {overWhite(c, alphas, 255), overWhite(m, alphas, 255), overWhite(y, alphas, 255),
                                    overWhite(k, alphas, 255), alphas}),
                  withAlpha(cmykColours, alphas), 2});

    // Multichannel has no colour model of its own, so the channel count decides what is expected:
    // one reads as gray, three as RGB, and five as CMYK with the fifth left out.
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
    // L runs from 0 to 100 over the full sample range, while a and b are signed and shifted to the
    // middle. For red, a = 80.81 is stored as 209 in 8 bits and as 53455 in 16.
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

    // In bitmap mode a set bit is black, the reverse of gray samples, where the larger value is
    // lighter.
    Fixture bitmap = fixture(Bitmap, 1, {{1, 0, 1, 0, 1, 0}});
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
    // Must come first, as a null image has width 0 and the pixel position below divides by the
    // width.
    QVERIFY(!image.isNull());
    for (int i = 0; i < expected.size(); ++i) {
        // Expected colours run row by row: in a picture 3 wide, number 4 is pixel (1, 1).
        const QRgb actual = image.pixel(i % image.width(), i / image.width());
        QVERIFY2(close(actual, expected[i], tolerance),
                 qPrintable(QStringLiteral("pixel %1: %2, expected %3").arg(i).arg(describe(actual), describe(expected[i]))));
    }
}

Fixture plainRgb(quint16 compression = 1)
{
    Fixture f = fixture(Rgb, 8, {reds, greens, blues});
    f.compression = compression;
    return f;
}

} // namespace

class TestPsdReader : public QObject
{
    Q_OBJECT

private slots:
    void decodesColourModes_data();
    void decodesColourModes();
    void sizeLimitFollowsTheBitsOfAPixel();
    void headerOfAnUnreadableFile();
};

void TestPsdReader::decodesColourModes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<QRgb>>("expected");
    QTest::addColumn<int>("tolerance");
    for (const ColourCase& colourCase : colourCases()) {
        for (quint16 version : {1, 2}) {
            for (quint16 compression : {0, 1}) {
                // A fresh copy for each row, so that the layer section rebuilt below starts from
                // the version 1 form every time.
                Fixture f = colourCase.fixture;
                f.version = version;
                f.compression = compression;
                // The section's length field is wider in version 2, so the section is built anew
                // from its layer count. The count is read as a signed big-endian number after the
                // four length bytes of the version 1 form; its sign must survive, since it decides
                // about transparency.
                if (!f.layerSection.isEmpty())
                    f.layerSection = layerSection(qFromBigEndian<qint16>(f.layerSection.constData() + 4), version == 2);
                const QByteArray name = QByteArray(colourCase.name) + (version == 1 ? ", psd" : ", psb")
                    + (compression ? ", rle" : ", raw");
                QTest::newRow(name.constData()) << write(f) << colourCase.expected << colourCase.tolerance;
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
    // Whether the image may have an alpha channel follows from the expected colours, so an opaque
    // case fails if the reader adds one, even with each pixel at 255.
    const bool alpha = std::any_of(expected.begin(), expected.end(), [](QRgb c) { return qAlpha(c) < 255; });
    QCOMPARE(image.hasAlphaChannel(), alpha);
    compareColours(image, expected, tolerance);
}

void TestPsdReader::sizeLimitFollowsTheBitsOfAPixel()
{
    // 23200 x 23200 pixels: more than 2 GiB at four bytes a pixel, 67 MB at one bit.
    Fixture f = fixture(Bitmap, 1, {});
    f.width = 23200;
    f.height = 23200;
    f.compression = 1;
    // The fixture is given no samples, only packed rows, so the channel count is stated by hand.
    f.declaredChannels = 1;
    // 23200 is a multiple of 8, so a row is exactly 2900 bytes with no padding bits.
    const int rowBytes = int(f.width / 8);
    // The rows are copies of one QByteArray, which shares its data, so the list stays small in
    // memory.
    f.packedRows = QVector<QByteArray>(int(f.height), packBits(QByteArray(rowBytes, '\0')));
    // Only row 1 is black. Its last pixel, checked below, shows that rows are unpacked to their
    // full width and land in the right place.
    f.packedRows[1] = packBits(QByteArray(rowBytes, '\xff'));
    const QImage image = decode(write(f));
    QCOMPARE(image.size(), QSize(23200, 23200));
    QCOMPARE(image.pixel(5, 0), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(23199, 1), qRgb(0, 0, 0));
}

// A file of a kind we cannot read still says it is PSD, but names no size; another version
// is not PSD at all.
void TestPsdReader::headerOfAnUnreadableFile()
{
    const QByteArray bytes = write(plainRgb(1));
    QPsdHandler handler;
    QBuffer depth32;
    // Offset 22 of the header is the depth and offset 4, patched further down, is the version;
    // both are big-endian 16-bit numbers.
    depth32.setData(patched(bytes, 22, big16(32)));
    depth32.open(QIODevice::ReadOnly);
    handler.setDevice(&depth32);
    QVERIFY(handler.canRead());
    QVERIFY(!handler.option(QImageIOHandler::Size).isValid());
    QBuffer version3;
    version3.setData(patched(bytes, 4, big16(3)));
    version3.open(QIODevice::ReadOnly);
    // The same handler is used again on purpose: what it learned from the first device must not
    // answer for the second.
    handler.setDevice(&version3);
    QVERIFY(!handler.canRead());
}

// Runs without a GUI application, since QImage and the handler need no display.
QTEST_GUILESS_MAIN(TestPsdReader)
#include "tst_psdreader.moc"
