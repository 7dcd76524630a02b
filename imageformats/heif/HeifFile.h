#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class HeifFilePrivate;

// A HEIF file (a phone's HEIC photo) opened with libheif for what it tells without decoding its
// picture: the picture's size as shown, and the small pictures stored beside it, which cost a
// small fraction of a full decode.
class HeifFile
{
public:
    explicit HeifFile(const QString &path);
    ~HeifFile();
    HeifFile(const HeifFile &) = delete;
    HeifFile &operator=(const HeifFile &) = delete;

    bool isOpen() const;
    // The primary picture's size, turned and mirrored as the file says; invalid when not open.
    QSize size() const;
    // Chooses the smallest embedded thumbnail no smaller than atLeast that can be shown turned
    // as the photo is, and returns its size as it will be read; invalid when there is none.
    QSize chooseThumbnail(const QSize &atLeast);
    // The chosen thumbnail, decoded and turned as the photo is; null when none was chosen or
    // it could not be decoded.
    QImage readThumbnail();

private:
    HeifFilePrivate *d;
};
