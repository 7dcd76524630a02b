#include "ui/FlowLayout.h"
#include "ui/PageScrollArea.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

namespace {

constexpr int itemWidth = 300;
constexpr int itemHeight = 100000;
constexpr int gap = 2;
// 16,777,215 pixels, the largest height Qt lets a widget have; 168 of these items already exceed
// it.
constexpr int widgetLimit = QWIDGETSIZE_MAX;

// A colour of each item's own, among the first 216 items.
QColor itemColour(int index)
{
    return QColor::fromHsv(index % 36 * 10, 255, 135 + index / 36 % 6 * 20);
}

}

// A page of items one under the other, each 100,000 pixels tall, in the scroll area as the
// thumbnail view builds its pages.
class PageScrollAreaTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyPartOfATallPageCanBeScrolledTo_data();
    void everyPartOfATallPageCanBeScrolledTo();
    void wheelAndKeysCrossTheBand();
    void pageGrowingPastTheLimitKeepsWhatIsShown();
    void resizedViewKeepsItsPlace();
    void pageThatFitsScrollsAsAPlainArea();
    void tallPageScrollsSideways();
    void viewShowsTheItemsOfItsPlace_data();
    void viewShowsTheItemsOfItsPlace();

private:
    void addItems(int count);
    // The gap lies between items and not after the last: 400 items give 400 * 100,002 - 2 =
    // 40,000,798.
    int pageHeight() const { return items.size() * (itemHeight + gap) - gap; }
    // Where item index shows in the viewport (its top), whatever band the page holds.
    int shownAt(int index) const { return items.at(index)->mapTo(area->viewport(), QPoint()).y(); }
    // The page's scroll position, the item that the viewport's top falls in, and that item's top
    // where a page of unlimited height would show it.
    void verifyShows(int value);

    // Owns the whole widget tree. The raw pointers below belong to that tree and dangle once the
    // area is reset, until init() sets them again.
    std::unique_ptr<PageScrollArea> area;
    QWidget *container = nullptr;
    FlowLayout *layout = nullptr;
    QList<QWidget *> items;
};

void PageScrollAreaTest::init()
{
    area.reset(new PageScrollArea(nullptr));
    area->setWidgetResizable(true);
    auto *scrolled = new QWidget;
    auto *holder = new QVBoxLayout(scrolled);
    holder->setContentsMargins(0, 0, 0, 0);
    container = new QWidget;
    holder->addWidget(container);
    layout = new FlowLayout(0, gap, gap);
    container->setLayout(layout);
    area->setWidget(scrolled);
    area->setPageLayout(layout, container);
    // 340 pixels hold one item of 300 but not two, which keeps the flow to a single column.
    area->resize(itemWidth + 40, 600);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    // The old entries point to items that were destroyed with the previous area.
    items.clear();
}

void PageScrollAreaTest::cleanup()
{
    area.reset();
}

void PageScrollAreaTest::addItems(int count)
{
    for (int k = 0; k < count; ++k) {
        auto *item = new QWidget(container);
        item->setFixedSize(itemWidth, itemHeight);
        QPalette colours = item->palette();
        colours.setColor(QPalette::Window, itemColour(items.size()));
        item->setPalette(colours);
        item->setAutoFillBackground(true);
        layout->addWidget(item);
        item->show();
        items.append(item);
    }
    layout->activate();
    area->pageChanged();
    QCoreApplication::processEvents();
}

// For value 16,777,215 the index is 167, whose top is at 16,700,334, so it must show at -76,881. A
// failed check returns from this function only, so callers that go on must ask
// currentTestFailed().
void PageScrollAreaTest::verifyShows(int value)
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(value);
    QCOMPARE(bar->value(), value);
    const int index = value / (itemHeight + gap);
    QCOMPARE(shownAt(index), index * (itemHeight + gap) - value);
    // The items around it are placed as the flow has them.
    if (index + 1 < items.size())
        QCOMPARE(shownAt(index + 1), (index + 1) * (itemHeight + gap) - value);
    // The top of the view within the widget plus the band's offset in the page must give back the
    // page position.
    QCOMPARE(area->visibleTop() + area->bandTop(), value);
}

void PageScrollAreaTest::everyPartOfATallPageCanBeScrolledTo_data()
{
    QTest::addColumn<QList<int>>("values");
    // The last scroll position: the page height less the 600 pixel view set in init(), 40,000,198.
    const int end = 400 * (itemHeight + gap) - gap - 600;
    QTest::newRow("to the end") << QList<int>{end};
    QTest::newRow("past the widget's limit and back") << QList<int>{widgetLimit, 0, widgetLimit + 1000};
    QTest::newRow("up from the end in steps") << QList<int>{end, end - 5000000, end - 20000000, 12345678, 0};
    // At limit - 600 the view ends exactly at the widget's limit, counted from the top of the
    // page; one pixel further needs content beyond it.
    QTest::newRow("a band edge") << QList<int>{widgetLimit - 600, widgetLimit - 599, widgetLimit};
}

void PageScrollAreaTest::everyPartOfATallPageCanBeScrolledTo()
{
    QFETCH(QList<int>, values);
    addItems(400);
    QScrollBar *bar = area->verticalScrollBar();
    QCOMPARE(bar->maximum(), pageHeight() - area->viewport()->height());
    // The page's widget is as tall as a widget can be.
    QCOMPARE(area->widget()->height(), widgetLimit);
    for (int value : values) {
        verifyShows(value);
        if (QTest::currentTestFailed())
            return;
    }
    // Applies to a row that ends at the bottom, where the last item must close flush with the
    // view.
    if (bar->value() == bar->maximum()) {
        const QWidget *last = items.last();
        QCOMPARE(shownAt(items.size() - 1) + last->height(), area->viewport()->height());
    }
}

void PageScrollAreaTest::wheelAndKeysCrossTheBand()
{
    addItems(400);
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(widgetLimit - 700);
    // Down by wheel until the view has crossed the widget's limit.
    QWidget *viewport = area->viewport();
    const QPoint middle = viewport->rect().center();
    // The cap of 100 turns ends the loop if the wheel stops moving the page; the check after it
    // then fails.
    for (int turn = 0; turn < 100 && bar->value() < widgetLimit + 1000; ++turn) {
        QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        // Read after the wheel event, so verifyShows() sets the value the bar already has and does
        // not move the page.
        const int before = bar->value();
        QVERIFY(before > widgetLimit - 700);
        verifyShows(before);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(bar->value() >= widgetLimit + 1000);
    // Less than a page from the end, so Page Down must stop at the maximum.
    bar->setValue(bar->maximum() - 300);
    QTest::keyClick(area.get(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(shownAt(items.size() - 1) + itemHeight, viewport->height());
}

void PageScrollAreaTest::pageGrowingPastTheLimitKeepsWhatIsShown()
{
    // 160 items make 16,000,318 pixels, just under the limit; the first ten added below bring
    // 17,000,338 and cross it.
    addItems(160);
    QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(pageHeight() < widgetLimit);
    bar->setValue(bar->maximum());
    const int value = bar->value();
    for (int round = 0; round < 30; ++round) {
        addItems(10);
        QCOMPARE(bar->maximum(), pageHeight() - area->viewport()->height());
        verifyShows(value);
        if (QTest::currentTestFailed())
            return;
    }
    verifyShows(bar->maximum());
    // Emptied, the page is a plain one again.
    for (QWidget *item : qAsConst(items)) {
        // Taken out of the layout before deletion, so the layout holds no entry for a dead widget.
        layout->removeWidget(item);
        delete item;
    }
    items.clear();
    area->pageChanged();
    // The new height may arrive only after more events, so this waits for it.
    QTRY_COMPARE(area->widget()->height(), area->viewport()->height());
    QCOMPARE(area->bandTop(), 0);
    QCOMPARE(bar->maximum(), 0);
    addItems(3);
    QCOMPARE(bar->maximum(), pageHeight() - area->viewport()->height());
    verifyShows(bar->maximum());
}

void PageScrollAreaTest::resizedViewKeepsItsPlace()
{
    addItems(400);
    QScrollBar *bar = area->verticalScrollBar();
    // Far beyond the widget's limit, yet well below the maximum at both new heights, so the
    // resizes have no reason to clamp it.
    const int value = 30000000;
    bar->setValue(value);
    area->resize(area->width(), 450);
    QCoreApplication::processEvents();
    QCOMPARE(bar->maximum(), pageHeight() - area->viewport()->height());
    QCOMPARE(bar->pageStep(), area->viewport()->height());
    verifyShows(value);
    // 390 pixels still fit one item only, so the page height stays the same.
    area->resize(area->width() + 50, 700);
    QCoreApplication::processEvents();
    QCOMPARE(bar->maximum(), pageHeight() - area->viewport()->height());
    verifyShows(value);
}

// 20 items make 2,000,038 pixels, below the limit. The widget then holds the whole page, so its y
// is simply the negated scroll value and the band stays at 0.
void PageScrollAreaTest::pageThatFitsScrollsAsAPlainArea()
{
    addItems(20);
    QScrollBar *bar = area->verticalScrollBar();
    QCOMPARE(area->widget()->height(), pageHeight());
    QCOMPARE(bar->maximum(), pageHeight() - area->viewport()->height());
    for (int value : {0, 777777, bar->maximum()}) {
        bar->setValue(value);
        QCOMPARE(area->widget()->y(), -value);
        QCOMPARE(area->bandTop(), 0);
    }
}

void PageScrollAreaTest::viewShowsTheItemsOfItsPlace_data()
{
    QTest::addColumn<QList<int>>("values");
    // 200 items make a page of 20 million pixels. The middle and deep places show the end of
    // one item, the gap and the start of the next; -1 is the page's end.
    const int pitch = itemHeight + gap;
    const int middle = 100 * pitch - 300;
    const int deep = 170 * pitch - 300;
    const int end = -1;
    QTest::newRow("down the page") << QList<int>{0, middle, deep, end};
    QTest::newRow("up from the end") << QList<int>{end, deep, middle, 0};
}

// What the viewport really shows, painted, wherever the view is: at every row the colour of
// the item that a page of unlimited height has there, not only items placed there that the
// band they belong to does not reach.
void PageScrollAreaTest::viewShowsTheItemsOfItsPlace()
{
    QFETCH(QList<int>, values);
    addItems(200);
    QScrollBar *bar = area->verticalScrollBar();
    QCOMPARE(bar->maximum(), pageHeight() - area->viewport()->height());
    for (const int wanted : values) {
        const int value = wanted < 0 ? bar->maximum() : wanted;
        bar->setValue(value);
        QCOMPARE(bar->value(), value);
        const QImage shown = area->viewport()->grab().toImage();
        QCOMPARE(shown.height(), area->viewport()->height());
        for (int y = 0; y < shown.height(); ++y) {
            const int index = (value + y) / (itemHeight + gap);
            if ((value + y) % (itemHeight + gap) >= itemHeight)
                continue; // the gap between two items
            const QColor colour = shown.pixelColor(itemWidth / 2, y);
            QVERIFY2(colour.rgb() == itemColour(index).rgb(), qPrintable(QString("at %1, row %2 shows %3, not item %4's %5")
                                                                  .arg(value).arg(y).arg(colour.name()).arg(index)
                                                                  .arg(itemColour(index).name())));
        }
    }
}

QTEST_MAIN(PageScrollAreaTest)
// A view narrower than the page scrolls it sideways, tall or not.
void PageScrollAreaTest::tallPageScrollsSideways()
{
    addItems(200);
    QVERIFY(pageHeight() > widgetLimit);
    area->resize(itemWidth / 2, 600);
    QCoreApplication::processEvents();
    QScrollBar *across = area->horizontalScrollBar();
    QVERIFY(across->maximum() > 0);
    verifyShows(pageHeight() / 2);
    QSignalSpy moved(area.get(), &PageScrollArea::viewMoved);
    across->setValue(across->maximum());
    QCOMPARE(items.at(0)->mapTo(area->viewport(), QPoint()).x(), -across->maximum());
    QCOMPARE(moved.count(), 1);
    verifyShows(pageHeight() / 3);
    QCOMPARE(items.at(0)->mapTo(area->viewport(), QPoint()).x(), -across->maximum());
}

#include "tst_pagescrollarea.moc"
