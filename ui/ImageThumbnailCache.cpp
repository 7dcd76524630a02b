#include "ImageThumbnailCache.h"

#include "Settings.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QSize>
#include <atomic>
#include <limits>

namespace {
// GUI-thread values the worker reads: the view's container width and the size choice.
std::atomic<int> containerWidth{0};
std::atomic<int> sizeIndex{0};

void publishSizeIndex()
{
    sizeIndex.store(Settings::selectPixel, std::memory_order_relaxed);
}
}

class ImageThumbnailCachePrivate
{
public:
    explicit ImageThumbnailCachePrivate(ImageThumbnailCache *owner) : owner(owner) {}

    int columnWidth() const;
    int targetWidth() const;
    QPixmap makeThumbnail(const QString &path) const;

    ImageThumbnailCache *owner;
    QHash<QString, QPixmap> cache;
    const int sizes[4] = {160, 320, 480, 640};
    QMutex mutex;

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

QPixmap ImageThumbnailCachePrivate::makeThumbnail(const QString &path) const
{
    const QImage image(path);
    const int target = targetWidth();
    if (image.isNull() || target <= 0)
        return QPixmap();
    // The box is target wide (or the picture's own width when narrower); its height follows
    // in single precision, capped so an absurdly tall picture cannot overflow.
    const int boxWidth = qMin(image.width(), target);
    const float factor = float(target) / float(boxWidth);
    const float scaledHeight = float(image.height()) * factor;
    const int boxHeight = scaledHeight >= float(std::numeric_limits<int>::max())
        ? std::numeric_limits<int>::max() : int(scaledHeight);
    // A picture no wider than target comes back unscaled: scaled() returns it as it is.
    return QPixmap::fromImage(image.scaled(QSize(boxWidth, boxHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation));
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
    QMutexLocker locker(&d->mutex);
    const auto stored = d->cache.constFind(path);
    if (stored != d->cache.constEnd())
        return stored.value();
    const QPixmap pixmap = d->makeThumbnail(path);
    d->cache.insert(path, pixmap);
    return pixmap;
}

void ImageThumbnailCache::clear()
{
    ImageThumbnailCachePrivate *d = ImageThumbnailCachePrivate::instance;
    publishSizeIndex();
    QMutexLocker locker(&d->mutex);
    d->cache.clear();
}

void ImageThumbnailCache::setContainerWidth(int width)
{
    containerWidth.store(width, std::memory_order_relaxed);
    publishSizeIndex();
}
