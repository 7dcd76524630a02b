#pragma once

#include <QString>

class QImage;

// How two pictures of one size differ, channel by channel, in steps of 0 to 255.
struct PixelDifference {
    // Colours under full transparency mean nothing in a premultiplied comparison; a colour-only
    // one leaves alpha out (both pictures made opaque first).
    enum Comparison { Straight, Premultiplied, ColourOnly };

    int largest = 0;
    // Mean over every channel compared of every pixel.
    double mean = 0;
    int differingPixels = 0;
    // "(x, y): (r, g, b, a), expected (r, g, b, a)" of the first pixel that differs.
    QString first;

    static PixelDifference between(const QImage &actual, const QImage &expected, Comparison comparison = Straight);
    // Largest and the first difference, for a failing check's message.
    QString describe() const;
};
