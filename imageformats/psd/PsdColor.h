#pragma once

#include <QRgb>

// Colour conversions for the merged image of a PSD file. Samples arrive widened
// to 16 bits (an 8-bit value v as v * 257), so one path serves both depths.
namespace PsdColor {

inline uchar to8(quint16 value)
{
    return uchar((quint32(value) * 255 + 32767) / 65535);
}

// Photoshop stores CMYK inverted (65535 is no ink), so each stored value is already
// the light that ink lets through: red = C' * K', and so on.
QRgb invertedCmykToRgb(quint16 c, quint16 m, quint16 y, quint16 k);

// L in 0..100, a and b around 0, white point D50; the result is sRGB.
QRgb labToRgb(double l, double a, double b);

} // namespace PsdColor
