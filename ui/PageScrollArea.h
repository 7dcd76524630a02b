#pragma once

#include <QScrollArea>

class FlowLayout;
class PageScrollAreaPrivate;

// The scroll area of a page of tiles, which may be taller than any widget can be (16,777,215
// pixels: about 22,000 photos in one column). The page's widget then holds a band of the
// page as tall as a widget can be, the layout places its items relative to the band's top, and
// the scroll bar spans the whole page; the band moves whenever the view would leave it. A page
// that fits in a widget is scrolled exactly as by a plain scroll area.
class PageScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit PageScrollArea(QWidget *parent);
    ~PageScrollArea() override;

    // The layout of the page's items, on container, a widget inside the scrolled one with no
    // margins between them.
    void setPageLayout(FlowLayout *layout, QWidget *container);
    // Items were added or taken: the page may have grown past its widget, or back.
    void pageChanged();
    // Top of the visible part in the container's coordinates.
    int visibleTop() const;
    // Where the band starts in the page; 0 while the page fits in its widget.
    int bandTop() const;
    // Scrolls as little as it takes to show the rows from top to bottom, in the whole page's
    // coordinates (the layout's places before its shift), moving the band where it must.
    void showPagePart(int top, int bottom);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The view shows another part of the page, and the band holds it: emitted once the page
    // is placed, never while Qt fits the scroll bar (its value is then the band's).
    void viewMoved();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class PageScrollAreaPrivate;
    PageScrollAreaPrivate *d;
};
