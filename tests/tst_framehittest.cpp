/*
 * Checks frameHitTest(), which sorts a point into a window edge, a corner, the caption or nothing,
 * using only the values in a FrameHitInput. Each data row gives a point and four flags, and one
 * test function applies them to the same window rectangle. Together the rows pin down the
 * four-pixel width of the bands and the order of precedence: maximized rules out everything, then
 * bands win over the caption.
 */
#include "platform/FrameHitTest.h"

#include <QtTest>

// QtTest stores column values in its meta-type system, which has to know this enum before it can
// be used in a column.
Q_DECLARE_METATYPE(FrameHit)

class FrameHitTestTest : public QObject
{
    Q_OBJECT
private slots:
    void classifiesPoints_data();
    void classifiesPoints();
};

void FrameHitTestTest::classifiesPoints_data()
{
    // Each row must supply its values in the order of these columns, and the names must match
    // those fetched in the test function.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("caption");
    QTest::addColumn<FrameHit>("expected");

    // The window covers x 100..899 and y 50..649 (right and bottom exclusive: 900, 650).
    QTest::newRow("left band first column") << QPoint(100, 300) << true << true << false << false << FrameHitLeft;
    // The left band is four columns wide, 100 to 103, so 104 already belongs to the inside.
    QTest::newRow("left band last column") << QPoint(103, 300) << true << true << false << false << FrameHitLeft;
    QTest::newRow("just inside the left band") << QPoint(104, 300) << true << true << false << false << FrameHitNone;
    // Counted from the exclusive edge: 900 - 4 = 896 is the first column of the right band.
    QTest::newRow("right band") << QPoint(896, 300) << true << true << false << false << FrameHitRight;
    QTest::newRow("right band last column") << QPoint(899, 300) << true << true << false << false << FrameHitRight;
    QTest::newRow("outside to the right") << QPoint(900, 300) << true << true << false << false << FrameHitNone;
    QTest::newRow("just inside the right band") << QPoint(895, 300) << true << true << false << false << FrameHitNone;
    QTest::newRow("top band") << QPoint(500, 53) << true << true << false << false << FrameHitTop;
    // Likewise 650 - 4 = 646 is the first row of the bottom band.
    QTest::newRow("bottom band") << QPoint(500, 646) << true << true << false << false << FrameHitBottom;
    QTest::newRow("above the bottom band") << QPoint(500, 645) << true << true << false << false << FrameHitNone;
    // A corner is where two bands overlap: this point is one pixel in from the left and one from
    // the top.
    QTest::newRow("top-left corner") << QPoint(101, 51) << true << true << false << false << FrameHitTopLeft;
    QTest::newRow("top-right corner") << QPoint(899, 50) << true << true << false << true << FrameHitTopRight;
    QTest::newRow("bottom-left corner") << QPoint(100, 649) << true << true << false << false << FrameHitBottomLeft;
    QTest::newRow("bottom-right corner") << QPoint(898, 648) << true << true << false << false << FrameHitBottomRight;
    QTest::newRow("band wins over caption") << QPoint(102, 300) << true << true << false << true << FrameHitLeft;
    QTest::newRow("caption widget") << QPoint(500, 60) << true << true << false << true << FrameHitCaption;
    QTest::newRow("ordinary client area") << QPoint(500, 300) << true << true << false << false << FrameHitNone;
    // A direction that cannot be resized has no band. A corner then shrinks to the remaining edge,
    // and a point on the missing band is judged as if it were inside, caption included.
    QTest::newRow("fixed width: no side band") << QPoint(100, 300) << false << true << false << false << FrameHitNone;
    QTest::newRow("fixed width: corner is top") << QPoint(100, 50) << false << true << false << false << FrameHitTop;
    QTest::newRow("fixed width: side falls to caption") << QPoint(100, 300) << false << true << false << true << FrameHitCaption;
    QTest::newRow("fixed height: no top band") << QPoint(500, 50) << true << false << false << false << FrameHitNone;
    QTest::newRow("fixed height: corner is left") << QPoint(100, 649) << true << false << false << false << FrameHitLeft;
    QTest::newRow("fixed both: nothing but caption") << QPoint(100, 50) << false << false << false << true << FrameHitCaption;
    QTest::newRow("maximized: no band") << QPoint(100, 300) << true << true << true << false << FrameHitNone;
    // The caption flag is set, yet a maximized window still reports nothing.
    QTest::newRow("maximized: no caption") << QPoint(500, 60) << true << true << true << true << FrameHitNone;
}

void FrameHitTestTest::classifiesPoints()
{
    QFETCH(QPoint, point);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);
    QFETCH(bool, maximized);
    QFETCH(bool, caption);
    FrameHitInput input;
    // QRect takes a width and a height, so the exclusive edges are 100 + 800 = 900 and 50 + 600 =
    // 650.
    input.windowRect = QRect(100, 50, 800, 600);
    input.point = point;
    input.horizontallyResizable = horizontal;
    input.verticallyResizable = vertical;
    input.maximized = maximized;
    // Whether the point lies on a caption widget is passed in as a flag, so no widgets are needed
    // here.
    input.onCaptionWidget = caption;
    QTEST(frameHitTest(input), "expected");
}

// The test handles plain values only, so it runs without an application object.
QTEST_APPLESS_MAIN(FrameHitTestTest)
#include "tst_framehittest.moc"
