#include "thumbnails/Thumbnailer.h"

#include "files/ArchiveExtraction.h"
#include "platform/BackgroundThread.h"
#include "files/FolderWalk.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "files/PictureFiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> defaultThreads{0};
std::atomic<void (*)()> pauseBeforeLock{nullptr};
std::atomic<void (*)(const QString &)> scanStep{nullptr};

// How far past the first thumbnail not yet handed out the workers may start: enough to keep
// every thread busy behind one slow picture, few enough that the finished ones waiting for it
// stay a handful of pixmaps.
constexpr int startAheadPerThread = 4;

// How many reports may wait for the receiver. A thumbnail of a wide column is megabytes, and a
// receiver that builds tiles on a page of tens of thousands takes longer per tile than the
// workers make one: without a bound the reports pile up in its event queue by gigabytes.
// Enough for one batch of small tiles a frame.
constexpr int handOutAhead = 32;

// What the walk (or a look at an extracted file) already read; no further file-system call.
PictureFacts factsOf(const QFileInfo &file)
{
    PictureFacts facts;
    facts.name = file.fileName();
    facts.bytes = file.size();
    const QDateTime modified = file.lastModified();
    facts.modified = modified.isValid() ? modified.toMSecsSinceEpoch() : -1;
    return facts;
}

// One request of the current fill, in the order it was posted.
struct Request
{
    enum State { Waiting, Running, Done };
    quint64 id;
    int generation;
    QString picturePath;
    QString archivePath;
    PictureFacts facts;
    State state = Waiting;
    QPixmap pixmap;

    bool isArchivePass() const { return picturePath.isEmpty(); }
    // What must never be made twice at once: the picture, or the archive for its pass.
    const QString &key() const { return isArchivePass() ? archivePath : picturePath; }
};

// One folder scan. A scan that a newer choice replaced is abandoned, never waited for: it
// ends on its own after the step it is in (a cover of hundreds of megabytes, a slow mount),
// and what it still finds is dropped.
struct Scan
{
    std::atomic<bool> abandoned{false};
};

// What a worker took: a request of the current fill or a restore.
struct Job
{
    bool restore = false;
    quint64 id = 0;
    int generation = 0;
    QString picturePath;
    QString archivePath;
    QSize size;
};

}

class ThumbnailerPrivate
{
public:
    ThumbnailerPrivate(Thumbnailer *owner, Thumbnailer::Maker maker, int threads)
        : owner(owner), maker(std::move(maker)), threads(qMax(threads, 1))
    {
    }

    void work();
    bool takeJob(Job &job);
    bool canHandOut() const;
    bool waitForRoomToHandOut(int fillGeneration);
    void finishRequest(const Job &job, const QPixmap &pixmap);
    void handOut();
    QPixmap makeOnce(const QString &path);
    void runRestore(const Job &job);
    void runArchivePass(const Job &job);
    void newFill(const QString &archivePath);
    void abandonScan();
    void startScan(const QString &folder, bool subFolders, const QStringList &skipped);
    void postFromScan(const Scan &scan, const QString &picturePath, const QString &archivePath,
                      const PictureFacts &facts);
    void addArchiveCover(const Scan &scan, const QFileInfo &archive);

    Thumbnailer *owner;
    const Thumbnailer::Maker maker;
    const int threads;
    QThreadPool pool;
    // Its own threads, one per scan however many were abandoned, so a scan always finds a
    // thread, even on one core.
    QThreadPool scanPool;

    // Everything below is guarded by mutex. (Standard mutexes, which ThreadSanitizer sees,
    // unlike Qt's.)
    std::mutex mutex;
    std::condition_variable changed;
    QList<Request> requests;
    QVector<Thumbnailer::Restore> restores;
    QSet<QString> running;
    // A folder scan may still post requests, so the fill is not over; and whether there has
    // been a fill at all (before the first, there is no end to report).
    bool scanning = false;
    std::shared_ptr<Scan> currentScan;
    bool filled = false;
    quint64 nextId = 0;
    bool handingOut = false;
    // Reports emitted that the receiver has not taken yet.
    int handedOut = 0;
    // Written under mutex; read without it only for the early way out of a worker's loop.
    std::atomic<bool> quitting{false};
    std::atomic<int> generation{0};
};

void ThumbnailerPrivate::work()
{
    lowerCurrentThreadPriority();
    forever {
        if (quitting)
            return;
        if (void (*pause)() = pauseBeforeLock.load())
            pause();
        std::unique_lock<std::mutex> locker(mutex);
        Job job;
        bool handOutNow = false;
        forever {
            // Tested under the lock before every wait: a quit() in between cannot be missed.
            if (quitting)
                return;
            // The receiver took reports: what waited for room goes first.
            if (canHandOut()) {
                handOutNow = true;
                break;
            }
            if (takeJob(job))
                break;
            // Not while another thread still hands out what it took from the queue: idle
            // comes after the last thumbnail.
            if (requests.isEmpty() && restores.isEmpty() && !scanning && filled && !handingOut)
                emit owner->idle(generation);
            changed.wait(locker);
        }
        if (handOutNow) {
            locker.unlock();
            handOut();
            continue;
        }
        if (!job.restore)
            emit owner->busy();
        locker.unlock();

        if (job.restore)
            runRestore(job);
        else if (job.picturePath.isEmpty())
            runArchivePass(job);
        else
            finishRequest(job, maker(job.picturePath));
    }
}

bool ThumbnailerPrivate::takeJob(Job &job)
{
    for (int index = 0; index < restores.size(); ++index) {
        const Thumbnailer::Restore &restore = restores.at(index);
        if (running.contains(restore.path))
            continue;
        job.restore = true;
        job.picturePath = restore.path;
        job.size = restore.size;
        running.insert(restore.path);
        restores.removeAt(index);
        return true;
    }
    const int reach = qMin(requests.size(), threads * startAheadPerThread);
    for (int index = 0; index < reach; ++index) {
        Request &request = requests[index];
        if (request.state != Request::Waiting || running.contains(request.key()))
            continue;
        request.state = Request::Running;
        running.insert(request.key());
        job.restore = false;
        job.id = request.id;
        job.generation = request.generation;
        job.picturePath = request.picturePath;
        job.archivePath = request.archivePath;
        return true;
    }
    return false;
}

bool ThumbnailerPrivate::canHandOut() const
{
    if (handingOut || requests.isEmpty() || requests.first().state != Request::Done)
        return false;
    return requests.first().isArchivePass() || handedOut < handOutAhead;
}

// Called by an archive pass before each report; false when the pass is to stop instead.
bool ThumbnailerPrivate::waitForRoomToHandOut(int fillGeneration)
{
    std::unique_lock<std::mutex> locker(mutex);
    while (!quitting && generation == fillGeneration && handedOut >= handOutAhead)
        changed.wait(locker);
    if (quitting || generation != fillGeneration)
        return false;
    ++handedOut;
    return true;
}

void ThumbnailerPrivate::finishRequest(const Job &job, const QPixmap &pixmap)
{
    // Told by the decode that made the thumbnail: the tile's details read no file.
    const QSize pixels = job.picturePath.isEmpty() ? QSize() : ImageThumbnailCache::pictureSize(job.picturePath);
    {
        std::unique_lock<std::mutex> locker(mutex);
        running.remove(job.picturePath.isEmpty() ? job.archivePath : job.picturePath);
        // A new fill has removed the requests of older ones: their result goes nowhere.
        for (Request &request : requests) {
            if (request.id == job.id) {
                request.state = Request::Done;
                request.pixmap = pixmap;
                request.facts.pixels = pixels;
                break;
            }
        }
        changed.notify_all();
    }
    handOut();
}

void ThumbnailerPrivate::handOut()
{
    // One thread at a time hands out, in request order, everything finished at the front.
    std::unique_lock<std::mutex> locker(mutex);
    if (handingOut)
        return;
    handingOut = true;
    while (!quitting && !requests.isEmpty() && requests.first().state == Request::Done) {
        if (!requests.first().isArchivePass() && handedOut >= handOutAhead)
            break; // the rest waits for taken()
        const Request request = requests.takeFirst();
        if (request.isArchivePass())
            continue; // it handed out its own pictures
        ++handedOut;
        locker.unlock();
        emit owner->thumbnailReady(request.generation, request.archivePath, request.picturePath, request.pixmap,
                                   request.facts);
        locker.lock();
    }
    handingOut = false;
    // The front moved: workers may start further ahead now.
    changed.notify_all();
}

QPixmap ThumbnailerPrivate::makeOnce(const QString &path)
{
    {
        std::unique_lock<std::mutex> locker(mutex);
        forever {
            if (quitting)
                return QPixmap();
            if (!running.contains(path))
                break;
            changed.wait(locker);
        }
        running.insert(path);
    }
    const QPixmap pixmap = maker(path);
    std::unique_lock<std::mutex> locker(mutex);
    running.remove(path);
    changed.notify_all();
    return pixmap;
}

void ThumbnailerPrivate::runRestore(const Job &job)
{
    QPixmap pixmap = maker(job.picturePath);
    // Made again at another width (the window was resized): keep the tile's size.
    if (!pixmap.isNull() && job.size.isValid() && pixmap.size() != job.size)
        pixmap = pixmap.scaled(job.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        std::unique_lock<std::mutex> locker(mutex);
        running.remove(job.picturePath);
        changed.notify_all();
    }
    if (!quitting)
        emit owner->thumbnailRestored(job.picturePath, pixmap);
}

void ThumbnailerPrivate::runArchivePass(const Job &job)
{
    // A newer choice wins: a pass whose fill has been replaced stops wherever it is.
    auto current = [this, &job] { return !quitting && generation == job.generation; };
    ArchiveExtraction archive(job.archivePath, &ImageThumbnailCache::forgetBelow, ImageThumbnailCache::archiveReading());
    if (current()) {
        emit owner->archiveOpened(job.generation, archive.folder());
        // One pass through the archive; the pictures come in natural order all the same.
        archive.extractInOrder(archive.pictureEntries(), [&](const QString &target) {
            if (!current())
                return false;
            const QPixmap pixmap = makeOnce(target);
            if (!current() || !waitForRoomToHandOut(job.generation))
                return false;
            PictureFacts facts = factsOf(QFileInfo(target));
            facts.pixels = ImageThumbnailCache::pictureSize(target);
            emit owner->thumbnailReady(job.generation, QString(), target, pixmap, facts);
            return true;
        });
    }
    finishRequest(job, QPixmap());
}

void ThumbnailerPrivate::newFill(const QString &archivePath)
{
    std::unique_lock<std::mutex> locker(mutex);
    ++generation;
    filled = true;
    // Restores stay: they serve tiles of either page, whichever fill they came from.
    requests.clear();
    // What the fill starts with is in place before any worker looks, or one would report the
    // new fill over before it began: the archive's pass, or else the folder scan to come.
    if (archivePath.isEmpty())
        scanning = true;
    else
        requests.append(Request{nextId++, generation, QString(), archivePath, PictureFacts()});
    changed.notify_all();
}

void ThumbnailerPrivate::abandonScan()
{
    std::unique_lock<std::mutex> locker(mutex);
    if (currentScan)
        currentScan->abandoned = true;
    currentScan.reset();
    scanning = false;
}

void ThumbnailerPrivate::startScan(const QString &folder, bool subFolders, const QStringList &skipped)
{
    auto scan = std::make_shared<Scan>();
    {
        std::unique_lock<std::mutex> locker(mutex);
        if (currentScan)
            currentScan->abandoned = true;
        currentScan = scan;
        scanning = true;
    }
    scanPool.start([this, scan, folder, subFolders, skipped] {
        int alreadyShown = 0;
        walkFolderFiles(folder, subFolders, [&](const QFileInfo &file) {
            const QString path = file.filePath();
            if (void (*step)(const QString &) = scanStep.load())
                step(path);
            if (scan->abandoned)
                return false;
            if (alreadyShown < skipped.size() && path == skipped.at(alreadyShown))
                ++alreadyShown;
            else if (isPictureFile(path))
                postFromScan(*scan, path, QString(), factsOf(file));
            else if (isArchiveFile(path))
                addArchiveCover(*scan, file);
            return true;
        });
        // The workers may have caught up long ago: one of them reports the end now.
        std::unique_lock<std::mutex> locker(mutex);
        if (currentScan == scan) {
            currentScan.reset();
            scanning = false;
        }
        changed.notify_all();
    });
}

void ThumbnailerPrivate::postFromScan(const Scan &scan, const QString &picturePath, const QString &archivePath,
                                      const PictureFacts &facts)
{
    std::unique_lock<std::mutex> locker(mutex);
    if (scan.abandoned)
        return;
    requests.append(Request{nextId++, generation, picturePath, archivePath, facts});
    changed.notify_all();
}

void ThumbnailerPrivate::addArchiveCover(const Scan &scan, const QFileInfo &file)
{
    const QString archivePath = file.filePath();
    ArchiveExtraction archive(archivePath, &ImageThumbnailCache::forgetBelow, ImageThumbnailCache::archiveReading());
    if (archive.hasTile() && !scan.abandoned)
        postFromScan(scan, archive.coverTarget(), archivePath, factsOf(file));
}

Thumbnailer::Thumbnailer(QObject *parent)
    : Thumbnailer(&ImageThumbnailCache::thumbnail, defaultThreadCount(), parent)
{
}

Thumbnailer::Thumbnailer(Maker maker, int threads, QObject *parent)
    : QObject(parent), d(new ThumbnailerPrivate(this, std::move(maker), threads))
{
    qRegisterMetaType<PictureFacts>();
    d->pool.setMaxThreadCount(d->threads);
    d->scanPool.setMaxThreadCount(std::numeric_limits<int>::max());
    for (int index = 0; index < d->threads; ++index)
        d->pool.start([this] { d->work(); });
}

Thumbnailer::~Thumbnailer()
{
    stop();
    delete d;
}

int Thumbnailer::defaultThreadCount()
{
    const int threads = defaultThreads;
    return threads > 0 ? threads : qMax(QThread::idealThreadCount(), 1);
}

void Thumbnailer::setDefaultThreadCount(int threads)
{
    defaultThreads = threads;
}

int Thumbnailer::threadCount() const
{
    return d->threads;
}

int Thumbnailer::generation() const
{
    return d->generation;
}

void Thumbnailer::fill(const QString &folder, bool subFolders, const QStringList &alreadyShown)
{
    d->abandonScan();
    d->newFill(QString());
    d->startScan(folder, subFolders, alreadyShown);
}

void Thumbnailer::openArchive(const QString &archivePath)
{
    d->abandonScan();
    d->newFill(archivePath);
}

void Thumbnailer::scanIntoCurrentFill(const QString &folder)
{
    d->startScan(folder, false, QStringList());
}

void Thumbnailer::setRestores(const QVector<Restore> &wanted)
{
    std::unique_lock<std::mutex> locker(d->mutex);
    d->restores.clear();
    // One already being made reports soon: making it again would only delay the others.
    for (const Restore &restore : wanted) {
        if (!d->running.contains(restore.path))
            d->restores.append(restore);
    }
    d->changed.notify_all();
}

void Thumbnailer::post(const QString &picturePath, const QString &archivePath)
{
    std::unique_lock<std::mutex> locker(d->mutex);
    PictureFacts facts;
    facts.name = QFileInfo(archivePath.isEmpty() ? picturePath : archivePath).fileName();
    d->requests.append(Request{d->nextId++, d->generation, picturePath, archivePath, facts});
    d->changed.notify_all();
}

int Thumbnailer::handOutLimit()
{
    return handOutAhead;
}

void Thumbnailer::taken(int count)
{
    std::unique_lock<std::mutex> locker(d->mutex);
    d->handedOut = qMax(d->handedOut - count, 0);
    d->changed.notify_all();
}

void Thumbnailer::stop()
{
    quit();
    waitForStopped();
}

void Thumbnailer::quit()
{
    d->abandonScan();
    std::unique_lock<std::mutex> locker(d->mutex);
    d->quitting = true;
    d->changed.notify_all();
}

bool Thumbnailer::waitForStopped(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds < 0 ? QDeadlineTimer::Forever : milliseconds);
    const bool workersDone = d->pool.waitForDone(milliseconds);
    return d->scanPool.waitForDone(deadline.isForever() ? -1 : int(deadline.remainingTime())) && workersDone;
}

void Thumbnailer::setPauseBeforeLockForTesting(void (*pause)())
{
    pauseBeforeLock = pause;
}

void Thumbnailer::setScanStepForTesting(void (*step)(const QString &path))
{
    scanStep = step;
}
