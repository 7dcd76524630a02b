/*
 * Compares two images pixel by pixel once both are in the same 32-bit format, and gathers the
 * largest step, the mean step, the number of differing pixels and a text for the first of them.
 * The loops run over the size of the expected image, so callers pass two pictures of one size.
 */
#include "PixelDifference.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace {

QString colourText(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour)).arg(qAlpha(colour));
}

QImage comparable(const QImage &image, PixelDifference::Comparison comparison)
{
    switch (comparison) {
    case PixelDifference::Premultiplied:
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    case PixelDifference::ColourOnly:
        return image.convertToFormat(QImage::Format_RGB32);
    case PixelDifference::Straight:
        break;
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

PixelDifference PixelDifference::between(const QImage &actual, const QImage &expected, Comparison comparison)
{
    const QImage left = comparable(actual, comparison);
    const QImage right = comparable(expected, comparison);
    // Alpha stands last in steps, so a count of 3 leaves it out of the maximum, the sum and the
    // mean's divisor alike.
    const int channels = comparison == ColourOnly ? 3 : 4;
    PixelDifference difference;
    qint64 total = 0;
    for (int y = 0; y < right.height(); ++y) {
        for (int x = 0; x < right.width(); ++x) {
            const QRgb a = left.pixel(x, y);
            const QRgb e = right.pixel(x, y);
            const int steps[4] = {std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                  std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))};
            const int largest = *std::max_element(steps, steps + channels);
            for (int channel = 0; channel < channels; ++channel)
                total += steps[channel];
            if (largest == 0)
                continue;
            // The counter is still 0 only at the first differing pixel, going row by row, so the
            // text is built once.
            if (difference.differingPixels++ == 0)
                difference.first = QStringLiteral("(%1, %2): %3, expected %4").arg(x).arg(y).arg(colourText(a), colourText(e));
            difference.largest = std::max(difference.largest, largest);
        }
    }
    // Widened to 64 bits before multiplying. A 2 x 1 Straight pair that differs by 8 in one
    // channel has a mean of 8 / (4 * 2 * 1) = 1. An empty expected image gives 0 instead of a
    // division by zero.
    const qint64 compared = qint64(channels) * right.width() * right.height();
    difference.mean = compared ? double(total) / double(compared) : 0;
    return difference;
}

QString PixelDifference::describe() const
{
    if (differingPixels == 0)
        return QStringLiteral("no pixel differs");
    return QStringLiteral("%1 pixels differ, by up to %2; first %3").arg(differingPixels).arg(largest).arg(first);
}
