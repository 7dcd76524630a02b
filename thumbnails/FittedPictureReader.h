#pragma once

#include "thumbnails/PictureSource.h"

#include <QString>
#include <functional>
#include <memory>

class DecodeMemoryLimit;
class FittedPictureReaderPrivate;

// Reads a picture already fitted to its thumbnail width, in this process, through
// PictureReader (upright, our own readers first): the road every decode takes, inside a
// decoder worker process (see DecoderPool) or, where no worker can run, in the program.
class FittedPictureReader : public PictureSource
{
public:
    // What a decode of so many pixels holds for as long as the returned object lives.
    using Hold = std::function<std::shared_ptr<void>(qint64 pixels)>;

    // Decodes hold their shares of limit.
    FittedPictureReader(const QString &path, DecodeMemoryLimit &limit);
    // Decodes hold what hold gives them (a share held in another process).
    FittedPictureReader(const QString &path, Hold hold);
    ~FittedPictureReader() override;
    FittedPictureReader(const FittedPictureReader &) = delete;
    FittedPictureReader &operator=(const FittedPictureReader &) = delete;

    QSize size() override;
    QImage read(int width, bool &refused) override;

    // The pixels all decodes of the program may hold at once.
    static qint64 defaultDecodePixels();

private:
    FittedPictureReaderPrivate *d;
};
