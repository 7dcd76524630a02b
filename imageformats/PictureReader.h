#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class PictureReaderPrivate;

// Reads one picture file the way the program shows it:
// - upright: turned and mirrored as the picture's orientation says (EXIF in JPEG and TIFF, the
//   container's own in HEIC, AVIF and JPEG XL), sizes included;
// - with our own readers for the formats we read ourselves (PSD/PSB, DDS, XYZ), whatever other
//   modules name the same formats: Qt takes the first module that names a format, and modules
//   from plugin folders come before those linked into the program;
// - with a HEIC photo's embedded thumbnail where it is large enough.
// Everything else is Qt's choice of reader, as QImage(path) makes it.
class PictureReader
{
public:
    explicit PictureReader(const QString &path);
    ~PictureReader();
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    // The format's key ("jpeg", "psd", "heic"); empty when no reader takes the file.
    QByteArray format() const;
    // The picture's size as shown; invalid when the reader cannot tell without decoding.
    QSize size() const;
    // True when read() can decode at a scaled size for a fraction of the full cost.
    bool decodesAtReducedScale() const;
    // The size read() decodes at, as shown; only for readers that decode at reduced scale.
    void setScaledSize(const QSize &size);
    // Chooses a smaller picture the file carries, no smaller than atLeast, and tells its size
    // as readEmbeddedThumbnail() returns it, shown as the picture is; invalid when there is none.
    QSize chooseEmbeddedThumbnail(const QSize &atLeast);
    QImage readEmbeddedThumbnail();
    // The picture, as shown; null when it cannot be read.
    QImage read();
    // After a null read(): whether the picture itself was refused (no reader knows it, or its
    // data is broken), as against a file that could not be opened.
    bool refused() const;

private:
    PictureReaderPrivate *d;
};
