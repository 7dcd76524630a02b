#include "FlowLayout.h"

#include <QPointer>
#include <QProxyStyle>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

Q_DECLARE_METATYPE(QList<QSize>)
Q_DECLARE_METATYPE(QList<QPoint>)

namespace {

// A style whose layout gaps are known, to see which source the layout asks.
class GapStyle : public QProxyStyle
{
public:
    GapStyle(int metricGap, int layoutGap) : QProxyStyle("fusion"), metricGap(metricGap), layoutGap(layoutGap) {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_LayoutHorizontalSpacing)
            return metricGap;
        if (metric == PM_LayoutVerticalSpacing)
            return metricGap < 0 ? metricGap : metricGap + 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int layoutSpacing(QSizePolicy::ControlType, QSizePolicy::ControlType, Qt::Orientation orientation,
                      const QStyleOption *, const QWidget *) const override
    {
        return orientation == Qt::Horizontal ? layoutGap : layoutGap + 1;
    }

private:
    int metricGap;
    int layoutGap;
};

class TrackedItem : public QSpacerItem
{
public:
    TrackedItem(int w, int h, bool *deleted) : QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Fixed), deleted(deleted) {}
    ~TrackedItem() override { *deleted = true; }

private:
    bool *deleted;
};

QWidget *fixedWidget(QWidget *parent, QSize size, QStyle *style = nullptr)
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(size);
    if (style)
        widget->setStyle(style);
    return widget;
}

// Horizontal gap from a wide placement, vertical gap from a placement too narrow for two 10x10 items.
QSize gapsBetweenTwoItems(QLayout *layout)
{
    layout->setGeometry(QRect(0, 0, 1000, 1000));
    const int horizontal = layout->itemAt(1)->geometry().x() - 10;
    layout->setGeometry(QRect(0, 0, 15, 1000));
    const int vertical = layout->itemAt(1)->geometry().y() - 10;
    return QSize(horizontal, vertical);
}

} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void emptyLayout_data();
    void emptyLayout();
    void outOfRangeIndexesChangeNothing();
    void placement_data();
    void placement();
    void gapFromStoredValue();
    void gapFromParentWidgetStyle();
    void gapFromParentLayout();
    void gapFromItemWidgetStyle();
    void gapWithoutAnyStyleIsZero();
    void sizeHintIsLargestSingleItem();
    void takeAtHandsOverAndDeleteKeepsWidgets();
};

void TestFlowLayout::emptyLayout_data()
{
    QTest::addColumn<int>("margin");
    QTest::newRow("margin 0") << 0;
    QTest::newRow("margin 4") << 4;
}

void TestFlowLayout::emptyLayout()
{
    QFETCH(int, margin);
    FlowLayout layout(margin, 2, 2);
    QCOMPARE(layout.count(), 0);
    QVERIFY(!layout.itemAt(0));
    QVERIFY(!layout.takeAt(0));
    QCOMPARE(layout.heightForWidth(300), 2 * margin);
    QCOMPARE(layout.minimumSize(), QSize(2 * margin - 1, 2 * margin - 1));
    QCOMPARE(layout.sizeHint(), layout.minimumSize());
    QVERIFY(layout.hasHeightForWidth());
    QCOMPARE(layout.expandingDirections(), Qt::Orientations());
}

void TestFlowLayout::outOfRangeIndexesChangeNothing()
{
    QWidget container;
    auto *layout = new FlowLayout(0, 2, 2);
    container.setLayout(layout);
    QWidget *first = fixedWidget(&container, QSize(10, 10));
    QWidget *second = fixedWidget(&container, QSize(10, 10));
    layout->addWidget(first);
    layout->addWidget(second);

    QVERIFY(!layout->itemAt(-1));
    QVERIFY(!layout->itemAt(2));
    QVERIFY(!layout->takeAt(-1));
    QVERIFY(!layout->takeAt(layout->count()));
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(0)->widget(), first);
    QCOMPARE(layout->itemAt(1)->widget(), second);
}

void TestFlowLayout::placement_data()
{
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QList<QPoint>>("positions");
    QTest::addColumn<int>("height");

    const QSize tile(100, 80);
    QTest::newRow("third tile would end on the right edge and wraps")
        << 0 << 304 << QList<QSize>{tile, tile, tile} << QList<QPoint>{{0, 0}, {102, 0}, {0, 82}} << 162;
    QTest::newRow("one more column keeps three in a row")
        << 0 << 305 << QList<QSize>{tile, tile, tile} << QList<QPoint>{{0, 0}, {102, 0}, {204, 0}} << 80;
    QTest::newRow("too wide item is not moved down when first in its row")
        << 0 << 150 << QList<QSize>{{200, 50}, {50, 50}, {200, 30}}
        << QList<QPoint>{{0, 0}, {0, 52}, {0, 104}} << 134;
    QTest::newRow("zero-height items do not start a row")
        << 0 << 100 << QList<QSize>{{80, 0}, {80, 0}, {80, 10}, {80, 10}}
        << QList<QPoint>{{0, 0}, {82, 0}, {164, 0}, {0, 12}} << 22;
    QTest::newRow("row takes the height of its tallest item")
        << 0 << 250 << QList<QSize>{{100, 30}, {100, 60}, {100, 20}}
        << QList<QPoint>{{0, 0}, {102, 0}, {0, 62}} << 82;
    QTest::newRow("margins shrink the usable area")
        << 5 << 215 << QList<QSize>{{100, 10}, {100, 10}, {100, 10}}
        << QList<QPoint>{{5, 5}, {107, 5}, {5, 17}} << 32;
}

void TestFlowLayout::placement()
{
    QFETCH(int, margin);
    QFETCH(int, width);
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<QPoint>, positions);
    QFETCH(int, height);

    QWidget container;
    auto *layout = new FlowLayout(margin, 2, 2);
    container.setLayout(layout);
    QList<QWidget *> widgets;
    for (const QSize &size : sizes) {
        widgets << fixedWidget(&container, size);
        layout->addWidget(widgets.last());
    }

    QCOMPARE(layout->heightForWidth(width), height);
    layout->setGeometry(QRect(0, 0, width, height));
    for (int k = 0; k < widgets.size(); ++k)
        QCOMPARE(widgets.at(k)->geometry(), QRect(positions.at(k), sizes.at(k)));

    // Placement in a rectangle away from the origin shifts every item and needs the same height.
    layout->setGeometry(QRect(30, 40, width, height));
    QCOMPARE(widgets.first()->pos(), positions.first() + QPoint(30, 40));
}

void TestFlowLayout::gapFromStoredValue()
{
    FlowLayout layout(0, 3, 6);
    layout.addItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout.addItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    QCOMPARE(gapsBetweenTwoItems(&layout), QSize(3, 6));
}

void TestFlowLayout::gapFromParentWidgetStyle()
{
    GapStyle style(7, 40);
    QWidget container;
    container.setStyle(&style);
    auto *layout = new FlowLayout(0, -1, -1);
    container.setLayout(layout);
    layout->addWidget(fixedWidget(&container, QSize(10, 10)));
    layout->addWidget(fixedWidget(&container, QSize(10, 10)));
    QCOMPARE(gapsBetweenTwoItems(layout), QSize(7, 8));
}

void TestFlowLayout::gapFromParentLayout()
{
    QWidget container;
    auto *outer = new QVBoxLayout(&container);
    outer->setSpacing(9);
    auto *layout = new FlowLayout(0, -1, -1);
    outer->addLayout(layout);
    layout->addWidget(fixedWidget(&container, QSize(10, 10)));
    layout->addWidget(fixedWidget(&container, QSize(10, 10)));
    QCOMPARE(gapsBetweenTwoItems(layout), QSize(9, 9));
}

void TestFlowLayout::gapFromItemWidgetStyle()
{
    // The container's style reports no layout gap, so each item's own style decides.
    GapStyle containerStyle(-1, 40);
    GapStyle itemStyle(-1, 5);
    QWidget container;
    container.setStyle(&containerStyle);
    auto *layout = new FlowLayout(0, -1, -1);
    container.setLayout(layout);
    layout->addWidget(fixedWidget(&container, QSize(10, 10), &itemStyle));
    layout->addWidget(fixedWidget(&container, QSize(10, 10), &itemStyle));
    QCOMPARE(gapsBetweenTwoItems(layout), QSize(5, 6));
}

void TestFlowLayout::gapWithoutAnyStyleIsZero()
{
    FlowLayout layout(0, -1, -1);
    layout.addItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout.addItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    QCOMPARE(gapsBetweenTwoItems(&layout), QSize(0, 0));
}

void TestFlowLayout::sizeHintIsLargestSingleItem()
{
    FlowLayout layout(3, 2, 2);
    layout.addItem(new QSpacerItem(30, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout.addItem(new QSpacerItem(10, 40, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout.addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    QCOMPARE(layout.minimumSize(), QSize(36, 46));
    QCOMPARE(layout.sizeHint(), QSize(36, 46));
}

void TestFlowLayout::takeAtHandsOverAndDeleteKeepsWidgets()
{
    QWidget container;
    auto *layout = new FlowLayout(0, 2, 2);
    container.setLayout(layout);
    QPointer<QWidget> widget = fixedWidget(&container, QSize(10, 10));
    layout->addWidget(widget);
    bool takenDeleted = false;
    bool keptDeleted = false;
    auto *taken = new TrackedItem(10, 10, &takenDeleted);
    layout->addItem(taken);
    layout->addItem(new TrackedItem(10, 10, &keptDeleted));

    QCOMPARE(layout->takeAt(1), taken);
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(0)->widget(), widget.data());
    QVERIFY(layout->itemAt(1) != taken);

    delete layout;
    QVERIFY(keptDeleted);
    QVERIFY(!takenDeleted);
    QVERIFY(!widget.isNull());
    delete taken;
    QVERIFY(takenDeleted);
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
