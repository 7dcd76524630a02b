#include "ui/PageScrollArea.h"

#include "ui/FlowLayout.h"

#include <QEvent>
#include <QScrollBar>
#include <functional>

class PageScrollAreaPrivate
{
public:
    explicit PageScrollAreaPrivate(PageScrollArea *area) : area(area) {}

    PageScrollArea *area;
    FlowLayout *layout = nullptr;
    QWidget *container = nullptr;
    // The whole page's height, however tall, as last measured.
    int pageHeight = 0;
    int bandTop = 0;
    // Above zero while Qt fits the scroll bar to the page's widget (its range and value are
    // then the band's, not the page's) or while we put them back: nothing moves meanwhile.
    // Qt's fits nest (a resize inside a layout request); only the outermost puts them back.
    int fitting = 0;
    // What viewMoved() last told: the page position at the view's top, and the band's x.
    int toldTop = -1;
    int toldX = 0;

    bool tall() const;
    void measure();
    void afterQtFit(const std::function<void()> &qtFit);
    void fit(int wantedTop);
    void place();
    void moveBand(int top);
    void tellIfMoved();
};

bool PageScrollAreaPrivate::tall() const
{
    return area->widget() && pageHeight > area->widget()->maximumHeight();
}

void PageScrollAreaPrivate::measure()
{
    pageHeight = layout && container->width() > 0 ? layout->heightForWidth(container->width()) : 0;
}

void PageScrollAreaPrivate::afterQtFit(const std::function<void()> &qtFit)
{
    const bool outermost = fitting == 0;
    const int wantedTop = area->verticalScrollBar()->value();
    ++fitting;
    qtFit();
    --fitting;
    if (outermost)
        fit(wantedTop);
}

void PageScrollAreaPrivate::fit(int wantedTop)
{
    measure();
    if (!tall()) {
        if (bandTop != 0) {
            moveBand(0);
            area->QScrollArea::scrollContentsBy(0, 0);
        }
        tellIfMoved();
        return;
    }
    QScrollBar *bar = area->verticalScrollBar();
    ++fitting;
    bar->setRange(0, pageHeight - area->viewport()->height());
    bar->setValue(wantedTop);
    --fitting;
    place();
    tellIfMoved();
}

void PageScrollAreaPrivate::place()
{
    QWidget *band = area->widget();
    const int top = area->verticalScrollBar()->value();
    const int viewHeight = area->viewport()->height();
    if (top < bandTop || top + viewHeight > bandTop + band->height()) {
        // Centred on the view, so that scrolling either way stays in the band for long.
        moveBand(qBound(0, top + viewHeight / 2 - band->height() / 2, pageHeight - band->height()));
    }
    band->move(-area->horizontalScrollBar()->value(), bandTop - top);
}

void PageScrollAreaPrivate::tellIfMoved()
{
    const QWidget *band = area->widget();
    if (!band || fitting > 0)
        return;
    const int top = bandTop - band->y();
    if (top == toldTop && band->x() == toldX)
        return;
    toldTop = top;
    toldX = band->x();
    emit area->viewMoved();
}

void PageScrollAreaPrivate::moveBand(int top)
{
    bandTop = top;
    layout->setShift(top);
}

PageScrollArea::PageScrollArea(QWidget *parent)
    : QScrollArea(parent), d(new PageScrollAreaPrivate(this))
{
}

PageScrollArea::~PageScrollArea()
{
    delete d;
}

void PageScrollArea::setPageLayout(FlowLayout *layout, QWidget *container)
{
    d->layout = layout;
    d->container = container;
}

void PageScrollArea::pageChanged()
{
    d->fit(verticalScrollBar()->value());
}

int PageScrollArea::visibleTop() const
{
    return widget() ? -widget()->y() : 0;
}

int PageScrollArea::bandTop() const
{
    return d->bandTop;
}

// The scroll bar spans the whole page, tall or not: its value is the page position at the top.
void PageScrollArea::showPagePart(int top, int bottom)
{
    QScrollBar *bar = verticalScrollBar();
    int value = bar->value();
    if (bottom > value + viewport()->height())
        value = bottom - viewport()->height();
    value = qMin(value, top);
    bar->setValue(value);
}

// Qt fits the scroll bar to the page's widget whenever it or the viewport changes size.
bool PageScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != widget() || event->type() != QEvent::Resize)
        return QScrollArea::eventFilter(watched, event);
    bool handled = false;
    d->afterQtFit([&] { handled = QScrollArea::eventFilter(watched, event); });
    return handled;
}

bool PageScrollArea::event(QEvent *event)
{
    if (event->type() != QEvent::LayoutRequest && event->type() != QEvent::StyleChange)
        return QScrollArea::event(event);
    bool handled = false;
    d->afterQtFit([&] { handled = QScrollArea::event(event); });
    return handled;
}

void PageScrollArea::resizeEvent(QResizeEvent *event)
{
    d->afterQtFit([&] { QScrollArea::resizeEvent(event); });
}

void PageScrollArea::scrollContentsBy(int dx, int dy)
{
    if (d->fitting > 0)
        return;
    if (d->tall())
        d->place();
    else
        QScrollArea::scrollContentsBy(dx, dy);
    d->tellIfMoved();
}
