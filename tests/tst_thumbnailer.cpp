#include "AppTestRunner.h"
#include "thumbnails/DecodeMemoryLimit.h"
#include "Fixtures.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "thumbnails/Thumbnailer.h"

#include <QDir>
#include <QHash>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A thumbnail maker that holds every picture until the test opens its gate, and records
// what it was asked for and how many ran at once.
class GatedMaker
{
public:
    // Runs on the thumbnailer's worker threads. The counters change under the mutex, and the wait
    // gives the mutex up, so several calls can be inside at once and the peaks show how many
    // really overlapped.
    QPixmap make(const QString &path)
    {
        std::unique_lock<std::mutex> locker(mutex);
        entered.append(path);
        ++active;
        ++activeByPath[path];
        mostActive = qMax(mostActive, active);
        mostActiveOnePath = qMax(mostActiveOnePath, activeByPath[path]);
        // A test that fails before it opens the gate must not leave the thumbnailer's destructor
        // waiting for this call forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The loop checks the condition again after each wake, because release() wakes every
        // waiting call and not just the one whose path was opened. After the deadline the call
        // goes on as if its gate were open.
        while (!openAll && !open.contains(path)) {
            if (gate.wait_until(locker, deadline) == std::cv_status::timeout)
                break;
        }
        --active;
        --activeByPath[path];
        ++finished;
        QPixmap pixmap(10, 10);
        pixmap.fill(Qt::red);
        return pixmap;
    }
    Thumbnailer::Maker maker()
    {
        return [this](const QString &path) { return make(path); };
    }
    void release(const QString &path)
    {
        std::unique_lock<std::mutex> locker(mutex);
        open.insert(path);
        gate.notify_all();
    }
    void releaseAll()
    {
        // Opens the gate for later calls too, so a test can call this first to get a maker that
        // does not block.
        std::unique_lock<std::mutex> locker(mutex);
        openAll = true;
        gate.notify_all();
    }
    QStringList enteredPaths()
    {
        std::unique_lock<std::mutex> locker(mutex);
        return entered;
    }
    int finishedCount()
    {
        std::unique_lock<std::mutex> locker(mutex);
        return finished;
    }
    int mostAtOnce()
    {
        std::unique_lock<std::mutex> locker(mutex);
        return mostActive;
    }
    int mostAtOnceForOnePath()
    {
        std::unique_lock<std::mutex> locker(mutex);
        return mostActiveOnePath;
    }

private:
    // Standard ones, which ThreadSanitizer sees.
    std::mutex mutex;
    std::condition_variable gate;
    QSet<QString> open;
    bool openAll = false;
    QStringList entered;
    QHash<QString, int> activeByPath;
    int active = 0;
    int mostActive = 0;
    int mostActiveOnePath = 0;
    int finished = 0;
};

// What the thumbnailer handed out, received on the test's thread (queued, as the view does).
struct Received
{
    // paths and generations grow together, so the same index in both belongs to one thumbnail.
    // Nothing here calls taken(), so a test that goes past the hand-out limit must do that itself.
    QStringList paths;
    QList<int> generations;
    QStringList openedArchives;
    QStringList restored;
    QList<QSize> restoredSizes;

    void listen(Thumbnailer &thumbnailer, QObject *context)
    {
        QObject::connect(&thumbnailer, &Thumbnailer::thumbnailReady, context,
                         [this](int generation, const QString &, const QString &path, const QPixmap &) {
                             paths.append(path);
                             generations.append(generation);
                         });
        QObject::connect(&thumbnailer, &Thumbnailer::archiveOpened, context,
                         [this](int, const QString &folder) { openedArchives.append(folder); });
        QObject::connect(&thumbnailer, &Thumbnailer::thumbnailRestored, context,
                         [this](const QString &path, const QPixmap &pixmap) {
                             restored.append(path);
                             restoredSizes.append(pixmap.size());
                         });
    }
};

// Holds the folder scan at held.png until the test lets it go (at most a minute).
QSemaphore scanStepHeld;
// These outlive a single test row, so each release has to be matched by an acquire or the next row
// would start with a permit left over.
QSemaphore scanStepGo;
std::atomic<bool> scanStepEnded{false};
void holdScanStep(const QString &path)
{
    if (!path.endsWith("/held.png"))
        return;
    // Cleared before the release below: once the test has acquired scanStepHeld, it cannot read a
    // true left from an earlier row.
    scanStepEnded = false;
    scanStepHeld.release();
    scanStepGo.tryAcquire(1, 60000);
    scanStepEnded = true;
}

// Holds a worker once, before it takes the lock, until the test lets it go. A test that never
// does fails on the worker not stopping; the worker itself goes on after a minute, so that the
// thumbnailer's destructor does not wait for it for ever.
QSemaphore pauseArrived;
QSemaphore pauseGo;
void pauseOnce()
{
    static std::atomic<bool> paused{false};
    if (paused.exchange(true))
        return;
    pauseArrived.release();
    pauseGo.tryAcquire(1, 60000);
}

}

class ThumbnailerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void handsOutInPostedOrderWhileMakingManyAtOnce();
    void dropsRequestsOfReplacedFills_data();
    void dropsRequestsOfReplacedFills();
    void neverMakesOnePathTwiceAtOnce();
    void handsOutNoMoreThanItsLimitUntilTaken_data();
    void handsOutNoMoreThanItsLimitUntilTaken();
    void restoresGoFirstAtTheTilesSize();
    void newerRestoresReplaceThoseNotStarted();
    void archivePassStopsWhenItsFillIsReplaced();
    void decodesWaitForMemoryHeldByOthers();
    void concurrentDecodesStayWithinOneLimit_data();
    void concurrentDecodesStayWithinOneLimit();
    void quitBetweenTheLookAndTheLockIsNeverMissed();
    void stopWaitsOnlyForPicturesInFlight();
    void choicesNeverWaitForAScanStep_data();
    void choicesNeverWaitForAScanStep();
    void makesThumbnailsAtBackgroundPriority();

private:
    std::unique_ptr<QTemporaryDir> work;
    QString emptyFolder() const { return work->path() + "/empty"; }
};

void ThumbnailerTest::init()
{
    // Archives are unpacked under this relative folder. Pages left from an earlier test would
    // break the check that an abandoned archive's second page was not written.
    QDir("temp").removeRecursively();
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    QVERIFY(QDir().mkpath(emptyFolder()));
}

void ThumbnailerTest::handsOutInPostedOrderWhileMakingManyAtOnce()
{
    // The maker is declared before the thumbnailer in these tests, so it is destroyed after it.
    // The workers call into it until the thumbnailer is gone.
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), 4);
    Received received;
    received.listen(thumbnailer, this);
    const QStringList posted{"a", "b", "c", "d"};
    for (const QString &path : posted)
        thumbnailer.post(path);
    // All four at once, then finished last to first: each waits for those before it.
    QTRY_COMPARE(gated.enteredPaths().size(), 4);
    QCOMPARE(gated.mostAtOnce(), 4);
    gated.release("d");
    gated.release("c");
    gated.release("b");
    // Three pictures are finished here while "a" is still held, so the order compared below can
    // only come from results being kept back until their turn.
    QTRY_COMPARE(gated.finishedCount(), 3);
    gated.release("a");
    QTRY_COMPARE(received.paths, posted);
    // No fill came in between, so all four carry the generation that is still current.
    QCOMPARE(received.generations, QVector<int>(4, thumbnailer.generation()).toList());
}

void ThumbnailerTest::dropsRequestsOfReplacedFills_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("three threads") << 3;
}

// With three threads, three of the twenty old pictures are in flight when the fill comes and
// seventeen still wait. The maker must then see four calls in all: those three and "new".
void ThumbnailerTest::dropsRequestsOfReplacedFills()
{
    QFETCH(int, threads);
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), threads);
    Received received;
    received.listen(thumbnailer, this);
    QStringList old;
    for (int index = 0; index < 20; ++index)
        old.append(QString("old%1").arg(index));
    for (const QString &path : old)
        thumbnailer.post(path);
    // The fill must come when every worker is inside the maker, or the number of old pictures made
    // would vary from run to run.
    QTRY_COMPARE(gated.enteredPaths().size(), threads);
    const int oldGeneration = thumbnailer.generation();

    // An empty folder adds no pictures of its own, so the call does nothing here but start a new
    // generation.
    thumbnailer.fill(emptyFolder(), false);
    QVERIFY(thumbnailer.generation() > oldGeneration);
    thumbnailer.post("new");
    gated.releaseAll();
    QTRY_COMPARE(received.paths, QStringList{"new"});
    // Only the pictures already in flight were made; none of them was handed out.
    QCOMPARE(gated.enteredPaths().size(), threads + 1);
    QCOMPARE(gated.enteredPaths().last(), QString("new"));
    QCOMPARE(received.generations, QList<int>{thumbnailer.generation()});
}

// Four threads for four requests, so a free worker is always there and only the repeated path can
// hold a request back. Each repeat is still made and handed out in its place, which gives four
// calls in the end.
void ThumbnailerTest::neverMakesOnePathTwiceAtOnce()
{
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), 4);
    Received received;
    received.listen(thumbnailer, this);
    const QStringList posted{"x", "x", "y", "x"};
    for (const QString &path : posted)
        thumbnailer.post(path);
    // The second x waits for the first; y behind it does not. The two enter at the same time, in
    // either order.
    auto enteredSorted = [&gated] {
        QStringList paths = gated.enteredPaths();
        paths.sort();
        return paths;
    };
    QTRY_COMPARE(enteredSorted(), (QStringList{"x", "y"}));
    gated.releaseAll();
    QTRY_COMPARE(received.paths, posted);
    QCOMPARE(gated.mostAtOnceForOnePath(), 1);
    QCOMPARE(gated.enteredPaths().size(), 4);
}

void ThumbnailerTest::handsOutNoMoreThanItsLimitUntilTaken_data()
{
    QTest::addColumn<bool>("fromArchive");
    QTest::newRow("posted pictures") << false;
    // An archive's pass hands out its own pictures, an archive never opened before among them.
    QTest::newRow("an archive's pictures") << true;
}

// A receiver that falls behind holds the workers back: finished thumbnails never pile up
// between them and it.
void ThumbnailerTest::handsOutNoMoreThanItsLimitUntilTaken()
{
    QFETCH(bool, fromArchive);
    const int limit = Thumbnailer::handOutLimit();
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), 1);
    // A failed check leaves no picture held until the maker's own minute runs out.
    const auto openGate = qScopeGuard([&gated] { gated.releaseAll(); });
    Received received;
    received.listen(thumbnailer, this);
    // How many were handed out and not yet taken, counted on the worker as each is handed out.
    std::atomic<int> handedOut{0};
    std::atomic<int> taken{0};
    std::atomic<int> mostNotTaken{0};
    connect(&thumbnailer, &Thumbnailer::thumbnailReady, this, [&](int, const QString &, const QString &, const QPixmap &) {
        const int notTaken = ++handedOut - taken;
        mostNotTaken = qMax(mostNotTaken.load(), notTaken);
    }, Qt::DirectConnection);
    auto take = [&](int count) {
        taken += count;
        thumbnailer.taken(count);
    };
    QStringList posted;
    if (fromArchive) {
        QList<QPair<QString, QByteArray>> entries;
        for (int index = 0; index < limit + 3; ++index) {
            entries.append({QString("p%1.png").arg(index, 2, 10, QChar('0')), pictureBytes(Qt::red)});
            posted.append("temp/set.zip/" + entries.last().first);
        }
        writeZip(work->path() + "/set.zip", entries);
        thumbnailer.openArchive(work->path() + "/set.zip");
    } else {
        for (int index = 0; index < limit + 3; ++index)
            posted.append(QString("p%1").arg(index));
        for (const QString &path : posted)
            thumbnailer.post(path);
    }
    auto entered = [&](int index) {
        const bool started = QTest::qWaitFor([&] { return gated.enteredPaths().contains(posted.at(index)); }, 30000);
        QCoreApplication::processEvents();
        return started;
    };
    for (int index = 0; index <= limit; ++index)
        gated.release(posted.at(index));
    if (fromArchive) {
        // The pass makes one more and waits with it for room before it goes on.
        QVERIFY(QTest::qWaitFor([&] { return gated.finishedCount() == limit + 1; }, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(received.paths, posted.mid(0, limit));
        QVERIFY(!gated.enteredPaths().contains(posted.at(limit + 1)));
        take(1);
        QVERIFY(entered(limit + 1));
    } else {
        // One thread: whatever it hands out for the pictures before the one it has started is
        // queued here by then.
        QVERIFY(entered(limit + 1));
        QCOMPARE(received.paths, posted.mid(0, limit));
        // Each report taken lets one more go.
        take(1);
        gated.release(posted.at(limit + 1));
        QVERIFY(entered(limit + 2));
    }
    QCOMPARE(received.paths, posted.mid(0, limit + 1));
    gated.releaseAll();
    take(posted.size());
    QTRY_COMPARE(received.paths, posted);
    QCOMPARE(mostNotTaken.load(), limit);
}

// The single worker is held in "first" while a post and then a restore are queued. The restore
// came last but is made before "second". The maker's 10x10 picture arrives as 4x6, the exact size
// asked for, and through its own signal instead of among the posted paths.
void ThumbnailerTest::restoresGoFirstAtTheTilesSize()
{
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), 1);
    Received received;
    received.listen(thumbnailer, this);
    thumbnailer.post("first");
    QTRY_COMPARE(gated.enteredPaths().size(), 1);
    thumbnailer.post("second");
    thumbnailer.setRestores({{"far", QSize(4, 6)}});
    gated.releaseAll();
    QTRY_COMPARE(received.paths, (QStringList{"first", "second"}));
    QTRY_COMPARE(received.restored, QStringList{"far"});
    QCOMPARE(gated.enteredPaths(), (QStringList{"first", "far", "second"}));
    QCOMPARE(received.restoredSizes, QList<QSize>{QSize(4, 6)});
}

// A fast scroll asks for restores all along its way: only those still wanted are made, the
// most urgent first.
void ThumbnailerTest::newerRestoresReplaceThoseNotStarted()
{
    // Each setRestores() call replaces the waiting list, so left1 and left2 are never made and the
    // last call's order, near before far, is the one that counts.
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), 1);
    Received received;
    received.listen(thumbnailer, this);
    thumbnailer.setRestores({{"passed", QSize()}});
    // "passed" must be in progress before the lists below name it again, as that is the case under
    // test.
    QTRY_COMPARE(gated.enteredPaths(), QStringList{"passed"});
    thumbnailer.setRestores({{"left1", QSize()}, {"left2", QSize()}, {"passed", QSize()}});
    thumbnailer.setRestores({{"far", QSize()}, {"near", QSize()}, {"passed", QSize()}});
    thumbnailer.setRestores({{"near", QSize()}, {"far", QSize()}, {"passed", QSize()}});
    gated.releaseAll();
    QTRY_COMPARE(received.restored, (QStringList{"passed", "near", "far"}));
    // The one in progress when it was asked for again was not made twice.
    QCOMPARE(gated.enteredPaths(), (QStringList{"passed", "near", "far"}));
}

// The one worker is held on page 1, so page 2 is not unpacked yet when the fill replaces the pass.
// Page 1 is still finished but not handed out, and the worker goes on to "after" without writing
// page 2.
void ThumbnailerTest::archivePassStopsWhenItsFillIsReplaced()
{
    const QString archive = work->path() + "/set.zip";
    writeZip(archive, {{"1.png", pictureBytes(Qt::red)}, {"2.png", pictureBytes(Qt::green)},
                       {"3.png", pictureBytes(Qt::blue)}});
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), 1);
    Received received;
    received.listen(thumbnailer, this);
    thumbnailer.openArchive(archive);
    // Pages are unpacked into a folder named after the archive, and the maker gets the path of the
    // unpacked page.
    QTRY_COMPARE(gated.enteredPaths(), QStringList{"temp/set.zip/1.png"});
    QTRY_COMPARE(received.openedArchives, QStringList{"temp/set.zip"});

    thumbnailer.fill(emptyFolder(), false);
    thumbnailer.post("after");
    gated.releaseAll();
    QTRY_COMPARE(received.paths, QStringList{"after"});
    QCOMPARE(gated.enteredPaths(), (QStringList{"temp/set.zip/1.png", "after"}));
    QVERIFY(!QFileInfo::exists("temp/set.zip/2.png"));
}

void ThumbnailerTest::choicesNeverWaitForAScanStep_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("expected");
    // OTHER stands for a folder under work, which init() makes anew for each row, after this
    // function has run. The test puts the real path in.
    QTest::newRow("another folder") << "folder" << QStringList{"OTHER/a.png", "temp/set.zip/1.png"};
    QTest::newRow("an archive") << "archive" << QStringList{"temp/set.zip/1.png"};
    // The page already shown, a.png, is passed to fill(), so only the archive's page is left to
    // come.
    QTest::newRow("a page going on after Back") << "resume" << QStringList{"temp/set.zip/1.png"};
    QTest::newRow("close") << "close" << QStringList();
}

// One worker is stuck in a scan step of the slow folder while the test makes another choice. That
// call must return before the step ends, and held.png must not turn up in the results.
void ThumbnailerTest::choicesNeverWaitForAScanStep()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, expected);
    const QString other = work->path() + "/other";
    expected.replaceInStrings("OTHER", other);
    const QString slow = work->path() + "/slow";
    writePicture(slow + "/held.png", Qt::blue);
    writePicture(other + "/a.png", Qt::red);
    writeZip(other + "/set.zip", {{"1.png", pictureBytes(Qt::green)}});
    Thumbnailer::setScanStepForTesting(holdScanStep);
    // Declared before the thumbnailer, so the hook is taken away after the workers have ended,
    // also when a check returns early.
    const auto noHook = qScopeGuard([] { Thumbnailer::setScanStepForTesting(nullptr); });
    GatedMaker gated;
    // The maker is open from the start, so the scan step is the one thing that blocks.
    gated.releaseAll();
    Thumbnailer thumbnailer(gated.maker(), 2);
    Received received;
    received.listen(thumbnailer, this);

    thumbnailer.fill(slow, false);
    QVERIFY(scanStepHeld.tryAcquire(1, 30000));
    if (choice == "folder")
        thumbnailer.fill(other, false);
    else if (choice == "archive")
        thumbnailer.openArchive(other + "/set.zip");
    else if (choice == "resume")
        thumbnailer.fill(other, false, {other + "/a.png"});
    else
        thumbnailer.quit();
    // Back while the step still holds the scan.
    QVERIFY(!scanStepEnded);
    scanStepGo.release();
    // With nothing expected, this comparison would pass at once and prove nothing. The "close" row
    // relies on the last comparison, made after the workers have stopped.
    if (!expected.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(received.paths, expected, 30000);
    // The abandoned scan ends in the background, what it found dropped.
    thumbnailer.quit();
    QVERIFY(thumbnailer.waitForStopped(60000));
    QVERIFY(scanStepEnded);
    // Delivers what the workers queued before they stopped, so a late thumbnail from the abandoned
    // scan would show in the comparison below.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(received.paths, expected);
}

// Two requests of 60 do not fit in 100, so the second waits until the first is released. held()
// then reads 60 again, now for the second, which this thread releases on its behalf.
void ThumbnailerTest::decodesWaitForMemoryHeldByOthers()
{
    DecodeMemoryLimit limit(100);
    limit.acquire(60);
    std::atomic<bool> secondHeld{false};
    QFuture<void> second = QtConcurrent::run([&] {
        limit.acquire(60);
        secondHeld = true;
    });
    // Waiting for the count makes sure the other thread is really blocked before the checks that
    // it holds nothing.
    QTRY_COMPARE(limit.waiting(), 1);
    QVERIFY(!secondHeld);
    QCOMPARE(limit.held(), qint64(60));
    limit.release(60);
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
    QVERIFY(secondHeld);
    QCOMPARE(limit.held(), qint64(60));
    limit.release(60);
    // More than the whole limit goes through alone.
    limit.acquire(150);
    QCOMPARE(limit.held(), qint64(150));
    limit.release(150);
    // The peak is the largest amount held at one time: 150, not the sum of all requests.
    QCOMPARE(limit.peak(), qint64(150));
}

void ThumbnailerTest::concurrentDecodesStayWithinOneLimit_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QSize>("thumbnailSize");

    // Within the pixels a read holds from the start, and beyond them (asked for as it goes):
    // room for one picture's decode, never two at once.
    QTest::newRow("small pictures") << QSize(600, 400) << qint64(300000) << QSize(150, 100);
    QTest::newRow("large pictures") << QSize(1200, 1000) << qint64(1500000) << QSize(150, 125);
}

void ThumbnailerTest::concurrentDecodesStayWithinOneLimit()
{
    QFETCH(QSize, pictureSize);
    QFETCH(qint64, room);
    QFETCH(QSize, thumbnailSize);

    QStringList pictures;
    for (int index = 0; index < 8; ++index) {
        pictures.append(QString("%1/big%2x%3-%4.png").arg(work->path()).arg(pictureSize.width()).arg(pictureSize.height()).arg(index));
        writePicture(pictures.last(), QColor(index * 30, 0, 0), pictureSize.width(), pictureSize.height());
    }
    DecodeMemoryLimit &limit = ImageThumbnailCache::decodeMemoryLimit();
    const qint64 usual = limit.limit();
    limit.setLimit(room);
    ImageThumbnailCache::clear();
    ImageThumbnailCache::setContainerWidth(1000, 0);
    {
        Thumbnailer thumbnailer(&ImageThumbnailCache::thumbnail, 4);
        QList<QSize> sizes;
        connect(&thumbnailer, &Thumbnailer::thumbnailReady, this,
                [&sizes](int, const QString &, const QString &, const QPixmap &pixmap) { sizes.append(pixmap.size()); });
        for (const QString &path : pictures)
            thumbnailer.post(path);
        QTRY_COMPARE(sizes.size(), pictures.size());
        QCOMPARE(sizes, QVector<QSize>(pictures.size(), thumbnailSize).toList());
    }
    QCOMPARE(limit.peak(), qint64(pictureSize.width()) * pictureSize.height());
    QCOMPARE(limit.held(), qint64(0));
    limit.setLimit(usual);
}

void ThumbnailerTest::quitBetweenTheLookAndTheLockIsNeverMissed()
{
    // The worker has looked at the quit flag and not yet taken the lock when quit() comes:
    // it must see the flag under the lock instead of waiting for work for ever.
    Thumbnailer::setPauseBeforeLockForTesting(&pauseOnce);
    GatedMaker gated;
    // The worker starts with nothing posted and walks into the pause by itself, so the hook has to
    // be set before this line.
    Thumbnailer thumbnailer(gated.maker(), 1);
    QVERIFY(pauseArrived.tryAcquire(1, 10000));
    // The worker is not waiting yet, so a wake-up sent now reaches nobody. It stops only if it
    // checks the flag again once it has the lock; otherwise waitForStopped() runs out of time.
    thumbnailer.quit();
    pauseGo.release();
    QVERIFY(thumbnailer.waitForStopped(10000));
    Thumbnailer::setPauseBeforeLockForTesting(nullptr);
}

void ThumbnailerTest::stopWaitsOnlyForPicturesInFlight()
{
    GatedMaker gated;
    Thumbnailer thumbnailer(gated.maker(), 2);
    Received received;
    received.listen(thumbnailer, this);
    for (int index = 0; index < 10; ++index)
        thumbnailer.post(QString("p%1").arg(index));
    QTRY_COMPARE(gated.enteredPaths().size(), 2);
    // quit() comes before the gate opens. In the other order the two workers could finish and
    // start on the eight pictures still waiting.
    thumbnailer.quit();
    gated.releaseAll();
    QVERIFY(thumbnailer.waitForStopped(10000));
    QCOMPARE(gated.enteredPaths().size(), 2);
    // Delivers anything still queued, so the check below also shows that the two pictures finished
    // after quit() were not handed out.
    QCoreApplication::processEvents();
    QVERIFY(received.paths.isEmpty());
}

// The window's own thread is served before the thumbnail threads whenever both want a core.
void ThumbnailerTest::makesThumbnailsAtBackgroundPriority()
{
    // On Linux each thread has its own nice value, and getpriority() takes a thread id. The result
    // is that of the thread which calls this, be it a worker or the test.
    auto niceness = [] { return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); };
    // Nice values run from -20 to 19, so -100 can only mean that no worker has reported yet.
    std::atomic<int> workerNiceness{-100};
    Thumbnailer thumbnailer([&](const QString &) {
        workerNiceness = niceness();
        return QPixmap();
    }, 2);
    thumbnailer.post("a");
    QTRY_VERIFY(workerNiceness != -100);
    // Ten steps nicer than the test's thread, capped at the highest value: 0 gives 10, and 12
    // gives 19.
    QCOMPARE(workerNiceness.load(), qMin(niceness() + 10, 19));
}

// The class is declared in a source file, so the code moc generates for it has to be included
// below, after the full declaration.
PICSHELF_APP_TEST_MAIN(ThumbnailerTest)
#include "tst_thumbnailer.moc"
