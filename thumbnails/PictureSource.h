#pragma once

#include <QImage>
#include <QSize>

// One picture file being read for its thumbnail: its size from the header first, then, when
// no stored thumbnail will do, its pixels fitted to a width. Both calls are on one thread.
class PictureSource
{
public:
    virtual ~PictureSource();

    // The picture's size as shown (upright); invalid when its reader cannot tell.
    virtual QSize size() = 0;
    // The picture fitted to width (never enlarged), upright, in sRGB; null when it cannot be
    // read. Then refused tells whether the picture itself is at fault (no reader knows it, its
    // data is broken, its decoder crashed or ran past its limits), not a read error.
    virtual QImage read(int width, bool &refused) = 0;
};
