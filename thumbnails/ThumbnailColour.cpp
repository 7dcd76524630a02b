#include "thumbnails/ThumbnailColour.h"

QImage thumbnailInSrgb(const QImage &image, const QColorSpace &space)
{
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.isNull() || !space.isValid() || space == srgb)
        return image;
    // Qt converts 32-bit pixels in place; the rest go through them first.
    const QImage::Format format = image.format();
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    QImage converted = direct ? image
        : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    converted.setColorSpace(space);
    converted.convertToColorSpace(srgb);
    return converted;
}
