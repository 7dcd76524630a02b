#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

class PictureSource;
class SharedThumbnailStorePrivate;

// The thumbnails a Linux desktop keeps for every program (the freedesktop.org thumbnail
// managing standard): PNG files under <cache home>/thumbnails/, named by the MD5 of the
// picture's file URI, valid while the picture's URI and modification time match. A folder the
// file manager has shown, or a second visit, then costs a small PNG read instead of a decode.
// Keeps no state but its folders, so any number of threads may call it at once.
// A missing or unwritable cache folder only costs speed: at most one log line, no errors.
class SharedThumbnailStore
{
public:
    // The width rule of the thumbnails: the size a picture of pictureSize gets at width.
    using FitRule = std::function<QSize(const QSize &pictureSize, int width)>;

    // Pictures below excludedFolder (the program's own extractions) are never looked up,
    // stored or recorded as failed; neither are those inside the thumbnail folder itself.
    SharedThumbnailStore(const QString &cacheHome, const QString &excludedFolder);
    ~SharedThumbnailStore();
    SharedThumbnailStore(const SharedThumbnailStore &) = delete;
    SharedThumbnailStore &operator=(const SharedThumbnailStore &) = delete;

    // $XDG_CACHE_HOME, or ~/.cache when it is unset or not an absolute path.
    static QString defaultCacheHome();

    // The thumbnail of the picture at path, read through source (its header once, its pixels
    // only when needed), of exactly fit(picture size, width): scaled from a
    // valid shared thumbnail of the smallest standard size that holds it, else read and stored
    // at that size for every program. Pictures no larger than that size, and those no standard
    // size holds, are read as they are and not stored. A picture its reader refused is
    // recorded for this version of the program and gives a null image without being read
    // again until it changes (nor sized: a header can crash its reader too). Thumbnails are keyed by the path as given, links not resolved,
    // as the file managers key them. With storedIsStale (the picture changed within the second
    // its stored thumbnails record) nothing stored is trusted: the picture is read again.
    // pictureSize, when given, gets the picture's size as the source told it (invalid for a
    // picture recorded as refused, which is not asked).
    QImage thumbnail(const QString &path, int width, const FitRule &fit, PictureSource &source,
                     bool storedIsStale = false, QSize *pictureSize = nullptr) const;

    // The picture at from was renamed to to: its thumbnails that were current for it are
    // stored under to's key with to's URI, and none is left under from's.
    void moved(const QString &from, const QString &to) const;
    // The picture at path is gone: so are its thumbnails and its failure record.
    void removed(const QString &path) const;

private:
    SharedThumbnailStorePrivate *d;
};
