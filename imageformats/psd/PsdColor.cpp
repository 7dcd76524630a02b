/*
 * Turns 16-bit CMYK samples and Lab values into opaque 8-bit sRGB pixels. CMYK needs only integer
 * products, while Lab goes through XYZ and linear light to a gamma table that is built once, on
 * first use.
 */
#include "PsdColor.h"

#include <cmath>
#include <vector>

namespace {

const int gammaSteps = 16384;

// sRGB transfer curve, tabulated over linear light 0..1.
const std::vector<uchar>& encodeTable()
{
    static const std::vector<uchar> table = [] {
        std::vector<uchar> values(gammaSteps + 1);
        for (int i = 0; i <= gammaSteps; ++i) {
            const double linear = double(i) / gammaSteps;
            const double encoded = linear <= 0.0031308 ? 12.92 * linear
                                                       : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
            values[i] = uchar(std::lround(qBound(0.0, encoded, 1.0) * 255));
        }
        return values;
    }();
    return table;
}

// Clamps colours outside sRGB, then looks up the nearest step: 0.5 reads entry 8192, which holds
// 188.
uchar encode(double linear)
{
    return encodeTable()[std::lround(qBound(0.0, linear, 1.0) * gammaSteps)];
}

// Undoes the Lab curve: a cube, with a straight line near black. Both give 216/24389 at 6/29, so
// there is no jump.
double labInverse(double t)
{
    const double epsilon = 6.0 / 29.0;
    return t > epsilon ? t * t * t : 3 * epsilon * epsilon * (t - 4.0 / 29.0);
}

// Multiplies with 65535 standing for 1, rounded to nearest; even 65535 * 65535 + 32767 still fits
// 32 bits.
quint16 product(quint16 first, quint16 second)
{
    return quint16((quint32(first) * second + 32767) / 65535);
}

} // namespace

QRgb PsdColor::invertedCmykToRgb(quint16 c, quint16 m, quint16 y, quint16 k)
{
    return qRgb(to8(product(c, k)), to8(product(m, k)), to8(product(y, k)));
}

QRgb PsdColor::labToRgb(double l, double a, double b)
{
    // L = 100 with a = b = 0 makes all three inputs 1, and the matrix then gives white.
    const double fy = (l + 16) / 116;
    const double x = 0.96422 * labInverse(fy + a / 500);
    const double yy = labInverse(fy);
    const double z = 0.82521 * labInverse(fy - b / 200);
    // XYZ (D50) to linear sRGB, with Bradford adaptation to D65 folded in.
    const double red = 3.1338561 * x - 1.6168667 * yy - 0.4906146 * z;
    const double green = -0.9787684 * x + 1.9161415 * yy + 0.0334540 * z;
    const double blue = 0.0719453 * x - 0.2289914 * yy + 1.4052427 * z;
    return qRgb(encode(red), encode(green), encode(blue));
}
