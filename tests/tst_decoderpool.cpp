// The decoder worker processes: a decoder that crashes, loops, sleeps or eats memory costs
// its one picture, the worker is replaced and the next picture reads; a worker can write no
// file outside temp/ and open no socket; none outlives the pool. Archives are listed and
// extracted by the workers under the same rules. The misbehaving decoders are a Qt image
// module built by the tests (tests/decoy/HostileImagePlugin), found through QT_PLUGIN_PATH.
#include "Fixtures.h"
#include "OpenFiles.h"
#include "WarningLog.h"
#include "files/ArchiveExtraction.h"
#include "files/ArchiveReader.h"
#include "thumbnails/DecodeMemoryLimit.h"
#include "thumbnails/DecoderPool.h"
#include "thumbnails/ImageThumbnailCache.h"

#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>
#include <chrono>
#include <future>
#include <cerrno>
#include <csignal>
#include <linux/landlock.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The lines logged so far that name path.
QStringList linesNaming(const QString &path)
{
    return keptWarnings().filter(path);
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool kernelHasLandlock()
{
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

} // namespace

class DecoderPoolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faultCostsOnePicture_data();
    void faultCostsOnePicture();
    void closingEndsADecodeWithoutBlamingThePicture();
    void workerCanNeitherWriteNorConnect_data();
    void workerCanNeitherWriteNorConnect();
    void workerMessagesReachTheLogBounded();
    void extractionWritesNothingOutsideTemp_data();
    void extractionWritesNothingOutsideTemp();
    void archiveReaderFaultCostsOneTile();
    void withoutWorkersArchivesAreReadInTheProgram();
    void noWorkerOutlivesThePool();
    void workersLetGoOfTheirPictures();
    void aCallerWaitingLongGetsAWorkerOfItsOwn();
    void extractionFolderIsReadyBeforeTheFirstArchive();
    void failedPictureIsRecordedAndNotTriedAgain();

private:
    QString hostile(const QString &name, const QByteArray &content = QByteArray());

    QTemporaryDir work;
    DecodeMemoryLimit limit{qint64(16384) * 16384};
};

void DecoderPoolTest::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(!DecoderPool::defaultProgram().isEmpty());
    QVERIFY2(QImageReader::supportedImageFormats().contains("crash"), "the hostile module is not on QT_PLUGIN_PATH");
    keepWarnings();
}

QString DecoderPoolTest::hostile(const QString &name, const QByteArray &content)
{
    const QString path = work.path() + QLatin1Char('/') + name;
    writeBytes(path, content.isEmpty() ? QByteArray("not a picture") : content);
    return path;
}

void DecoderPoolTest::faultCostsOnePicture_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("cpuSeconds");
    QTest::addColumn<int>("wallSeconds");
    QTest::addColumn<QStringList>("told");

    // The CPU limit ends a loop long before the wall-clock bound could; a sleeper uses no CPU,
    // so only the wall-clock bound ends it.
    // Under ThreadSanitizer the runtime reports the crash and exits instead.
    QTest::newRow("crash") << "crash" << 5 << 600 << QStringList{"crashed", "ended (exit code"};
    QTest::newRow("loop") << "hang" << 1 << 600 << QStringList{"CPU time"};
    QTest::newRow("sleep") << "sleep" << 600 << 2 << QStringList{"more than 2 s"};
    // The data cap makes its allocation fail (it aborts); under the sanitizers, whose shadow
    // memory a data cap cannot allow for, the watch on resident memory ends it.
    QTest::newRow("memory") << "eatmemory" << 600 << 600 << QStringList{"crashed", "memory cap"};
}

void DecoderPoolTest::faultCostsOnePicture()
{
    QFETCH(QString, suffix);
    QFETCH(int, cpuSeconds);
    QFETCH(int, wallSeconds);
    QFETCH(QStringList, told);

    DecoderPool::Limits limits;
    limits.cpuSeconds = cpuSeconds;
    limits.wallSeconds = wallSeconds;
    limits.memoryBytes = qint64(256) << 20;
    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit, limits);
    const QString good = work.path() + QStringLiteral("/good.png");
    writePicture(good, Qt::green, 400, 300);
    {
        // The worker is warm: it has served a picture before.
        bool refused = true;
        QCOMPARE(pool.open(good)->read(150, refused).size(), QSize(150, 112));
        QVERIFY(!refused);
    }
    const QList<qint64> before = pool.workerProcessIds();
    QCOMPARE(before.size(), 1);

    const QString path = hostile(QStringLiteral("bad %1.%1").arg(suffix));
    bool refused = false;
    {
        const std::unique_ptr<PictureSource> source = pool.open(path);
        source->size();
        QVERIFY(source->read(150, refused).isNull());
    }
    QVERIFY(refused);
    const QStringList lines = linesNaming(path);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(std::any_of(told.begin(), told.end(), [&](const QString &word) { return lines.first().contains(word); }),
             qPrintable(lines.first()));
    QVERIFY(processGone(before.first()));

    // A new worker takes the next picture.
    bool goodRefused = true;
    const QImage next = pool.open(good)->read(150, goodRefused);
    QCOMPARE(next.size(), QSize(150, 112));
    QCOMPARE(next.pixelColor(75, 56), QColor(Qt::green));
    QVERIFY(!goodRefused);
    QVERIFY(!pool.workerProcessIds().contains(before.first()));
}

void DecoderPoolTest::closingEndsADecodeWithoutBlamingThePicture()
{
    DecoderPool::Limits limits;
    limits.wallSeconds = 600;
    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit, limits);
    const QString path = hostile(QStringLiteral("asleep.sleep"));
    bool refused = true;
    // A standard future: ThreadSanitizer sees its hand-off, unlike that of Qt's.
    std::future<QImage> decode = std::async(std::launch::async, [&] { return pool.open(path)->read(150, refused); });
    // Asked again and again until the decode has begun and is ended; only the close ends it.
    QTRY_VERIFY_WITH_TIMEOUT((pool.abandonBusy(), decode.wait_for(std::chrono::seconds(0)) == std::future_status::ready), 60000);
    QVERIFY(decode.get().isNull());
    QVERIFY(!refused);
    QVERIFY(linesNaming(path).isEmpty());
}

void DecoderPoolTest::workerCanNeitherWriteNorConnect_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("writable");
    QTest::newRow("outside") << work.path() + QStringLiteral("/escaped.txt") << false;
    // A folder whose name begins as the extraction folder's does.
    QTest::newRow("beside temp/") << QDir::current().absoluteFilePath("temp-beside/escaped.txt") << false;
    // Where extraction writes.
    QTest::newRow("inside temp/") << QDir::current().absoluteFilePath("temp/escaped.txt") << true;
}

void DecoderPoolTest::workerCanNeitherWriteNorConnect()
{
    QFETCH(QString, target);
    QFETCH(bool, writable);
    // Without Landlock the worker can write, and the log says so.
    const bool landlock = kernelHasLandlock();
    QFile::remove(target);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    const QString path = hostile(QStringLiteral("probe.probe"), QFile::encodeName(target));
    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit);
    bool refused = true;
    const QImage probe = pool.open(path)->read(150, refused);
    QCOMPARE(probe.size(), QSize(2, 1));
    QCOMPARE(probe.pixelColor(0, 0), writable || !landlock ? QColor(Qt::red) : QColor(Qt::green));
    QCOMPARE(probe.pixelColor(1, 0), QColor(Qt::green));
    QCOMPARE(QFileInfo::exists(target), writable || !landlock);
    QCOMPARE(linesNaming(QStringLiteral("the kernel has no Landlock")).isEmpty(), landlock);
    QFile::remove(target);
}

// The extraction request itself: the program sends no target outside temp/, and the worker
// checks names and targets again on the disk (a link inside temp/ that leads out).
void DecoderPoolTest::extractionWritesNothingOutsideTemp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
    QTest::newRow("sound") << "a.png" << "temp/pool.zip/a.png" << true;
    QTest::newRow("target outside temp/") << "a.png" << work.path() + QStringLiteral("/escaped.png") << false;
    QTest::newRow("target climbing out of temp/") << "a.png" << "temp/pool.zip/../../escaped.png" << false;
    QTest::newRow("name climbing out") << "../escaped.png" << "temp/pool.zip/../escaped.png" << false;
    QTest::newRow("through a link in temp/") << "a.png" << "temp/out/escaped.png" << false;
}

void DecoderPoolTest::extractionWritesNothingOutsideTemp()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, written);
    QVERIFY(QDir("temp").removeRecursively());
    QVERIFY(QDir().mkpath("temp"));
    QVERIFY(QFile::link(work.path(), "temp/out"));
    QFile::remove(work.path() + QStringLiteral("/escaped.png"));
    QFile::remove("escaped.png");
    const QString path = work.path() + QStringLiteral("/pool.zip");
    writeZip(path, {{name, pictureBytes(Qt::red)}});

    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit);
    qint64 bytesLeft = archiveExtractionBudget(QFileInfo(path).size());
    const qint64 budget = bytesLeft;
    QStringList done;
    pool.extract(path, {{name, target}}, bytesLeft, budget, [&](const QString &entry, bool exists) {
        done << entry + (exists ? "+" : "-");
        return true;
    });
    QCOMPARE(QFileInfo::exists(target), written);
    QCOMPARE(bytesLeft < budget, written);
    QVERIFY(!QFileInfo::exists(work.path() + QStringLiteral("/escaped.png")));
    QVERIFY(!QFileInfo::exists("escaped.png"));
    if (written)
        QCOMPARE(done, QStringList{name + "+"});
    QVERIFY(QFile::remove("temp/out"));
}

// An archive whose reading never ends (a pipe nobody writes to): the worker is ended at its
// wall-clock bound and replaced, the archive's tile shows as unreadable, one line says so.
void DecoderPoolTest::archiveReaderFaultCostsOneTile()
{
    DecoderPool::Limits limits;
    limits.wallSeconds = 1;
    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit, limits);
    const QString good = work.path() + QStringLiteral("/good.cbz");
    writeZip(good, {{"1.png", pictureBytes(Qt::red)}});
    const ArchiveListing listing = pool.list(good, archiveExtractionBudget(QFileInfo(good).size()));
    QVERIFY(listing.readable);
    QCOMPARE(listing.entries.size(), 1);
    QCOMPARE(listing.entries.first().name, QString("1.png"));
    const QList<qint64> before = pool.workerProcessIds();
    QCOMPARE(before.size(), 1);

    const QString stuck = work.path() + QStringLiteral("/stuck.cbz");
    QCOMPARE(::mkfifo(QFile::encodeName(stuck).constData(), 0600), 0);
    ArchiveExtraction archive(stuck, {}, pool);
    QVERIFY(archive.hasTile());
    QVERIFY(!QFileInfo::exists(archive.coverTarget()));
    const QStringList lines = linesNaming(stuck);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("more than 1 s"), qPrintable(lines.first()));
    QVERIFY(processGone(before.first()));

    QCOMPARE(QImage(ArchiveExtraction(good, {}, pool).extract("1.png")).pixelColor(0, 0), QColor(Qt::red));
    QVERIFY(!pool.workerProcessIds().contains(before.first()));
}

// What a worker prints is logged as the program's own diagnostics are, never written raw to the
// program's error stream, and a chattering decoder cannot flood the log.
void DecoderPoolTest::workerMessagesReachTheLogBounded()
{
    // Only what is logged from here on: a crashing worker's report may have been cut short before.
    const int from = keptWarnings().size();
    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit);
    bool refused = true;
    QVERIFY(!pool.open(hostile(QStringLiteral("talks.chatter")))->read(150, refused).isNull());
    auto chatter = [from] {
        return keptWarnings().mid(from).filter(QStringLiteral("picshelf-decoder: ")).filter(QRegularExpression("chatter|dropped"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(chatter().filter("dropped").size() == 1, 30000);
    const QStringList lines = chatter();
    QVERIFY2(lines.filter("chatter from Qt").size() == 1, qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter("picshelf-decoder: chatter line 0").size() == 1, qPrintable(lines.join('\n')));
    // Twenty lines a second at most, and the one that says the rest was dropped.
    QVERIFY2(lines.size() <= 21, qPrintable(QString::number(lines.size())));
}

void DecoderPoolTest::noWorkerOutlivesThePool()
{
    QList<qint64> workers;
    {
        DecoderPool pool(DecoderPool::defaultProgram(), 3, limit);
        const QString good = work.path() + QStringLiteral("/kept.png");
        writePicture(good, Qt::blue, 40, 30);
        bool refused = true;
        QVERIFY(!pool.open(good)->read(150, refused).isNull());
        QTRY_COMPARE(pool.workerProcessIds().size(), 3);
        workers = pool.workerProcessIds();
    }
    for (const qint64 pid : workers)
        QVERIFY(processGone(pid));
}

// A worker lets go of the file once its pixels are read, or once the picture is done with
// unread (a card can be taken out while the program runs); a second read opens it again.
void DecoderPoolTest::workersLetGoOfTheirPictures()
{
    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit);
    const QString path = work.path() + QStringLiteral("/held.png");
    writePicture(path, Qt::magenta, 400, 300);
    QTRY_COMPARE(pool.workerProcessIds().size(), 1);
    const qint64 worker = pool.workerProcessIds().first();
    {
        const std::unique_ptr<PictureSource> source = pool.open(path);
        QCOMPARE(source->size(), QSize(400, 300));
        QVERIFY(openFilesOf(worker).contains(path));
        bool refused = true;
        QCOMPARE(source->read(150, refused).size(), QSize(150, 112));
        QVERIFY(!openFilesOf(worker).contains(path));
        const QImage again = source->read(100, refused);
        QCOMPARE(again.size(), QSize(100, 75));
        QCOMPARE(again.pixelColor(50, 37), QColor(Qt::magenta));
        QVERIFY(!refused);
        QVERIFY(!openFilesOf(worker).contains(path));
    }
    {
        const std::unique_ptr<PictureSource> source = pool.open(path);
        QVERIFY(source->size().isValid());
    }
    // The unread picture's Close is not answered: the worker lets go when it gets to it.
    QTRY_VERIFY(!openFilesOf(worker).contains(path));
    QCOMPARE(pool.workerProcessIds(), QList<qint64>{worker});
}

// A caller that finds every worker busy waits a moment for one, then gets one started for it:
// a picture opened while another is held on the same thread is read all the same.
void DecoderPoolTest::aCallerWaitingLongGetsAWorkerOfItsOwn()
{
    DecoderPool pool(DecoderPool::defaultProgram(), 1, limit);
    const QString first = work.path() + QStringLiteral("/first.png");
    const QString second = work.path() + QStringLiteral("/second.png");
    writePicture(first, Qt::red, 40, 30);
    writePicture(second, Qt::blue, 40, 30);
    const std::unique_ptr<PictureSource> held = pool.open(first);
    QCOMPARE(held->size(), QSize(40, 30));
    bool refused = true;
    const QImage image = pool.open(second)->read(150, refused);
    QCOMPARE(image.pixelColor(20, 15), QColor(Qt::blue));
    QVERIFY(!refused);
    QCOMPARE(pool.workerProcessIds().size(), 2);
    QCOMPARE(held->read(150, refused).pixelColor(20, 15), QColor(Qt::red));
}

// The extraction folder is made with the pool, so the first archive is extracted by the
// workers there are (one started before it would have to be replaced); the folder goes with
// the pool when nothing was put in it.
void DecoderPoolTest::extractionFolderIsReadyBeforeTheFirstArchive()
{
    QVERIFY(QDir("temp").removeRecursively());
    {
        DecoderPool pool(DecoderPool::defaultProgram(), 1, limit);
        QVERIFY(QFileInfo("temp").isDir());
    }
    QVERIFY(!QFileInfo::exists("temp"));
    const QString path = work.path() + QStringLiteral("/first.zip");
    writeZip(path, {{"a.png", pictureBytes(Qt::red)}});
    {
        DecoderPool pool(DecoderPool::defaultProgram(), 1, limit);
        QTRY_COMPARE(pool.workerProcessIds().size(), 1);
        const QList<qint64> started = pool.workerProcessIds();
        qint64 bytesLeft = archiveExtractionBudget(QFileInfo(path).size());
        pool.extract(path, {{"a.png", "temp/first.zip/a.png"}}, bytesLeft, bytesLeft,
                     [](const QString &, bool) { return true; });
        QVERIFY(QFileInfo::exists("temp/first.zip/a.png"));
        QCOMPARE(pool.workerProcessIds(), started);
    }
    QVERIFY(QFileInfo::exists("temp/first.zip/a.png"));
    QVERIFY(QDir("temp").removeRecursively());
}

void DecoderPoolTest::failedPictureIsRecordedAndNotTriedAgain()
{
    ImageThumbnailCache cache;
    ImageThumbnailCache::setContainerWidth(1000, 0);
    const QString photo = work.path() + QStringLiteral("/photo.jpg");
    writePicture(photo, Qt::red, 800, 600, "JPG");
    const QString crash = hostile(QStringLiteral("again.crash"));
    QVERIFY(ImageThumbnailCache::thumbnail(crash).isNull());
    QCOMPARE(linesNaming(crash).size(), 1);
    QCOMPARE(ImageThumbnailCache::thumbnail(photo).size(), QSize(150, 112));

    const QString failures = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/thumbnails/fail");
    int records = 0;
    for (QDirIterator it(failures, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++records;
    QCOMPARE(records, 1);
    // Asked again (a second visit): the record answers, no worker is tried.
    QVERIFY(ImageThumbnailCache::thumbnail(crash).isNull());
    QCOMPARE(linesNaming(crash).size(), 1);
}

void DecoderPoolTest::withoutWorkersArchivesAreReadInTheProgram()
{
    const QString told = QStringLiteral("Decoder workers cannot start");
    const int before = linesNaming(told).size();
    DecoderPool pool(QString(), 1, limit);
    const QString path = work.path() + QStringLiteral("/in program.zip");
    writeZip(path, {{"1.png", pictureBytes(Qt::blue)}});
    const qint64 budget = archiveExtractionBudget(QFileInfo(path).size());
    const ArchiveListing listing = pool.list(path, budget);
    QVERIFY(listing.readable);
    QCOMPARE(listing.entries.size(), 1);
    QFile::remove("temp/in program.zip/1.png");
    qint64 bytesLeft = budget;
    pool.extract(path, {{"1.png", "temp/in program.zip/1.png"}}, bytesLeft, budget, {});
    QCOMPARE(QImage("temp/in program.zip/1.png").pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(bytesLeft < budget);
    QCOMPARE(linesNaming(told).size(), before + 1);
}

QTEST_MAIN(DecoderPoolTest)
#include "tst_decoderpool.moc"
