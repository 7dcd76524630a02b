#pragma once

class QImage;
class QIODevice;
class DdsDecoderPrivate;

// Decodes the first picture of a DDS file from a device's position: the largest mipmap
// of the first surface, the first slice of a volume, or a cube map's faces as a cross.
class DdsDecoder
{
public:
    explicit DdsDecoder(QIODevice* device);
    ~DdsDecoder();
    DdsDecoder(const DdsDecoder&) = delete;
    DdsDecoder& operator=(const DdsDecoder&) = delete;

    // False, with image untouched, for anything this reader does not support or
    // cannot trust.
    bool read(QImage* image);

private:
    DdsDecoderPrivate* d;
};
