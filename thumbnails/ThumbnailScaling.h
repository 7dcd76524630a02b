#pragma once

#include <QImage>

// image at exactly size (a reduction, or the same size), made on the calling thread where it
// can be: up to halving in each direction bilinear filtering looks the same as averaging
// areas, costs a third as much, and keeps the work on the thread that asked (Qt's area
// averaging spreads large images over its global thread pool). Larger reductions average
// areas. The result of a reduction sits in huge-page memory (see HugePageImage.h).
QImage scaledThumbnail(const QImage &image, const QSize &size);

// The size a picture of pictureSize gets for a target width: no wider than target, never
// enlarged, the box height worked out in single precision and capped so an absurdly tall
// picture cannot overflow; then Qt's aspect rule inside that box, at least one pixel.
QSize fittedThumbnailSize(const QSize &pictureSize, int target);
