#include "PixelDifference.h"
#include "thumbnails/ThumbnailPng.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

namespace {

// A picture with a different colour in every pixel, so a shifted or swapped row shows.
QImage gradient(const QSize &size, QImage::Format format, bool withAlpha)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = withAlpha ? (x * 255) / qMax(size.width() - 1, 1) : 255;
            image.setPixel(x, y, qRgba((x * 7) % 256, (y * 11) % 256, (x + y) % 256, alpha));
        }
    }
    return image.convertToFormat(format);
}

// Like a photograph: smooth colour fields with sensor grain.
QImage photoLike(const QSize &size)
{
    QRandomGenerator grain(7);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double field = std::sin(x / 41.0) * std::cos(y / 29.0) + std::sin((x + 2 * y) / 97.0);
            const auto channel = [&](double base, double swing) {
                return qBound(0, int(base + swing * field) + int(grain.bounded(5)) - 2, 255);
            };
            line[x] = qRgb(channel(130, 60), channel(110, 45), channel(90, 70));
        }
    }
    return image;
}

QByteArray ownPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return writeThumbnailPng(buffer, image, {{"Thumb::URI", "file:///a.jpg"}, {"Software", "picshelf"}}) ? bytes : QByteArray();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

ThumbnailPngContent read(const QByteArray &bytes, const PngSizeCheck &accept = [](const QSize &) { return true; })
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readThumbnailPng(buffer, accept);
}

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(PICSHELF_TEST_DATA "/png/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

class TestThumbnailPng : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryLayout_data();
    void readsEveryLayout();
    void readsTextsBeforeAndAfterThePixels();
    void readsBackItsOwnFiles();
    void ownFilesAreCompressed();
    void readsNoPixelsOfARefusedSize();
    void damagedFilesGiveNullImages();
    void aHandedOutImageSurvivesTheNextRead();
};

// Layouts other programs store thumbnails in: written here by Qt, and interlaced ones written
// by ImageMagick 6.9 (tests/data/png/README.md).
void TestThumbnailPng::readsEveryLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("tolerance");
    const QSize size(37, 23);
    QTest::newRow("rgb") << pngOf(gradient(size, QImage::Format_RGB32, false)) << false << 0;
    QTest::newRow("rgb with alpha") << pngOf(gradient(size, QImage::Format_ARGB32, true)) << true << 0;
    QTest::newRow("grey") << pngOf(gradient(size, QImage::Format_Grayscale8, false)) << false << 0;
    QTest::newRow("1-bit") << pngOf(gradient(size, QImage::Format_Mono, false)) << false << 0;
    QTest::newRow("palette")
        << pngOf(gradient(size, QImage::Format_RGB32, false).convertToFormat(QImage::Format_Indexed8)) << false << 0;
    QTest::newRow("palette with alpha")
        << pngOf(gradient(size, QImage::Format_ARGB32, true).convertToFormat(QImage::Format_Indexed8)) << true << 0;
    // Sixteen bits are cut to eight, where Qt rounds.
    QTest::newRow("16-bit with alpha") << pngOf(gradient(size, QImage::Format_RGBA64, true)) << true << 1;
    QTest::newRow("interlaced rgb") << fixture("adam7-rgb.png") << false << 0;
    // Here Qt also premultiplies before it rounds.
    QTest::newRow("interlaced 16-bit with alpha") << fixture("adam7-rgba16.png") << true << 2;
    QTest::newRow("interlaced palette, transparent index") << fixture("adam7-palette-trns.png") << true << 0;
    QTest::newRow("interlaced 1-bit grey") << fixture("adam7-gray1.png") << false << 0;
}

void TestThumbnailPng::readsEveryLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, alpha);
    QFETCH(int, tolerance);
    QVERIFY(!bytes.isEmpty());
    const QImage expected = QImage::fromData(bytes, "png");
    QVERIFY(!expected.isNull());

    const ThumbnailPngContent content = read(bytes);
    QCOMPARE(content.image.size(), expected.size());
    QCOMPARE(content.image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Compared premultiplied, since colours under full transparency mean nothing.
    const int difference = PixelDifference::between(content.image, expected, PixelDifference::Premultiplied).largest;
    QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
    if (!alpha) {
        // Qt's RGB32 needs its unused byte set.
        for (int y = 0; y < content.image.height(); ++y)
            QCOMPARE(qAlpha(content.image.pixel(content.image.width() - 1, y)), 255);
    }
}

void TestThumbnailPng::readsTextsBeforeAndAfterThePixels()
{
    // ImageMagick writes its texts after the pixels.
    const ThumbnailPngContent after = read(fixture("adam7-rgb.png"));
    QCOMPARE(after.texts.value("Thumb::URI"), QString("file:///pictures/photo.jpg"));
    QCOMPARE(after.texts.value("Thumb::MTime"), QString("1700000000"));

    // Qt writes them before, deflating long ones (zTXt) and keeping others as UTF-8 (iTXt).
    QImage image = gradient(QSize(8, 8), QImage::Format_RGB32, false);
    const QString longUri = "file:///" + QString(200, QLatin1Char('x')) + ".jpg";
    const QString international = QString::fromUtf8("file:///写真/富士山.jpg");
    image.setText("Thumb::URI", longUri);
    image.setText("Title", international);
    image.setText("Thumb::MTime", "42");
    const ThumbnailPngContent before = read(pngOf(image));
    QCOMPARE(before.texts.value("Thumb::URI"), longUri);
    QCOMPARE(before.texts.value("Title"), international);
    QCOMPARE(before.texts.value("Thumb::MTime"), QString("42"));
}

void TestThumbnailPng::readsBackItsOwnFiles()
{
    for (const bool alpha : {false, true}) {
        const QImage image = gradient(QSize(301, 203), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, alpha);
        const QByteArray bytes = ownPng(image);
        const ThumbnailPngContent content = read(bytes);
        QCOMPARE(content.image, image);
        QCOMPARE(content.texts.value("Thumb::URI"), QString("file:///a.jpg"));
        QCOMPARE(content.texts.value("Software"), QString("picshelf"));
        // And so does every other program: Qt's reader checks every checksum.
        const QImage theirs = QImage::fromData(bytes, "png");
        QCOMPARE(theirs.convertToFormat(image.format()), image);
        QCOMPARE(theirs.text("Thumb::URI"), QString("file:///a.jpg"));
    }
}

void TestThumbnailPng::ownFilesAreCompressed()
{
    const QImage photo = photoLike(QSize(1024, 768));
    const QByteArray bytes = ownPng(photo);
    const double rawBytes = 1024.0 * 768 * 3;
    QVERIFY2(bytes.size() <= rawBytes / 2, qPrintable(QString::number(bytes.size() / rawBytes)));
    QCOMPARE(read(bytes).image, photo);
    QCOMPARE(QImage::fromData(bytes, "png").convertToFormat(QImage::Format_RGB32), photo);
}

void TestThumbnailPng::readsNoPixelsOfARefusedSize()
{
    const QByteArray bytes = pngOf(gradient(QSize(37, 23), QImage::Format_RGB32, false));
    QSize seen;
    const ThumbnailPngContent refused = read(bytes, [&](const QSize &size) {
        seen = size;
        return false;
    });
    QCOMPARE(seen, QSize(37, 23));
    QVERIFY(refused.image.isNull());
    QVERIFY(refused.texts.isEmpty());
}

void TestThumbnailPng::damagedFilesGiveNullImages()
{
    QImage image = gradient(QSize(64, 48), QImage::Format_RGB32, false);
    image.setText("Thumb::URI", "file:///a.jpg");
    const QByteArray whole = pngOf(image);
    QVERIFY(!read(whole).image.isNull());
    for (int length = 0; length < whole.size(); length += 7)
        QVERIFY2(read(whole.left(length)).image.isNull(), qPrintable(QString::number(length)));
    QVERIFY(read(whole.left(whole.size() - 1)).image.isNull());
    QVERIFY(read(QByteArray(4096, 'x')).image.isNull());
    QByteArray notPng = whole;
    notPng[1] = 'Q';
    QVERIFY(read(notPng).image.isNull());
}

void TestThumbnailPng::aHandedOutImageSurvivesTheNextRead()
{
    const QImage first = gradient(QSize(40, 30), QImage::Format_RGB32, false);
    QImage second = first.mirrored(true, true);
    const ThumbnailPngContent kept = read(pngOf(first));
    QCOMPARE(kept.image, first);
    const ThumbnailPngContent next = read(pngOf(second));
    QCOMPARE(next.image, second);
    QCOMPARE(kept.image, first);
}

QTEST_MAIN(TestThumbnailPng)
#include "tst_thumbnailpng.moc"
