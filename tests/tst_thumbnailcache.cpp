#include "PixelDifference.h"
#include "FileTime.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "Fixtures.h"
#include "thumbnails/SharedThumbnailStore.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <memory>
#include <tuple>

#include <libheif/heif.h>

namespace {

QImage filledImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Smooth colour ramps, so a thumbnail read at reduced scale can be compared with one scaled
// from the full picture.
QImage rampImage(QSize size)
{
    // Red grows from left to right and green from top to bottom, so a turned, mirrored or cropped
    // thumbnail differs in its channels even where its size is right. At x = 750 of 1500 red is
    // 255 * 750 / 1500 = 127.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 holds one 32-bit QRgb per pixel, which is what makes this cast and the
        // plain indexing below valid.
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(255 * x / size.width(), 255 * y / size.height(), 128);
    }
    return image;
}

// What the thumbnail of a picture is when made from the fully decoded picture.
QImage thumbnailFromFullPicture(const QString &path, int target)
{
    const QImage image(path);
    // The box is never wider than the picture, so nothing is enlarged. A 1500 x 1000 picture at
    // target 150 gets a box of 150 x 1000 and becomes 150 x 100; a 120 x 90 one gets 120 x 112 and
    // stays 120 x 90. The target must be above 0, as it is divided by the box width, which would
    // then be 0 too.
    const int boxWidth = qMin(image.width(), target);
    const float factor = float(target) / float(boxWidth);
    const int boxHeight = int(float(image.height()) * factor);
    return image.scaled(QSize(boxWidth, boxHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Four bytes per pixel, which is how the tests expect the cache to count: 150 x 100 takes 60000
// bytes and 40 x 30 takes 4800. Widened to 64 bits before multiplying.
qint64 pixmapBytes(QSize size)
{
    return qint64(size.width()) * size.height() * 4;
}

// A picture of four colours as it is meant to be seen (red, green, blue, yellow unless given).
QImage quadrants(QSize size, const QList<QColor> &colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow})
{
    // Starts out uninitialised, so the four rectangles have to cover it all: width and height are
    // to be even. Quadrants are numbered by row, i % 2 being the column and i / 2 the row, so in
    // 1200 x 600 number 3 starts at (600, 300). quadrantMismatch() uses the same numbering.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i % 2 * size.width() / 2, i / 2 * size.height() / 2, size.width() / 2, size.height() / 2, colours[i]);
    return image;
}

// A picture whose every part differs from every other and from its mirror images: red grows to
// the right and green downwards, and a checkerboard of 4-pixel squares, lighter and darker by
// turns, covers it, finer than a large tile's pixel pair. A tile decoded at too small a size
// and stretched to its own loses the squares.
QImage detailedImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The same for the three channels: only the brightness changes, which JPEG keeps at
            // full resolution.
            const int shade = (x / 4 + y / 4) % 2 == 0 ? 40 : -40;
            line[x] = qRgb(40 + 175 * x / size.width() + shade, 40 + 175 * y / size.height() + shade, 128 + shade);
        }
    }
    return image;
}

// What a picture seen as `seen` is stored as under a transformation that turns it back.
QImage storedFor(const QImage &seen, QImageIOHandler::Transformations turn)
{
    // Qt applies a transformation by mirroring or flipping first and rotating by 90 degrees last,
    // so undoing it starts with the rotation. A 1200 x 600 picture meant to be rotated by 90
    // degrees is thus stored as 600 x 1200. The 180 and 270 degree turns are combinations of the
    // same three bits and need no case of their own.
    const QImage unturned = turn & QImageIOHandler::TransformationRotate90 ? seen.transformed(QTransform().rotate(-90)) : seen;
    return unturned.mirrored(turn & QImageIOHandler::TransformationMirror, turn & QImageIOHandler::TransformationFlip);
}

// What is wrong with the quadrants of image, if any: each is to be near its colour.
QString quadrantMismatch(const QImage &image, const QList<QColor> &colours)
{
    for (int i = 0; i < 4; ++i) {
        // Samples the middle of each quadrant, away from the borders, where scaling and lossy
        // compression mix the colours. In a 150 x 75 tile quadrant 3 is read at (37 + 75, 18 + 37)
        // = (112, 55).
        const QColor colour = image.pixelColor(image.width() / 4 + i % 2 * image.width() / 2,
                                               image.height() / 4 + i / 2 * image.height() / 2);
        const QColor expected = colours[i];
        // Each channel may be off by up to 39, which leaves room for compression losses but still
        // tells the test colours apart.
        if (qAbs(colour.red() - expected.red()) >= 40 || qAbs(colour.green() - expected.green()) >= 40
            || qAbs(colour.blue() - expected.blue()) >= 40)
            return QString("quadrant %1 is %2, not %3").arg(i).arg(colour.name(), expected.name());
    }
    // A null string means that all four quadrants match, so callers test for isEmpty().
    return QString();
}

// Copies a picture into a new libheif image, which the caller must release with
// heif_image_release().
heif_image *heifImage(const QImage &picture)
{
    // Three bytes per pixel in the order red, green, blue, the same layout as the interleaved RGB
    // plane created below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image *image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    // libheif picks its own row length and reports it in stride, and QImage pads its rows as well.
    // Rows are therefore copied one at a time, width * 3 bytes each; a single copy of the whole
    // block would shear the picture wherever the two lengths differ.
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return image;
}

// A HEIC file as a phone writes one: the stored picture with its orientation (EXIF's numbers),
// and a thumbnail of at most thumbnailEdge pixels made from another picture of the same shape,
// stored with the same orientation, which it carries as its own only when thumbnailTurned.
bool writeHeic(const QString &path, const QImage &stored, const QImage &storedThumbnail, int thumbnailEdge,
               int orientation, bool thumbnailTurned = true, const QByteArray &photoProfile = QByteArray())
{
    // Our reference to libheif's plugins, held while other users take and drop theirs.
    heif_init(nullptr);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    bool written = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(orientation);
    heif_encoding_options *thumbnailOptions = heif_encoding_options_alloc();
    thumbnailOptions->image_orientation = heif_orientation(thumbnailTurned ? orientation : 1);
    heif_image *picture = heifImage(stored);
    if (!photoProfile.isEmpty())
        heif_image_set_raw_color_profile(picture, "prof", photoProfile.constData(), size_t(photoProfile.size()));
    heif_image *thumbnail = heifImage(storedThumbnail);
    heif_image_handle *handle = nullptr;
    heif_image_handle *thumbnailHandle = nullptr;
    const auto ok = [](heif_error error) { if (error.code) qWarning("%s", error.message); return error.code == heif_error_Ok; };
    written = written && ok(heif_encoder_set_lossy_quality(encoder, 90))
        && ok(heif_context_encode_image(context, picture, encoder, options, &handle))
        && ok(heif_context_encode_thumbnail(context, thumbnail, handle, encoder, thumbnailOptions, thumbnailEdge, &thumbnailHandle))
        && thumbnailHandle
        && ok(heif_context_write_to_file(context, QFile::encodeName(path).constData()));
    heif_image_handle_release(thumbnailHandle);
    heif_image_handle_release(handle);
    heif_image_release(thumbnail);
    heif_image_release(picture);
    heif_encoding_options_free(options);
    heif_encoding_options_free(thumbnailOptions);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    heif_deinit();
    return written;
}

} // namespace

class TestThumbnailCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void widthRule_data();
    void widthRule();
    void scalingIsSmooth();
    void onePathLoadsOnceWhileUnchanged();
    void differentPathStringsAreDifferentEntries();
    void changedFileGetsNewThumbnail_data();
    void changedFileGetsNewThumbnail();
    void nullIsTriedAgain_data();
    void nullIsTriedAgain();
    void newWidthAppliesAfterClear();
    void workerRequestsRaceWithGuiThread();
    void reducedDecodeKeepsTheSizeRule_data();
    void reducedDecodeKeepsTheSizeRule();
    void formatComesFromContentNotName_data();
    void formatComesFromContentNotName();
    void photosShowUpright_data();
    void photosShowUpright();
    void heicTileFromItsEmbeddedThumbnail_data();
    void taggedPicturesShowInSrgb_data();
    void taggedPicturesShowInSrgb();
    void heicTileFromItsEmbeddedThumbnail();
    void leastRecentlyUsedGoesFirst();
    void byteAccountingFollowsEntries();
    void thumbnailLargerThanBudgetIsNotKept();
    void absurdClaimedSizeIsNotDecoded();

private:
    QString writePicture(const QString &name, const QImage &image);

    // Lives for the whole run, so pictures stay on disk from one test or row to the next. Tests
    // need file names of their own unless they mean to share or replace a picture.
    QTemporaryDir dir;
    // Each test and row has a shared thumbnail folder of its own, so none depends on another.
    std::unique_ptr<QTemporaryDir> cacheHome;
    // Declared after cacheHome so that it is destroyed first, while its folder still exists.
    // init() keeps to the same order.
    std::unique_ptr<ImageThumbnailCache> cache;
    // The budget found at the start of the run. Some tests shrink the budget, and init() restores
    // it from here.
    qint64 defaultBudget = 0;
};

// Reads the budget before any test has changed it. It has to be positive and at most 2 GiB, that
// is 2147483648 bytes.
void TestThumbnailCache::initTestCase()
{
    QVERIFY(dir.isValid());
    cache = std::make_unique<ImageThumbnailCache>();
    defaultBudget = ImageThumbnailCache::budgetBytes();
    QVERIFY(defaultBudget > 0);
    QVERIFY(defaultBudget <= qint64(2) << 30);
}

void TestThumbnailCache::init()
{
    cache.reset();
    cacheHome = std::make_unique<QTemporaryDir>();
    QVERIFY(cacheHome->isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome->path()));
    cache = std::make_unique<ImageThumbnailCache>();
    ImageThumbnailCache::setBudgetBytes(defaultBudget);
    ImageThumbnailCache::clear();
    ImageThumbnailCache::setContainerWidth(1000, 0);
}

// Writes a picture into the shared folder, replacing one of the same name, and returns its path,
// or an empty string if saving failed. BMP is lossless, so colours can be compared exactly.
QString TestThumbnailCache::writePicture(const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "BMP"))
        return QString();
    return path;
}

// The rule behind the rows: columns = container width / tile size, but at least 1; target =
// container width / columns - 16; a picture wider than the target is scaled to it, others keep
// their size. For 320 in 1000 that is 3 columns and 333 - 16 = 317, and a height of 1000 * 317 /
// 1500 = 211, rounded down.
void TestThumbnailCache::widthRule_data()
{
    QTest::addColumn<int>("containerWidth");
    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSize>("thumbnailSize");

    QTest::newRow("160: 6 columns, target 150") << 1000 << 0 << QSize(1500, 1000) << QSize(150, 100);
    QTest::newRow("160: narrower picture keeps its size") << 1000 << 0 << QSize(120, 90) << QSize(120, 90);
    QTest::newRow("160: exactly target wide") << 1000 << 0 << QSize(150, 40) << QSize(150, 40);
    QTest::newRow("160: one column wider than target") << 1000 << 0 << QSize(151, 151) << QSize(150, 150);
    QTest::newRow("320: 3 columns, target 317") << 1000 << 1 << QSize(1500, 1000) << QSize(317, 211);
    QTest::newRow("480: 2 columns, target 484") << 1000 << 2 << QSize(1500, 1000) << QSize(484, 322);
    QTest::newRow("640: 1 column, target 984") << 1000 << 3 << QSize(1500, 1000) << QSize(984, 656);
    QTest::newRow("640 in 500: at least one column, target 484") << 500 << 3 << QSize(1500, 1000) << QSize(484, 322);
    // Only the width is limited. A height of 10000 passes unchanged because the picture is
    // narrower than the target.
    QTest::newRow("tall and thin is never enlarged") << 1000 << 0 << QSize(1, 10000) << QSize(1, 10000);
    // Scaled in proportion the height would be 0.015 of a pixel; it is held at 1 so that the
    // result is not an empty picture.
    QTest::newRow("wide and flat keeps one row") << 1000 << 0 << QSize(10000, 1) << QSize(150, 1);
    QTest::newRow("selectPixel too large uses 160") << 1000 << 7 << QSize(1500, 1000) << QSize(150, 100);
    QTest::newRow("selectPixel negative uses 160") << 1000 << -1 << QSize(1500, 1000) << QSize(150, 100);
    // An invalid QSize stands for a null thumbnail. Width 16 counts as one column and leaves 16 -
    // 16 = 0 pixels; the next two rows leave -6 and -16.
    QTest::newRow("target 0 gives null") << 16 << 0 << QSize(30, 20) << QSize();
    QTest::newRow("negative target gives null") << 10 << 0 << QSize(30, 20) << QSize();
    QTest::newRow("no container width yet gives null") << 0 << 0 << QSize(30, 20) << QSize();
}

void TestThumbnailCache::widthRule()
{
    QFETCH(int, containerWidth);
    QFETCH(int, selectPixel);
    QFETCH(QSize, pictureSize);
    QFETCH(QSize, thumbnailSize);

    const QString path = writePicture(QString("pic_%1.bmp").arg(QTest::currentDataTag()), filledImage(pictureSize, Qt::red));
    QVERIFY(!path.isEmpty());
    ImageThumbnailCache::setContainerWidth(containerWidth, selectPixel);

    const QPixmap thumbnail = ImageThumbnailCache::thumbnail(path);
    if (thumbnailSize.isValid())
        QCOMPARE(thumbnail.size(), thumbnailSize);
    else
        QVERIFY(thumbnail.isNull());
}

void TestThumbnailCache::scalingIsSmooth()
{
    // Alternating black and white columns: smooth scaling blends them, picking pixels would not.
    QImage stripes(300, 10, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x) {
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    const QString path = writePicture("stripes.bmp", stripes);
    const QImage thumbnail = ImageThumbnailCache::thumbnail(path).toImage();
    QCOMPARE(thumbnail.size(), QSize(150, 5));
    // From 300 to 150 columns, each thumbnail pixel covers one black and one white column, so
    // blending gives a grey near 127, while picking one of them would give 0 or 255. The wide
    // bounds leave the exact filter open.
    const int grey = qGray(thumbnail.pixel(75, 2));
    QVERIFY2(grey > 60 && grey < 195, qPrintable(QString::number(grey)));
}

void TestThumbnailCache::onePathLoadsOnceWhileUnchanged()
{
    const QString path = writePicture("once.bmp", filledImage(QSize(40, 30), Qt::red));
    const QPixmap first = ImageThumbnailCache::thumbnail(path);
    QCOMPARE(first.toImage().pixelColor(5, 5), QColor(Qt::red));
    // The same key shows that the stored pixmap was returned, not an equal one made again. After
    // clear() the key must differ, although the picture looks the same.
    QCOMPARE(ImageThumbnailCache::thumbnail(path).cacheKey(), first.cacheKey());
    ImageThumbnailCache::clear();
    QVERIFY(ImageThumbnailCache::thumbnail(path).cacheKey() != first.cacheKey());
}

void TestThumbnailCache::differentPathStringsAreDifferentEntries()
{
    const QString path = writePicture("twice.bmp", filledImage(QSize(40, 30), Qt::red));
    // Leads to the same file by another string. Entries go by the string as given, so it gets a
    // pixmap of its own, and the last two checks show that neither entry replaced the other.
    const QString otherSpelling = dir.path() + "/./twice.bmp";
    const qint64 first = ImageThumbnailCache::thumbnail(path).cacheKey();
    const qint64 other = ImageThumbnailCache::thumbnail(otherSpelling).cacheKey();
    QVERIFY(other != first);
    QCOMPARE(ImageThumbnailCache::thumbnail(path).cacheKey(), first);
    QCOMPARE(ImageThumbnailCache::thumbnail(otherSpelling).cacheKey(), other);
}

void TestThumbnailCache::changedFileGetsNewThumbnail_data()
{
    QTest::addColumn<QSize>("before");
    QTest::addColumn<QSize>("after");
    QTest::addColumn<int>("laterMs");

    // Large pictures also have a shared thumbnail, which must not bring the old one back.
    QTest::newRow("rewritten later, same size") << QSize(1600, 1200) << QSize(1600, 1200) << 10000;
    // The test's starting time lies 100 ms past a full second, so 500 ms more stays within that
    // second. A comparison of whole seconds would miss the change.
    QTest::newRow("rewritten within the same second") << QSize(1600, 1200) << QSize(1600, 1200) << 500;
    // The time is the same here, so the change has to be noticed by the size.
    QTest::newRow("another file of another size, same time") << QSize(1600, 1200) << QSize(1000, 1600) << 0;
    QTest::newRow("small picture rewritten later") << QSize(40, 30) << QSize(40, 30) << 10000;
}

void TestThumbnailCache::changedFileGetsNewThumbnail()
{
    QFETCH(QSize, before);
    QFETCH(QSize, after);
    QFETCH(int, laterMs);

    // Set times, as the file system's clock may not tick between two quick writes.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 100).addMSecs(100);
    const QString path = writePicture("changing.bmp", filledImage(before, Qt::red));
    setModificationTime(path, time);
    const QImage first = ImageThumbnailCache::thumbnail(path).toImage();
    QCOMPARE(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::red));
    QPixmap kept;
    QVERIFY(ImageThumbnailCache::lookup(path, kept));

    // Another program rewrites it while the program runs; no clear() in between.
    writePicture("changing.bmp", filledImage(after, Qt::yellow));
    setModificationTime(path, time.addMSecs(laterMs));
    // lookup() asks the file system nothing: it still hands out what it keeps, until a
    // worker's thumbnail() has seen the change.
    QPixmap beforeCheck;
    QVERIFY(ImageThumbnailCache::lookup(path, beforeCheck));
    QCOMPARE(beforeCheck.cacheKey(), kept.cacheKey());
    const QImage second = ImageThumbnailCache::thumbnail(path).toImage();
    QCOMPARE(second.size(), after.width() > 150 ? after.scaled(150, 10000, Qt::KeepAspectRatio) : after);
    QCOMPARE(second.pixelColor(second.width() / 2, second.height() / 2), QColor(Qt::yellow));
    QVERIFY(ImageThumbnailCache::lookup(path, kept));
    QCOMPARE(kept.cacheKey(), ImageThumbnailCache::thumbnail(path).cacheKey());
}

void TestThumbnailCache::nullIsTriedAgain_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("not a picture, then repaired") << "broken";
    QTest::newRow("missing, then there") << "missing";
    QTest::newRow("pane narrower than a tile, then wide") << "narrow";
}

void TestThumbnailCache::nullIsTriedAgain()
{
    QFETCH(QString, cause);
    const QString path = dir.filePath(QString("null_%1.bmp").arg(cause));
    QFile::remove(path);
    if (cause == "broken")
        writeBytes(path, "this is no picture at all");
    else if (cause == "narrow")
        writePicture(QFileInfo(path).fileName(), filledImage(QSize(40, 30), Qt::green));
    if (cause == "narrow")
        ImageThumbnailCache::setContainerWidth(10, 0);
    QVERIFY(ImageThumbnailCache::thumbnail(path).isNull());
    QPixmap kept;
    QVERIFY(!ImageThumbnailCache::lookup(path, kept));

    // The next visit, with no clear() in between.
    ImageThumbnailCache::setContainerWidth(1000, 0);
    if (cause != "narrow") {
        writePicture(QFileInfo(path).fileName(), filledImage(QSize(40, 30), Qt::green));
        // The broken file's failure stands for its old time only.
        setModificationTime(path, QDateTime::currentDateTime().addSecs(10));
    }
    QCOMPARE(ImageThumbnailCache::thumbnail(path).size(), QSize(40, 30));
}

void TestThumbnailCache::newWidthAppliesAfterClear()
{
    const QString path = writePicture("resize.bmp", filledImage(QSize(1500, 1000), Qt::red));
    QCOMPARE(ImageThumbnailCache::thumbnail(path).width(), 150);
    // 700 pixels hold 4 columns of 160: target 700 / 4 - 16 = 159.
    ImageThumbnailCache::setContainerWidth(700, 0);
    QCOMPARE(ImageThumbnailCache::thumbnail(path).width(), 150);
    ImageThumbnailCache::clear();
    QCOMPARE(ImageThumbnailCache::thumbnail(path).width(), 159);
}

void TestThumbnailCache::workerRequestsRaceWithGuiThread()
{
    QStringList paths;
    for (int k = 0; k < 20; ++k)
        paths << writePicture(QString("race_%1.bmp").arg(k), filledImage(QSize(400, 40), Qt::red));

    // The worker asks while the GUI thread publishes widths and empties the cache.
    QFuture<QList<int>> widths = QtConcurrent::run([paths] {
        QList<int> result;
        for (int round = 0; round < 5; ++round) {
            for (const QString &path : paths)
                result << ImageThumbnailCache::thumbnail(path).width();
        }
        return result;
    });
    for (int k = 0; !widths.isFinished(); ++k) {
        ImageThumbnailCache::setContainerWidth(k % 2 ? 1000 : 700, 0);
        ImageThumbnailCache::clear();
        QThread::yieldCurrentThread();
    }
    for (int width : widths.result())
        QVERIFY2(width == 150 || width == 159, qPrintable(QString::number(width)));
}

void TestThumbnailCache::reducedDecodeKeepsTheSizeRule_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<int>("containerWidth");
    QTest::addColumn<int>("selectPixel");

    const QList<QSize> pictures{{2400, 1800}, {1800, 2400}, {1601, 1199}, {999, 17}, {151, 3000}, {300, 301}, {2048, 1}};
    // Pairs of container width and selectPixel. The targets are 150, 317, 984, 317, 625 and 161;
    // the fourth and the last have room for less than two tiles and use one column.
    const QList<QPair<int, int>> widths{{1000, 0}, {1000, 1}, {1000, 3}, {333, 2}, {1923, 3}, {177, 0}};
    for (const QByteArray format : {QByteArray("jpg"), QByteArray("png")}) {
        for (const QSize &picture : pictures) {
            for (const auto &width : widths) {
                QTest::addRow("%s %dx%d in %d at %d", format.constData(), picture.width(), picture.height(),
                              width.first, width.second)
                    << format << picture << width.first << width.second;
            }
        }
    }
}

void TestThumbnailCache::reducedDecodeKeepsTheSizeRule()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, pictureSize);
    QFETCH(int, containerWidth);
    QFETCH(int, selectPixel);

    const QString path = dir.filePath(QString("rule_%1x%2.%3").arg(pictureSize.width()).arg(pictureSize.height())
                                          .arg(QString::fromLatin1(format)));
    if (!QFileInfo::exists(path))
        QVERIFY(rampImage(pictureSize).save(path, format.constData(), 95));
    ImageThumbnailCache::setContainerWidth(containerWidth, selectPixel);
    const int columns = qMax(containerWidth / QList<int>{160, 320, 480, 640}.at(selectPixel), 1);
    const int target = containerWidth / columns - 16;

    const QImage expected = thumbnailFromFullPicture(path, target);
    const QImage thumbnail = ImageThumbnailCache::thumbnail(path).toImage();
    QCOMPARE(thumbnail.size(), expected.size());
    // Same picture, not only the same size: no crop, no turn, no lost channel. Reduced decoding
    // samples a little differently, which shows most on thumbnails a few pixels high.
    const int difference = int(PixelDifference::between(thumbnail, expected, PixelDifference::ColourOnly).mean);
    QVERIFY2(difference <= 8, qPrintable(QString::number(difference)));
}

void TestThumbnailCache::formatComesFromContentNotName_data()
{
    QTest::addColumn<QByteArray>("realFormat");
    QTest::addColumn<QString>("name");
    QTest::newRow("PNG named .jpg") << QByteArray("PNG") << "really_png.jpg";
    QTest::newRow("JPEG named .png") << QByteArray("JPEG") << "really_jpeg.png";
    QTest::newRow("JPEG named .bmp") << QByteArray("JPEG") << "really_jpeg.bmp";
}

void TestThumbnailCache::formatComesFromContentNotName()
{
    QFETCH(QByteArray, realFormat);
    QFETCH(QString, name);
    const QString path = dir.filePath(name);
    // The format is passed explicitly and overrides the one Qt would take from the suffix, which
    // is how name and content come to disagree.
    QVERIFY(rampImage(QSize(1500, 1000)).save(path, realFormat.constData()));
    QCOMPARE(ImageThumbnailCache::thumbnail(path).size(), QSize(150, 100));
}

void TestThumbnailCache::photosShowUpright_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("transformation");
    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<QSize>("tileSize");
    QTest::addColumn<QString>("sharedFolder");
    // EXIF's orientations as Qt names them.
    const QList<QPair<int, QImageIOHandler::Transformations>> orientations{
        {1, QImageIOHandler::TransformationNone}, {2, QImageIOHandler::TransformationMirror},
        {3, QImageIOHandler::TransformationRotate180}, {4, QImageIOHandler::TransformationFlip},
        {5, QImageIOHandler::TransformationFlipAndRotate90}, {6, QImageIOHandler::TransformationRotate90},
        {7, QImageIOHandler::TransformationMirrorAndRotate90}, {8, QImageIOHandler::TransformationRotate270}};
    // The "160 pixel" tiles come through the shared 256-pixel thumbnails, the "640 pixel" ones
    // through the 1024-pixel ones.
    const QList<std::tuple<int, QSize, QString>> tiles{{0, QSize(150, 75), "large"}, {3, QSize(984, 492), "xx-large"}};
    for (const QByteArray format : {"jpeg", "tiff"})
        for (const auto &orientation : orientations)
            for (const auto &tile : tiles)
                QTest::addRow("%s %d, %d wide", format.constData(), orientation.first, std::get<1>(tile).width())
                    << format << orientation.first << int(orientation.second) << std::get<0>(tile) << std::get<1>(tile)
                    << std::get<2>(tile);
}

// A detailed 1200 x 600 picture, as it is meant to be seen, stored turned the other way with the
// orientation that turns it back: every tile, small or large, made at reduced scale (JPEG) or
// not (TIFF), read back from the shared cache or not, is measured upright and shows what the
// upright picture scaled down to its size shows.
void TestThumbnailCache::photosShowUpright()
{
    QFETCH(QByteArray, format);
    QFETCH(int, orientation);
    QFETCH(int, transformation);
    QFETCH(int, selectPixel);
    QFETCH(QSize, tileSize);
    QFETCH(QString, sharedFolder);
    const auto turn = QImageIOHandler::Transformations(transformation);
    const QImage upright = detailedImage(QSize(1200, 600));
    const QImage stored = storedFor(upright, turn);

    const QString path = dir.filePath(QString("turned_%1_%2.%3").arg(orientation).arg(selectPixel).arg(QString(format)));
    if (format == "jpeg") {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(stored.save(&buffer, "JPEG", 95));
        writeBytes(path, withExifOrientation(buffer.data(), orientation));
    } else {
        QImageWriter writer(path, format);
        writer.setTransformation(turn);
        QVERIFY2(writer.write(stored), qPrintable(writer.errorString()));
    }
    QCOMPARE(QImageReader(path).transformation(), turn);

    ImageThumbnailCache::setContainerWidth(1000, selectPixel);
    const QDir shared(SharedThumbnailStore::defaultCacheHome() + "/thumbnails/" + sharedFolder);
    const int storedBefore = shared.entryList(QDir::Files).size();
    for (const char *visit : {"decoded", "from the shared cache"}) {
        const QImage tile = ImageThumbnailCache::thumbnail(path).toImage();
        QCOMPARE(shared.entryList(QDir::Files).size(), storedBefore + 1);
        QVERIFY2(tile.size() == tileSize, visit);
        const QImage expected = upright.scaled(tile.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Tiles made right differ by 2 to 7 (JPEG's loss and the steps through the shared
        // thumbnail's size); one made at the unturned size and stretched, by twice that.
        const double difference = PixelDifference::between(tile, expected, PixelDifference::ColourOnly).mean;
        QVERIFY2(difference <= 10, qPrintable(QString("%1: differs by %2 on average").arg(visit).arg(difference)));
        ImageThumbnailCache::clear();
    }
}

void TestThumbnailCache::heicTileFromItsEmbeddedThumbnail_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("transformation");
    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<bool>("fromThumbnail");
    QTest::addColumn<bool>("thumbnailTurned");
    const QList<QPair<int, QImageIOHandler::Transformations>> orientations{
        {1, QImageIOHandler::TransformationNone}, {2, QImageIOHandler::TransformationMirror},
        {3, QImageIOHandler::TransformationRotate180}, {4, QImageIOHandler::TransformationFlip},
        {5, QImageIOHandler::TransformationFlipAndRotate90}, {6, QImageIOHandler::TransformationRotate90},
        {7, QImageIOHandler::TransformationMirrorAndRotate90}, {8, QImageIOHandler::TransformationRotate270}};
    for (const auto &orientation : orientations) {
        const int turn = int(orientation.second);
        QTest::addRow("orientation %d, 160 pixel", orientation.first) << orientation.first << turn << 0 << true << true;
        // Stored turned as the photo is, but without the photo's turn of its own.
        QTest::addRow("orientation %d, 160 pixel, thumbnail unturned", orientation.first)
            << orientation.first << turn << 0 << true << false;
        QTest::addRow("orientation %d, 640 pixel", orientation.first) << orientation.first << turn << 3 << false << true;
    }
}

// A 1200 x 600 HEIC photo whose 320 x 160 thumbnail shows other colours: a "160 pixel" tile
// (150 wide, and the 256-pixel shared thumbnail behind it) comes from the thumbnail, a
// "640 pixel" one (984 wide) from the photo; both upright, the thumbnail turned as the photo is.
void TestThumbnailCache::heicTileFromItsEmbeddedThumbnail()
{
    QFETCH(int, orientation);
    QFETCH(int, transformation);
    QFETCH(int, selectPixel);
    QFETCH(bool, fromThumbnail);
    QFETCH(bool, thumbnailTurned);
    const QList<QColor> photoColours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
    const QList<QColor> thumbnailColours{Qt::cyan, Qt::magenta, Qt::white, Qt::black};
    const auto turn = QImageIOHandler::Transformations(transformation);
    const QString path = dir.filePath(QString("phone_%1_%2_%3.heic").arg(orientation).arg(selectPixel).arg(thumbnailTurned));
    QVERIFY(writeHeic(path, storedFor(quadrants(QSize(1200, 600), photoColours), turn),
                      storedFor(quadrants(QSize(640, 320), thumbnailColours), turn), 320, orientation, thumbnailTurned));

    ImageThumbnailCache::setContainerWidth(1000, selectPixel);
    ImageThumbnailCache::clear();
    const QImage tile = ImageThumbnailCache::thumbnail(path).toImage();
    QCOMPARE(tile.size(), selectPixel == 0 ? QSize(150, 75) : QSize(984, 492));
    const QString mismatch = quadrantMismatch(tile, fromThumbnail ? thumbnailColours : photoColours);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestThumbnailCache::taggedPicturesShowInSrgb_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("selectPixel");
    const QList<QPair<const char *, QColorSpace::NamedColorSpace>> profiles{
        {"ProPhoto RGB", QColorSpace::ProPhotoRgb}, {"Adobe RGB", QColorSpace::AdobeRgb},
        {"Display P3", QColorSpace::DisplayP3}};
    for (const QByteArray format : {"jpg", "png", "tif", "webp", "psd", "heic"}) {
        for (const auto &profile : profiles)
            QTest::addRow("%s, %s", format.constData(), profile.first) << format << int(profile.second) << 0;
        QTest::addRow("%s, no profile", format.constData()) << format << 0 << 0;
    }
    // The photo itself, not its stored thumbnail.
    QTest::addRow("heic, Display P3, 640 pixel") << QByteArray("heic") << int(QColorSpace::DisplayP3) << 3;
}

// A 400 x 200 picture (1200 x 600 in HEIC) stored as (200, 60, 60) on the left and (60, 120, 200) on the right,
// tagged with a profile: its tile shows what ImageMagick's conversion to sRGB shows. Without
// a profile the numbers are sRGB already and stay.
void TestThumbnailCache::taggedPicturesShowInSrgb()
{
    QFETCH(QByteArray, format);
    QFETCH(int, profile);
    QFETCH(int, selectPixel);
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(QColor(60, 120, 200));
    QPainter(&stored).fillRect(0, 0, 200, 200, QColor(200, 60, 60));
    const QColorSpace space = profile ? QColorSpace(QColorSpace::NamedColorSpace(profile)) : QColorSpace();
    const QString name = QString("tagged_%1_%2_%3").arg(QString::fromLatin1(format)).arg(profile).arg(selectPixel);
    const QString path = dir.filePath(name + "." + format);
    // What ImageMagick reads: the file itself, or for HEIC a PNG of the same numbers and profile.
    QString judged = path;
    QImage tagged = stored;
    tagged.setColorSpace(space);
    if (format == "psd") {
        QList<QByteArray> planes;
        for (int channel = 0; channel < 3; ++channel) {
            QByteArray plane;
            for (int y = 0; y < stored.height(); ++y)
                for (int x = 0; x < stored.width(); ++x)
                    plane.append(char(channel == 0 ? qRed(stored.pixel(x, y)) : channel == 1 ? qGreen(stored.pixel(x, y)) : qBlue(stored.pixel(x, y))));
            planes.append(plane);
        }
        writeBytes(path, rawPsd(1, 3, stored.width(), stored.height(), planes, space.iccProfile()));
    } else if (format == "heic") {
        // Large enough to carry a thumbnail of 320 x 160, which a "160 pixel" tile is made from.
        const QImage photo = stored.scaled(1200, 600);
        QVERIFY(writeHeic(path, photo, stored.scaled(640, 320), 320, 1, true, space.iccProfile()));
        judged = dir.filePath(name + "_twin.png");
        QVERIFY(tagged.save(judged));
    } else {
        QVERIFY(tagged.save(path, nullptr, 100));
    }

    const QString srgbProfile = dir.filePath("srgb.icc");
    writeBytes(srgbProfile, QColorSpace(QColorSpace::SRgb).iccProfile());
    const QString converted = dir.filePath(name + "_imagemagick.png");
    QStringList arguments{judged};
    if (profile)
        arguments << "-profile" << srgbProfile;
    QProcess convert;
    convert.start("convert", arguments << "-depth" << "8" << converted);
    QVERIFY(convert.waitForFinished(60000));
    QCOMPARE(convert.exitCode(), 0);
    const QImage reference(converted);
    QVERIFY(!reference.isNull());

    ImageThumbnailCache::setContainerWidth(1000, selectPixel);
    ImageThumbnailCache::clear();
    const QImage tile = ImageThumbnailCache::thumbnail(path).toImage();
    QVERIFY(!tile.isNull());
    for (int half = 0; half < 2; ++half) {
        const QColor seen = tile.pixelColor(tile.width() / 4 + half * tile.width() / 2, tile.height() / 2);
        const QColor expected = reference.pixelColor(reference.width() / 4 + half * reference.width() / 2, reference.height() / 2);
        // Lossy formats and two colour engines differ by a few steps; a missed conversion by tens.
        const int off = qMax(qAbs(seen.red() - expected.red()), qMax(qAbs(seen.green() - expected.green()), qAbs(seen.blue() - expected.blue())));
        QVERIFY2(off <= 8, qPrintable(QString("half %1: %2, ImageMagick %3").arg(half).arg(seen.name(), expected.name())));
    }
}

void TestThumbnailCache::leastRecentlyUsedGoesFirst()
{
    // Room for exactly three 150 x 100 thumbnails.
    ImageThumbnailCache::setBudgetBytes(3 * pixmapBytes(QSize(150, 100)));
    QStringList paths;
    for (int k = 0; k < 4; ++k)
        paths << writePicture(QString("lru_%1.bmp").arg(k), filledImage(QSize(1500, 1000), Qt::red));
    // The key each path was last known by. If a later request returns another key, the entry had
    // been dropped and was made again.
    QHash<QString, qint64> keys;
    for (int k = 0; k < 3; ++k)
        keys[paths[k]] = ImageThumbnailCache::thumbnail(paths[k]).cacheKey();

    // Asking for the oldest makes it the most recent; the fourth then pushes out the second.
    QCOMPARE(ImageThumbnailCache::thumbnail(paths[0]).cacheKey(), keys[paths[0]]);
    keys[paths[3]] = ImageThumbnailCache::thumbnail(paths[3]).cacheKey();
    QCOMPARE(ImageThumbnailCache::thumbnail(paths[0]).cacheKey(), keys[paths[0]]);
    QCOMPARE(ImageThumbnailCache::thumbnail(paths[2]).cacheKey(), keys[paths[2]]);
    QCOMPARE(ImageThumbnailCache::thumbnail(paths[3]).cacheKey(), keys[paths[3]]);
    // Making the second one again needs room in turn and pushes out the first, by then the least
    // recent, so 2, 3 and 1 are held afterwards.
    QVERIFY(ImageThumbnailCache::thumbnail(paths[1]).cacheKey() != keys[paths[1]]);

    // Order now, oldest first: 0, 2, 3, 1. Halving the budget keeps the two most recent.
    ImageThumbnailCache::setBudgetBytes(2 * pixmapBytes(QSize(150, 100)));
    // Keys are taken afresh, as this one was remade just above. Both requests are meant to be
    // hits, so neither pushes the other out of the room for two.
    keys[paths[1]] = ImageThumbnailCache::thumbnail(paths[1]).cacheKey();
    keys[paths[3]] = ImageThumbnailCache::thumbnail(paths[3]).cacheKey();
    QCOMPARE(ImageThumbnailCache::thumbnail(paths[1]).cacheKey(), keys[paths[1]]);
    QVERIFY(ImageThumbnailCache::thumbnail(paths[0]).cacheKey() != keys[paths[0]]);
}

void TestThumbnailCache::byteAccountingFollowsEntries()
{
    QCOMPARE(ImageThumbnailCache::usedBytes(), qint64(0));
    const QString wide = writePicture("bytes_wide.bmp", filledImage(QSize(1500, 1000), Qt::red));
    const QString small = writePicture("bytes_small.bmp", filledImage(QSize(40, 30), Qt::red));
    const QString broken = dir.filePath("bytes_broken.bmp");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no picture");
    file.close();

    ImageThumbnailCache::thumbnail(wide);
    ImageThumbnailCache::thumbnail(small);
    // A failed thumbnail must add nothing to the count, so the total below is 60000 + 4800 = 64800
    // bytes.
    ImageThumbnailCache::thumbnail(broken);
    const qint64 both = pixmapBytes(QSize(150, 100)) + pixmapBytes(QSize(40, 30));
    QCOMPARE(ImageThumbnailCache::usedBytes(), both);
    // A hit adds nothing.
    ImageThumbnailCache::thumbnail(wide);
    QCOMPARE(ImageThumbnailCache::usedBytes(), both);

    // Budget for the small one only: the wide one, least recent, goes.
    ImageThumbnailCache::thumbnail(small);
    // Lowering the budget takes effect at once: the count is checked with no further request in
    // between.
    ImageThumbnailCache::setBudgetBytes(pixmapBytes(QSize(40, 30)));
    QCOMPARE(ImageThumbnailCache::usedBytes(), pixmapBytes(QSize(40, 30)));

    ImageThumbnailCache::clear();
    QCOMPARE(ImageThumbnailCache::usedBytes(), qint64(0));
}

void TestThumbnailCache::thumbnailLargerThanBudgetIsNotKept()
{
    // One byte short of what a 150 x 100 tile needs: 59999 instead of 60000.
    ImageThumbnailCache::setBudgetBytes(pixmapBytes(QSize(150, 100)) - 1);
    const QString kept = writePicture("fits.bmp", filledImage(QSize(40, 30), Qt::red));
    const QString large = writePicture("too_large.bmp", filledImage(QSize(1500, 1000), Qt::red));
    const qint64 keptKey = ImageThumbnailCache::thumbnail(kept).cacheKey();

    const QPixmap first = ImageThumbnailCache::thumbnail(large);
    QCOMPARE(first.size(), QSize(150, 100));
    // The tile is still made and returned, only not stored, so a second request makes it again
    // under another key.
    QVERIFY(ImageThumbnailCache::thumbnail(large).cacheKey() != first.cacheKey());
    // Handing it out did not push out what fits.
    QCOMPARE(ImageThumbnailCache::thumbnail(kept).cacheKey(), keptKey);
    QCOMPARE(ImageThumbnailCache::usedBytes(), pixmapBytes(QSize(40, 30)));
}

// Supplies main() with the application object that QPixmap needs. The include of the .moc at the
// end belongs to it: the class with Q_OBJECT is declared in a source file, so its generated code
// has to be compiled in here.
QTEST_MAIN(TestThumbnailCache)

void TestThumbnailCache::absurdClaimedSizeIsNotDecoded()
{
    // A few hundred bytes claiming 60000 x 60000: refused from the header, not decoded.
    const QString absurd = dir.filePath("claims 60000.jpg");
    QFile file(absurd);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(jpegClaiming(60000, 60000));
    file.close();
    // Shows that the header is readable and the claimed size is seen, so the null is not due to a
    // header Qt cannot parse. At four bytes per pixel the picture would need 14.4 billion bytes.
    QCOMPARE(QImageReader(absurd).size(), QSize(60000, 60000));
    QVERIFY(ImageThumbnailCache::thumbnail(absurd).isNull());

    // A complete PNG of zeros past the limit: its reader takes a scaled size but decodes in full.
    const QString bomb = dir.filePath("bomb.png");
    writeBytes(bomb, pngOfZeros(20000, 20000));
    // 400 million pixels, or 1.6 billion bytes when decoded at four bytes per pixel.
    QCOMPARE(QImageReader(bomb).size(), QSize(20000, 20000));
    QVERIFY(ImageThumbnailCache::thumbnail(bomb).isNull());
    // Below the limit the same kind of picture is made.
    const QString zeros = dir.filePath("zeros.png");
    // 6 million pixels from the same generator, so the refusal above is due to the size and not to
    // the kind of picture.
    writeBytes(zeros, pngOfZeros(3000, 2000));
    QCOMPARE(ImageThumbnailCache::thumbnail(zeros).size(), QSize(150, 100));

    // A real large photo is still made.
    QImage photo(6000, 4000, QImage::Format_RGB32);
    // 24 million pixels, four times the PNG that was just accepted, and in a JPEG with real
    // content. The limit has to leave room for such photos.
    photo.fill(Qt::darkRed);
    const QString large = dir.filePath("large.jpg");
    QVERIFY(photo.save(large, "JPG"));
    QCOMPARE(ImageThumbnailCache::thumbnail(large).size(), QSize(150, 100));
}
#include "tst_thumbnailcache.moc"
