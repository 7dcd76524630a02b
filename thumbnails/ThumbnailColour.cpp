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
constexpr int matrixShift = 14;

double srgbEncoded(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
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
    // What each input value gives each output channel: contributions[out * 3 + in][value] is
    // matrix(out, in) times the value made linear, the rounding added to the red one's.
    std::array<std::array<qint32, 256>, 9> contributions{};
    // Indexed by a matrix product shifted down, from the lowest it can be to the highest: out
    // of gamut colours are clipped by the table, with no test a pixel.
    QVector<quint8> fromLinear;
    int lowest = 0;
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
    std::array<std::array<qint32, 256>, 3> toLinear{};
    std::array<qint32, 9> matrix{};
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
            toLinear[size_t(column)][size_t(value)] = qint32(qBound(0.0, linear, 1.0) * (linearSteps - 1) + 0.5);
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
            matrix[size_t(row * 3 + column)] = qint32(std::lround(sum * (1 << matrixShift)));
        }
    }
    qint64 below = 0;
    qint64 above = 0;
    for (int row = 0; row < 3; ++row) {
        qint64 rowBelow = 0;
        qint64 rowAbove = 0;
        for (int column = 0; column < 3; ++column) {
            const qint64 entry = matrix[size_t(row * 3 + column)];
            (entry < 0 ? rowBelow : rowAbove) += entry * (linearSteps - 1);
        }
        below = qMin(below, rowBelow);
        above = qMax(above, rowAbove);
    }
    lowest = int((below >> matrixShift) - 1);
    const int highest = int((above >> matrixShift) + 1);
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int value = 0; value < 256; ++value)
                contributions[size_t(out * 3 + in)][size_t(value)] = matrix[size_t(out * 3 + in)] * toLinear[size_t(in)][size_t(value)]
                    + (in == 0 ? 1 << (matrixShift - 1) : 0);
        }
    }
    fromLinear.resize(highest - lowest + 1);
    for (int index = lowest; index <= highest; ++index) {
        const int step = qBound(0, index, linearSteps - 1);
        fromLinear[index - lowest] = quint8(std::lround(255 * srgbEncoded(double(step) / (linearSteps - 1))));
    }
    return true;
}

void SrgbConversion::convert(QRgb *pixels, int count) const
{
    const quint8 *encoded = fromLinear.constData() - lowest;
    const auto *c = contributions.data();
    for (int index = 0; index < count; ++index) {
        const QRgb pixel = pixels[index];
        const unsigned red = (pixel >> 16) & 0xff;
        const unsigned green = (pixel >> 8) & 0xff;
        const unsigned blue = pixel & 0xff;
        const QRgb outRed = encoded[(c[0][red] + c[1][green] + c[2][blue]) >> matrixShift];
        const QRgb outGreen = encoded[(c[3][red] + c[4][green] + c[5][blue]) >> matrixShift];
        const QRgb outBlue = encoded[(c[6][red] + c[7][green] + c[8][blue]) >> matrixShift];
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

QImage thumbnailInSrgb(const QImage &image, const QColorSpace &space)
{
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.isNull() || !space.isValid() || space == srgb)
        return image;
    const SharedConversion conversion = conversionCache().toSrgb(space.iccProfile());
    if (!conversion)
        return image;
    // Colours are converted unpremultiplied.
    QImage converted = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < converted.height(); ++y)
        conversion->convert(reinterpret_cast<QRgb *>(converted.scanLine(y)), converted.width());
    converted.setColorSpace(srgb);
    return converted;
}
