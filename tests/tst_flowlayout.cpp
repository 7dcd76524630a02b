/*
 * Checks that FlowLayout sets its items in rows from the left, wraps at the right edge, and
 * answers heightForWidth with the height such a placement needs. Some tests compare against
 * positions worked out by hand, others against placeFromScratch(), which applies the same rule
 * without remembering anything. Counting items show what the layout remembers: an unchanged layout
 * must not ask for hints again, and appending must not move earlier items. The tests share helpers
 * but no state; each builds its own layout.
 */
#include "ui/FlowLayout.h"

#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QProxyStyle>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>
#include <climits>
#include <memory>
#include <numeric>
#include <random>

// QTest columns carry their values in QVariant, which needs these list types declared as
// metatypes.
Q_DECLARE_METATYPE(QList<QSize>)
Q_DECLARE_METATYPE(QList<QPoint>)

namespace {

// A style whose layout gaps are known, to see which source the layout asks.
class GapStyle : public QProxyStyle
{
public:
    // The gap for pixelMetric() and the one for layoutSpacing() are kept apart so that a result
    // tells which was asked. Vertical gaps are one larger, which shows up swapped axes: a metric
    // gap of 7 gives 7 across and 8 down.
    GapStyle(int metricGap, int layoutGap) : QProxyStyle("fusion"), metricGap(metricGap), layoutGap(layoutGap) {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_LayoutHorizontalSpacing)
            return metricGap;
        // A negative metric means the style has no single gap; adding one to -1 would turn it into
        // a real gap of 0.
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

// A style gap in a test row that leaves the application's style in place.
constexpr int noStyle = INT_MIN;

// The parent owns the widget, but setStyle() takes no ownership, so a style passed in must outlive
// it.
QWidget *fixedWidget(QWidget *parent, QSize size, QStyle *style = nullptr)
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(size);
    if (style)
        widget->setStyle(style);
    return widget;
}

// Counts how often the layout asks for its hint and moves it.
class CountingItem : public QSpacerItem
{
public:
    CountingItem(int w, int h) : QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Fixed) {}
    QSize sizeHint() const override
    {
        ++hintQueries;
        return QSpacerItem::sizeHint();
    }
    void setGeometry(const QRect &rect) override
    {
        ++moves;
        QSpacerItem::setGeometry(rect);
    }

    mutable int hintQueries = 0;
    int moves = 0;
};

// The placement rule written out plainly, every item from the start, as the reference.
struct Reference
{
    QList<QRect> rects;
    int height;
};

// Walks the items once, keeping the next free x, the top of the row and its tallest item so far.
// The widget test matters for spacers: QSpacerItem reports itself empty, yet here it must take its
// place.
Reference placeFromScratch(const QList<QLayoutItem *> &items, const QRect &rect, int gapX, int gapY)
{
    Reference result;
    // QRect::right() is x + width - 1, so an item ending flush with the full width already counts
    // as too wide.
    const int right = rect.right();
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem *item : items) {
        // A hidden widget takes no place.
        if (item->widget() && item->isEmpty()) {
            result.rects << QRect();
            continue;
        }
        const QSize hint = item->sizeHint();
        // A row of no height yet has nothing to wrap below, so the first item stays however wide
        // it is, and so does one that follows only items of zero height.
        if (x + hint.width() > right && lineHeight > 0) {
            x = rect.x();
            y += lineHeight + gapY;
            lineHeight = 0;
        }
        result.rects << QRect(QPoint(x, y), hint);
        x += hint.width() + gapX;
        lineHeight = std::max(lineHeight, hint.height());
    }
    result.height = y + lineHeight - rect.y();
    return result;
}

// Horizontal gap from a wide placement, vertical gap from a placement too narrow for two 10x10 items.
QSize gapsBetweenTwoItems(QLayout *layout)
{
    // Expects two 10x10 items and no margins. At width 1000 both fit one row, so the second starts
    // at 10 plus the gap; at width 15 even a zero gap makes the second end at 20, past 14, so it
    // wraps and its y is 10 plus the gap.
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
    void gapComesFromItsSource_data();
    void gapComesFromItsSource();
    void sizeHintIsLargestSingleItem();
    void takeAtHandsOverAndDeleteKeepsWidgets();
    void appendingMovesOnlyTheNewItem();
    void widgetsShownInABatchLeaveEarlierOnesInPlace();
    void sizeChangeAnnouncedByUpdateGeometryMovesTheOthers_data();
    void sizeChangeAnnouncedByUpdateGeometryMovesTheOthers();
    void rememberedPlacementMatchesFullPlacement_data();
    void rememberedPlacementMatchesFullPlacement();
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
    // A default QSize is -1 by -1, and the expected size is that plus the margins: margin 4 gives
    // 7 by 7, margin 0 leaves it invalid.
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
    // The gap is 2 both ways in these rows. Three tiles need 100 + 2 + 100 + 2 + 100 = 304 pixels,
    // and in a width of 304 the right edge is 303, so the third wraps to y 80 + 2; the height is
    // 82 + 80 = 162.
    QTest::newRow("third tile would end on the right edge and wraps")
        << 0 << 304 << QList<QSize>{tile, tile, tile} << QList<QPoint>{{0, 0}, {102, 0}, {0, 82}} << 162;
    QTest::newRow("one more column keeps three in a row")
        << 0 << 305 << QList<QSize>{tile, tile, tile} << QList<QPoint>{{0, 0}, {102, 0}, {204, 0}} << 80;
    QTest::newRow("too wide item is not moved down when first in its row")
        << 0 << 150 << QList<QSize>{{200, 50}, {50, 50}, {200, 30}}
        << QList<QPoint>{{0, 0}, {0, 52}, {0, 104}} << 134;
    // The row still has no height when the second and third items come, so both stay though they
    // end past 99. The third gives the row its height of 10, and the fourth wraps to 12.
    QTest::newRow("zero-height items do not start a row")
        << 0 << 100 << QList<QSize>{{80, 0}, {80, 0}, {80, 10}, {80, 10}}
        << QList<QPoint>{{0, 0}, {82, 0}, {164, 0}, {0, 12}} << 22;
    QTest::newRow("row takes the height of its tallest item")
        << 0 << 250 << QList<QSize>{{100, 30}, {100, 60}, {100, 20}}
        << QList<QPoint>{{0, 0}, {102, 0}, {0, 62}} << 82;
    // Margins of 5 leave x from 5 to 209. The second item ends at 207 and stays; the third wraps
    // to 5 + 10 + 2 = 17, and the height is 17 + 10 + 5 = 32.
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

void TestFlowLayout::gapComesFromItsSource_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("containerMetricGap");
    QTest::addColumn<int>("itemLayoutGap");
    QTest::addColumn<QSize>("gaps");
    // Where the layout sits: "alone", set on a widget, or inside a layout of 9 pixel spacing.
    // A style's gap of noStyle means the widget keeps the application's style.
    QTest::newRow("stored value") << "alone" << QSize(3, 6) << noStyle << noStyle << QSize(3, 6);
    // A stored gap of -1 leaves the choice to a style or parent; with no parent and only spacers
    // there is none to ask, and the gap is 0.
    QTest::newRow("no style at all") << "alone" << QSize(-1, -1) << noStyle << noStyle << QSize(0, 0);
    QTest::newRow("parent widget's style") << "widget" << QSize(-1, -1) << 7 << noStyle << QSize(7, 8);
    QTest::newRow("parent layout") << "layout" << QSize(-1, -1) << noStyle << noStyle << QSize(9, 9);
    // The container's style reports no layout gap, so each item's own style decides.
    QTest::newRow("item widgets' style") << "widget" << QSize(-1, -1) << -1 << 5 << QSize(5, 6);
}

void TestFlowLayout::gapComesFromItsSource()
{
    QFETCH(QString, place);
    QFETCH(QSize, stored);
    QFETCH(int, containerMetricGap);
    QFETCH(int, itemLayoutGap);
    QFETCH(QSize, gaps);
    // Declared before the container so that they outlive the widgets using them. The 40 is a gap
    // no row expects: it would show a layout that asks the container's style where the items'
    // style should decide.
    GapStyle containerStyle(containerMetricGap, 40);
    GapStyle itemStyle(-1, itemLayoutGap);
    QWidget container;
    if (containerMetricGap != noStyle)
        container.setStyle(&containerStyle);
    auto *layout = new FlowLayout(0, stored.width(), stored.height());
    std::unique_ptr<FlowLayout> alone;
    if (place == "alone") {
        alone.reset(layout);
        layout->addItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
        layout->addItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    } else {
        if (place == "widget") {
            container.setLayout(layout);
        } else {
            auto *outer = new QVBoxLayout(&container);
            outer->setSpacing(9);
            outer->addLayout(layout);
        }
        for (int k = 0; k < 2; ++k)
            layout->addWidget(fixedWidget(&container, QSize(10, 10), itemLayoutGap != noStyle ? &itemStyle : nullptr));
    }
    QCOMPARE(gapsBetweenTwoItems(layout), gaps);
}

void TestFlowLayout::sizeHintIsLargestSingleItem()
{
    FlowLayout layout(3, 2, 2);
    layout.addItem(new QSpacerItem(30, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout.addItem(new QSpacerItem(10, 40, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout.addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // The widest item gives 30 and the tallest, another one, 40; the margin of 3 on both sides
    // adds 6 to each.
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

    // Deleting the layout deletes the items it still holds, but neither the item taken out nor the
    // widget, which belongs to the container.
    delete layout;
    QVERIFY(keptDeleted);
    QVERIFY(!takenDeleted);
    QVERIFY(!widget.isNull());
    delete taken;
    QVERIFY(takenDeleted);
}

void TestFlowLayout::appendingMovesOnlyTheNewItem()
{
    FlowLayout layout(0, 2, 2);
    QList<CountingItem *> items;
    for (int k = 0; k < 50; ++k) {
        items << new CountingItem(30 + k % 7, 20 + k % 5);
        layout.addItem(items.last());
    }
    const QRect rect(0, 0, 200, 500);
    layout.setGeometry(rect);
    const int height = layout.heightForWidth(200);
    for (CountingItem *item : items) {
        QCOMPARE(item->moves, 1);
        QCOMPARE(item->hintQueries, 1);
    }

    // One more item, same rectangle: only it is asked and moved; the height follows.
    auto *added = new CountingItem(90, 40);
    layout.addItem(added);
    // The new item is 40 high against at most 24 for the others, so the height grows whether it
    // joins the last row or starts one.
    QVERIFY(layout.heightForWidth(200) > height);
    // Only the bottom edge differs; origin and width are what the placement depends on.
    layout.setGeometry(rect.adjusted(0, 0, 0, 100));
    QCOMPARE(added->moves, 1);
    for (CountingItem *item : items) {
        QCOMPARE(item->moves, 1);
        QCOMPARE(item->hintQueries, 1);
    }

    // Another origin or another width moves everything again, without asking again.
    layout.setGeometry(rect.translated(5, 5));
    QCOMPARE(items.first()->moves, 2);
    QCOMPARE(items.first()->hintQueries, 1);
    // The first item keeps its place at 5, 5 yet is moved again, since a new width starts the
    // placement over.
    layout.setGeometry(QRect(5, 5, 300, 500));
    QCOMPARE(items.first()->moves, 3);
    QCOMPARE(items.first()->hintQueries, 1);

    // Qt's word that sizes may have changed: everything is asked again, nothing moves.
    layout.invalidate();
    layout.setGeometry(QRect(5, 5, 300, 500));
    QCOMPARE(items.first()->hintQueries, 2);
    QCOMPARE(items.first()->moves, 3);

    // Taking one out re-places those after it only.
    delete layout.takeAt(25);
    layout.setGeometry(QRect(5, 5, 300, 500));
    // The entry at 25 now points to a deleted item and must not be used; 24 comes before the gap,
    // 26 is the first after it.
    QCOMPARE(items.at(24)->moves, 3);
    QCOMPARE(items.at(26)->moves, 4);
}

void TestFlowLayout::widgetsShownInABatchLeaveEarlierOnesInPlace()
{
    // Tiles arrive in batches with the layout off; each new one announces its polish and show.
    // Those announcements must not count as changes that place everything again.
    QWidget container;
    auto *layout = new FlowLayout(0, 2, 2);
    container.setLayout(layout);
    container.resize(300, 2000);
    container.show();
    QList<CountingItem *> earlier;
    for (int k = 0; k < 40; ++k) {
        earlier << new CountingItem(30, 20);
        layout->addItem(earlier.last());
    }
    // Runs the layout at once rather than waiting for a posted request, which gives the counts a
    // fixed start of one.
    layout->invalidate();
    layout->activate();
    QCOMPARE(earlier.last()->moves, 1);
    QCOMPARE(earlier.last()->hintQueries, 1);

    // While disabled the layout does not run, so the whole batch is placed in one go once it is on
    // again.
    layout->setEnabled(false);
    QList<QLabel *> batch;
    for (int k = 0; k < 30; ++k) {
        batch << new QLabel;
        batch.last()->setFixedSize(30, 20);
        layout->addWidget(batch.last());
        batch.last()->show();
    }
    layout->setEnabled(true);
    QCoreApplication::sendPostedEvents(&container, QEvent::LayoutRequest);

    for (CountingItem *item : earlier)
        QCOMPARE(item->moves, 1);
    // The batch follows the earlier items: 9 a row at this width.
    QCOMPARE(batch.first()->pos(), QPoint(4 * 32, 4 * 22));
    // Nine items end at 8 * 32 + 30 = 286 and a tenth would end at 318, past 299. The batch's last
    // item has index 69, which is 7 full rows and 6 more.
    QCOMPARE(batch.last()->pos(), QPoint(6 * 32, 7 * 22));
}

void TestFlowLayout::sizeChangeAnnouncedByUpdateGeometryMovesTheOthers_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("pixmap") << "pixmap";
    QTest::newRow("text") << "text";
    QTest::newRow("fixed size") << "fixed size";
}

void TestFlowLayout::sizeChangeAnnouncedByUpdateGeometryMovesTheOthers()
{
    // Changes that come with no event to the widget, only updateGeometry(): the neighbours
    // must make room once the layout runs, not when the width next changes.
    QFETCH(QString, change);
    QWidget window;
    window.resize(200, 300);
    // The window has no layout, so the container stays 200 by 300 whatever its labels ask for, and
    // a change of width cannot be what sets off the new placement.
    auto *container = new QWidget(&window);
    container->setGeometry(0, 0, 200, 300);
    auto *layout = new FlowLayout(0, 2, 2);
    container->setLayout(layout);
    QList<QLabel *> labels;
    for (int k = 0; k < 6; ++k) {
        auto *label = new QLabel;
        QPixmap pixmap(40, 30);
        pixmap.fill(Qt::red);
        label->setPixmap(pixmap);
        layout->addWidget(label);
        labels << label;
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::sendPostedEvents();
    // Four 40 wide labels end at 166; a fifth would end at 208, past 199. So six make two rows, 30
    // + 2 + 30 = 62 high.
    QCOMPARE(labels.at(2)->pos(), QPoint(84, 0));
    QCOMPARE(layout->heightForWidth(200), 62);

    QLabel *changed = labels.at(1);
    if (change == "pixmap") {
        QPixmap wider(90, 30);
        wider.fill(Qt::blue);
        changed->setPixmap(wider);
    } else if (change == "text") {
        // The width of text depends on the font, which is why the expected places are computed
        // below and not written out.
        changed->setText(QString(30, QLatin1Char('w')));
    } else {
        changed->setFixedSize(90, 50);
    }
    QCoreApplication::sendPostedEvents(container, QEvent::LayoutRequest);
    QCOMPARE(container->size(), QSize(200, 300));

    QList<QLayoutItem *> items;
    for (int k = 0; k < layout->count(); ++k)
        items << layout->itemAt(k);
    const Reference reference = placeFromScratch(items, container->rect(), 2, 2);
    // Makes sure the change really moves the third label; if it did not, a layout that ignored the
    // change would pass too.
    QVERIFY(reference.rects.at(2) != QRect(84, 0, 40, 30));
    for (int k = 0; k < labels.size(); ++k)
        QCOMPARE(labels.at(k)->geometry(), reference.rects.at(k));
    QCOMPARE(layout->heightForWidth(container->width()), reference.height);
}

void TestFlowLayout::rememberedPlacementMatchesFullPlacement_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 7u, 42u, 1234u, 99991u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestFlowLayout::rememberedPlacementMatchesFullPlacement()
{
    // Random appends, insertions, removals, reorders, hides, shows and font changes (which
    // change a label's hint), placed at a few widths and origins in turn; each result must be
    // what placing every item from scratch gives.
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    QWidget container;
    auto *layout = new FlowLayout(0, 2, 3);
    container.setLayout(layout);
    QList<QLabel *> labels;
    // 120 and 121 are one pixel apart, so an item that ends right on the edge fits in one and
    // wraps in the other.
    const QList<int> widths{120, 121, 333, 97};

    for (int step = 0; step < 400; ++step) {
        const int action = random.bounded(10);
        // Half the steps append, so the list tends to grow. An empty list appends too, since
        // removing, hiding or changing a font needs a label to pick.
        if (action < 5 || labels.isEmpty()) {
            auto *label = new QLabel(QString(1 + random.bounded(12), QLatin1Char('x')), &container);
            if (random.bounded(3) == 0)
                label->setMinimumHeight(random.bounded(60));
            label->show();
            layout->addWidget(label);
            labels << label;
        } else if (action == 5) {
            QLabel *label = labels.takeAt(random.bounded(labels.size()));
            layout->removeWidget(label);
            delete label;
        } else if (action == 6) {
            QLabel *label = labels.at(random.bounded(labels.size()));
            label->setVisible(label->isHidden());
        } else if (action == 7) {
            QLabel *label = labels.at(random.bounded(labels.size()));
            QFont font = label->font();
            font.setPointSize(6 + random.bounded(20));
            label->setFont(font);
        } else if (action == 8) {
            auto *label = new QLabel(QString(1 + random.bounded(12), QLatin1Char('y')), &container);
            label->show();
            const int at = random.bounded(labels.size() + 1);
            layout->insertWidget(at, label);
            labels.insert(at, label);
        } else {
            QVector<int> order(labels.size());
            std::iota(order.begin(), order.end(), 0);
            // Often only a tail moved, as a new sort of a page mostly leaves its start.
            std::shuffle(order.begin() + random.bounded(order.size()), order.end(), random);
            // order holds old indexes: entry k names the item that goes to position k. For a, b, c
            // the order 2, 0, 1 gives c, a, b, and the list below is rebuilt the same way.
            layout->reorder(order);
            QList<QLabel *> reordered;
            for (int index : qAsConst(order))
                reordered << labels.at(index);
            labels = reordered;
        }
        for (int k = 0; k < labels.size(); ++k)
            QCOMPARE(layout->itemAt(k)->widget(), labels.at(k));

        const int width = widths.at(random.bounded(widths.size()));
        const QRect rect(random.bounded(2) * 7, random.bounded(2) * 11, width, 400);
        QList<QLayoutItem *> items;
        for (int k = 0; k < layout->count(); ++k)
            items << layout->itemAt(k);
        const Reference reference = placeFromScratch(items, rect, 2, 3);
        const int otherWidth = widths.at(random.bounded(widths.size()));
        // Asked before the placement and often at another width, to show that a query leaves the
        // remembered placement right. The reference starts at 0, 0, as the height does not depend
        // on the origin.
        QCOMPARE(layout->heightForWidth(otherWidth),
                 placeFromScratch(items, QRect(0, 0, otherWidth, 0), 2, 3).height);
        layout->setGeometry(rect);
        QCOMPARE(layout->heightForWidth(width), reference.height);
        for (int k = 0; k < items.size(); ++k) {
            QWidget *widget = items.at(k)->widget();
            // The reference has only an empty rectangle for a hidden label, so there is no place
            // to compare.
            if (!widget->isHidden())
                QCOMPARE(widget->geometry(), reference.rects.at(k));
        }
    }
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
