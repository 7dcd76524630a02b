#include "thumbnails/ThumbnailColour.h"

#include <QHash>
#include <QVector>
#include <array>
#include <cmath>
#include <lcms2.h>
#include <memory>
#include <mutex>

namespace {

constexpr int linearSteps = 4096;
// A pixel's three output channels are summed at once in one 64-bit word of three fields, in
// 64ths of a linear step, each kept non-negative by a bias.
constexpr int fieldBits = 21;
constexpr int fractionBits = 6;
constexpr quint64 fieldMask = (quint64(1) << fieldBits) - 1;

double srgbEncoded(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// sRGB's 8-bit values of the linear steps, the same for every profile.
const std::array<quint8, linearSteps> &srgbSteps()
{
    static const std::array<quint8, linearSteps> steps = [] {
        std::array<quint8, linearSteps> made{};
        for (int step = 0; step < linearSteps; ++step)
            made[size_t(step)] = quint8(std::lround(255 * srgbEncoded(double(step) / (linearSteps - 1))));
        return made;
    }();
    return steps;
}

// The colours of a profile made of three curves and a matrix (cameras' Adobe RGB, phones'
// Display P3, editors' ProPhoto: the profiles Qt reads) in sRGB, with tables on 8-bit values,
// a few steps a pixel, so that a 640-pixel tile costs little more than one without a profile.
// Little CMS reads the profile; its general road costs several times as much a pixel.
class SrgbConversion
{
public:
    explicit SrgbConversion(const QByteArray &icc);

    bool isValid() const { return valid; }
    // Pixels of QImage::Format_RGB32 or Format_ARGB32 (not premultiplied), in place.
    void convert(QRgb *pixels, int count) const;

private:
    bool readMatrixShaper(cmsHPROFILE source);

    bool valid = false;
    // What each input value gives the three output channels (red in the highest field):
    // matrix(out, in) times the value made linear, the bias and rounding added to red's.
    std::array<std::array<quint64, 256>, 3> contributions{};
    // By a field's value in whole steps: out of gamut colours are clipped by the table, with no
    // test a pixel.
    QVector<quint8> fromLinear;
};

SrgbConversion::SrgbConversion(const QByteArray &icc)
{
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    if (!source)
        return;
    valid = cmsGetColorSpace(source) == cmsSigRgbData && readMatrixShaper(source);
    cmsCloseProfile(source);
}

bool SrgbConversion::readMatrixShaper(cmsHPROFILE source)
{
    if (!cmsIsMatrixShaper(source))
        return false;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    std::array<std::array<double, 256>, 3> toLinear{};
    double matrix[9];
    // Columns: each primary's XYZ (both profiles' are adapted to the same white).
    double from[9];
    double to[9];
    bool complete = true;
    for (int column = 0; column < 3; ++column) {
        const auto *sourceXyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(source, colorants[column]));
        const auto *srgbXyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb, colorants[column]));
        const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(source, curves[column]));
        if (!sourceXyz || !srgbXyz || !curve) {
            complete = false;
            break;
        }
        const double sourceColumn[3] = {sourceXyz->X, sourceXyz->Y, sourceXyz->Z};
        const double srgbColumn[3] = {srgbXyz->X, srgbXyz->Y, srgbXyz->Z};
        for (int row = 0; row < 3; ++row) {
            from[row * 3 + column] = sourceColumn[row];
            to[row * 3 + column] = srgbColumn[row];
        }
        for (int value = 0; value < 256; ++value) {
            const double linear = double(cmsEvalToneCurveFloat(curve, cmsFloat32Number(value / 255.0)));
            toLinear[size_t(column)][size_t(value)] = qBound(0.0, linear, 1.0) * (linearSteps - 1);
        }
    }
    cmsCloseProfile(srgb);
    if (!complete)
        return false;
    // sRGB's primaries inverted (its matrix is well conditioned), times the source's.
    const double determinant = to[0] * (to[4] * to[8] - to[5] * to[7]) - to[1] * (to[3] * to[8] - to[5] * to[6])
        + to[2] * (to[3] * to[7] - to[4] * to[6]);
    if (std::abs(determinant) < 1e-9)
        return false;
    double inverse[9];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int r1 = (column + 1) % 3, r2 = (column + 2) % 3, c1 = (row + 1) % 3, c2 = (row + 2) % 3;
            inverse[row * 3 + column] = (to[r1 * 3 + c1] * to[r2 * 3 + c2] - to[r1 * 3 + c2] * to[r2 * 3 + c1]) / determinant;
        }
    }
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += inverse[row * 3 + k] * from[k * 3 + column];
            matrix[row * 3 + column] = sum;
        }
    }
    // Each output channel's contributions, and the bias (whole steps) that keeps every sum of
    // them at zero or above.
    qint64 parts[3][3][256];
    qint64 bias = 0;
    qint64 largest = 0;
    for (int out = 0; out < 3; ++out) {
        qint64 lowestSum = 0;
        qint64 highestSum = 0;
        for (int in = 0; in < 3; ++in) {
            qint64 lowestPart = 0;
            qint64 highestPart = 0;
            for (int value = 0; value < 256; ++value) {
                const qint64 part = std::llround(matrix[out * 3 + in] * toLinear[size_t(in)][size_t(value)] * (1 << fractionBits));
                parts[out][in][value] = part;
                lowestPart = qMin(lowestPart, part);
                highestPart = qMax(highestPart, part);
            }
            lowestSum += lowestPart;
            highestSum += highestPart;
        }
        bias = qMax(bias, (-lowestSum + (1 << fractionBits) - 1) >> fractionBits);
        largest = qMax(largest, highestSum);
    }
    const qint64 biased = (bias << fractionBits) + (1 << (fractionBits - 1));
    if (largest + biased > qint64(fieldMask))
        return false;
    for (int in = 0; in < 3; ++in) {
        for (int value = 0; value < 256; ++value) {
            quint64 packed = 0;
            for (int out = 0; out < 3; ++out)
                packed += quint64(parts[out][in][value] + (in == 0 ? biased : 0)) << (fieldBits * (2 - out));
            contributions[size_t(in)][size_t(value)] = packed;
        }
    }
    fromLinear.resize(1 << (fieldBits - fractionBits));
    const std::array<quint8, linearSteps> &steps = srgbSteps();
    for (int index = 0; index < fromLinear.size(); ++index)
        fromLinear[index] = steps[size_t(qBound<qint64>(0, index - bias, linearSteps - 1))];
    return true;
}

void SrgbConversion::convert(QRgb *pixels, int count) const
{
    const quint8 *encoded = fromLinear.constData();
    const quint64 *reds = contributions[0].data();
    const quint64 *greens = contributions[1].data();
    const quint64 *blues = contributions[2].data();
    for (int index = 0; index < count; ++index) {
        const QRgb pixel = pixels[index];
        // Modulo 2^64 the fields add up exactly, each sum lying within its field.
        const quint64 sums = reds[(pixel >> 16) & 0xff] + greens[(pixel >> 8) & 0xff] + blues[pixel & 0xff];
        const QRgb outRed = encoded[((sums >> (2 * fieldBits)) & fieldMask) >> fractionBits];
        const QRgb outGreen = encoded[((sums >> fieldBits) & fieldMask) >> fractionBits];
        const QRgb outBlue = encoded[(sums & fieldMask) >> fractionBits];
        pixels[index] = (pixel & 0xff000000) | outRed << 16 | outGreen << 8 | outBlue;
    }
}

using SharedConversion = std::shared_ptr<const SrgbConversion>;

// The conversions of the profiles met, by their ICC bytes: a folder of one camera's photos
// makes one. One forgotten while a thread converts with it lives until that thread is done.
class ConversionCache
{
public:
    SharedConversion toSrgb(const QByteArray &icc)
    {
        std::lock_guard<std::mutex> locker(mutex);
        const auto found = conversions.constFind(icc);
        if (found != conversions.constEnd())
            return found.value();
        if (conversions.size() >= maxProfiles)
            conversions.clear();
        // A profile that converts nothing is remembered as such, not read again.
        const auto made = std::make_shared<const SrgbConversion>(icc);
        const SharedConversion conversion = made->isValid() ? made : SharedConversion();
        conversions.insert(icc, conversion);
        return conversion;
    }

private:
    static constexpr int maxProfiles = 32;

    std::mutex mutex;
    QHash<QByteArray, SharedConversion> conversions;
};

ConversionCache &conversionCache()
{
    static ConversionCache cache;
    return cache;
}

} // namespace

QImage thumbnailInSrgb(QImage image, const QColorSpace &space)
{
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.isNull() || !space.isValid() || space == srgb)
        return image;
    const SharedConversion conversion = conversionCache().toSrgb(space.iccProfile());
    if (!conversion)
        return image;
    // Colours are converted unpremultiplied; an image handed over alone is converted in place.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage converted = image.format() == format ? std::move(image) : image.convertToFormat(format);
    for (int y = 0; y < converted.height(); ++y)
        conversion->convert(reinterpret_cast<QRgb *>(converted.scanLine(y)), converted.width());
    converted.setColorSpace(srgb);
    return converted;
}
