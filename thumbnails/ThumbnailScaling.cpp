#include "thumbnails/ThumbnailScaling.h"

#include "thumbnails/HugePageImage.h"

#include <QPainter>

QImage scaledThumbnail(const QImage &image, const QSize &size)
{
    if (image.size() == size)
        return image;
    if (size.width() * 2 < image.width() || size.height() * 2 < image.height())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage scaled = newHugePageImage(size, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return scaled;
}
