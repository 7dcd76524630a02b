#pragma once

#include <QByteArray>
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

// "<width>x<height>" of a decoded picture, "refused" where the reader said no.
inline void reportDecoded(bool decoded, const QImage &image)
{
    reportOutcome(!decoded ? QByteArray("refused")
                                 : QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()));
}
