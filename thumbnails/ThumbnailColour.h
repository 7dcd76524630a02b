#pragma once

#include <QColorSpace>
#include <QImage>

// A thumbnail in sRGB, as tiles are shown and as the desktop's shared thumbnails are kept:
// image holds the pixels of a picture whose colours space describes; converted (with Little
// CMS, from the profile's ICC form) when space is a profile Qt could read, left as it is when
// there is none (the picture is taken as sRGB). Any thread.
QImage thumbnailInSrgb(QImage image, const QColorSpace &space);
