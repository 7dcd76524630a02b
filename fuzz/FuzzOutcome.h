#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>

// What the entry function made of one input, for the replay to compare with the outcome
// recorded beside the corpus, so a reader that refuses every seed fails the replay. Only the
// replay defines it; under libFuzzer nobody listens.
extern "C" __attribute__((weak)) void fuzzOutcome(const char *outcome, size_t size);

inline void reportOutcome(const QByteArray &outcome)
{
    if (fuzzOutcome)
        fuzzOutcome(outcome.constData(), size_t(outcome.size()));
}

// "<width>x<height> <hash>" of a decoded picture, the hash (SHA-1) over its pixels as 8-bit
// ARGB, row by row; "refused" where the reader said no.
inline void reportDecoded(bool decoded, const QImage &image)
{
    if (!fuzzOutcome)
        return;
    if (!decoded) {
        reportOutcome("refused");
        return;
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash pixels(QCryptographicHash::Sha1);
    for (int y = 0; y < argb.height(); ++y)
        pixels.addData(reinterpret_cast<const char *>(argb.constScanLine(y)), argb.width() * 4);
    reportOutcome(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ' '
                  + pixels.result().toHex());
}
