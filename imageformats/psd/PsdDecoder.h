#pragma once

class QImage;
class QIODevice;
class PsdDecoderPrivate;

// Decodes the merged (composite) image of a PSD or PSB file from a device's position.
class PsdDecoder
{
public:
    explicit PsdDecoder(QIODevice* device);
    ~PsdDecoder();
    PsdDecoder(const PsdDecoder&) = delete;
    PsdDecoder& operator=(const PsdDecoder&) = delete;

    // False, with image untouched, for anything this reader does not support or
    // cannot trust.
    bool read(QImage* image);

private:
    PsdDecoderPrivate* d;
};
