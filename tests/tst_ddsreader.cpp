// DDS's stored layouts, block compressions, DXGI formats, cube maps and surfaces, and what is
// DDS's alone; what every reader owes is checked by tst_readercontract.
#include "PageTiles.h"
#include "AppTestRunner.h"
#include "DdsFiles.h"
#include "HandlerDecode.h"
#include "app/App.h"
#include "files/PictureFiles.h"
#include "app/Settings.h"
#include "imageformats/dds/DdsBc7.h"
#include "imageformats/dds/QDdsHandler.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/UIFolderView.h"
#include "ui/UIThumnailView.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace DdsFiles;

namespace {

// Writes BC7 fields from the lowest bit up.
class Bc7Writer
{
public:
    // Takes the lowest bits of value first and returns the writer, so that calls can be chained in
    // the order of the block's fields. Higher bits of value are dropped: 7 put with 2 bits is
    // stored as 3. The block starts as zeros, so only ones are written, but position moves on for
    // zeros too. The fields of one block must add up to 128 bits.
    Bc7Writer& put(quint32 value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++position)
            if ((value >> i) & 1)
                block[position / 8] = char(block[position / 8] | (1 << (position % 8)));
        return *this;
    }
    QByteArray bytes() const { return block; }

private:
    QByteArray block = QByteArray(16, '\0');
    int position = 0;
};

// BC7's blend in 64ths: weight 0 gives first, 64 gives second, and adding 32 rounds to nearest.
// For example, 255 to 0 at weight 21 is (43 * 255 + 32) >> 6 = 171.
int interpolate(int first, int second, int weight)
{
    return ((64 - weight) * first + weight * second + 32) >> 6;
}

// The tolerance applies to each channel separately, alpha included; 0 asks for equal colours.
bool close(QRgb actual, QRgb expected, int tolerance)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

QString describe(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour)).arg(qAlpha(colour));
}

// expected lists the pixels row by row, so pixel i is at column i % width of row i / width. A
// failed check returns from this helper but not from its caller, which goes on with its own
// checks.
void compareColours(const QImage& image, const QVector<QRgb>& expected, int tolerance)
{
    QVERIFY(!image.isNull());
    QCOMPARE(image.width() * image.height(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QRgb actual = image.pixel(i % image.width(), i / image.width());
        QVERIFY2(close(actual, expected[i], tolerance),
                 qPrintable(QStringLiteral("pixel %1: %2, expected %3").arg(i).arg(describe(actual), describe(expected[i]))));
    }
}

// Small files from other programs, committed beside this test (see their README.md).
QString fixture(const QString& name)
{
    return QStringLiteral(DDS_FIXTURES "/") + name;
}

QImage decode(const QByteArray& bytes)
{
    return decodeWith<QDdsHandler>(bytes);
}

// In the order the faces are stored, +X, -X, +Y, -Y, +Z, -Z. The six colours differ, so a face in
// the wrong place is noticed.
const QRgb faceColours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
// Where each face lands in the cross, in face units: +X, -X, +Y, -Y, +Z, -Z.
const QPoint facePlaces[6] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};

} // namespace

// Decodes files built in memory by the DdsFiles helpers and compares the pixels with values worked
// out by hand. Qt Test runs each slot whose name ends in _data first, to fill the table of files
// and expected results, and then runs the slot of the same name once for each row. The last test
// uses the main window and small files from disk instead.
class TestDdsReader : public QObject
{
    Q_OBJECT

private slots:
    void decodesStoredLayouts_data();
    void decodesStoredLayouts();
    void decodesHandMadeBlocks_data();
    void decodesHandMadeBlocks();
    void bc7TablesAreConsistent();
    void composesCubeMapsAsACross_data();
    void composesCubeMapsAsACross();
    void showsTheFirstOfManySurfaces_data();
    void showsTheFirstOfManySurfaces();
    void headerSpecifics();
    void programTakesDdsFiles();
    void folderOfDdsFilesShowsTiles();
};

// One file for each uncompressed layout, a single row of pixels with values chosen to show the
// order, scaling and clamping of the channels. A channel of n bits is scaled so that its largest
// value becomes 255, rounded to nearest. deep marks layouts with a channel wider than 8 bits,
// which must decode to 64 bits a pixel.
void TestDdsReader::decodesStoredLayouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<QRgb>>("expected");
    QTest::addColumn<bool>("deep");

    auto add = [](const char* name, const Fixture& f, const QVector<QRgb>& expected, bool deep = false) {
        QTest::newRow(name) << write(f) << expected << deep;
    };
    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    const QRgb blue = qRgb(0, 0, 255);

    // Bit masks of the plain header.
    add("A8R8G8B8", legacy(masks(32, 0xff0000, 0xff00, 0xff, 0xff000000), packed(4, {0x80ff0000, 0xff00ff00, 0x400000ff}), 3),
        {qRgba(255, 0, 0, 128), green, qRgba(0, 0, 255, 64)});
    // The top byte is 0x00 in one pixel and 0xff in the other; without an alpha mask it is ignored
    // and both are opaque.
    add("X8R8G8B8", legacy(masks(32, 0xff0000, 0xff00, 0xff, 0), packed(4, {0x00123456, 0xff654321}), 2),
        {qRgb(0x12, 0x34, 0x56), qRgb(0x65, 0x43, 0x21)});
    add("A8B8G8R8", legacy(masks(32, 0xff, 0xff00, 0xff0000, 0xff000000), packed(4, {0x80563412}), 1),
        {qRgba(0x12, 0x34, 0x56, 0x80)});
    add("R8G8B8", legacy(masks(24, 0xff0000, 0xff00, 0xff, 0), packed(3, {0x123456, 0xabcdef}), 2),
        {qRgb(0x12, 0x34, 0x56), qRgb(0xab, 0xcd, 0xef)});
    add("B8G8R8", legacy(masks(24, 0xff, 0xff00, 0xff0000, 0), packed(3, {0x123456}), 1), {qRgb(0x56, 0x34, 0x12)});
    // In 0x8410 red and blue are 16 of 31, which gives 132, and green is 32 of 63, which gives
    // 130.
    add("R5G6B5", legacy(masks(16, 0xf800, 0x07e0, 0x001f, 0), packed(2, {0xf800, 0x07e0, 0x001f, 0x8410}), 4),
        {red, green, blue, qRgb(132, 130, 132)});
    // The second pixel has its alpha bit clear and must still keep its green: straight alpha does
    // not erase the colour.
    add("A1R5G5B5", legacy(masks(16, 0x7c00, 0x03e0, 0x001f, 0x8000), packed(2, {0xfc00, 0x03e0, 0x801f}), 3),
        {red, qRgba(0, 255, 0, 0), blue});
    // Four bits scale by 17: 0x0c3f has alpha 0, red 12 * 17 = 204, green 3 * 17 = 51 and blue
    // 255.
    add("A4R4G4B4", legacy(masks(16, 0x0f00, 0x00f0, 0x000f, 0xf000), packed(2, {0x8f00, 0xf0f0, 0x0c3f}), 3),
        {qRgba(255, 0, 0, 136), green, qRgba(204, 51, 255, 0)});
    // 0x92 is 100 100 10 in bits: red and green are 4 of 7, which gives 146, and blue is 2 of 3,
    // which gives 170.
    add("R3G3B2", legacy(masks(8, 0xe0, 0x1c, 0x03, 0), packed(1, {0xe0, 0x1c, 0x03, 0x92}), 4),
        {red, green, blue, qRgb(146, 146, 170)});
    add("A8R3G3B2", legacy(masks(16, 0xe0, 0x1c, 0x03, 0xff00), packed(2, {0x80e0}), 1), {qRgba(255, 0, 0, 128)});
    // 0xa0000000 holds alpha 2 of 3, which gives 170, and red 512 of 1023, which gives 128.
    add("A2R10G10B10", legacy(masks(32, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000), packed(4, {0xfff00000, 0x400ffc00, 0xa0000000}), 3),
        {red, qRgba(0, 255, 0, 85), qRgba(128, 0, 0, 170)}, true);
    add("A2B10G10R10", legacy(masks(32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000), packed(4, {0xc00003ff, 0x3ff00000}), 2),
        {red, qRgba(0, 0, 255, 0)}, true);
    // A channel without a mask reads as 0 when it is a colour and as opaque when it is alpha.
    add("G16R16 by masks", legacy(masks(32, 0xffff, 0xffff0000, 0, 0), packed(4, {0xffff0000, 0x0000ffff}), 2),
        {green, red}, true);
    add("L8", legacy({Luminance, 0, 8, {0xff}}, packed(1, {0x00, 0x7f, 0xff}), 3),
        {qRgb(0, 0, 0), qRgb(127, 127, 127), qRgb(255, 255, 255)});
    add("L16", legacy({Luminance, 0, 16, {0xffff}}, packed(2, {0x8000, 0xffff}), 2),
        {qRgb(128, 128, 128), qRgb(255, 255, 255)}, true);
    // The low byte 0x80 is the luminance and goes to red, green and blue alike; the high byte 0x40
    // is the alpha.
    add("A8L8", legacy({Luminance | AlphaPixels, 0, 16, {0xff, 0, 0, 0xff00}}, packed(2, {0x4080}), 1),
        {qRgba(128, 128, 128, 64)});
    add("A4L4", legacy({Luminance | AlphaPixels, 0, 8, {0x0f, 0, 0, 0xf0}}, packed(1, {0x8f}), 1),
        {qRgba(255, 255, 255, 136)});
    // Several exporters set the RGB flag on luminance files too, the luminance mask in red.
    add("L8 with the RGB flag", legacy({Rgb | Luminance, 0, 8, {0xff}}, packed(1, {0x00, 0x7f, 0xff}), 3),
        {qRgb(0, 0, 0), qRgb(127, 127, 127), qRgb(255, 255, 255)});
    add("A8L8 with the RGB flag", legacy({Rgb | Luminance | AlphaPixels, 0, 16, {0xff, 0, 0, 0xff00}}, packed(2, {0x4080}), 1),
        {qRgba(128, 128, 128, 64)});
    // With alpha alone there is no colour to show, so the pixels are black.
    add("A8", legacy({AlphaOnly, 0, 8, {0, 0, 0, 0xff}}, packed(1, {0x00, 0x80}), 2), {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 128)});
    // Palette entry i reads as (i, 255 - i, 7). The entries' alpha counts only when the
    // AlphaPixels flag is set, as in the next row, where entry 9 has alpha 100.
    add("P8", legacy({Palette8, 0, 8, {}}, palette() + packed(1, {0, 2, 255}), 3),
        {qRgb(0, 255, 7), qRgb(2, 253, 7), qRgb(255, 0, 7)});
    add("P8 with alpha", legacy({Palette8 | AlphaPixels, 0, 8, {}}, palette() + packed(1, {9}), 1), {qRgba(9, 246, 7, 100)});

    // D3DFMT codes in the FourCC field.
    add("A16B16G16R16", legacy(fourCc(36), packed(2, {0xffff, 0, 0x8000, 0xffff}), 1), {qRgb(255, 0, 128)}, true);
    add("G16R16", legacy(fourCc(34), packed(2, {0xffff, 0}), 1), {red}, true);
    add("L16 code", legacy(fourCc(81), packed(2, {0x8000}), 1), {qRgb(128, 128, 128)}, true);
    // Halves: 1.0, 0.5, 0.25, -1.0 and infinity.
    add("R16F", legacy(fourCc(111), packed(2, {0x3c00, 0x3800}), 2), {red, qRgb(128, 0, 0)}, true);
    // In the second pixel -1.0 is clamped to 0 and infinity to 255.
    add("G16R16F", legacy(fourCc(112), packed(2, {0x3800, 0x3c00, 0xbc00, 0x7c00}), 2), {qRgb(128, 255, 0), green}, true);
    add("A16B16G16R16F", legacy(fourCc(113), packed(2, {0x3c00, 0, 0x3400, 0x3800}), 1), {qRgba(255, 0, 64, 128)}, true);
    // 2.0 is clamped to 255, and a value that is not a number becomes 0.
    add("R32F", legacy(fourCc(114), floats({0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()}), 3),
        {qRgb(128, 0, 0), red, qRgb(0, 0, 0)}, true);
    add("G32R32F", legacy(fourCc(115), floats({0.25f, 1.0f}), 1), {qRgb(64, 255, 0)}, true);
    add("A32B32G32R32F", legacy(fourCc(116), floats({1.0f, 0.5f, 0.0f, 0.5f}), 1), {qRgba(255, 128, 0, 128)}, true);

    // DXGI formats of the extension header.
    const QByteArray rgba8 = packed(1, {0x12, 0x34, 0x56, 0x78});
    add("R8G8B8A8_TYPELESS", extended(27, rgba8, 1), {qRgba(0x12, 0x34, 0x56, 0x78)});
    add("R8G8B8A8_UNORM", extended(28, rgba8, 1), {qRgba(0x12, 0x34, 0x56, 0x78)});
    // The sRGB variants give the stored bytes unchanged; no conversion to linear light takes
    // place.
    add("R8G8B8A8_UNORM_SRGB", extended(29, rgba8, 1), {qRgba(0x12, 0x34, 0x56, 0x78)});
    add("R8G8B8A8_UINT", extended(30, rgba8, 1), {qRgba(0x12, 0x34, 0x56, 0x78)});
    // Signed values map -1..1 onto 0..255: 0x7f gives 255, 0x81 (-127) gives 0 and 0 gives 128.
    // 0x80 (-128) lies just below -1 and is clamped to 0.
    add("R8G8B8A8_SNORM", extended(31, packed(1, {0x7f, 0x81, 0x00, 0x80}), 1), {qRgba(255, 0, 128, 0)});
    const QByteArray bgra8 = packed(1, {0x56, 0x34, 0x12, 0x78});
    add("B8G8R8A8_UNORM", extended(87, bgra8, 1), {qRgba(0x12, 0x34, 0x56, 0x78)});
    add("B8G8R8A8_TYPELESS", extended(90, bgra8, 1), {qRgba(0x12, 0x34, 0x56, 0x78)});
    add("B8G8R8A8_UNORM_SRGB", extended(91, bgra8, 1), {qRgba(0x12, 0x34, 0x56, 0x78)});
    // The same bytes as in the rows above, but the fourth one, 0x78, is padding here and the pixel
    // is opaque.
    add("B8G8R8X8_UNORM", extended(88, bgra8, 1), {qRgb(0x12, 0x34, 0x56)});
    // 0x600003ff holds red 1023 in the lowest ten bits, green 0, blue 512 and alpha 1 of 3: 255,
    // 0, 128 and 85.
    add("R10G10B10A2_UNORM", extended(24, packed(4, {0x600003ff}), 1), {qRgba(255, 0, 128, 85)}, true);
    add("B5G6R5_UNORM", extended(85, packed(2, {0xf800, 0x001f}), 2), {red, blue});
    add("B5G5R5A1_UNORM", extended(86, packed(2, {0x7c00, 0x801f}), 2), {qRgba(255, 0, 0, 0), blue});
    add("B4G4R4A4_UNORM", extended(115, packed(2, {0xf00f, 0x0f00}), 2), {blue, qRgba(255, 0, 0, 0)});
    add("A8_UNORM", extended(65, packed(1, {0x80}), 1), {qRgba(0, 0, 0, 128)});
    add("R8_UNORM", extended(61, packed(1, {0x80}), 1), {qRgb(128, 0, 0)});
    add("R8_SNORM", extended(63, packed(1, {0x81, 0x7f}), 2), {qRgb(0, 0, 0), red});
    add("R8G8_UNORM", extended(49, packed(1, {0x80, 0xff}), 1), {qRgb(128, 255, 0)});
    add("R16_UNORM", extended(56, packed(2, {0x8000}), 1), {qRgb(128, 0, 0)}, true);
    add("R16G16_UNORM", extended(35, packed(2, {0xffff, 0x8000}), 1), {qRgb(255, 128, 0)}, true);
    add("R16_FLOAT", extended(54, packed(2, {0x3800}), 1), {qRgb(128, 0, 0)}, true);
    add("R32_FLOAT", extended(41, floats({0.25f}), 1), {qRgb(64, 0, 0)}, true);
    add("R32G32_FLOAT", extended(16, floats({1.0f, 0.5f}), 1), {qRgb(255, 128, 0)}, true);
    add("R32G32B32_FLOAT", extended(6, floats({1.0f, 0.25f, 0.0f}), 1), {qRgb(255, 64, 0)}, true);
    add("R32G32B32A32_FLOAT", extended(2, floats({0.0f, 0.5f, 1.0f, 1.0f}), 1), {qRgb(0, 128, 255)}, true);
    add("R16G16B16A16_FLOAT", extended(10, packed(2, {0x3c00, 0x3800, 0, 0x3c00}), 1), {qRgb(255, 128, 0)}, true);
    add("R16G16B16A16_UNORM", extended(11, packed(2, {0, 0xffff, 0x8000, 0xffff}), 1), {qRgb(0, 255, 128)}, true);
    add("R16G16B16A16_SNORM", extended(13, packed(2, {0x7fff, 0x8001, 0, 0x7fff}), 1), {qRgb(255, 0, 128)}, true);
    // Mantissas 256, 128, 0 with exponent 16: 1.0, 0.5, 0.
    add("R9G9B9E5_SHAREDEXP", extended(67, packed(4, {0x80010100}), 1), {qRgb(255, 128, 0)}, true);
    // 1.0, 0.5 (11-bit floats) and 0.25 (10-bit float).
    add("R11G11B10_FLOAT", extended(26, packed(4, {0x681c03c0}), 1), {qRgb(255, 128, 64)}, true);

    // Alpha mode "premultiplied": (0.25, 0.125, 0) at alpha 0.5 is (0.5, 0.25, 0) straight; a
    // colour above its alpha is clamped to it; at alpha 0 nothing is left of the colour.
    const QVector<QRgb> halfStraight{qRgba(128, 64, 0, 128), qRgba(255, 32, 0, 128), qRgba(0, 0, 0, 0)};
    // In the first pixel 64 * 255 / 128 rounds to 128 and 32 * 255 / 128 to 64. In the second, red
    // 0xff exceeds alpha 0x80 and becomes 255, while 0x10 becomes 32.
    add("R8G8B8A8_UNORM premultiplied", premultiplied(28, packed(1, {0x40, 0x20, 0, 0x80, 0xff, 0x10, 0, 0x80, 0x10, 0, 0, 0}), 3),
        halfStraight);
    add("B8G8R8A8_UNORM premultiplied", premultiplied(87, packed(1, {0, 0x20, 0x40, 0x80, 0, 0x10, 0xff, 0x80, 0, 0, 0x10, 0}), 3),
        halfStraight);
    add("R16G16B16A16_UNORM premultiplied",
        premultiplied(11, packed(2, {0x4000, 0x2000, 0, 0x8000, 0xffff, 0x1000, 0, 0x8000, 0x1000, 0, 0, 0}), 3),
        halfStraight, true);
    add("R16G16B16A16_FLOAT premultiplied",
        premultiplied(10, packed(2, {0x3400, 0x3000, 0, 0x3800, 0x3c00, 0x2c00, 0, 0x3800, 0x2c00, 0, 0, 0}), 3),
        halfStraight, true);
    add("R32G32B32A32_FLOAT premultiplied",
        premultiplied(2, floats({0.25f, 0.125f, 0, 0.5f, 1, 0.0625f, 0, 0.5f, 0.0625f, 0, 0, 0}), 3), halfStraight, true);
    // Red 341 of 1023 at alpha 1 of 3: full red.
    add("R10G10B10A2_UNORM premultiplied", premultiplied(24, packed(4, {0x40000155}), 1), {qRgba(255, 0, 0, 85)}, true);
    // Alpha 0 wipes out the red of the first pixel, which the row without premultiplied alpha
    // keeps as (255, 0, 0, 0).
    add("B5G5R5A1_UNORM premultiplied", premultiplied(86, packed(2, {0x7c00, 0x801f}), 2), {qRgba(0, 0, 0, 0), blue});
    // Red 4 at alpha 8 is one half, so 128; alpha 8 of 15 is 136.
    add("B4G4R4A4_UNORM premultiplied", premultiplied(115, packed(2, {0x8400}), 1), {qRgba(128, 0, 0, 136)});
}

void TestDdsReader::decodesStoredLayouts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<QRgb>, expected);
    QFETCH(bool, deep);
    const QImage image = decode(bytes);
    compareColours(image, expected, 0);
    // A deep file reduced to 32 bits would still show the right 8-bit colours above, so the depth
    // has to be checked by itself.
    QCOMPARE(image.depth(), deep ? 64 : 32);
    bool opaque = true;
    for (QRgb colour : expected)
        opaque = opaque && qAlpha(colour) == 255;
    // Asked only when some expected pixel is not opaque; an opaque file may decode to an image
    // with or without an alpha channel.
    if (!opaque)
        QVERIFY(image.hasAlphaChannel());
}

// Each row is a picture of 4 x 4 pixels, so exactly one compressed block, with its 16 expected
// colours in texel order. The indices are chosen to go through all values of the palette that the
// two end colours or end values span.
void TestDdsReader::decodesHandMadeBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<QRgb>>("expected");

    // The fixture is taken by value, so its size can be set to one block here whatever width the
    // caller gave.
    auto add = [](const char* name, Fixture f, const QVector<QRgb>& expected) {
        f.width = 4;
        f.height = 4;
        QTest::newRow(name) << write(f) << expected;
    };
    auto repeat = [](const QVector<QRgb>& four) { return four + four + four + four; };
    const QRgb red = qRgb(255, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);
    // Colours red 0xf800 and blue 0x001f; each row of indices is 0, 1, 2, 3.
    const QByteArray redBlue = packed(2, {0xf800, 0x001f}) + packed(1, {0xe4, 0xe4, 0xe4, 0xe4});
    // 0xe4 is 11 10 01 00 in bits, read from the lowest pair up as 0, 1, 2, 3. The ends are
    // swapped so that the first is the smaller number, which selects three colours and transparent
    // in BC1.
    const QByteArray blueRed = packed(2, {0x001f, 0xf800}) + packed(1, {0xe4, 0xe4, 0xe4, 0xe4});
    // The first end is the larger number, so indices 2 and 3 are blends in thirds: two parts red
    // and one part blue are (170, 0, 85).
    add("BC1 four colours", legacy(fourCc(code("DXT1")), redBlue, 4),
        repeat({red, blue, qRgb(170, 0, 85), qRgb(85, 0, 170)}));
    // With the smaller end first, index 2 is the mean of the two, 255 / 2 cut down to 127, and
    // index 3 is transparent black.
    add("BC1 three colours and transparent", legacy(fourCc(code("DXT1")), blueRed, 4),
        repeat({blue, red, qRgb(127, 0, 127), qRgba(0, 0, 0, 0)}));
    add("BC1 in DX10", extended(71, redBlue, 4), repeat({red, blue, qRgb(170, 0, 85), qRgb(85, 0, 170)}));

    // Alpha nibbles 0 to 15 in texel order; the colour half keeps four colours even
    // with the first colour below the second.
    const QByteArray rampNibbles = packed(1, {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe});
    QVector<QRgb> bc2;
    const QRgb blueRedRow[4] = {blue, red, qRgb(85, 0, 170), qRgb(170, 0, 85)};
    // Nibble i becomes i * 17, so 15 gives 255. The mask takes off the opaque alpha that qRgb put
    // in before the new one is added.
    for (int i = 0; i < 16; ++i)
        bc2.append((blueRedRow[i % 4] & 0xffffff) | (quint32(i * 17) << 24));
    add("BC2", legacy(fourCc(code("DXT3")), rampNibbles + blueRed, 4), bc2);
    add("BC2 in DX10", extended(74, rampNibbles + blueRed, 4), bc2);
    // Premultiplied: a colour of (85, 0, 170) at alpha 170 is (128, 0, 255) straight.
    QVector<QRgb> dxt2;
    const QByteArray halfAlpha = packed(1, {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa});
    // The nibble 10 is alpha 170. Blue and red at 255 exceed it and are clamped to full; in the
    // blends 85 becomes 128 and 170 becomes 255.
    for (int i = 0; i < 16; ++i)
        dxt2.append(i % 4 == 2 ? qRgba(128, 0, 255, 170) : i % 4 == 3 ? qRgba(255, 0, 128, 170)
                                                          : i % 4 == 0 ? qRgba(0, 0, 255, 170)
                                                                       : qRgba(255, 0, 0, 170));
    add("DXT2 premultiplied", legacy(fourCc(code("DXT2")), halfAlpha + blueRed, 4), dxt2);

    // Alpha ends 255 and 0 (eight values) and indices 0..7 twice; then the colours.
    const QByteArray alphaRamp = packed(1, {0xff, 0x00, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa});
    // Indices 0 and 1 are the ends; the other six step between them in sevenths, cut down to whole
    // numbers: index 2 is 6 * 255 / 7 = 218.
    const int eightAlphas[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    QVector<QRgb> bc3;
    for (int i = 0; i < 16; ++i)
        bc3.append((blueRedRow[i % 4] & 0xffffff) | (quint32(eightAlphas[i % 8]) << 24));
    add("BC3", legacy(fourCc(code("DXT5")), alphaRamp + blueRed, 4), bc3);
    add("BC3 in DX10", extended(77, alphaRamp + blueRed, 4), bc3);
    QVector<QRgb> dxt4;
    for (int i = 0; i < 16; ++i) {
        const int alpha = eightAlphas[i % 8];
        // Undoes the premultiplication, with the colour held to its alpha first and zero alpha
        // kept away from the division. For texel 3, alpha 182 turns (170, 0, 85) into (238, 0,
        // 119).
        auto straight = [alpha](int value) { return alpha ? (qMin(value, alpha) * 255 + alpha / 2) / alpha : 0; };
        const QRgb c = blueRedRow[i % 4];
        dxt4.append(qRgba(straight(qRed(c)), straight(qGreen(c)), straight(qBlue(c)), alpha));
    }
    add("DXT4 premultiplied", legacy(fourCc(code("DXT4")), alphaRamp + blueRed, 4), dxt4);
    add("BC3 in DX10, alpha mode premultiplied", premultiplied(77, alphaRamp + blueRed, 4), dxt4);

    // Ends 32 and 224 (six values, then 0 and 255), indices 0..7 twice.
    const QByteArray sixValues = packed(1, {0x20, 0xe0, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa});
    // With the first end not above the second, four values step in fifths and indices 6 and 7 are
    // fixed at 0 and 255. Index 2 is (4 * 32 + 224) / 5 = 70.4, cut down to 70.
    const int six[8] = {32, 224, 70, 108, 147, 185, 0, 255};
    QVector<QRgb> bc4;
    for (int i = 0; i < 16; ++i)
        bc4.append(qRgb(six[i % 8], 0, 0));
    add("BC4 six values", legacy(fourCc(code("ATI1")), sixValues, 4), bc4);
    add("BC4U", legacy(fourCc(code("BC4U")), sixValues, 4), bc4);
    add("BC4 in DX10", extended(80, sixValues, 4), bc4);
    // Signed ends -64 and 64 (six values, then -1 and 1) map -1..1 onto 0..255.
    const QByteArray signedSix = packed(1, {0xc0, 0x40, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa});
    // A value v becomes (v / 127 + 1) * 127.5, rounded: -64 gives 63 and 64 gives 192. Index 2 is
    // (4 * -64 + 64) / 5 = -38.4, which gives 89.
    const int signedValues[8] = {63, 192, 89, 115, 140, 166, 0, 255};
    QVector<QRgb> bc4s;
    for (int i = 0; i < 16; ++i)
        bc4s.append(qRgb(signedValues[i % 8], 0, 0));
    add("BC4 signed", legacy(fourCc(code("BC4S")), signedSix, 4), bc4s);
    add("BC4 signed in DX10", extended(81, signedSix, 4), bc4s);
    // Green: the same ends, indices shifted by one texel.
    const QByteArray greens = packed(1, {0x20, 0xe0, 0xd1, 0x58, 0x1f, 0xd1, 0x58, 0x1f});
    // The first 8 bytes are red and the next 8 green. The shift makes the two differ: texel 0 is
    // (32, 224, 0) and texel 7 is (255, 32, 0), so swapped halves fail.
    QVector<QRgb> bc5Expected;
    for (int i = 0; i < 16; ++i)
        bc5Expected.append(qRgb(six[i % 8], six[(i + 1) % 8], 0));
    add("BC5", legacy(fourCc(code("ATI2")), sixValues + greens, 4), bc5Expected);
    add("BC5U", legacy(fourCc(code("BC5U")), sixValues + greens, 4), bc5Expected);
    add("BC5 in DX10", extended(83, sixValues + greens, 4), bc5Expected);
    QVector<QRgb> bc5s;
    // Both halves are the same signed block, so red equals green in all texels, while blue stays 0
    // and is not mapped to the middle.
    for (int i = 0; i < 16; ++i)
        bc5s.append(qRgb(signedValues[i % 8], signedValues[i % 8], 0));
    add("BC5 signed", legacy(fourCc(code("BC5S")), signedSix + signedSix, 4), bc5s);
    add("BC5 signed in DX10", extended(84, signedSix + signedSix, 4), bc5s);

    // BC7 mode 6: one subset, 7-bit RGBA ends with a p-bit each, 4-bit indices 0..15.
    // Ends: red 255 to 0, green 1 to 254, blue 1 to 0, alpha 255 to 254.
    Bc7Writer mode6;
    // Six zeros and a one name the mode. The two ends follow channel by channel: red 127 and 0,
    // green 0 and 127, blue 0 and 0, alpha 127 and 127.
    mode6.put(1 << 6, 7).put(127, 7).put(0, 7).put(0, 7).put(127, 7).put(0, 7).put(0, 7).put(127, 7).put(127, 7);
    // The p-bits become the lowest bit of the ends: 127 with p-bit 1 is 255, and with p-bit 0 it
    // is 254. Texel 0 is the anchor and stores its index in 3 bits, which makes the block 7 + 56 +
    // 2 + 63 = 128 bits.
    mode6.put(1, 1).put(0, 1).put(0, 3);
    for (int i = 1; i < 16; ++i)
        mode6.put(quint32(i), 4);
    const int weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    QVector<QRgb> bc7Mode6;
    for (int i = 0; i < 16; ++i) {
        const int w = weights4[i];
        bc7Mode6.append(qRgba(interpolate(255, 0, w), interpolate(1, 254, w), interpolate(1, 0, w), interpolate(255, 254, w)));
    }
    add("BC7 mode 6", extended(98, mode6.bytes(), 4), bc7Mode6);

    // Mode 4, rotation 1 (alpha and red swap places), index selection 1 (colour takes
    // the 3-bit indices, alpha the 2-bit ones). Colour ends 5-bit, alpha ends 6-bit.
    Bc7Writer mode4;
    // The mode takes five bits, the rotation two and the index selection one. After them come the
    // colour ends, red 31 and 0, green 0 and 31, blue 0 and 0, and then the alpha ends 63 and 0.
    mode4.put(1 << 4, 5).put(1, 2).put(1, 1);
    mode4.put(31, 5).put(0, 5).put(0, 5).put(31, 5).put(0, 5).put(0, 5);
    mode4.put(63, 6).put(0, 6);
    // The anchor texel 0 stores its index with one bit less in both sets.
    mode4.put(0, 1);
    for (int i = 1; i < 16; ++i)
        mode4.put(quint32(i % 4), 2);
    // The 3-bit set starts here, again with a shorter anchor. The sizes add up: 8 + 30 + 12 + 31 +
    // 47 = 128 bits.
    mode4.put(0, 2);
    for (int i = 1; i < 16; ++i)
        mode4.put(quint32(i % 8), 3);
    const int weights2[4] = {0, 21, 43, 64};
    const int weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
    QVector<QRgb> bc7Mode4;
    // Traced for texel 5: the 3-bit index 5 has weight 46 and gives stored red 72 and green 183;
    // the 2-bit index 1 has weight 21 and gives stored alpha 171. After the swap the texel is
    // (171, 183, 0, 72).
    for (int i = 0; i < 16; ++i) {
        const int w3 = weights3[i % 8];
        const int w2 = weights2[i % 4];
        // Before the swap: red 255 to 0 and green 0 to 255 by w3, alpha 255 to 0 by w2.
        const int storedRed = interpolate(255, 0, w3);
        const int storedAlpha = interpolate(255, 0, w2);
        bc7Mode4.append(qRgba(storedAlpha, interpolate(0, 255, w3), 0, storedRed));
    }
    add("BC7 mode 4 rotated", extended(98, mode4.bytes(), 4), bc7Mode4);

    // Mode 1, partition 13: the top two rows are subset 0 (black to red), the bottom two
    // subset 1 (blue to white); texel 15 is the second anchor. Shared p-bits 0 and 1.
    Bc7Writer mode1;
    mode1.put(1 << 1, 2).put(13, 6);
    // Red, then green, then blue, and in each the two ends of subset 0 before those of subset 1.
    mode1.put(0, 6).put(63, 6).put(0, 6).put(63, 6);
    mode1.put(0, 6).put(0, 6).put(0, 6).put(63, 6);
    mode1.put(0, 6).put(0, 6).put(63, 6).put(63, 6);
    // One p-bit serves both ends of a subset. The 7 bits are widened to 8 by repeating the top
    // bit: 63 with p-bit 0 is 126 and becomes 253; 0 with p-bit 1 is 1 and becomes 2.
    mode1.put(0, 1).put(1, 1);
    // The anchors, texel 0 and texel 15, have 2 bits and the others 3, which fills the block: 8 +
    // 72 + 2 + 46 = 128 bits.
    for (int i = 0; i < 16; ++i)
        mode1.put(quint32(i % 8), i == 0 || i == 15 ? 2 : 3);
    QVector<QRgb> bc7Mode1;
    for (int i = 0; i < 16; ++i) {
        const int w = weights3[i % 8];
        if (i < 8)
            bc7Mode1.append(qRgb(interpolate(0, 253, w), 0, 0));
        else
            bc7Mode1.append(qRgb(interpolate(2, 255, w), interpolate(2, 255, w), 255));
    }
    // Anchors keep their top bit 0: texel 15 stores 7 as 3.
    bc7Mode1[15] = qRgb(interpolate(2, 255, weights3[3]), interpolate(2, 255, weights3[3]), 255);
    add("BC7 mode 1, two subsets", extended(98, mode1.bytes(), 4), bc7Mode1);
    // No bit is set that would name a mode; the block must then decode to transparent black and
    // not fail the picture.
    add("BC7 without a mode", extended(98, QByteArray(16, '\0'), 4), QVector<QRgb>(16, qRgba(0, 0, 0, 0)));
}

void TestDdsReader::decodesHandMadeBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<QRgb>, expected);
    // Tolerance 0: the rounding of the blends is part of what is tested.
    compareColours(decode(bytes), expected, 0);
}

// Texel 0 is always in subset 0, each anchor lies in its own subset, and every
// partition uses all of its subsets.
void TestDdsReader::bc7TablesAreConsistent()
{
    // Covers all 64 partitions for both subset counts. A wrong digit in a table could otherwise go
    // unnoticed, since the hand-made blocks use one partition.
    for (int subsets : {2, 3}) {
        for (int partition = 0; partition < 64; ++partition) {
            QCOMPARE(DdsBc7::subsetOf(subsets, partition, 0), 0);
            for (int subset = 0; subset < subsets; ++subset)
                QCOMPARE(DdsBc7::subsetOf(subsets, partition, DdsBc7::anchorOf(subsets, partition, subset)), subset);
            QSet<int> used;
            for (int texel = 0; texel < 16; ++texel)
                used.insert(DdsBc7::subsetOf(subsets, partition, texel));
            // Subset numbers found must be as many as there are subsets; a partition that leaves
            // one out gives a smaller set.
            QCOMPARE(used.size(), subsets);
        }
    }
}

void TestDdsReader::composesCubeMapsAsACross_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("faces");

    Fixture f = legacy(masks(32, 0xff0000, 0xff00, 0xff, 0), QByteArray(), 2);
    f.height = 2;
    f.caps2 = CubeMap | AllFaces;
    // Each face carries a second, 1 x 1 mipmap that must be skipped.
    f.mipmapCount = 2;
    // A face is followed by its own mipmap before the next face begins. A reader that does not
    // skip it would show (9, 9, 9) or shift the faces after it.
    for (const QRgb colour : faceColours)
        f.data += solidSurface(2, colour) + solidSurface(1, qRgb(9, 9, 9));
    QTest::newRow("six faces") << write(f) << quint32(AllFaces);

    // The file holds just the two faces its flags name, +X directly followed by -Z. A reader that
    // left room for the absent four would run past the data.
    Fixture partial = f;
    partial.caps2 = CubeMap | PositiveX | NegativeZ;
    partial.data = solidSurface(2, faceColours[0]) + solidSurface(1, 0) + solidSurface(2, faceColours[5])
        + solidSurface(1, 0);
    QTest::newRow("+X and -Z only") << write(partial) << quint32(PositiveX | NegativeZ);

    // The DX10 header marks a cube with miscFlags 0x4 and has no flags for single faces, so all
    // six are expected.
    Fixture dx10 = extended(88, f.data, 2);
    dx10.height = 2;
    dx10.mipmapCount = 2;
    dx10.miscFlags = 0x4;
    QTest::newRow("DX10 cube") << write(dx10) << quint32(AllFaces);
}

void TestDdsReader::composesCubeMapsAsACross()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, faces);
    const QImage image = decode(bytes);
    // Four faces across and three down, at 2 pixels a face. The size is the same when faces are
    // absent.
    QCOMPARE(image.size(), QSize(8, 6));
    // The stored layout has no alpha, but the corners of the cross and absent faces are
    // transparent, so the image needs the channel.
    QVERIFY(image.hasAlphaChannel());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            QRgb expected = qRgba(0, 0, 0, 0);
            // Bit PositiveX shifted by the face number is that face's flag. A place in the cross
            // stays transparent unless a face lies there and the file has it.
            for (int face = 0; face < 6; ++face)
                if (facePlaces[face] == QPoint(x, y) && (faces & (PositiveX << face)))
                    expected = faceColours[face];
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    QCOMPARE(describe(image.pixel(x * 2 + dx, y * 2 + dy)), describe(expected));
        }
}

// In the uncompressed files the first surface has one colour and the later ones another, so a
// pixel from a wrong surface shows.
void TestDdsReader::showsTheFirstOfManySurfaces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");

    const QRgb first = qRgb(10, 20, 30);
    const QRgb later = qRgb(200, 100, 50);
    Fixture mipmaps = legacy(masks(32, 0xff0000, 0xff00, 0xff, 0), QByteArray(), 4);
    mipmaps.height = 4;
    mipmaps.mipmapCount = 3;
    mipmaps.data = solidSurface(4, first) + solidSurface(2, later) + solidSurface(1, later);
    QTest::newRow("mipmaps") << write(mipmaps) << QSize(4, 4);

    // Three slices of full size with no mipmaps; a count of 0 in the header must still leave the
    // main surface readable.
    Fixture volume = mipmaps;
    volume.mipmapCount = 0;
    volume.depth = 3;
    volume.caps2 = Volume;
    volume.data = solidSurface(4, first) + solidSurface(4, later) + solidSurface(4, later);
    QTest::newRow("volume") << write(volume) << QSize(4, 4);

    // The extension header tells a volume by dimension 4, which stands for a 3D texture.
    Fixture volumeDx10 = extended(88, volume.data, 4);
    volumeDx10.height = 4;
    volumeDx10.depth = 3;
    volumeDx10.dimension = 4;
    QTest::newRow("DX10 volume") << write(volumeDx10) << QSize(4, 4);

    Fixture array = extended(88, solidSurface(4, first) + solidSurface(4, later), 4);
    array.height = 4;
    array.arraySize = 2;
    QTest::newRow("DX10 array") << write(array) << QSize(4, 4);

    // Blocks cover 4 x 4: a 5 x 3 picture takes 2 x 1 blocks and shows only its part.
    Fixture odd = legacy(fourCc(code("DXT1")), QByteArray(), 5);
    odd.height = 3;
    // Each block is 8 bytes, with both ends 0x0841 and all indices 0. Its parts are 1 of 31, 2 of
    // 63 and 1 of 31, which all give 8, so the picture is (8, 8, 8).
    for (int i = 0; i < 2; ++i)
        odd.data += packed(2, {0x0841, 0x0841}) + packed(4, {0});
    QTest::newRow("blocks past the edge") << write(odd) << QSize(5, 3);
}

void TestDdsReader::showsTheFirstOfManySurfaces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const QImage image = decode(bytes);
    QCOMPARE(image.size(), size);
    // The first pixel must be the first surface's colour, or (8, 8, 8) for the block file, and the
    // rest of the picture must equal it.
    const QRgb expected = image.pixel(0, 0);
    QVERIFY(expected == qRgb(10, 20, 30) || expected == qRgb(8, 8, 8));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            QCOMPARE(image.pixel(x, y), expected);
}

// A cube map's size is its cross; a FourCC we cannot read still says DDS, but names no size.
void TestDdsReader::headerSpecifics()
{
    Fixture f = legacy(masks(32, 0xff0000, 0xff00, 0xff, 0), solidSurface(7, 0), 7);
    f.height = 5;
    QByteArray bytes = write(f);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QCOMPARE(reader.imageCount(), 1);
    // Counting the images must leave the device where it was, so that a read afterwards starts at
    // the header.
    QCOMPARE(buffer.pos(), qint64(0));

    QDdsHandler handler;
    Fixture cube = legacy(masks(32, 0xff0000, 0xff00, 0xff, 0), QByteArray(), 3);
    cube.height = 3;
    // The fixture has no pixel data at all: the size, four faces of 3 across and three down, has
    // to come from the header alone.
    cube.caps2 = CubeMap | AllFaces;
    QBuffer cubeBuffer;
    cubeBuffer.setData(write(cube));
    cubeBuffer.open(QIODevice::ReadOnly);
    handler.setDevice(&cubeBuffer);
    QCOMPARE(handler.option(QImageIOHandler::Size).toSize(), QSize(12, 9));

    QBuffer unknown;
    // Offset 80 holds the pixel format's flags and 84 its FourCC. Both are patched, since the code
    // counts only when the flags say that there is one.
    unknown.setData(patched(patched(bytes, 80, FourCc), 84, code("XYZ1")));
    unknown.open(QIODevice::ReadOnly);
    handler.setDevice(&unknown);
    QVERIFY(handler.canRead());
    QVERIFY(!handler.option(QImageIOHandler::Size).isValid());
    QBuffer notDds;
    // Everything but the four bytes of the signature is kept, so canRead must refuse the file by
    // those.
    notDds.setData("DDX " + bytes.mid(4));
    notDds.open(QIODevice::ReadOnly);
    handler.setDevice(&notDds);
    QVERIFY(!handler.canRead());
}

void TestDdsReader::programTakesDdsFiles()
{
    QVERIFY(App::imageFormats().contains("dds"));
    // The upper-case extension must count like the lower-case one.
    QVERIFY(isPictureFile("/pictures/sky.DDS"));
}

void TestDdsReader::folderOfDdsFilesShowsTiles()
{
    // Puts the settings at their start values, so that what an earlier test or run set does not
    // decide what the window shows.
    Settings::resetToStartValues();
    // Declared before the window and so destroyed after it: the folder outlasts the window that
    // shows it.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString dir = work.path() + "/textures";
    QVERIFY(QDir().mkpath(dir));
    // Listed in name order, because the tiles are compared with this list position by position.
    const QStringList names{"bc1.dds", "bc7_alpha.dds", "im_none_opaque.dds"};
    QStringList expected;
    for (const QString& name : names) {
        QVERIFY(QFile::copy(fixture(name), dir + "/" + name));
        expected.append(dir + "/" + name);
    }
    MainWindow window(nullptr);
    window.resize(800, 600);
    window.start();
    showFolder(dir);
    auto paths = [] {
        QStringList result;
        for (PictureBox* tile : pageTiles(MainWindow::thumbnailView()))
            result.append(tile->path());
        return result;
    };
    // Tiles appear while the event loop runs, so the lambda is called again at each try until the
    // list matches or the time is up.
    QTRY_COMPARE(paths(), expected);
    // The pictures arrive later than the tiles, so each tile is waited for in turn; a file that
    // fails to decode must not pass by its path alone.
    for (PictureBox* tile : pageTiles(MainWindow::thumbnailView()))
        QTRY_VERIFY(!tile->pixmap(Qt::ReturnByValue).isNull());
    window.close();
}

PICSHELF_APP_TEST_MAIN(TestDdsReader)
#include "tst_ddsreader.moc"
