#include "thumbnails/ImageThumbnailCache.h"

#include "thumbnails/DecodeMemoryLimit.h"
#include "thumbnails/DecoderPool.h"
#include "thumbnails/FittedPictureReader.h"
#include "thumbnails/SharedThumbnailStore.h"
#include "thumbnails/Thumbnailer.h"
#include "thumbnails/ThumbnailScaling.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QSize>
#include <atomic>
#include <iterator>
#include <limits>
#include <list>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
// GUI-thread values the worker reads: the view's container width and the size choice.
std::atomic<int> containerWidth{0};
std::atomic<int> sizeIndex{0};

constexpr qint64 budgetCeiling = qint64(2) << 30;
// When the machine does not tell its memory size.
constexpr qint64 fallbackBudget = qint64(512) << 20;
// What a thumbnail thread holds while it makes thumbnails of a wide column: the one its
// decoder worker sent last, whose pages the worker uses again, and the decode's buffer, each
// about a 1024 x 768 thumbnail.
constexpr qint64 heldWhileMaking = qint64(2) * 1024 * 768 * 4;

qint64 physicalMemoryBytes()
{
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullTotalPhys) : 0;
#elif defined(_SC_PHYS_PAGES)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
#else
    return 0;
#endif
}

// The memory for thumbnails, wherever they are: the pixmaps kept leave room for those being
// made.
qint64 defaultBudget()
{
    const qint64 physical = physicalMemoryBytes();
    const qint64 budget = physical > 0 ? qMin(physical / 4, budgetCeiling) : fallbackBudget;
    return qMax(budget - Thumbnailer::defaultThreadCount() * heldWhileMaking, budget / 2);
}

qint64 pixmapBytes(const QPixmap &pixmap)
{
    return qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}

// Decodes running at the same moment share what one decode may hold, so more threads (and
// their worker processes) never mean more memory than one picture at the pixel limit.
DecodeMemoryLimit &decodeLimit()
{
    static DecodeMemoryLimit limit(FittedPictureReader::defaultDecodePixels());
    return limit;
}

// What a thumbnail was made from: a picture edited in another program, or another file under
// the same path (a memory card swapped), has another modification time or size.
struct FileStamp
{
    qint64 modifiedMs = -1;
    qint64 bytes = -1;

    bool operator==(const FileStamp &other) const { return modifiedMs == other.modifiedMs && bytes == other.bytes; }
    bool sameSecondAs(const FileStamp &other) const { return modifiedMs / 1000 == other.modifiedMs / 1000; }
};

FileStamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? FileStamp{info.lastModified().toMSecsSinceEpoch(), info.size()} : FileStamp();
}
}

class ImageThumbnailCachePrivate
{
public:
    explicit ImageThumbnailCachePrivate(ImageThumbnailCache *owner) : owner(owner) {}

    struct Entry
    {
        QString path;
        FileStamp stamp;
        QPixmap pixmap;
        qint64 bytes;
        // The picture's own size, as its decode told it.
        QSize pixels;
    };
    using Recency = std::list<Entry>;
    // Stale: the file changed within the second its kept thumbnail records.
    enum class Found { Current, Stale, None };

    int columnWidth() const;
    int targetWidth() const;
    QPixmap makeThumbnail(const QString &path, bool storedIsStale, QSize &pixels);
    Found find(const QString &path, const FileStamp &stamp, QPixmap &pixmap);
    void keep(const QString &path, const FileStamp &stamp, const QPixmap &pixmap, const QSize &pixels);
    void evictOverBudget();
    void remove(Recency::iterator entry);
    void removeAll();

    ImageThumbnailCache *owner;
    // Most recently asked for first; cache points into it by path.
    Recency recency;
    QHash<QString, Recency::iterator> cache;
    qint64 used = 0;
    qint64 budget = defaultBudget();
    // Counts clear() calls, so a thumbnail made across one is not kept.
    quint64 clears = 0;
    const int sizes[4] = {160, 320, 480, 640};
    // A standard mutex, which ThreadSanitizer sees, unlike Qt's.
    std::mutex mutex;
    // Behind the in-memory cache: the desktop's thumbnails, never those of our own extractions.
    const SharedThumbnailStore sharedThumbnails{SharedThumbnailStore::defaultCacheHome(), QStringLiteral("temp")};
    // Every picture is decoded by a worker process, one for each thumbnail thread.
    DecoderPool decoders{DecoderPool::defaultProgram(), Thumbnailer::defaultThreadCount(), decodeLimit()};

    static ImageThumbnailCachePrivate *instance;
};

ImageThumbnailCachePrivate *ImageThumbnailCachePrivate::instance = nullptr;

int ImageThumbnailCachePrivate::columnWidth() const
{
    // A hand-edited settings file may hold any index; use the smallest size until the user picks one.
    const int index = sizeIndex.load(std::memory_order_relaxed);
    return index >= 0 && index < 4 ? sizes[index] : sizes[0];
}

int ImageThumbnailCachePrivate::targetWidth() const
{
    const int width = containerWidth.load(std::memory_order_relaxed);
    const int columns = qMax(width / columnWidth(), 1);
    return width / columns - 16;
}

QPixmap ImageThumbnailCachePrivate::makeThumbnail(const QString &path, bool storedIsStale, QSize &pixels)
{
    const int target = targetWidth();
    if (target <= 0)
        return QPixmap();
    // Handed over by move: a picture already small enough becomes the pixmap without a copy.
    const std::unique_ptr<PictureSource> source = decoders.open(path);
    return QPixmap::fromImage(
        sharedThumbnails.thumbnail(path, target, fittedThumbnailSize, *source, storedIsStale, &pixels));
}

// Called with the mutex held. An entry of an older file stays until its new thumbnail replaces
// it, so that every caller learns how it changed.
ImageThumbnailCachePrivate::Found ImageThumbnailCachePrivate::find(const QString &path, const FileStamp &stamp,
                                                                   QPixmap &pixmap)
{
    const auto stored = cache.constFind(path);
    if (stored == cache.constEnd())
        return Found::None;
    // Changed within the same second, the shared thumbnails cannot tell either.
    if (!(stored.value()->stamp == stamp))
        return stored.value()->stamp.sameSecondAs(stamp) ? Found::Stale : Found::None;
    // Asked for again: now the most recent.
    recency.splice(recency.begin(), recency, stored.value());
    pixmap = stored.value()->pixmap;
    return Found::Current;
}

void ImageThumbnailCachePrivate::keep(const QString &path, const FileStamp &stamp, const QPixmap &pixmap,
                                      const QSize &pixels)
{
    // Another caller may have made the same path meanwhile, or this is an older file's: the
    // newer one stays.
    const auto stored = cache.find(path);
    if (stored != cache.end()) {
        used -= stored.value()->bytes;
        recency.erase(stored.value());
        cache.erase(stored);
    }
    const qint64 bytes = pixmapBytes(pixmap);
    // A thumbnail bigger than the whole budget is handed out but not kept; nor is a null one,
    // which may have come from a read error or a narrow pane and is tried again next time.
    if (bytes > budget || pixmap.isNull())
        return;
    recency.push_front(Entry{path, stamp, pixmap, bytes, pixels});
    cache.insert(path, recency.begin());
    used += bytes;
    evictOverBudget();
}

void ImageThumbnailCachePrivate::evictOverBudget()
{
    while (used > budget && !recency.empty())
        remove(std::prev(recency.end()));
}

void ImageThumbnailCachePrivate::remove(Recency::iterator entry)
{
    used -= entry->bytes;
    cache.remove(entry->path);
    recency.erase(entry);
}

void ImageThumbnailCachePrivate::removeAll()
{
    cache.clear();
    recency.clear();
    used = 0;
}

ImageThumbnailCache::ImageThumbnailCache()
    : d(new ImageThumbnailCachePrivate(this))
{
    ImageThumbnailCachePrivate::instance = d;
}

ImageThumbnailCache::~ImageThumbnailCache()
{
    if (ImageThumbnailCachePrivate::instance == d)
        ImageThumbnailCachePrivate::instance = nullptr;
    delete d;
}

QPixmap ImageThumbnailCache::thumbnail(const QString &path)
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    const FileStamp stamp = stampOf(path);
    QPixmap pixmap;
    // Made without the lock, so several threads decode at once; a clear() meanwhile means
    // the width may have changed: the thumbnail is handed out but not kept.
    quint64 generation;
    ImageThumbnailCachePrivate::Found found;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        found = d->find(path, stamp, pixmap);
        generation = d->clears;
    }
    if (found == ImageThumbnailCachePrivate::Found::Current)
        return pixmap;
    QSize pixels;
    pixmap = d->makeThumbnail(path, found == ImageThumbnailCachePrivate::Found::Stale, pixels);
    std::lock_guard<std::mutex> locker(d->mutex);
    if (generation == d->clears)
        d->keep(path, stamp, pixmap, pixels);
    return pixmap;
}

QSize ImageThumbnailCache::pictureSize(const QString &path)
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    if (!d)
        return QSize();
    std::lock_guard<std::mutex> locker(d->mutex);
    const auto stored = d->cache.constFind(path);
    return stored == d->cache.constEnd() ? QSize() : stored.value()->pixels;
}

bool ImageThumbnailCache::lookup(const QString &path, QPixmap &pixmap)
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    std::lock_guard<std::mutex> locker(d->mutex);
    const auto stored = d->cache.constFind(path);
    if (stored == d->cache.constEnd())
        return false;
    pixmap = stored.value()->pixmap;
    return true;
}

DecodeMemoryLimit &ImageThumbnailCache::decodeMemoryLimit()
{
    return decodeLimit();
}

ArchiveReading &ImageThumbnailCache::archiveReading()
{
    if (ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance)
        return d->decoders;
    return ArchiveReading::inProcess();
}

void ImageThumbnailCache::abandonDecodes()
{
    if (ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance)
        d->decoders.abandonBusy();
}

void ImageThumbnailCache::clear()
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    std::lock_guard<std::mutex> locker(d->mutex);
    d->removeAll();
    ++d->clears;
}

void ImageThumbnailCache::forgetBelow(const QString &folder)
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    if (!d)
        return;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    std::lock_guard<std::mutex> locker(d->mutex);
    for (auto entry = d->recency.begin(); entry != d->recency.end();) {
        const auto next = std::next(entry);
        if (entry->path.startsWith(prefix))
            d->remove(entry);
        entry = next;
    }
}

void ImageThumbnailCache::fileRenamed(const QString &from, const QString &to)
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    if (!d)
        return;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        const auto stored = d->cache.find(from);
        if (stored != d->cache.end()) {
            const ImageThumbnailCachePrivate::Entry entry = *stored.value();
            d->remove(stored.value());
            d->keep(to, entry.stamp, entry.pixmap, entry.pixels);
        }
    }
    d->sharedThumbnails.moved(from, to);
}

void ImageThumbnailCache::fileRemoved(const QString &path)
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    if (!d)
        return;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        const auto stored = d->cache.find(path);
        if (stored != d->cache.end())
            d->remove(stored.value());
    }
    d->sharedThumbnails.removed(path);
}

void ImageThumbnailCache::setContainerWidth(int width, int selectPixel)
{
    containerWidth.store(width, std::memory_order_relaxed);
    sizeIndex.store(selectPixel, std::memory_order_relaxed);
}

qint64 ImageThumbnailCache::budgetBytes()
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    std::lock_guard<std::mutex> locker(d->mutex);
    return d->budget;
}

void ImageThumbnailCache::setBudgetBytes(qint64 bytes)
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    std::lock_guard<std::mutex> locker(d->mutex);
    d->budget = qMax<qint64>(bytes, 0);
    d->evictOverBudget();
}

qint64 ImageThumbnailCache::usedBytes()
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    std::lock_guard<std::mutex> locker(d->mutex);
    return d->used;
}
