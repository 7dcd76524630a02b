#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

class ImageThumbnailCachePrivate;

// Makes and remembers the tile pixmap of each picture path, scaled to the current column
// width. One instance lives for the whole run; everything goes through the static calls.
// thumbnail() may run on a worker thread; clear() and setContainerWidth() on the GUI thread.
class ImageThumbnailCache : public QObject
{
    Q_OBJECT
public:
    ImageThumbnailCache();
    ~ImageThumbnailCache() override;

    static QPixmap thumbnail(const QString &path);
    // Both GUI-thread calls also pass the current size choice (selectPixel) on to the worker.
    static void clear();
    // The width of the thumbnail view's folder container, published whenever it changes.
    static void setContainerWidth(int width);

private:
    ImageThumbnailCachePrivate *d;
};
