#include "ImageThumbnailCache.h"
#include "Settings.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

namespace {

QImage filledImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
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
    void onePathLoadsOnceUntilCleared();
    void differentPathStringsAreDifferentEntries();
    void unreadableFileStaysNullUntilCleared();
    void newWidthAppliesAfterClear();
    void workerRequestsRaceWithGuiThread();

private:
    QString writePicture(const QString &name, const QImage &image);

    QTemporaryDir dir;
    ImageThumbnailCache cache;
};

void TestThumbnailCache::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestThumbnailCache::init()
{
    ImageThumbnailCache::clear();
    Settings::selectPixel = 0;
    ImageThumbnailCache::setContainerWidth(1000);
}

QString TestThumbnailCache::writePicture(const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "BMP"))
        return QString();
    return path;
}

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
    QTest::newRow("tall and thin is never enlarged") << 1000 << 0 << QSize(1, 10000) << QSize(1, 10000);
    QTest::newRow("wide and flat keeps one row") << 1000 << 0 << QSize(10000, 1) << QSize(150, 1);
    QTest::newRow("selectPixel too large uses 160") << 1000 << 7 << QSize(1500, 1000) << QSize(150, 100);
    QTest::newRow("selectPixel negative uses 160") << 1000 << -1 << QSize(1500, 1000) << QSize(150, 100);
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
    Settings::selectPixel = selectPixel;
    ImageThumbnailCache::setContainerWidth(containerWidth);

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
    const int grey = qGray(thumbnail.pixel(75, 2));
    QVERIFY2(grey > 60 && grey < 195, qPrintable(QString::number(grey)));
}

void TestThumbnailCache::onePathLoadsOnceUntilCleared()
{
    const QString path = writePicture("swap.bmp", filledImage(QSize(40, 30), Qt::red));
    const QPixmap first = ImageThumbnailCache::thumbnail(path);
    QCOMPARE(first.toImage().pixelColor(5, 5), QColor(Qt::red));

    // Replace the file: a second load would show blue.
    writePicture("swap.bmp", filledImage(QSize(40, 30), Qt::blue));
    const QPixmap second = ImageThumbnailCache::thumbnail(path);
    QCOMPARE(second.cacheKey(), first.cacheKey());

    ImageThumbnailCache::clear();
    QCOMPARE(ImageThumbnailCache::thumbnail(path).toImage().pixelColor(5, 5), QColor(Qt::blue));
}

void TestThumbnailCache::differentPathStringsAreDifferentEntries()
{
    const QString path = writePicture("twice.bmp", filledImage(QSize(40, 30), Qt::red));
    QCOMPARE(ImageThumbnailCache::thumbnail(path).toImage().pixelColor(5, 5), QColor(Qt::red));
    writePicture("twice.bmp", filledImage(QSize(40, 30), Qt::blue));
    const QString otherSpelling = dir.path() + "/./twice.bmp";
    QCOMPARE(ImageThumbnailCache::thumbnail(otherSpelling).toImage().pixelColor(5, 5), QColor(Qt::blue));
    QCOMPARE(ImageThumbnailCache::thumbnail(path).toImage().pixelColor(5, 5), QColor(Qt::red));
}

void TestThumbnailCache::unreadableFileStaysNullUntilCleared()
{
    const QString path = dir.filePath("broken.bmp");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is no picture at all");
    file.close();
    QVERIFY(ImageThumbnailCache::thumbnail(path).isNull());

    writePicture("broken.bmp", filledImage(QSize(40, 30), Qt::green));
    QVERIFY(ImageThumbnailCache::thumbnail(path).isNull());
    ImageThumbnailCache::clear();
    QCOMPARE(ImageThumbnailCache::thumbnail(path).size(), QSize(40, 30));

    QVERIFY(ImageThumbnailCache::thumbnail(dir.filePath("missing.bmp")).isNull());
}

void TestThumbnailCache::newWidthAppliesAfterClear()
{
    const QString path = writePicture("resize.bmp", filledImage(QSize(1500, 1000), Qt::red));
    QCOMPARE(ImageThumbnailCache::thumbnail(path).width(), 150);
    // 700 pixels hold 4 columns of 160: target 700 / 4 - 16 = 159.
    ImageThumbnailCache::setContainerWidth(700);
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
        ImageThumbnailCache::setContainerWidth(k % 2 ? 1000 : 700);
        ImageThumbnailCache::clear();
        QThread::yieldCurrentThread();
    }
    for (int width : widths.result())
        QVERIFY2(width == 150 || width == 159, qPrintable(QString::number(width)));
}

QTEST_MAIN(TestThumbnailCache)
#include "tst_thumbnailcache.moc"
