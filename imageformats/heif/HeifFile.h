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
    // The smallest embedded thumbnail no smaller than atLeast, decoded and turned as the file
    // says; null when none is large enough or one does not have the picture's shape.
    QImage thumbnail(const QSize &atLeast) const;

private:
    HeifFilePrivate *d;
};
