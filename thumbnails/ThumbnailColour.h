#pragma once

#include <QColorSpace>
#include <QImage>

// A thumbnail in sRGB, as tiles are shown and as the desktop's shared thumbnails are kept:
// image holds the pixels of a picture whose colours space describes; converted when space is
// a profile Qt can apply (matrix and curves), left as it is when there is none (the picture
// is taken as sRGB) or when Qt cannot read the profile.
QImage thumbnailInSrgb(const QImage &image, const QColorSpace &space);
