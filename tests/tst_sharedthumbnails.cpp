/*
 * Checks that thumbnails are exchanged with other programs as PNG files under
 * XDG_CACHE_HOME/thumbnails, in a folder per standard size, with failure records below fail/.
 * init() gives each test row empty picture and cache folders and a new ImageThumbnailCache; a test
 * then writes pictures, may plant PNG files as another program would, and examines the returned
 * tile and the files on disk. Tests that count reads, set the refusal flag or use several threads
 * call SharedThumbnailStore directly, with a FunctionSource as the decoder. Planted files and
 * pictures often differ in colour, so the tile's colour tells which was used.
 */
#include "FileTime.h"
#include "Fixtures.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "thumbnails/ThumbnailPng.h"
#include "thumbnails/SharedThumbnailStore.h"
#include "imageformats/PictureReader.h"
#include "thumbnails/PictureSource.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>
#include <memory>
#include <sys/stat.h>

namespace {

// As the desktop's other programs find a picture's thumbnail: the MD5 of its file URI.
QString thumbnailName(const QByteArray &uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png";
}

// The URI of a picture whose name needs no escaping, by the path as browsed.
QByteArray plainUri(const QString &path)
{
    // absoluteFilePath() leaves symbolic links in the path unresolved, which
    // linkedFolderIsKeyedAsBrowsed() depends on. Nothing is percent-encoded here, so a name with a
    // space or a # would give a wrong key.
    return "file://" + QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
}

// The version is part of the folder name, so a record written by another version lies in another
// folder and does not count; otherVersionsFailuresAreTriedAgain() checks this.
const QString failureFolder = QStringLiteral("fail/picshelf-" PICSHELF_VERSION);

qint64 mtimeOf(const QString &path)
{
    // Whole seconds, as Thumb::MTime holds them. Tests that need a different time therefore move
    // it by 10 seconds rather than by a fraction of one.
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

int modeOf(const QString &path)
{
    struct stat status {};
    // Keeps just the permission bits. A missing file gives -1, which equals no mode, so the
    // comparison fails instead of passing by chance.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// The width rule, worked out here from the column choice.
QSize widthRuleSize(QSize picture, int containerWidth, int selectPixel)
{
    // With 1000 and choice 0 this is 1000 / 160 = 6 columns, each 1000 / 6 = 166 wide, and 166 -
    // 16 = 150 for the tile. The lower bound of 1 avoids a division by zero in the next step when
    // the container is narrower than one column.
    const int columns = qMax(containerWidth / QList<int>{160, 320, 480, 640}.at(selectPixel), 1);
    const int target = containerWidth / columns - 16;
    // A picture narrower than the column keeps its own width: 100 x 80 with a target of 150 gets a
    // box of 100 x 120 and stays 100 x 80. A 1600 x 1200 one gets 150 x 1200 and comes out as 150
    // x 112, the half pixel being cut off.
    const int boxWidth = qMin(picture.width(), target);
    const int boxHeight = int(float(picture.height()) * (float(target) / float(boxWidth)));
    return picture.scaled(QSize(boxWidth, boxHeight), Qt::KeepAspectRatio);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QColor colourAtCentre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The program's own warnings; what the decoder workers print comes from another thread.
std::atomic<int> warnings{0};
// While installed, this handler swallows the messages it receives, passing none on to the handler
// before it. Whoever installs it has to put the old one back.
void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && !message.startsWith(QLatin1String("picshelf-decoder: ")))
        ++warnings;
}

// A picture sized by its header as the program sizes it, and read by the test's own function.
using ReadFunction = std::function<QImage(const QString &path, int width, bool &refused)>;
// Holds the read function by reference, so that function must outlive the source.
// thumbnailThrough() ensures this by keeping the source as a local of a single call.
class FunctionSource : public PictureSource
{
public:
    FunctionSource(const QString &path, const ReadFunction &read) : path(path), readFunction(read) {}
    // Takes the size from the real file even when the pixels come from the test's function, so the
    // store sees true proportions.
    QSize size() override { return PictureReader(path).size(); }
    QImage read(int width, bool &refused) override { return readFunction(path, width, refused); }

private:
    const QString path;
    const ReadFunction &readFunction;
};

// Makes a new source for each call, so concurrent callers share just the store, the fit rule and
// the read function.
QImage thumbnailThrough(const SharedThumbnailStore &store, const QString &path, int width,
                        const SharedThumbnailStore::FitRule &fit, const ReadFunction &read)
{
    FunctionSource source(path, read);
    return store.thumbnail(path, width, fit, source);
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after every data row.
// A slot ending in _data fills the table for the test of the same name, whose QFETCH names and
// types must match its columns.
class TestSharedThumbnails : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void otherProgramsThumbnailIsUsed_data();
    void otherProgramsThumbnailIsUsed();
    void storesAtTheSmallestStandardSizeThatHolds_data();
    void storesAtTheSmallestStandardSizeThatHolds();
    void secondVisitReadsNoPicture();
    void changedPictureGetsNewThumbnail();
    void orientedPictureIsStoredAsSeen_data();
    void orientedPictureIsStoredAsSeen();
    void failureIsHonouredUntilThePictureChanges();
    void onlyRefusedPicturesAreRecorded_data();
    void onlyRefusedPicturesAreRecorded();
    void otherProgramsThumbnailBeatsOurFailure_data();
    void otherProgramsThumbnailBeatsOurFailure();
    void otherVersionsFailuresAreTriedAgain_data();
    void otherVersionsFailuresAreTriedAgain();
    void linkedFolderIsKeyedAsBrowsed();
    void oldLeftoversAreRemoved();
    void ownExtractionsAndThumbnailsAreNotStored_data();
    void ownExtractionsAndThumbnailsAreNotStored();
    void unwritableCacheStillGivesThumbnails_data();
    void unwritableCacheStillGivesThumbnails();
    void concurrentRequestsAgree();
    void renamedPictureKeepsItsThumbnails_data();
    void renamedPictureKeepsItsThumbnails();
    void removedPictureLeavesNoThumbnail();

private:
    // A new run of the program: a fresh cache reading the environment again.
    void restart(const QString &cacheHome);
    QString writePictureFile(const QString &name, QSize size, QColor colour);
    QString thumbnailFolder() const { return cacheHome->path() + "/thumbnails"; }
    QStringList storedFiles() const;
    void putThumbnail(const QString &folder, const QByteArray &uri, qint64 mtime, const QImage &image,
                      const QString &bytes = QString());

    // The cache is declared after both folders, so it is destroyed before them.
    std::unique_ptr<QTemporaryDir> pictures;
    std::unique_ptr<QTemporaryDir> cacheHome;
    std::unique_ptr<ImageThumbnailCache> cache;
    QString startDirectory;
};

void TestSharedThumbnails::init()
{
    // Remembered because ownExtractionsAndThumbnailsAreNotStored() changes the working folder of
    // the whole process.
    startDirectory = QDir::currentPath();
    pictures = std::make_unique<QTemporaryDir>();
    cacheHome = std::make_unique<QTemporaryDir>();
    QVERIFY(pictures->isValid() && cacheHome->isValid());
    restart(cacheHome->path());
}

void TestSharedThumbnails::cleanup()
{
    // The cache goes first, while its folders still exist; the next init() replaces them. The
    // working folder is then put back, as a test may have left it pointing at a temporary folder
    // that is already deleted.
    cache.reset();
    QDir::setCurrent(startDirectory);
}

void TestSharedThumbnails::restart(const QString &home)
{
    // Destroys the old cache before the new one is built; a plain assignment would construct the
    // second while the first still lived. The variable has to be set before construction, where
    // the cache home is read. Files on disk stay, which is what makes this a second run.
    cache.reset();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home));
    cache = std::make_unique<ImageThumbnailCache>();
    // Gives the 150 pixel tiles that many tests count on, and undoes the width a previous data row
    // may have set, since the setting is static and outlives the cache object.
    ImageThumbnailCache::setContainerWidth(1000, 0);
}

// Writes BMP data whatever suffix the name has, and replaces an existing file. Equal byte counts
// let changedPictureGetsNewThumbnail() swap the pixels without altering the file size. A failed
// save returns an empty path.
QString TestSharedThumbnails::writePictureFile(const QString &name, QSize size, QColor colour)
{
    const QString path = pictures->filePath(name);
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // BMP: the same size always gives the same number of bytes.
    return image.save(path, "BMP") ? path : QString();
}

QStringList TestSharedThumbnails::storedFiles() const
{
    QStringList files;
    // Hidden files are included so that a temporary file with a leading dot would be noticed too.
    // A folder that does not exist gives an empty list.
    QDirIterator it(thumbnailFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(thumbnailFolder().size() + 1);
    // The iterator promises no order, so the list is sorted; expected lists of more than one file
    // have to be sorted as well.
    files.sort();
    return files;
}

// Plants a thumbnail as another program would leave it, named by the MD5 of the URI. With an empty
// bytes argument Thumb::Size is left out altogether. A failing QVERIFY here returns from this
// helper alone, though the test still counts as failed.
void TestSharedThumbnails::putThumbnail(const QString &folder, const QByteArray &uri, qint64 mtime,
                                        const QImage &image, const QString &bytes)
{
    QVERIFY(QDir().mkpath(thumbnailFolder() + "/" + folder));
    // The texts go into a copy, so the caller's image stays without them.
    QImage stored = image;
    stored.setText("Thumb::URI", QString::fromLatin1(uri));
    stored.setText("Thumb::MTime", QString::number(mtime));
    if (!bytes.isEmpty())
        stored.setText("Thumb::Size", bytes);
    stored.setText("Software", "another program");
    QVERIFY(stored.save(thumbnailFolder() + "/" + folder + "/" + thumbnailName(uri), "PNG"));
}

void TestSharedThumbnails::otherProgramsThumbnailIsUsed_data()
{
    // The change column names the one thing the test falsifies, or "size" for a correct
    // Thumb::Size. In the rows with an empty change, the folder and the stored size decide the
    // outcome.
    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QSize>("storedSize");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("used");

    const QSize landscape(1600, 1200);
    const QSize portrait(1200, 1600);
    QTest::newRow("160 pixel from large") << 0 << landscape << "large" << QSize(256, 192) << "" << true;
    QTest::newRow("160 pixel portrait from large") << 0 << portrait << "large" << QSize(192, 256) << "" << true;
    // Choice 1 gives 1000 / 320 = 3 columns and a 333 - 16 = 317 pixel tile, so 512 x 384 is wide
    // enough. The later "too small" row has 256 pixels for the same 317.
    QTest::newRow("320 pixel from x-large") << 1 << landscape << "x-large" << QSize(512, 384) << "" << true;
    // Choice 2 gives two columns and a width of 484, for a portrait a tile of 484 x 645. That is
    // higher than 512, hence xx-large.
    QTest::newRow("480 pixel portrait from xx-large") << 2 << portrait << "xx-large" << QSize(768, 1024) << "" << true;
    QTest::newRow("640 pixel from xx-large") << 3 << landscape << "xx-large" << QSize(1024, 768) << "" << true;
    QTest::newRow("with a matching size key") << 0 << landscape << "large" << QSize(256, 192) << "size" << true;
    QTest::newRow("older modification time") << 0 << landscape << "large" << QSize(256, 192) << "mtime" << false;
    QTest::newRow("another picture's URI") << 0 << landscape << "large" << QSize(256, 192) << "uri" << false;
    QTest::newRow("another file size") << 0 << landscape << "large" << QSize(256, 192) << "bytes" << false;
    QTest::newRow("too small for the column") << 1 << landscape << "x-large" << QSize(256, 192) << "" << false;
    // The wrong shapes: 256 x 256 is 1:1 and 192 x 256 is 3:4, while the picture is 4:3. Both are
    // wide enough for the 150 pixel tile, so proportion alone rules them out.
    QTest::newRow("cropped to a square") << 0 << landscape << "large" << QSize(256, 256) << "" << false;
    QTest::newRow("turned though the picture is not") << 0 << landscape << "large" << QSize(192, 256) << "" << false;
    // The proportions are right, but 400 pixels exceed the 256 that the large folder stands for.
    QTest::newRow("larger than its standard size") << 0 << landscape << "large" << QSize(400, 300) << "" << false;
    // 160 pixel thumbnails are 150 wide: a normal (128) one is too small and is not looked at.
    QTest::newRow("normal is too small for 160 pixel") << 0 << landscape << "normal" << QSize(128, 96) << "" << false;
}

void TestSharedThumbnails::otherProgramsThumbnailIsUsed()
{
    QFETCH(int, selectPixel);
    QFETCH(QSize, pictureSize);
    QFETCH(QString, folder);
    QFETCH(QSize, storedSize);
    QFETCH(QString, change);
    QFETCH(bool, used);

    // The picture is red and the other program's thumbnail green: green shows it was not decoded.
    const QString path = writePictureFile("picture.bmp", pictureSize, Qt::red);
    const QByteArray uri = change == "uri" ? plainUri(path) + "x" : plainUri(path);
    const qint64 mtime = mtimeOf(path) - (change == "mtime" ? 10 : 0);
    QString bytes;
    // "size" writes the true byte count and "bytes" one more. Other rows have no size key, and
    // those among them that expect green show that its absence is accepted.
    if (change == "size" || change == "bytes")
        bytes = QString::number(QFileInfo(path).size() + (change == "bytes" ? 1 : 0));
    QImage green(storedSize, QImage::Format_RGB32);
    green.fill(Qt::green);
    // Planted under the picture's real key in every row, so the file is found and its contents
    // have to decide.
    putThumbnail(folder, plainUri(path), mtime, green, bytes);
    if (change == "uri") {
        // Under the right name but describing another picture.
        QImage other(thumbnailFolder() + "/" + folder + "/" + thumbnailName(plainUri(path)));
        // Loading the PNG brought its other texts along, so after saving again the URI is the one
        // thing that differs.
        other.setText("Thumb::URI", QString::fromLatin1(uri));
        QVERIFY(other.save(thumbnailFolder() + "/" + folder + "/" + thumbnailName(plainUri(path))));
    }

    ImageThumbnailCache::setContainerWidth(1000, selectPixel);
    ImageThumbnailCache::clear();
    const QImage thumbnail = ImageThumbnailCache::thumbnail(path).toImage();
    // The tile keeps the width rule's size whether it was scaled down from the stored file or made
    // from the picture.
    QCOMPARE(thumbnail.size(), widthRuleSize(pictureSize, 1000, selectPixel));
    QCOMPARE(colourAtCentre(thumbnail), used ? QColor(Qt::green) : QColor(Qt::red));
}

void TestSharedThumbnails::storesAtTheSmallestStandardSizeThatHolds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("escapedName");
    QTest::addColumn<int>("containerWidth");
    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QSize>("storedSize");

    const QSize landscape(1600, 1200);
    const QSize portrait(1200, 1600);
    // Which folder is right follows from the tile: 150 x 112 and 150 x 200 fit into 256, 317 x 237
    // and 484 x 363 into 512, 484 x 645 and 984 x 738 into 1024. The stored size is the picture
    // scaled into that square, not the tile's own size.
    QTest::newRow("160 pixel: large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 0 << landscape << "large" << QSize(256, 192);
    QTest::newRow("160 pixel portrait: large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 0 << portrait << "large" << QSize(192, 256);
    QTest::newRow("320 pixel: x-large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 1 << landscape << "x-large" << QSize(512, 384);
    QTest::newRow("320 pixel portrait: x-large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 1 << portrait << "x-large" << QSize(384, 512);
    QTest::newRow("480 pixel: x-large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 2 << landscape << "x-large" << QSize(512, 384);
    QTest::newRow("480 pixel portrait: xx-large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 2 << portrait << "xx-large" << QSize(768, 1024);
    QTest::newRow("640 pixel: xx-large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 3 << landscape << "xx-large" << QSize(1024, 768);
    // 1923 / 640 = 3 columns of 641 give a 625 pixel tile, too wide for 512. Stored, the height is
    // 1199 * 1024 / 1601 = 766.9, cut to 766.
    QTest::newRow("odd sizes keep the width rule") << "p.bmp" << QByteArray("p.bmp") << 1923 << 3 << QSize(1601, 1199) << "xx-large" << QSize(1024, 766);
    // é is two bytes in UTF-8 and so becomes two escapes, %C3%A9. The percent sign itself turns
    // into %25.
    QTest::newRow("a name that needs escaping") << "a b#c;é%.bmp" << QByteArray("a%20b%23c%3B%C3%A9%25.bmp") << 1000 << 0 << landscape << "large" << QSize(256, 192);
    // A picture that fits into the standard size as it is gets a tile but no file; the next row
    // sets the limit, since a longest side of exactly 256 still counts as fitting.
    QTest::newRow("smaller than large: not stored") << "p.bmp" << QByteArray("p.bmp") << 1000 << 0 << QSize(200, 150) << "" << QSize();
    QTest::newRow("exactly large: not stored") << "p.bmp" << QByteArray("p.bmp") << 1000 << 0 << QSize(256, 200) << "" << QSize();
    // The tile would be 984 x 1312, higher than the largest size used here, so no folder can hold
    // it.
    QTest::newRow("640 pixel portrait: taller than xx-large") << "p.bmp" << QByteArray("p.bmp") << 1000 << 3 << portrait << "" << QSize();
}

void TestSharedThumbnails::storesAtTheSmallestStandardSizeThatHolds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, escapedName);
    QFETCH(int, containerWidth);
    QFETCH(int, selectPixel);
    QFETCH(QSize, pictureSize);
    QFETCH(QString, folder);
    QFETCH(QSize, storedSize);

    const QString path = writePictureFile(name, pictureSize, Qt::blue);
    ImageThumbnailCache::setContainerWidth(containerWidth, selectPixel);
    ImageThumbnailCache::clear();
    QCOMPARE(ImageThumbnailCache::thumbnail(path).size(), widthRuleSize(pictureSize, containerWidth, selectPixel));

    if (folder.isEmpty()) {
        // Nothing at all may be written, which includes a failure record: the picture was read
        // well, it just has no stored thumbnail.
        QCOMPARE(storedFiles(), QStringList());
        return;
    }
    // Put together from the table's escaped name because plainUri() escapes nothing; the expected
    // key thus does not depend on the escaping under test.
    const QByteArray uri = "file://" + pictures->path().toUtf8() + "/" + escapedName;
    const QString file = folder + "/" + thumbnailName(uri);
    // Only the thumbnail itself: no temporary file left beside it.
    QCOMPARE(storedFiles(), QStringList{file});
    QImageReader reader(thumbnailFolder() + "/" + file);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage stored = reader.read();
    QCOMPARE(stored.size(), storedSize);
    QCOMPARE(stored.text("Thumb::URI"), QString::fromLatin1(uri));
    QCOMPARE(stored.text("Thumb::MTime"), QString::number(mtimeOf(path)));
    QCOMPARE(stored.text("Thumb::Size"), QString::number(QFileInfo(path).size()));
    QCOMPARE(stored.text("Thumb::Image::Width"), QString::number(pictureSize.width()));
    QCOMPARE(stored.text("Thumb::Image::Height"), QString::number(pictureSize.height()));
    QVERIFY(!stored.text("Software").isEmpty());
    // As plain text chunks, which every reader of shared thumbnails understands.
    QFile png(thumbnailFolder() + "/" + file);
    QVERIFY(png.open(QIODevice::ReadOnly));
    // A PNG text chunk is its type, the keyword, a zero byte and the text. The 14 is the length of
    // "tEXt" plus "Thumb::URI". The zero is appended as a char because, as a string, it would add
    // nothing. A compressed or international text chunk would not match.
    QVERIFY(png.readAll().contains(QByteArray("tEXtThumb::URI", 14) + '\0' + uri));
    QCOMPARE(colourAtCentre(stored), QColor(Qt::blue));
    // Readable by the owner alone. The cache home starts empty, so the folder modes checked next
    // are those the program chose when creating them.
    QCOMPARE(modeOf(thumbnailFolder() + "/" + file), 0600);
    QCOMPARE(modeOf(thumbnailFolder() + "/" + folder), 0700);
    QCOMPARE(modeOf(thumbnailFolder()), 0700);
}

void TestSharedThumbnails::secondVisitReadsNoPicture()
{
    QStringList paths;
    for (int k = 0; k < 3; ++k)
        paths << writePictureFile(QString("visit_%1.bmp").arg(k), QSize(1600 + k, 1200), Qt::red);
    // At 100 x 80 this one is below the smallest standard size, so both runs have to read it.
    paths << writePictureFile("small.bmp", QSize(100, 80), Qt::red);
    // Adding 16 undoes the margin that widthRuleSize() takes off, and choice 3 keeps it at one
    // column for widths this small: 316 / 640 gives 0, raised to 1, then 316 - 16 = 300.
    const auto fit = [](const QSize &picture, int width) { return widthRuleSize(picture, width + 16, 3); };
    int reads = 0;
    const auto read = [&reads, fit](const QString &path, int width, bool &) {
        ++reads;
        const QImage image(path);
        return image.scaled(fit(image.size(), width), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };

    QList<QSize> firstSizes;
    {
        // The inner scope ends this store before the second is made, so what the second knows can
        // come from nothing but the files.
        const SharedThumbnailStore first(cacheHome->path(), pictures->path() + "/temp");
        for (const QString &path : paths)
            firstSizes << thumbnailThrough(first, path, 300, fit, read).size();
    }
    QCOMPARE(reads, paths.size());

    // A new run: only the small picture, which is never stored, is read again.
    reads = 0;
    const SharedThumbnailStore second(cacheHome->path(), pictures->path() + "/temp");
    for (int k = 0; k < paths.size(); ++k) {
        QCOMPARE(thumbnailThrough(second, paths[k], 300, fit, read).size(), firstSizes[k]);
        // Compares with the rule itself too; otherwise two runs that were wrong in the same way
        // would agree.
        QCOMPARE(firstSizes[k], fit(QImageReader(paths[k]).size(), 300));
    }
    QCOMPARE(reads, 1);
}

void TestSharedThumbnails::orientedPictureIsStoredAsSeen_data()
{
    QTest::addColumn<QString>("thumbnail");
    // "turned" has the shape of the picture as seen, "unturned" that of its raw pixels. The second
    // must be refused and replaced by a thumbnail of our own.
    QTest::newRow("ours") << "ours";
    QTest::newRow("another program's, turned") << "turned";
    QTest::newRow("another program's, not turned: not used") << "unturned";
}

void TestSharedThumbnails::orientedPictureIsStoredAsSeen()
{
    QFETCH(QString, thumbnail);
    const QString path = pictures->filePath("turned.jpg");
    writeBytes(path, turnedPhoto(QSize(1600, 800)));
    // Seen as 800 x 1600: the 150 x 300 tile needs the 512-pixel size.
    const QString stored = thumbnailFolder() + "/x-large/" + thumbnailName(plainUri(path));

    QColor top = Qt::red;
    QColor bottom = Qt::blue;
    if (thumbnail == "ours") {
        ImageThumbnailCache::thumbnail(path);
        // The first request was there to write the file. After a restart the tile checked below
        // has to come from disk instead of memory.
        restart(cacheHome->path());
    } else {
        top = Qt::green;
        bottom = Qt::yellow;
        // Seen upright the picture is 1:2, so 256 x 512 agrees with it and 512 x 256 does not.
        QImage other(thumbnail == "turned" ? QSize(256, 512) : QSize(512, 256), QImage::Format_RGB32);
        other.fill(bottom);
        // The painter is a temporary and ends with this statement, so it has let go of the image
        // before that is saved.
        QPainter(&other).fillRect(0, 0, other.width(), other.height() / 2, top);
        putThumbnail("x-large", plainUri(path), mtimeOf(path), other);
        if (thumbnail == "unturned") {
            // Refusing the planted file means decoding the photo, so its own colours are expected
            // instead of green and yellow.
            top = Qt::red;
            bottom = Qt::blue;
        }
    }

    // The tile shows the picture as it is seen, as the shared thumbnail does.
    const QImage tile = ImageThumbnailCache::thumbnail(path).toImage();
    QCOMPARE(tile.size(), QSize(150, 300));
    // JPEG and scaling shift colours a little, so each channel may be off by up to 39. The sample
    // points lie well away from the seam in the middle: rows 40 and 260 of 300, and 60 and 452 of
    // 512 in the file.
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
    };
    QVERIFY2(near(tile.pixelColor(75, 40), top), qPrintable(tile.pixelColor(75, 40).name()));
    QVERIFY2(near(tile.pixelColor(75, 260), bottom), qPrintable(tile.pixelColor(75, 260).name()));
    // Stored as other programs store it: turned as the picture is seen.
    const QImage file(stored);
    QCOMPARE(file.size(), QSize(256, 512));
    QVERIFY2(near(file.pixelColor(128, 60), top), qPrintable(file.pixelColor(128, 60).name()));
    QVERIFY2(near(file.pixelColor(128, 452), bottom), qPrintable(file.pixelColor(128, 452).name()));
}

void TestSharedThumbnails::changedPictureGetsNewThumbnail()
{
    const QString path = writePictureFile("changing.bmp", QSize(1600, 1200), Qt::red);
    const qint64 firstTime = mtimeOf(path);
    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(path).toImage()), QColor(Qt::red));
    const QString stored = thumbnailFolder() + "/large/" + thumbnailName(plainUri(path));
    QVERIFY(QFileInfo::exists(stored));

    // New pixels under the old time: the stored thumbnail still stands, so it is what a new run shows.
    writePictureFile("changing.bmp", QSize(1600, 1200), Qt::blue);
    // Rewriting the file gave it a new time, so the old one is put back. With the BMP's byte count
    // unchanged as well, neither time nor size betrays the new pixels, and the red thumbnail is
    // expected.
    setModificationTime(path, QDateTime::fromSecsSinceEpoch(firstTime));
    restart(cacheHome->path());
    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(path).toImage()), QColor(Qt::red));

    // A newer time: a new thumbnail, stored in place of the old one.
    setModificationTime(path, QDateTime::fromSecsSinceEpoch(firstTime + 10));
    restart(cacheHome->path());
    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(path).toImage()), QColor(Qt::blue));
    const QImage replaced(stored);
    QCOMPARE(replaced.text("Thumb::MTime"), QString::number(firstTime + 10));
    QCOMPARE(colourAtCentre(replaced), QColor(Qt::blue));
    // The URI is the same and so is the file name: the new thumbnail replaced the old one and did
    // not join it.
    QCOMPARE(storedFiles().size(), 1);
}

void TestSharedThumbnails::failureIsHonouredUntilThePictureChanges()
{
    const QString path = pictures->filePath("broken.jpg");
    writeBytes(path, "this is no picture at all");
    QVERIFY(ImageThumbnailCache::thumbnail(path).isNull());
    const QString record = thumbnailFolder() + "/" + failureFolder + "/" + thumbnailName(plainUri(path));
    // The record is the sole file, with no thumbnail in any size folder.
    QCOMPARE(storedFiles(), QStringList{failureFolder + "/" + thumbnailName(plainUri(path))});
    const QImage failure(record);
    QVERIFY(!failure.isNull());
    QCOMPARE(failure.text("Thumb::URI"), QString::fromLatin1(plainUri(path)));
    QCOMPARE(failure.text("Thumb::MTime"), QString::number(mtimeOf(path)));
    QCOMPARE(modeOf(record), 0600);
    // Both levels are checked, as a parent folder created along the way could end up with wider
    // permissions than the last one.
    QCOMPARE(modeOf(thumbnailFolder() + "/fail"), 0700);
    QCOMPARE(modeOf(thumbnailFolder() + "/" + failureFolder), 0700);

    // A good picture under a failure record of its current time is not read: it stays null.
    const QString good = writePictureFile("good.bmp", QSize(1600, 1200), Qt::red);
    // The record's pixels carry no meaning. Its folder, name and texts do the work, so a single
    // transparent pixel is enough.
    QImage marker(1, 1, QImage::Format_ARGB32);
    marker.fill(Qt::transparent);
    putThumbnail(failureFolder, plainUri(good), mtimeOf(good), marker);
    ImageThumbnailCache::clear();
    QVERIFY(ImageThumbnailCache::thumbnail(good).isNull());

    // Once it changes it is read again.
    setModificationTime(good, QDateTime::fromSecsSinceEpoch(mtimeOf(good) + 10));
    ImageThumbnailCache::clear();
    QCOMPARE(ImageThumbnailCache::thumbnail(good).size(), QSize(150, 112));

    // So is the broken one, once repaired.
    const qint64 brokenTime = mtimeOf(path);
    // The content is now BMP under a .jpg name. The green tile expected below therefore needs a
    // reader that goes by the content and not by the suffix.
    writePictureFile("broken.jpg", QSize(1600, 1200), Qt::green);
    setModificationTime(path, QDateTime::fromSecsSinceEpoch(brokenTime + 10));
    ImageThumbnailCache::clear();
    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(path).toImage()), QColor(Qt::green));
}

void TestSharedThumbnails::onlyRefusedPicturesAreRecorded_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("recorded");
    // The first two rows give the store a read function that fails with or without the refused
    // flag. The other three go through ImageThumbnailCache, where the program's own reader has to
    // draw that distinction.
    QTest::newRow("a reader refusing it") << "refused" << true;
    QTest::newRow("a read error or memory limit") << "not refused" << false;
    QTest::newRow("no picture at all, as the program reads it") << "garbage" << true;
    QTest::newRow("header without pixels, as the program reads it") << "no pixels" << true;
    QTest::newRow("over the pixel limit, as the program reads it") << "absurd" << false;
}

void TestSharedThumbnails::onlyRefusedPicturesAreRecorded()
{
    QFETCH(QString, picture);
    QFETCH(bool, recorded);
    const QString path = pictures->filePath("failing.png");
    if (picture == "no pixels")
        writeBytes(path, pngClaiming(1600, 1200));
    else if (picture == "absurd")
        writeBytes(path, jpegClaiming(60000, 60000));
    else
        writeBytes(path, "no picture");

    const bool throughTheProgram = picture != "refused" && picture != "not refused";
    int reads = 0;
    const SharedThumbnailStore store(cacheHome->path(), pictures->path() + "/temp");
    const auto fit = [](const QSize &size, int) { return size; };
    // Returns a null image in both rows and differs in the flag alone, so whether a record appears
    // depends on the flag.
    const auto read = [&](const QString &, int, bool &refused) {
        ++reads;
        refused = picture == "refused";
        return QImage();
    };
    // Two visits, since a record shows its effect on the second. In the program's rows clear()
    // comes before each visit, so that a null result kept in memory does not answer.
    for (int visit = 0; visit < 2; ++visit) {
        if (throughTheProgram) {
            ImageThumbnailCache::clear();
            QVERIFY(ImageThumbnailCache::thumbnail(path).isNull());
        } else {
            QVERIFY(thumbnailThrough(store, path, 150, fit, read).isNull());
        }
    }
    const QString record = failureFolder + "/" + thumbnailName(plainUri(path));
    QCOMPARE(storedFiles(), recorded ? QStringList{record} : QStringList());
    // What is not recorded is read again on the next visit.
    if (!throughTheProgram)
        QCOMPARE(reads, recorded ? 1 : 2);
}

void TestSharedThumbnails::otherProgramsThumbnailBeatsOurFailure_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // In the first row not even a size can be read from the picture; in the second the header
    // gives 1600 x 1200 but no pixels follow. A foreign thumbnail has to win in both cases.
    QTest::newRow("no picture our readers know") << QByteArray("no picture our readers know");
    QTest::newRow("a header without pixels") << pngClaiming(1600, 1200);
}

void TestSharedThumbnails::otherProgramsThumbnailBeatsOurFailure()
{
    QFETCH(QByteArray, bytes);
    const QString path = pictures->filePath("other.png");
    writeBytes(path, bytes);
    QVERIFY(ImageThumbnailCache::thumbnail(path).isNull());
    // Makes sure the failure record is really there; without it the rest would not show which of
    // the two files wins.
    QVERIFY(QFileInfo::exists(thumbnailFolder() + "/" + failureFolder + "/" + thumbnailName(plainUri(path))));

    // Another program, with a reader we lack, makes a thumbnail of it.
    QImage green(256, 192, QImage::Format_RGB32);
    green.fill(Qt::green);
    putThumbnail("large", plainUri(path), mtimeOf(path), green, QString::number(QFileInfo(path).size()));
    restart(cacheHome->path());
    const QImage tile = ImageThumbnailCache::thumbnail(path).toImage();
    // From 256 x 192 the height is 192 * 150 / 256 = 112.5, cut to 112. For the row without a
    // readable header there is no picture size to go by, just the thumbnail's.
    QCOMPARE(tile.size(), QSize(150, 112));
    QCOMPARE(colourAtCentre(tile), QColor(Qt::green));
}

void TestSharedThumbnails::otherVersionsFailuresAreTriedAgain_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("an earlier release, without a version") << "fail/picshelf";
    QTest::newRow("another version") << "fail/picshelf-0.0.1";
    QTest::newRow("this version") << failureFolder;
}

void TestSharedThumbnails::otherVersionsFailuresAreTriedAgain()
{
    QFETCH(QString, folder);
    const QString path = writePictureFile("good.bmp", QSize(1600, 1200), Qt::red);
    QImage marker(1, 1, QImage::Format_ARGB32);
    marker.fill(Qt::transparent);
    // The record carries the picture's current time in all three rows, so the folder it lies in is
    // what decides.
    putThumbnail(folder, plainUri(path), mtimeOf(path), marker);
    const QPixmap tile = ImageThumbnailCache::thumbnail(path);
    // The picture itself is good: a null tile means the record was obeyed, any other that it was
    // ignored.
    QCOMPARE(tile.isNull(), folder == failureFolder);
}

void TestSharedThumbnails::linkedFolderIsKeyedAsBrowsed()
{
    // ~/Pictures pointing at /data/pictures: the file managers key pictures by the link's path.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString browsed = pictures->filePath("Pictures");
    QVERIFY(QFile::link(data.path(), browsed));
    // Written through the real folder but asked for through the link below, so the two paths to
    // one file differ.
    writePicture(data.filePath("ours.bmp"), Qt::red, 1600, 1200, "BMP");
    writePicture(data.filePath("theirs.bmp"), Qt::red, 1600, 1200, "BMP");
    const QString ours = browsed + "/ours.bmp";
    const QString theirs = browsed + "/theirs.bmp";
    QImage green(256, 192, QImage::Format_RGB32);
    green.fill(Qt::green);
    putThumbnail("large", plainUri(theirs), mtimeOf(theirs), green);

    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(theirs).toImage()), QColor(Qt::green));
    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(ours).toImage()), QColor(Qt::red));
    const QByteArray uri = "file://" + browsed.toUtf8() + "/ours.bmp";
    QCOMPARE(QImage(thumbnailFolder() + "/large/" + thumbnailName(uri)).text("Thumb::URI"), QString::fromLatin1(uri));
    // Exactly two files: nothing was stored under a key made from the link's target, and the
    // foreign thumbnail was not duplicated.
    QCOMPARE(storedFiles(), sorted({"large/" + thumbnailName(uri), "large/" + thumbnailName(plainUri(theirs))}));
}

void TestSharedThumbnails::oldLeftoversAreRemoved()
{
    // What writes killed halfway left, and files that only look alike.
    QVERIFY(QDir().mkpath(thumbnailFolder() + "/large"));
    // Belongs to a picture this test does not ask for, so a leftover has to be recognised by its
    // name's pattern and age, not by the picture being shown.
    const QString hash = thumbnailName("file:///elsewhere/picture.jpg");
    const QDateTime now = QDateTime::currentDateTime();
    // Just the first entry is to go: a thumbnail name with six more characters, two days old. The
    // second has the pattern but is one hour old, the third is not named by a hash, and the fourth
    // has a three-letter ending.
    const QList<QPair<QString, QDateTime>> files{
        {hash + ".aB3xY9", now.addDays(-2)},
        {hash + ".Qw12Er", now.addSecs(-3600)},
        {"notes.png.aB3xY9", now.addDays(-2)},
        {hash + ".tmp", now.addDays(-2)},
    };
    for (const auto &file : files) {
        const QString path = thumbnailFolder() + "/large/" + file.first;
        writeBytes(path, "half a thumbnail");
        // Set after writing, because writing would move the time back to now.
        setModificationTime(path, file.second);
    }
    const QString path = writePictureFile("new.bmp", QSize(1600, 1200), Qt::red);
    // Storing a new thumbnail in the same folder is the occasion for the clearing, which must be
    // done by the time the tile is returned.
    QVERIFY(!ImageThumbnailCache::thumbnail(path).isNull());
    QCOMPARE(storedFiles(), sorted({"large/" + hash + ".Qw12Er", "large/notes.png.aB3xY9", "large/" + hash + ".tmp",
                                   "large/" + thumbnailName(plainUri(path))}));
}

void TestSharedThumbnails::ownExtractionsAndThumbnailsAreNotStored_data()
{
    QTest::addColumn<QString>("where");
    // The first three rows name the same extraction folder in different ways. They must be treated
    // alike although the paths as text have little in common.
    QTest::newRow("extracted, as the archive pass names it") << "relative temp";
    QTest::newRow("extracted, absolute path") << "absolute temp";
    QTest::newRow("extracted, through a link to the working folder") << "linked temp";
    QTest::newRow("inside the thumbnail folder") << "thumbnails";
}

void TestSharedThumbnails::ownExtractionsAndThumbnailsAreNotStored()
{
    QFETCH(QString, where);
    // The program's working folder, with its extraction folder temp/.
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkpath("temp/album.zip"));
    // Set before restart() so that the new cache is built with this as its working folder. It also
    // makes the relative path of the first row resolve.
    QVERIFY(QDir::setCurrent(work.path()));
    restart(cacheHome->path());

    QString folder = work.path() + "/temp/album.zip";
    if (where == "thumbnails") {
        folder = thumbnailFolder() + "/large";
        QVERIFY(QDir().mkpath(folder));
    }
    if (where == "linked temp")
        QVERIFY(QFile::link(work.path(), pictures->path() + "/work"));
    // Large enough that it would be stored as a thumbnail if it lay anywhere else.
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(folder + "/picture.png"));
    writeBytes(folder + "/broken.png", "no picture");
    // In the "thumbnails" row the two files just written are already in the thumbnail folder, so
    // the test compares with this list and not with an empty one.
    const QStringList before = storedFiles();

    for (const QString &name : {QString("picture.png"), QString("broken.png")}) {
        QString asked;
        if (where == "relative temp")
            asked = "temp/album.zip/" + name;
        else if (where == "linked temp")
            asked = pictures->path() + "/work/temp/album.zip/" + name;
        else
            asked = folder + "/" + name;
        const QPixmap thumbnail = ImageThumbnailCache::thumbnail(asked);
        // Being left out of the store does not cost the tile: the good picture is still shown. The
        // broken one is there because a failure record would be a file too.
        QCOMPARE(thumbnail.isNull(), name == "broken.png");
    }
    QCOMPARE(storedFiles(), before);
}

void TestSharedThumbnails::unwritableCacheStillGivesThumbnails_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("cache home below a plain file") << "home";
    QTest::newRow("thumbnails is a plain file") << "thumbnails";
    QTest::newRow("large is a plain file") << "large";
}

void TestSharedThumbnails::unwritableCacheStillGivesThumbnails()
{
    QFETCH(QString, blocked);
    // Plain files where folders must go: no user, not even root, can write there.
    QString home = cacheHome->path();
    if (blocked == "home") {
        writeBytes(cacheHome->filePath("file"), "x");
        // A path below a plain file: no folder can be created there whatever the permissions.
        home = cacheHome->filePath("file/cache");
    } else if (blocked == "thumbnails") {
        writeBytes(thumbnailFolder(), "x");
    } else {
        QVERIFY(QDir().mkpath(thumbnailFolder()));
        writeBytes(thumbnailFolder() + "/large", "x");
    }
    restart(home);

    warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    QList<QSize> sizes;
    for (int k = 0; k < 4; ++k)
        sizes << ImageThumbnailCache::thumbnail(writePictureFile(QString("p%1.bmp").arg(k), QSize(1600, 1200 + k), Qt::red)).size();
    const QString broken = pictures->filePath("broken.bmp");
    writeBytes(broken, "no picture");
    const bool brokenIsNull = ImageThumbnailCache::thumbnail(broken).isNull();
    // Put back before the first check, because a failing QCOMPARE returns at once and would leave
    // the counting handler installed for later tests. For the same reason the results are
    // collected first and compared afterwards.
    qInstallMessageHandler(previous);

    for (int k = 0; k < 4; ++k)
        QCOMPARE(sizes[k], widthRuleSize(QSize(1600, 1200 + k), 1000, 0));
    QVERIFY(brokenIsNull);
    // Four pictures could not be stored, yet one warning is expected: it is given once and not for
    // each failed write.
    QCOMPARE(warnings.load(), 1);
}

void TestSharedThumbnails::concurrentRequestsAgree()
{
    QStringList paths;
    for (int k = 0; k < 6; ++k)
        paths << writePictureFile(QString("c%1.bmp").arg(k), QSize(1600, 1200 - 100 * k), Qt::red);
    paths << pictures->filePath("broken.bmp");
    writeBytes(paths.last(), "no picture");
    // Each picture asked for by several threads at once, through one store.
    QStringList requests;
    // Repeats the whole list, so 7 files asked for 6 times make 42 requests.
    for (int round = 0; round < 6; ++round)
        requests << paths;
    const SharedThumbnailStore store(cacheHome->path(), pictures->path() + "/temp");
    const auto fit = [](const QSize &picture, int width) { return widthRuleSize(picture, width + 16, 3); };
    // Sets the flag even when the picture is read well. An image that is returned must count as
    // success all the same, and the flag matters when the result is null.
    const auto read = [fit](const QString &path, int width, bool &refused) {
        refused = true;
        const QImage image(path);
        return image.isNull() ? image : image.scaled(fit(image.size(), width), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    // Declared after the store and the two functions, so it is destroyed first. Its destructor
    // waits for running tasks, which keeps their references valid even if the wait below times
    // out.
    QThreadPool pool;
    pool.setMaxThreadCount(6);
    QList<QFuture<QSize>> sizes;
    // The path is captured by value because the loop variable may have moved on when the task
    // runs; the rest is captured by reference and outlives the pool.
    for (const QString &path : requests)
        sizes << QtConcurrent::run(&pool, [&, path] { return thumbnailThrough(store, path, 150, fit, read).size(); });
    QVERIFY(pool.waitForDone(60000));
    for (int k = 0; k < requests.size(); ++k) {
        const QSize picture = QImageReader(requests[k]).size();
        // A failed thumbnail is a null image of size 0 x 0. QSize() would be wrong here, as its
        // sides are -1.
        QCOMPARE(sizes[k].result(), picture.isValid() ? fit(picture, 150) : QImage().size());
    }
    // One valid file for each picture and nothing else.
    QStringList expected;
    for (const QString &path : paths)
        expected << (path.endsWith("broken.bmp") ? failureFolder + "/" : QString("large/")) + thumbnailName(plainUri(path));
    expected.sort();
    QCOMPARE(storedFiles(), expected);
    // Loading each file and finding its URI shows that no thread left half a PNG behind; the list
    // comparison alone sees just names.
    for (const QString &file : expected)
        QVERIFY(!QImage(thumbnailFolder() + "/" + file).text("Thumb::URI").isEmpty());
}

void TestSharedThumbnails::renamedPictureKeepsItsThumbnails_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("current");
    QTest::newRow("another program's large one") << "large" << true;
    QTest::newRow("an xx-large one") << "xx-large" << true;
    QTest::newRow("our failure record") << "fail/picshelf-" PICSHELF_VERSION << true;
    // Same folder as the first row, but with a thumbnail 10 seconds older than the picture: it has
    // to vanish instead of moving.
    QTest::newRow("one of an older version of the picture") << "large" << false;
}

// Moved under the new name's key with the new URI inside, the rest of what its maker wrote
// kept; a stale one is not carried over. Nothing is left under the old key.
void TestSharedThumbnails::renamedPictureKeepsItsThumbnails()
{
    QFETCH(QString, folder);
    QFETCH(bool, current);
    const QString path = writePictureFile("before.bmp", QSize(1600, 1200), Qt::red);
    QImage green(256, 192, QImage::Format_RGB32);
    green.fill(Qt::green);
    putThumbnail(folder, plainUri(path), mtimeOf(path) - (current ? 0 : 10), green);
    const QString renamed = pictures->filePath("after.bmp");
    // The file is renamed on disk before the cache is told, so the picture is already at its new
    // path then. Renaming keeps its modification time, and thus a current thumbnail stays current.
    QVERIFY(QFile::rename(path, renamed));
    ImageThumbnailCache::fileRenamed(path, renamed);

    QVERIFY(!QFileInfo::exists(thumbnailFolder() + "/" + folder + "/" + thumbnailName(plainUri(path))));
    QFile moved(thumbnailFolder() + "/" + folder + "/" + thumbnailName(plainUri(renamed)));
    QCOMPARE(moved.exists(), current);
    if (!current)
        return;
    QVERIFY(moved.open(QIODevice::ReadOnly));
    // The callback is given the image's size and accepts any, so the pixels are read as well as
    // the texts.
    const ThumbnailPngContent stored = readThumbnailPng(moved, [](const QSize &) { return true; });
    QCOMPARE(stored.texts.value("Thumb::URI"), QString::fromLatin1(plainUri(renamed)));
    QCOMPARE(stored.texts.value("Thumb::MTime"), QString::number(mtimeOf(renamed)));
    // Still the other maker's name, and below still its pixels: the file was carried over with a
    // new URI, not made anew from the red picture.
    QCOMPARE(stored.texts.value("Software"), QString("another program"));
    QCOMPARE(stored.image.size(), QSize(256, 192));
    QCOMPARE(stored.image.pixelColor(10, 10), QColor(Qt::green));
    if (folder == "large") {
        // And it is used for the renamed picture: green, not decoded red.
        ImageThumbnailCache::clear();
        QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(renamed).toImage()), QColor(Qt::green));
    }
}

void TestSharedThumbnails::removedPictureLeavesNoThumbnail()
{
    const QString path = writePictureFile("gone.bmp", QSize(1600, 1200), Qt::red);
    const QString other = writePictureFile("stays.bmp", QSize(1600, 1200), Qt::blue);
    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(path).toImage()), QColor(Qt::red));
    QCOMPARE(colourAtCentre(ImageThumbnailCache::thumbnail(other).toImage()), QColor(Qt::blue));
    QCOMPARE(storedFiles().size(), 2);
    QVERIFY(QFile::remove(path));
    // As with renaming, the file is gone from disk before the cache hears of it, so its key has to
    // come from the path alone.
    ImageThumbnailCache::fileRemoved(path);
    QCOMPARE(storedFiles(), QStringList{"large/" + thumbnailName(plainUri(other))});
    QPixmap kept;
    // lookup() reports whether a tile is kept for the path. The removed picture must be gone from
    // there as well as from disk, while the other one stays in both.
    QVERIFY(!ImageThumbnailCache::lookup(path, kept));
    QVERIFY(ImageThumbnailCache::lookup(other, kept));
}

// Supplies main() with the application object that QPixmap needs. The moc output has to be
// included after the class, because a class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(TestSharedThumbnails)
#include "tst_sharedthumbnails.moc"
