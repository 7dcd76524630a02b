#include "PixelDifference.h"
#include "thumbnails/ThumbnailPng.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <dlfcn.h>
#include <libdeflate.h>
#include <malloc.h>
#include <zlib.h>

// Everything libpng inflates goes through zlib's inflate: this one, which the dynamic linker finds
// first, counts the bytes it gives out before handing on to zlib's own.
qint64 inflatedBytes = 0;
extern "C" int inflate(z_streamp stream, int flush)
{
    using Inflate = int (*)(z_streamp, int);
    static const auto zlibInflate = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
    const uLong before = stream->total_out;
    const int result = zlibInflate(stream, flush);
    inflatedBytes += qint64(stream->total_out - before);
    return result;
}

#ifdef __SANITIZE_ADDRESS__
// The sanitizer runtime's count of the memory its allocator hands out; GCC ships no header that
// declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// A picture with a different colour in every pixel, so a shifted or swapped row shows.
QImage gradient(const QSize &size, QImage::Format format, bool withAlpha)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Alpha climbs from 0 in the first column to 255 in the last: at width 37, column 18
            // gets 18 * 255 / 36 = 127. qMax keeps a one-column picture from dividing by zero.
            const int alpha = withAlpha ? (x * 255) / qMax(size.width() - 1, 1) : 255;
            image.setPixel(x, y, qRgba((x * 7) % 256, (y * 11) % 256, (x + y) % 256, alpha));
        }
    }
    return image.convertToFormat(format);
}

// Like a photograph: smooth colour fields with sensor grain.
QImage photoLike(const QSize &size)
{
    // The fixed seed repeats the grain on every run, so the size that ownFilesAreCompressed
    // measures does not wander.
    QRandomGenerator grain(7);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Runs from -2 to 2 at most. The last channel can therefore reach 90 - 2 * 70 = -50
            // before its grain of -2 to 2, which is why qBound is needed.
            const double field = std::sin(x / 41.0) * std::cos(y / 29.0) + std::sin((x + 2 * y) / 97.0);
            const auto channel = [&](double base, double swing) {
                return qBound(0, int(base + swing * field) + int(grain.bounded(5)) - 2, 255);
            };
            line[x] = qRgb(channel(130, 60), channel(110, 45), channel(90, 70));
        }
    }
    return image;
}

// Gives an empty array when the writer reports failure, even if some bytes were already written.
QByteArray ownPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return writeThumbnailPng(buffer, image, {{"Thumb::URI", "file:///a.jpg"}, {"Software", "picshelf"}}) ? bytes : QByteArray();
}

// The result of the write is not checked here. Texts set on the image go into the file too, which
// the text tests rely on.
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

// The macro must be a string literal, as it is joined to "/png/" at compile time. A missing file
// gives an empty array.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(PICSHELF_TEST_DATA "/png/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A device that counts the bytes read from it.
class CountingBuffer : public QBuffer
{
public:
    qint64 bytesRead = 0;

protected:
    qint64 readData(char *data, qint64 length) override
    {
        const qint64 got = QBuffer::readData(data, length);
        bytesRead += qMax<qint64>(got, 0);
        return got;
    }
};

QByteArray chunk(const char *type, const QByteArray &data)
{
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    uchar crc[4];
    qToBigEndian<quint32>(libdeflate_crc32(libdeflate_crc32(0, type, 4), data.constData(), size_t(data.size())), crc);
    return QByteArray(reinterpret_cast<const char *>(length), 4) + type + data + QByteArray(reinterpret_cast<const char *>(crc), 4);
}

// A compressed text of `bytes` bytes that deflate packs a thousandfold.
QByteArray compressedText(int bytes)
{
    return chunk("zTXt", QByteArray("Comment\0\0", 9) + qCompress(QByteArray(bytes, 'a'), 9).mid(4));
}

// The PNG with `before` put after its header and `after` just before its end.
QByteArray withChunks(const QByteArray &png, const QByteArray &before, const QByteArray &after)
{
    const int headerEnd = 8 + 12 + 13;
    const int endChunk = png.size() - 12;
    return png.left(headerEnd) + before + png.mid(headerEnd, endChunk - headerEnd) + after + png.mid(endChunk);
}

// Noise packs to nothing: a thumbnail file as large as its pixels.
QImage noise(const QSize &size)
{
    QRandomGenerator random(11);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), size.width());
    return image;
}

// The pixels as ImageMagick reads them; a null image when it does not.
QImage imageMagickPixels(const QByteArray &png)
{
    QProcess convert;
    convert.start("convert", {"png:-", "-depth", "8", "-format", "%w %h\n", "-write", "info:-", "rgba:-"});
    convert.write(png);
    convert.closeWriteChannel();
    if (!convert.waitForFinished(60000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0)
        return QImage();
    const QByteArray output = convert.readAllStandardOutput();
    const int lineEnd = output.indexOf('\n');
    const QList<QByteArray> size = output.left(lineEnd).split(' ');
    if (size.size() != 2)
        return QImage();
    const QImage image(reinterpret_cast<const uchar *>(output.constData()) + lineEnd + 1, size.at(0).toInt(),
                       size.at(1).toInt(), QImage::Format_RGBA8888);
    if (qint64(output.size() - lineEnd - 1) != image.sizeInBytes())
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// All the memory the program holds from the heap, as the C library's allocator or, in the
// sanitizer build, AddressSanitizer's counts it.
qint64 heapInUse()
{
#ifdef __SANITIZE_ADDRESS__
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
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
    void costsLittleWhateverTheFileHolds_data();
    void costsLittleWhateverTheFileHolds();
};

// Layouts other programs store thumbnails in: written here by Qt, and interlaced ones written
// by ImageMagick 6.9 (tests/data/png/README.md).
void TestThumbnailPng::readsEveryLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("tolerance");
    // A width that is no multiple of eight makes 1-bit rows end inside a byte: 37 pixels take five
    // bytes and leave three bits over.
    const QSize size(37, 23);
    QTest::newRow("rgb") << pngOf(gradient(size, QImage::Format_RGB32, false)) << false << 0;
    QTest::newRow("rgb with alpha") << pngOf(gradient(size, QImage::Format_ARGB32, true)) << true << 0;
    QTest::newRow("grey") << pngOf(gradient(size, QImage::Format_Grayscale8, false)) << false << 0;
    QTest::newRow("1-bit") << pngOf(gradient(size, QImage::Format_Mono, false)) << false << 0;
    QTest::newRow("palette")
        << pngOf(gradient(size, QImage::Format_RGB32, false).convertToFormat(QImage::Format_Indexed8)) << false << 0;
    // Colours lost in the reduction to a palette do not matter, even at tolerance 0: the expected
    // picture is read from these same bytes, not taken from the gradient.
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
    // Short and plain, so Qt stores it uncompressed (tEXt), the third kind of text chunk.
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
        // Stricter than largestDifference: size and format must match, and with alpha even the
        // colours of the fully transparent first column must survive.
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
    // The limit is 1,179,648 bytes, half of three bytes per pixel; a failure prints the ratio
    // reached. The comparisons below make sure the saving costs no pixel its value.
    QVERIFY2(bytes.size() <= rawBytes / 2, qPrintable(QString::number(bytes.size() / rawBytes)));
    QCOMPARE(read(bytes).image, photo);
    QCOMPARE(QImage::fromData(bytes, "png").convertToFormat(QImage::Format_RGB32), photo);
}

void TestThumbnailPng::readsNoPixelsOfARefusedSize()
{
    const QByteArray bytes = pngOf(gradient(QSize(37, 23), QImage::Format_RGB32, false));
    // Starts out invalid, so the comparison below fails if the check is never called.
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
    // The undamaged file must be readable, or the null images below would prove nothing.
    QVERIFY(!read(whole).image.isNull());
    for (int length = 0; length < whole.size(); length += 7)
        QVERIFY2(read(whole.left(length)).image.isNull(), qPrintable(QString::number(length)));
    // Only the last byte of the closing chunk's checksum is gone: all pixel data is there, and the
    // file must still be refused.
    QVERIFY(read(whole.left(whole.size() - 1)).image.isNull());
    QVERIFY(read(QByteArray(4096, 'x')).image.isNull());
    QByteArray notPng = whole;
    // Changes the P in the PNG signature; the copy detaches, so the original bytes stay intact.
    notPng[1] = 'Q';
    QVERIFY(read(notPng).image.isNull());
}

void TestThumbnailPng::aHandedOutImageSurvivesTheNextRead()
{
    const QImage first = gradient(QSize(40, 30), QImage::Format_RGB32, false);
    // Same size and format but turned around, pixel (0, 0) moving to (39, 29): if the reader
    // reused the memory of an image it had handed out, the last comparison would show it.
    QImage second = first.mirrored(true, true);
    const ThumbnailPngContent kept = read(pngOf(first));
    QCOMPARE(kept.image, first);
    const ThumbnailPngContent next = read(pngOf(second));
    QCOMPARE(next.image, second);
    QCOMPARE(kept.image, first);
}

// Any program may write the shared thumbnail folder: a file there must not cost a reader much more
// than its pixels, whatever else it holds, nor leave it holding much memory afterwards.
void TestThumbnailPng::costsLittleWhateverTheFileHolds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("mostBytesRead");
    // Read by libpng, through zlib, and so counted.
    QTest::addColumn<bool>("throughLibpng");
    const QByteArray small = pngOf(gradient(QSize(64, 48), QImage::Format_RGB32, false));

    // 80 MB of texts in 80 kB, half of them after the pixels; the key comes first, as our own
    // thumbnails have it.
    QByteArray bombs;
    for (int k = 0; k < 40; ++k)
        bombs += compressedText(1 << 20);
    const QByteArray key = chunk("tEXt", QByteArray("Thumb::URI\0file:///a.jpg", 24));
    const QByteArray texts = withChunks(small, key + bombs, bombs);
    QTest::newRow("compressed texts before and after the pixels") << texts << true << qint64(texts.size()) << true;

    // 16 MB of private chunks after the pixels of a small picture: the tail is never read.
    QByteArray tail;
    for (int k = 0; k < 256; ++k)
        tail += chunk("prVt", QByteArray(64 * 1024, 'p'));
    const QByteArray longTail = withChunks(small, QByteArray(), tail);
    QTest::newRow("a long tail after the pixels") << longTail << false << qint64(small.size()) << false;

    // A large thumbnail, well read, leaves no large buffers behind.
    const QByteArray large = ownPng(noise(QSize(1200, 1200)));
    QTest::newRow("a large thumbnail") << large << true << qint64(large.size()) << false;
}

void TestThumbnailPng::costsLittleWhateverTheFileHolds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(qint64, mostBytesRead);
    QFETCH(bool, throughLibpng);
    // ImageMagick judges the file a good PNG, whether or not we read it.
    const QImage expected = imageMagickPixels(bytes);
    QVERIFY2(!expected.isNull(), "convert (installed by scripts/install-deps) cannot read the file");
    // The buffers a small thumbnail needs, already there.
    QVERIFY(!read(pngOf(gradient(QSize(64, 48), QImage::Format_RGB32, false))).image.isNull());
    const qint64 heapBefore = heapInUse();
    inflatedBytes = 0;
    {
        CountingBuffer device;
        device.setData(bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const ThumbnailPngContent content = readThumbnailPng(device, [](const QSize &) { return true; });
        QVERIFY2(device.bytesRead <= mostBytesRead, qPrintable(QString::number(device.bytesRead)));
        QCOMPARE(!content.image.isNull(), readable);
        if (readable) {
            QCOMPARE(content.image.size(), expected.size());
            QCOMPARE(PixelDifference::between(content.image, expected, PixelDifference::Premultiplied).largest, 0);
            QCOMPARE(content.texts.value("Thumb::URI"), QString("file:///a.jpg"));
        }
        // The pixels, four bytes each at most, and a few small texts.
        const qint64 pixelBytes = qint64(expected.width()) * expected.height() * 4;
        QVERIFY2(inflatedBytes <= pixelBytes + (8 << 20), qPrintable(QString::number(inflatedBytes)));
        // The count sees libpng's inflating: a byte a pixel at least.
        if (throughLibpng)
            QVERIFY(inflatedBytes >= qint64(expected.width()) * expected.height());
    }
    const qint64 heapGrowth = heapInUse() - heapBefore;
    QVERIFY2(heapGrowth < (1 << 20), qPrintable(QString::number(heapGrowth)));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(TestThumbnailPng)
#include "tst_thumbnailpng.moc"
