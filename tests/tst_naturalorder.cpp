/*
 * Checks naturalCompare and sortNatural, first on hand-picked strings and then on random ones. The
 * table of pairs fixes the rules one at a time: digit runs count by value, letter case and leading
 * zeros matter only on a tie, and no two different strings come out equal. The random part knows
 * no expected order and instead tests the laws a sort depends on: antisymmetry, equality and
 * transitivity. The tests share no state, so their order does not matter.
 */
#include "platform/NaturalOrder.h"

#include <QRandomGenerator>
#include <QtTest>

class TestNaturalOrder : public QObject
{
    Q_OBJECT

private slots:
    void orderedPairs_data();
    void orderedPairs();
    void onlyIdenticalStringsAreEqual();
    void sortsAList();
    void strictWeakOrderOnRandomStrings();
};

// Each row holds one pair, which orderedPairs compares both ways round, so a row also fails when
// the comparison ignores which argument comes first.
void TestNaturalOrder::orderedPairs_data()
{
    QTest::addColumn<QString>("smaller");
    QTest::addColumn<QString>("larger");

    QTest::newRow("numbers by value") << "2" << "10";
    QTest::newRow("numbers after a prefix") << "a2" << "a10";
    QTest::newRow("case ignored before number") << "img9" << "IMG10";
    QTest::newRow("case ignored, other direction") << "IMG9" << "img10";
    QTest::newRow("file names") << "2.jpg" << "10.jpg";
    QTest::newRow("several runs") << "v1.2.9" << "v1.2.10";
    QTest::newRow("first run decides") << "v1.10.1" << "v2.1.1";
    QTest::newRow("leading zeros keep the value") << "007" << "8";
    QTest::newRow("leading zeros before a larger value") << "a001b" << "a2b";
    QTest::newRow("fewer leading zeros first") << "a1" << "a01";
    // The two numbers tie in value but differ in zeros in opposite directions. The first run
    // decides: 1 comes before 01, so the zeros after y no longer count.
    QTest::newRow("leading zero tie is the first difference") << "x1y01" << "x01y1";
    QTest::newRow("zero value") << "0" << "00";
    QTest::newRow("zero before one") << "000" << "1";
    QTest::newRow("upper case before lower case on a tie") << "A.jpg" << "a.jpg";
    QTest::newRow("letters before differ in case") << "apple" << "Banana";
    QTest::newRow("empty before anything") << "" << "a";
    QTest::newRow("empty before a digit") << "" << "0";
    QTest::newRow("prefix first") << "img" << "img1";
    QTest::newRow("digits before letters") << "9" << "a";
    QTest::newRow("digits before letters after prefix") << "a9z" << "aa";
    QTest::newRow("dot before digits") << "a.jpg" << "a1.jpg";
    QTest::newRow("digits before underscore") << "a1" << "a_";
    // Both values exceed what 64 bits hold (about 1.8e19), so a comparison that converts the runs
    // to a built-in integer would overflow here.
    QTest::newRow("longer than 64 bits")
        << "n99999999999999999999999999999" << "n100000000000000000000000000000";
    QTest::newRow("long equal values, leading zero decides")
        << "123456789012345678901234567890" << "0123456789012345678901234567890";
    QTest::newRow("accented case ignored") << QStringLiteral("\u00e9t\u00e92") << QStringLiteral("\u00c9T\u00c910");
    QTest::newRow("accent after plain letter") << "ez" << QStringLiteral("\u00e9a");
    // The digits are 9 against 10, written in Arabic-Indic; by code point alone the 10 would come
    // first. The next row sets an Arabic-Indic 3 against an ASCII 10.
    QTest::newRow("arabic-indic digits by value") << QStringLiteral("p\u0669") << QStringLiteral("p\u0661\u0660");
    QTest::newRow("mixed scripts of digits") << QStringLiteral("\u0663") << "10";
    QTest::newRow("japanese text") << QStringLiteral("\u5199\u771f2") << QStringLiteral("\u5199\u771f10");
}

void TestNaturalOrder::orderedPairs()
{
    QFETCH(QString, smaller);
    QFETCH(QString, larger);
    QVERIFY2(naturalCompare(smaller, larger) < 0, qPrintable(smaller + " < " + larger));
    QVERIFY2(naturalCompare(larger, smaller) > 0, qPrintable(larger + " > " + smaller));
}

void TestNaturalOrder::onlyIdenticalStringsAreEqual()
{
    // The samples differ only in case, zeros or digit script where they can: U+0660 is a zero too,
    // yet must not equal "0".
    const QStringList samples = {"", "a", "A", "a1", "a01", "A01", "0", "00", "x", QStringLiteral("\u0660")};
    for (const QString &a : samples) {
        for (const QString &b : samples)
            QCOMPARE(naturalCompare(a, b) == 0, a == b);
    }
}

void TestNaturalOrder::sortsAList()
{
    QStringList names = {"img10.png", "IMG9.png", "img1.png", "readme.txt", "img01.png", "Img2.png", "10.jpg", "2.jpg"};
    sortNatural(names);
    const QStringList expected = {"2.jpg", "10.jpg", "img1.png", "img01.png", "Img2.png", "IMG9.png", "img10.png", "readme.txt"};
    QCOMPARE(names, expected);
}

void TestNaturalOrder::strictWeakOrderOnRandomStrings()
{
    // A small alphabet makes ties, shared prefixes and digit runs frequent.
    const QString alphabet = QStringLiteral("aAb019 ._\u00e9\u00c9\u0661");
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    QStringList strings;
    for (int n = 0; n < 120; ++n) {
        QString s;
        // Lengths run from 0 to 6, so empty strings and duplicates can turn up.
        const int length = random.bounded(7);
        for (int k = 0; k < length; ++k)
            s += alphabet.at(random.bounded(alphabet.size()));
        strings << s;
    }

    // Reduces the result to -1, 0 or 1, because two calls may agree in sign and still differ in
    // magnitude.
    auto cmp = [](const QString &a, const QString &b) {
        const int r = naturalCompare(a, b);
        return (r > 0) - (r < 0);
    };
    for (const QString &a : strings) {
        for (const QString &b : strings) {
            const int ab = cmp(a, b);
            QVERIFY2(ab == -cmp(b, a), qPrintable("antisymmetry: '" + a + "' '" + b + "'"));
            QVERIFY2((ab == 0) == (a == b), qPrintable("equality: '" + a + "' '" + b + "'"));
            if (ab >= 0)
                continue;
            // Reached only when a < b. Together with b < c that must give a < c, which std::sort
            // requires of its comparison.
            for (const QString &c : strings) {
                if (cmp(b, c) < 0)
                    QVERIFY2(cmp(a, c) < 0, qPrintable("transitivity: '" + a + "' '" + b + "' '" + c + "'"));
            }
        }
    }

    // Neighbours may compare equal, since the random list can hold the same string twice.
    QStringList sorted = strings;
    sortNatural(sorted);
    for (int k = 1; k < sorted.size(); ++k)
        QVERIFY(naturalCompare(sorted.at(k - 1), sorted.at(k)) <= 0);
}

QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
