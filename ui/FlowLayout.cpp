#include "FlowLayout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : hSpacing(hSpacing), vSpacing(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    while (!items.isEmpty())
        delete items.takeFirst();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items.append(item);
}

int FlowLayout::count() const
{
    return items.size();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return placeItems(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size(-1, -1);
    for (const QLayoutItem *item : items)
        size = size.expandedTo(item->minimumSize());
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    // The common margin when all four agree, -1 otherwise (what QLayout::margin() reported).
    const bool uniform = left == top && left == right && left == bottom;
    const int twoMargins = 2 * (uniform ? left : -1);
    return size + QSize(twoMargins, twoMargins);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    placeItems(rect, false);
}

int FlowLayout::resolveSpacing(int stored, QStyle::PixelMetric metric, Qt::Orientation orientation,
                               QLayoutItem *item) const
{
    if (stored >= 0)
        return stored;
    int spacing = -1;
    QObject *owner = parent();
    if (owner && owner->isWidgetType()) {
        auto *parentWidget = static_cast<QWidget *>(owner);
        spacing = parentWidget->style()->pixelMetric(metric, nullptr, parentWidget);
    } else if (auto *parentLayout = qobject_cast<QLayout *>(owner)) {
        spacing = parentLayout->spacing();
    }
    if (spacing == -1) {
        const QWidget *widget = item->widget();
        if (!widget)
            return 0;  // no style to ask
        spacing = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation);
    }
    return std::max(spacing, 0);
}

int FlowLayout::placeItems(const QRect &rect, bool measureOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const int usableLeft = rect.x() + left;
    const int usableRight = rect.right() - right;
    int x = usableLeft;
    int y = rect.y() + top;
    int lineHeight = 0;

    for (QLayoutItem *item : items) {
        const int spaceX = resolveSpacing(hSpacing, QStyle::PM_LayoutHorizontalSpacing, Qt::Horizontal, item);
        const int spaceY = resolveSpacing(vSpacing, QStyle::PM_LayoutVerticalSpacing, Qt::Vertical, item);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        if (x + hint.width() > usableRight && lineHeight > 0) {
            x = usableLeft;
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!measureOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + bottom;
}
