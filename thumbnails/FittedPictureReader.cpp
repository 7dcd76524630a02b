#include "thumbnails/FittedPictureReader.h"

#include "imageformats/PictureReader.h"
#include "thumbnails/DecodeMemoryLimit.h"
#include "thumbnails/ThumbnailColour.h"
#include "thumbnails/ThumbnailScaling.h"

namespace {

// Pictures that claim more pixels than any real one has are not decoded: a few hundred bytes
// claiming 60000 x 60000 would hold the worker for many seconds and gigabytes. Readers that
// decode at reduced scale never hold the whole picture, so they may take larger ones.
constexpr qint64 maxDecodedPixels = qint64(16384) * 16384;
constexpr qint64 maxScaledDecodePixels = qint64(4) * maxDecodedPixels;

// A JPEG decoder makes an eighth step of the picture's size (N/8, N = 1..8) for a fraction of
// the full cost. Asked for another size, Qt's reader decodes at the next step and then shrinks
// the result by averaging areas on its global thread pool (a 4000 x 3000 photo to 1024 pixels:
// 45 ms of CPU instead of 38 ms for the step alone), so it is asked for the step and the rest
// is scaled here, on this thread.
QSize eighthStepSize(const QSize &picture, const QSize &fitted)
{
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize step(int((qint64(picture.width()) * eighths + 7) / 8), int((qint64(picture.height()) * eighths + 7) / 8));
        if (step.width() >= fitted.width() && step.height() >= fitted.height())
            return step;
    }
    return picture;
}

// A null read is the picture's fault when its reader knows no such format or finds the data
// broken; not when the file could not be opened.
QImage readNotingRefusal(PictureReader &reader, bool &refused)
{
    const QImage image = reader.read();
    refused = image.isNull() && reader.refused();
    return image;
}

// Scaled first, so that the colours of a thumbnail, not of a photo, are converted.
QImage fittedInSrgb(const QImage &image, const QSize &fitted)
{
    return image.isNull() ? image : thumbnailInSrgb(scaledThumbnail(image, fitted), image.colorSpace());
}

}

class FittedPictureReaderPrivate
{
public:
    FittedPictureReaderPrivate(const QString &path, FittedPictureReader::Hold hold) : reader(path), hold(std::move(hold)) {}

    PictureReader reader;
    const FittedPictureReader::Hold hold;
};

FittedPictureReader::FittedPictureReader(const QString &path, DecodeMemoryLimit &limit)
    : FittedPictureReader(path, [&limit](qint64 pixels) { return std::make_shared<DecodeMemoryLimit::Share>(limit, pixels); })
{
}

FittedPictureReader::FittedPictureReader(const QString &path, Hold hold)
    : d(new FittedPictureReaderPrivate(path, std::move(hold)))
{
}

FittedPictureReader::~FittedPictureReader()
{
    delete d;
}

QSize FittedPictureReader::size()
{
    return d->reader.size();
}

// A thumbnail the file carries is used when it is large enough; readers that can decode at a
// reduced scale (JPEG) are asked for a size near the final one, so the full-size picture is
// never in memory; the rest decode in full and are scaled once.
QImage FittedPictureReader::read(int target, bool &refused)
{
    PictureReader &reader = d->reader;
    refused = false;
    const QSize pictureSize = reader.size();
    const bool scalable = reader.decodesAtReducedScale();
    const qint64 pixels = pictureSize.isValid() ? qint64(pictureSize.width()) * pictureSize.height() : 0;
    if (pixels > (scalable ? maxScaledDecodePixels : maxDecodedPixels))
        return QImage();
    const QSize fitted = pictureSize.isValid() && pictureSize.width() > target ? fittedThumbnailSize(pictureSize, target) : QSize();
    const QSize embeddedSize = fitted.isValid() ? reader.chooseEmbeddedThumbnail(fitted) : QSize();
    if (embeddedSize.isValid()) {
        // Its decode shares the limit as any other.
        const auto held = d->hold(qMin(qint64(embeddedSize.width()) * embeddedSize.height(), maxDecodedPixels));
        const QImage embedded = reader.readEmbeddedThumbnail();
        if (!embedded.isNull())
            return fittedInSrgb(embedded, fitted);
    }
    if (fitted.isValid() && scalable) {
        const QSize decoded = reader.format() == "jpeg" ? eighthStepSize(pictureSize, fitted) : fitted;
        const auto held = d->hold(qint64(decoded.width()) * decoded.height());
        if (decoded != pictureSize)
            reader.setScaledSize(decoded);
        return fittedInSrgb(readNotingRefusal(reader, refused), fitted);
    }
    // A reader that does not tell the size first may hold anything: it decodes alone.
    const auto held = d->hold(pictureSize.isValid() ? pixels : maxDecodedPixels);
    const QImage image = readNotingRefusal(reader, refused);
    return fittedInSrgb(image, image.width() <= target ? image.size() : fittedThumbnailSize(image.size(), target));
}

qint64 FittedPictureReader::defaultDecodePixels()
{
    return maxDecodedPixels;
}
