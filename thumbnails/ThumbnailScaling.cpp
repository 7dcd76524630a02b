/*
 * Reduces images to an exact size, by bilinear painting or Qt's smooth scaling, and works out the
 * size that fits a target width.
 */
#include "thumbnails/ThumbnailScaling.h"

#include "thumbnails/HugePageImage.h"

#include <QPainter>
#include <limits>

QImage scaledThumbnail(const QImage &image, const QSize &size)
{
    if (image.size() == size)
        return image;
    // One direction past half is enough: 1000 wide to 500 is painted below, to 499 averaged.
    if (size.width() * 2 < image.width() || size.height() * 2 < image.height())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage scaled = newHugePageImage(size, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source replaces pixels, alpha included, so nothing already in the new image shows through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return scaled;
}

QSize fittedThumbnailSize(const QSize &pictureSize, int target)
{
    const int boxWidth = qMin(pictureSize.width(), target);
    const float factor = float(target) / float(boxWidth);
    const float scaledHeight = float(pictureSize.height()) * factor;
    // As a float the int maximum rounds up to 2^31, hence >=: casting that value would overflow.
    const int boxHeight = scaledHeight >= float(std::numeric_limits<int>::max())
        ? std::numeric_limits<int>::max() : int(scaledHeight);
    // 5000x10 at target 200 scales to 200x0, raised here to 200x1.
    return pictureSize.scaled(QSize(boxWidth, boxHeight), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}
