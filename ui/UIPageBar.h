#pragma once

#include "files/PictureOrder.h"

#include <QWidget>

class UIPageBarPrivate;

// The strip under the thumbnail view: the page's order and names choice (a menu in the caption
// bar's manner), the filter field (Ctrl+F anywhere in the window, Escape clears it) and the
// page's count. The settings hold the order and the names choice; the filter is forgotten.
class UIPageBar : public QWidget
{
    Q_OBJECT
public:
    explicit UIPageBar(QWidget *parent);
    ~UIPageBar() override;

    // The order as the menu and the filter field stand.
    PictureOrder order() const;
    // The page in sight holds `shown` of its `all` tiles; filling: thumbnails are still made.
    void showCount(int shown, int all, bool filling);

signals:
    void orderChanged(PictureOrder order);
    void namesShownChanged(bool shown);

private:
    friend class UIPageBarPrivate;
    UIPageBarPrivate *d;
};
