#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

class ArchiveReading;
class DecodeMemoryLimit;
class ImageThumbnailCachePrivate;

// Makes and remembers the tile pixmap of each picture path, scaled to the current column
// width. One instance lives for the whole run; everything goes through the static calls.
// thumbnail() and lookup() may run on any thread, several at once (pictures are decoded
// outside the lock); clear() and setContainerWidth() on the GUI thread.
// The pixmaps kept are bounded by a byte budget; the least recently asked for go first. A
// thumbnail is handed out only while its file has the modification time and size it was made
// from; a null one is never kept.
class ImageThumbnailCache : public QObject
{
    Q_OBJECT
public:
    ImageThumbnailCache();
    ~ImageThumbnailCache() override;

    static QPixmap thumbnail(const QString &path);
    // The kept thumbnail of path, whether or not its file has changed since: no file-system
    // call, so scrolling on a slow or hung mount never waits. thumbnail(), on a worker, tells
    // whether it is still current.
    static bool lookup(const QString &path, QPixmap &pixmap);
    // The picture's own size as the decode of its kept thumbnail told it, upright; invalid when
    // none is kept (or no cache exists). No file is read.
    static QSize pictureSize(const QString &path);
    static void clear();
    // Ends the decodes in progress at once (the program closes): their thumbnails come back
    // null and are recorded nowhere.
    static void abandonDecodes();
    // Drops the thumbnails of the files below folder, which are about to be written anew.
    static void forgetBelow(const QString &folder);
    // The program renamed the file at from to to: its thumbnails, kept here and shared,
    // follow it.
    static void fileRenamed(const QString &from, const QString &to);
    // The program moved the file at path away (to the trash): its thumbnails go.
    static void fileRemoved(const QString &path);
    // The width of the thumbnail view's folder container and the column choice (an index into
    // 160, 320, 480, 640 pixels), published by the GUI whenever either changes.
    static void setContainerWidth(int width, int selectPixel);

    // A quarter of physical memory, at most 2 GiB, less what the thumbnail threads and their
    // decoder workers hold while they make thumbnails (6 MB a thread), unless set otherwise.
    static qint64 budgetBytes();
    static void setBudgetBytes(qint64 bytes);
    // Bytes of the pixmaps kept now (width * height * depth / 8 each).
    static qint64 usedBytes();

    // Where archives are read: the decoder workers; in the calling process while no cache
    // exists (tools and tests that make none).
    static ArchiveReading &archiveReading();

    // What decodes running at the same moment may hold together, in pixels.
    static DecodeMemoryLimit &decodeMemoryLimit();

private:
    ImageThumbnailCachePrivate *d;
};
