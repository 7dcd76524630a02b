#include "platform/NaturalOrder.h"

#include <algorithm>

namespace {

// Digit runs rank where the digit '0' ranks among the other characters, so "a.txt" < "a1.txt" < "a_1.txt".
constexpr ushort digitRunRank = '0';

struct DigitRun
{
    int end = 0;          // one past the run's last digit
    int significant = 0;  // first digit that is not a leading zero (== end for an all-zero run)
};

DigitRun scanDigitRun(const QString &text, int start)
{
    DigitRun run;
    run.end = start;
    while (run.end < text.size() && text.at(run.end).isDigit())
        ++run.end;
    run.significant = start;
    while (run.significant < run.end && text.at(run.significant).digitValue() == 0)
        ++run.significant;
    return run;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Compares two digit runs by value without converting them to integers, so runs of any length work.
int compareDigitRuns(const QString &a, const DigitRun &runA, const QString &b, const DigitRun &runB)
{
    const int lengthA = runA.end - runA.significant;
    const int lengthB = runB.end - runB.significant;
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    for (int k = 0; k < lengthA; ++k) {
        const int digitA = a.at(runA.significant + k).digitValue();
        const int digitB = b.at(runB.significant + k).digitValue();
        if (digitA != digitB)
            return digitA < digitB ? -1 : 1;
    }
    return 0;
}

ushort caselessRank(QChar c)
{
    return c.isDigit() ? digitRunRank : c.toCaseFolded().unicode();
}

} // namespace

int naturalCompare(const QString &a, const QString &b)
{
    int i = 0;
    int j = 0;
    int leadingZeroTie = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            const DigitRun runA = scanDigitRun(a, i);
            const DigitRun runB = scanDigitRun(b, j);
            const int byValue = compareDigitRuns(a, runA, b, runB);
            if (byValue != 0)
                return byValue;
            const int zerosA = runA.significant - i;
            const int zerosB = runB.significant - j;
            if (leadingZeroTie == 0 && zerosA != zerosB)
                leadingZeroTie = zerosA < zerosB ? -1 : 1;
            i = runA.end;
            j = runB.end;
            continue;
        }
        const ushort rankA = caselessRank(a.at(i));
        const ushort rankB = caselessRank(b.at(j));
        if (rankA != rankB)
            return rankA < rankB ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (leadingZeroTie != 0)
        return leadingZeroTie;
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}

void sortNatural(QStringList &names)
{
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return naturalCompare(a, b) < 0; });
}
