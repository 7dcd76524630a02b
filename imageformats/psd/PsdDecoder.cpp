#include "PsdDecoder.h"

#include "PsdChannelReader.h"
#include "PsdColor.h"
#include "PsdHeader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// The largest stream taken in whole before decoding.
constexpr int maxStreamCopyBytes = 512 * 1024 * 1024;

// Larger pictures are refused: the decoded image must stay within 2 GiB.
const quint64 largestImageBytes = quint64(1) << 31;
const quint16 transparentIndexResource = 1047;
const quint16 iccProfileResource = 1039;
// Resources beyond this (large previews, paths) are skipped unread.
constexpr quint64 maxResourceBytes = quint64(64) << 20;

} // namespace

class PsdDecoderPrivate
{
public:
    QIODevice* device;
    QBuffer copy;
    PsdHeader header;
    QVector<QRgb> palette;
    int transparentIndex = -1;
    QByteArray iccProfile;
    bool hasLayerInfo = false;
    bool mergedAlpha = false;

    explicit PsdDecoderPrivate(QIODevice* device) : device(device) {}

    quint64 bytesLeft() const
    {
        const qint64 left = device->size() - device->pos();
        return left > 0 ? quint64(left) : 0;
    }

    bool readLength(bool wide, quint64* length);
    bool skip(quint64 length);
    bool readColorModeData();
    bool readImageResources();
    void readResourceBlocks(const QByteArray& resources);
    QColorSpace colorSpace() const;
    bool readLayerInfo();
    bool hasAlpha() const;
    int channelsUsed() const;
    QImage::Format outputFormat() const;
    quint64 imageBytes() const;
    bool decode(QImage* image);
    void removeWhiteMatte(std::vector<std::vector<quint16>>& samples) const;
    void convertRow(const std::vector<std::vector<quint16>>& samples, const std::vector<uchar>& raw,
                    uchar* line) const;
};

bool PsdDecoderPrivate::readLength(bool wide, quint64* length)
{
    const int size = wide ? 8 : 4;
    uchar bytes[8];
    if (device->read(reinterpret_cast<char*>(bytes), size) != size)
        return false;
    *length = wide ? qFromBigEndian<quint64>(bytes) : qFromBigEndian<quint32>(bytes);
    return *length <= bytesLeft();
}

bool PsdDecoderPrivate::skip(quint64 length)
{
    return length <= bytesLeft() && device->seek(device->pos() + qint64(length));
}

bool PsdDecoderPrivate::readColorModeData()
{
    quint64 length = 0;
    if (!readLength(false, &length))
        return false;
    if (header.mode != PsdHeader::Indexed)
        return skip(length);
    // Planar palette: 256 reds, then 256 greens, then 256 blues.
    if (length < 768)
        return false;
    const QByteArray planes = device->read(768);
    if (planes.size() != 768)
        return false;
    const auto bytes = reinterpret_cast<const uchar*>(planes.constData());
    palette.resize(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = qRgb(bytes[i], bytes[256 + i], bytes[512 + i]);
    return skip(length - 768);
}

bool PsdDecoderPrivate::readImageResources()
{
    quint64 length = 0;
    if (!readLength(false, &length))
        return false;
    if (length > maxResourceBytes)
        return skip(length);
    const QByteArray resources = device->read(qint64(length));
    if (quint64(resources.size()) != length)
        return false;
    readResourceBlocks(resources);
    return true;
}

// Walks the resource blocks ("8BIM", id, padded Pascal name, size, padded data) looking for
// the transparent palette index and the colour profile.
void PsdDecoderPrivate::readResourceBlocks(const QByteArray& resources)
{
    const auto bytes = reinterpret_cast<const uchar*>(resources.constData());
    const quint64 size = quint64(resources.size());
    quint64 at = 0;
    while (size - at >= 7 && std::memcmp(bytes + at, "8BIM", 4) == 0) {
        const quint16 id = qFromBigEndian<quint16>(bytes + at + 4);
        const quint64 nameBytes = (quint64(bytes[at + 6]) + 2) & ~quint64(1);
        at += 6 + nameBytes;
        if (size < at || size - at < 4)
            return;
        const quint64 dataBytes = qFromBigEndian<quint32>(bytes + at);
        at += 4;
        if (size - at < dataBytes)
            return;
        if (id == transparentIndexResource && dataBytes >= 2 && header.mode == PsdHeader::Indexed) {
            const quint16 index = qFromBigEndian<quint16>(bytes + at);
            if (index < 256)
                transparentIndex = index;
        }
        if (id == iccProfileResource)
            iccProfile = resources.mid(int(at), int(dataBytes));
        at += (dataBytes + 1) & ~quint64(1);
        if (at > size)
            return;
    }
}

// A negative layer count says the first extra channel is the merged transparency.
bool PsdDecoderPrivate::readLayerInfo()
{
    quint64 sectionLength = 0;
    if (!readLength(header.isLarge(), &sectionLength))
        return false;
    const qint64 sectionEnd = device->pos() + qint64(sectionLength);
    const quint64 lengthBytes = header.isLarge() ? 8 : 4;
    if (sectionLength >= lengthBytes + 2) {
        quint64 layerInfoLength = 0;
        if (!readLength(header.isLarge(), &layerInfoLength))
            return false;
        if (layerInfoLength >= 2) {
            uchar count[2];
            if (device->read(reinterpret_cast<char*>(count), 2) != 2)
                return false;
            hasLayerInfo = true;
            mergedAlpha = qFromBigEndian<qint16>(count) < 0;
        }
    }
    return device->seek(sectionEnd);
}

// Transparency: the first channel after the colour channels, when the layer count
// says so, or when the file carries no layer info at all (as simple writers do).
// Bitmap, indexed and multichannel pictures never take an extra channel as alpha.
bool PsdDecoderPrivate::hasAlpha() const
{
    switch (header.mode) {
    case PsdHeader::Grayscale:
    case PsdHeader::Duotone:
    case PsdHeader::Rgb:
    case PsdHeader::Cmyk:
    case PsdHeader::Lab:
        return header.channels > header.colorChannels() && (mergedAlpha || !hasLayerInfo);
    default:
        return false;
    }
}

// Multichannel has no standard composite: one or two plates show as gray, three as
// inverted C, M, Y (each stored value is the light let through), four or more as CMYK.
int PsdDecoderPrivate::channelsUsed() const
{
    if (header.mode == PsdHeader::Multichannel)
        return header.channels >= 4 ? 4 : header.channels == 3 ? 3 : 1;
    return header.colorChannels() + (hasAlpha() ? 1 : 0);
}

QImage::Format PsdDecoderPrivate::outputFormat() const
{
    if (header.mode == PsdHeader::Bitmap)
        return QImage::Format_Mono;
    if (header.mode == PsdHeader::Indexed)
        return QImage::Format_Indexed8;
    if (hasAlpha())
        return QImage::Format_ARGB32;
    if (channelsUsed() == 1)
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB32;
}

// Scan lines of QImage are padded to whole 32-bit words.
quint64 PsdDecoderPrivate::imageBytes() const
{
    const quint64 bitsPerPixel = QImage::toPixelFormat(outputFormat()).bitsPerPixel();
    const quint64 lineBytes = (quint64(header.width) * bitsPerPixel + 31) / 32 * 4;
    return lineBytes * header.height;
}

// A picture with transparency has its merged colours composed over white; the colour
// underneath is (stored - (1 - alpha) * white) / alpha. White is the largest stored value in
// every mode undone here, inverted CMYK included (no ink). Lab, whose white is not at the top
// of all three channels, keeps its colours as stored.
void PsdDecoderPrivate::removeWhiteMatte(std::vector<std::vector<quint16>>& samples) const
{
    if (!hasAlpha() || header.mode == PsdHeader::Lab)
        return;
    const std::vector<quint16>& alpha = samples[header.colorChannels()];
    for (int channel = 0; channel < header.colorChannels(); ++channel) {
        std::vector<quint16>& colour = samples[channel];
        for (quint32 x = 0; x < header.width; ++x) {
            const qint64 opacity = alpha[x];
            if (opacity == 65535)
                continue;
            const qint64 under = opacity == 0 ? 0
                : ((qint64(colour[x]) - (65535 - opacity)) * 65535 + opacity / 2) / opacity;
            colour[x] = quint16(qBound<qint64>(0, under, 65535));
        }
    }
}

void PsdDecoderPrivate::convertRow(const std::vector<std::vector<quint16>>& samples,
                                   const std::vector<uchar>& raw, uchar* line) const
{
    const quint32 width = header.width;
    if (header.mode == PsdHeader::Bitmap || header.mode == PsdHeader::Indexed) {
        std::memcpy(line, raw.data(), raw.size());
        return;
    }
    if (outputFormat() == QImage::Format_Grayscale8) {
        for (quint32 x = 0; x < width; ++x)
            line[x] = PsdColor::to8(samples[0][x]);
        return;
    }
    const bool alpha = hasAlpha();
    const bool deep = header.depth == 16;
    auto out = reinterpret_cast<QRgb*>(line);
    for (quint32 x = 0; x < width; ++x) {
        QRgb colour;
        switch (header.mode) {
        case PsdHeader::Rgb:
            colour = qRgb(PsdColor::to8(samples[0][x]), PsdColor::to8(samples[1][x]), PsdColor::to8(samples[2][x]));
            break;
        case PsdHeader::Cmyk:
            colour = PsdColor::invertedCmykToRgb(samples[0][x], samples[1][x], samples[2][x], samples[3][x]);
            break;
        case PsdHeader::Lab: {
            // 8-bit a and b are centred on 128, widened to 128 * 257; 16-bit ones on 32768.
            const double centre = deep ? 32768 : 32896;
            const double step = deep ? 256 : 257;
            colour = PsdColor::labToRgb(samples[0][x] * 100.0 / 65535, (samples[1][x] - centre) / step,
                                        (samples[2][x] - centre) / step);
            break;
        }
        case PsdHeader::Multichannel:
            colour = samples.size() >= 4
                ? PsdColor::invertedCmykToRgb(samples[0][x], samples[1][x], samples[2][x], samples[3][x])
                : qRgb(PsdColor::to8(samples[0][x]), PsdColor::to8(samples[1][x]), PsdColor::to8(samples[2][x]));
            break;
        default: {
            const uchar gray = PsdColor::to8(samples[0][x]);
            colour = qRgb(gray, gray, gray);
            break;
        }
        }
        if (alpha)
            colour = (colour & 0x00ffffff) | (QRgb(PsdColor::to8(samples[header.colorChannels()][x])) << 24);
        out[x] = colour;
    }
}

bool PsdDecoderPrivate::decode(QImage* image)
{
    if (!readColorModeData() || !readImageResources() || !readLayerInfo())
        return false;
    if (imageBytes() > largestImageBytes)
        return false;

    const int used = channelsUsed();
    PsdChannelReader reader(device, header, used);
    if (!reader.start())
        return false;

    QImage result(int(header.width), int(header.height), outputFormat());
    if (result.isNull())
        return false;
    if (header.mode == PsdHeader::Bitmap) {
        result.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    } else if (header.mode == PsdHeader::Indexed) {
        QVector<QRgb> colours = palette;
        if (transparentIndex >= 0)
            colours[transparentIndex] = qRgba(0, 0, 0, 0);
        result.setColorTable(colours);
    }

    const quint64 rowBytes = header.rowBytes();
    std::vector<uchar> raw(rowBytes);
    const bool widen = header.mode != PsdHeader::Bitmap && header.mode != PsdHeader::Indexed;
    std::vector<std::vector<quint16>> samples(widen ? used : 0, std::vector<quint16>(header.width));
    for (quint32 y = 0; y < header.height; ++y) {
        for (int channel = 0; channel < used; ++channel) {
            if (!reader.readRow(channel, raw.data()))
                return false;
            if (!widen)
                continue;
            std::vector<quint16>& wide = samples[channel];
            for (quint32 x = 0; x < header.width; ++x)
                wide[x] = header.depth == 16 ? qFromBigEndian<quint16>(raw.data() + 2 * x) : quint16(raw[x] * 257);
        }
        if (widen)
            removeWhiteMatte(samples);
        convertRow(samples, raw, result.scanLine(int(y)));
    }
    result.setColorSpace(colorSpace());
    *image = result;
    return true;
}

// The file's own profile, for the modes whose colours come out as the file stores them;
// a CMYK or Lab profile does not describe the RGB made from them.
QColorSpace PsdDecoderPrivate::colorSpace() const
{
    const bool rgbColours = header.mode == PsdHeader::Rgb || header.mode == PsdHeader::Indexed;
    return rgbColours && !iccProfile.isEmpty() ? QColorSpace::fromIccProfile(iccProfile) : QColorSpace();
}

PsdDecoder::PsdDecoder(QIODevice* device)
    : d(new PsdDecoderPrivate(device))
{
}

PsdDecoder::~PsdDecoder()
{
    delete d;
}

bool PsdDecoder::read(QImage* image)
{
    if (!d->device || !d->device->isReadable())
        return false;
    if (!d->header.parse(d->device->peek(PsdHeader::byteSize)))
        return false;
    // Rows are fetched by seeking, so a stream is first taken in whole, up to a limit: an
    // endless stream must not grow the copy without end.
    if (d->device->isSequential()) {
        QByteArray bytes;
        while (!d->device->atEnd() || d->device->bytesAvailable() > 0) {
            if (bytes.size() > maxStreamCopyBytes)
                return false;
            const QByteArray chunk = d->device->read(64 * 1024);
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
        d->copy.setData(bytes);
        d->copy.open(QIODevice::ReadOnly);
        d->device = &d->copy;
    }
    if (!d->device->seek(d->device->pos() + PsdHeader::byteSize))
        return false;
    return d->decode(image);
}
