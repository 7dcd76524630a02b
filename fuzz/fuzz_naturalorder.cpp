// Natural name order as a property: for any names the order must be total and consistent,
// or sorting a folder could lose or repeat entries. The input is split at line feeds into up
// to eight names of raw UTF-16 code units, lone surrogates and all.
#include "FuzzOutcome.h"
#include "platform/NaturalOrder.h"

#include <QStringList>
#include <algorithm>

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

QStringList namesFrom(const uint8_t *data, size_t size)
{
    const QString text(reinterpret_cast<const QChar *>(data), int(size / 2));
    QStringList names = text.split(QLatin1Char('\n'));
    while (names.size() > 8)
        names.removeLast();
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList names = namesFrom(data, size);
    const int count = names.size();
    QVector<int> order(count * count);
    for (int x = 0; x < count; ++x) {
        for (int y = 0; y < count; ++y) {
            const int c = sign(naturalCompare(names.at(x), names.at(y)));
            order[x * count + y] = c;
            if ((c == 0) != (names.at(x) == names.at(y)))
                __builtin_trap();  // equal exactly for identical strings
        }
    }
    for (int x = 0; x < count; ++x) {
        for (int y = 0; y < count; ++y) {
            if (order[x * count + y] != -order[y * count + x])
                __builtin_trap();  // antisymmetric
            for (int z = 0; z < count; ++z) {
                const int xy = order[x * count + y];
                const int yz = order[y * count + z];
                const int xz = order[x * count + z];
                if (xy <= 0 && yz <= 0 && xz > 0)
                    __builtin_trap();  // transitive
                if ((xy < 0 || yz < 0) && xy <= 0 && yz <= 0 && xz >= 0)
                    __builtin_trap();  // strictly transitive
            }
        }
    }

    // A total order has one sorted result, whatever order the names came in.
    QStringList forward = names;
    QStringList backward = names;
    std::reverse(backward.begin(), backward.end());
    sortNatural(forward);
    sortNatural(backward);
    if (forward != backward)
        __builtin_trap();
    for (int k = 1; k < forward.size(); ++k) {
        if (naturalCompare(forward.at(k - 1), forward.at(k)) > 0)
            __builtin_trap();
    }
    QStringList expected = names;
    QStringList got = forward;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    if (expected != got)
        __builtin_trap();  // a permutation of the input
    // The sorted names as places in the input.
    QByteArrayList sorted;
    for (const QString &name : forward)
        sorted << QByteArray::number(names.indexOf(name));
    reportOutcome(sorted.join(' '));
    return 0;
}
