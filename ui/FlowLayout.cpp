/*
 * Places items from left to right in lines that wrap at the given width, redoing as little as
 * possible after a change. Three caches build on each other: the items' measures, the steps
 * (places) worked out for recently used widths, and the count of items already moved. Each covers
 * a leading run of the items, so a change at an index cuts steps and moved count back to it
 * through forgetFrom(), and the next request fills in the rest. refreshMeasures() has to run
 * before flowFor(), which takes measures and margins as it finds them.
 */
#include "ui/FlowLayout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : hSpacing(hSpacing), vSpacing(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; one taken out with takeAt() belongs to the caller.
    while (!items.isEmpty())
        delete items.takeFirst();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    // No cache is cut: an item at the end leaves the places before it as they are, and
    // refreshMeasures() measures it later.
    items.append(item);
}

void FlowLayout::insertItem(int index, QLayoutItem *item)
{
    if (index < 0 || index >= items.size()) {
        addItem(item);
        return;
    }
    items.insert(index, item);
    // Measures run parallel to the items, so an insertion among the measured ones needs its own
    // entry. Further back, refreshMeasures() gets to it anyway.
    if (index < measures.size()) {
        measures.insert(index, measure(item));
        // Measured before its widget is shown, perhaps: taken again at the next placement.
        measuresInDoubt = true;
    }
    forgetFrom(index);
    invalidate();
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    // Made by addWidget, the item remembers its widget's hints: placement asks for them often.
    addWidget(widget);
    // addWidget() has already put the item last, which is where such an index wants it.
    if (index < 0 || index >= items.size() - 1)
        return;
    QLayoutItem *item = items.takeLast();
    if (measures.size() > items.size())
        measures.removeLast();
    insertItem(index, item);
}

void FlowLayout::reorder(const QVector<int> &order)
{
    Q_ASSERT(order.size() == items.size());
    // Every item needs a measure here, as the loop below reads one for each index.
    refreshMeasures();
    // order names, for each new place, the old index of its item. With {0, 1, 3, 2} the first two
    // stay, so their steps are kept and placing resumes at 2.
    int firstMoved = 0;
    while (firstMoved < order.size() && order.at(firstMoved) == firstMoved)
        ++firstMoved;
    if (firstMoved == order.size())
        return;
    QList<QLayoutItem *> reordered;
    reordered.reserve(items.size());
    QVector<ItemMeasure> reorderedMeasures;
    reorderedMeasures.reserve(measures.size());
    for (int index : order) {
        reordered.append(items.at(index));
        reorderedMeasures.append(measures.at(index));
    }
    items.swap(reordered);
    measures.swap(reorderedMeasures);
    forgetFrom(firstMoved);
    invalidate();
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
    if (index < 0 || index >= items.size())
        return nullptr;
    QLayoutItem *item = items.takeAt(index);
    if (index < measures.size())
        measures.remove(index);
    forgetFrom(index);
    return item;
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
    refreshMeasures();
    return flowHeight(flowFor(width));
}

QSize FlowLayout::minimumSize() const
{
    refreshMeasures();
    // Kept between calls; an appended item can only raise it, while other changes may lower it and
    // so have it worked out anew.
    if (!largestMinimumKnown) {
        largestMinimum = QSize(-1, -1);
        for (const ItemMeasure &measured : qAsConst(measures))
            largestMinimum = largestMinimum.expandedTo(measured.minimum);
        largestMinimumKnown = true;
    }
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    // The common margin when all four agree, -1 otherwise (what QLayout::margin() reported).
    const bool uniform = left == top && left == right && left == bottom;
    const int twoMargins = 2 * (uniform ? left : -1);
    return largestMinimum + QSize(twoMargins, twoMargins);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // With the same corner and width the items moved before are still in place; a change of height
    // alone moves none.
    if (rect.width() != movedRect.width() || rect.topLeft() != movedRect.topLeft())
        movedCount = 0;
    movedRect = rect;
    refreshMeasures();
    const Flow &flow = flowFor(rect.width());
    for (int index = movedCount; index < items.size(); ++index) {
        if (measures.at(index).empty())
            continue;
        const Step &step = flow.steps.at(index);
        items.at(index)->setGeometry(QRect(rect.topLeft() + QPoint(step.x, step.y - shift), measures.at(index).hint));
    }
    movedCount = items.size();
}

void FlowLayout::setShift(int pixels)
{
    if (pixels == shift)
        return;
    shift = pixels;
    // Steps are stored without the shift, so the flows stay valid and the items only have to be
    // moved again.
    movedCount = 0;
    if (movedRect.isValid())
        setGeometry(movedRect);
}

QRect FlowLayout::itemPlace(int index) const
{
    if (index < 0 || index >= items.size() || !movedRect.isValid())
        return QRect();
    refreshMeasures();
    const Step &step = flowFor(movedRect.width()).steps.at(index);
    // The place before the shift, unlike the geometry the item was given.
    return QRect(movedRect.topLeft() + QPoint(step.x, step.y), measures.at(index).hint);
}

void FlowLayout::invalidate()
{
    // Drops nothing yet: refreshMeasures() compares first, so an invalidation that changes no
    // measure costs no new placement.
    measuresInDoubt = true;
    QLayout::invalidate();
}

int FlowLayout::resolveSpacing(int stored, QStyle::PixelMetric metric, Qt::Orientation orientation,
                               QLayoutItem *item) const
{
    if (stored >= 0)
        return stored;
    // A negative stored spacing means asking the parent: the style for a widget, the spacing for a
    // layout. If that gives -1, the style of the item's own widget decides.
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

FlowLayout::ItemMeasure FlowLayout::measure(QLayoutItem *item) const
{
    // Spacers count as empty too, but take their place.
    if (item->widget() && item->isEmpty())
        return ItemMeasure{QSize(0, 0), QSize(0, 0), -1, -1};
    return ItemMeasure{item->sizeHint(), item->minimumSize(),
                       resolveSpacing(hSpacing, QStyle::PM_LayoutHorizontalSpacing, Qt::Horizontal, item),
                       resolveSpacing(vSpacing, QStyle::PM_LayoutVerticalSpacing, Qt::Vertical, item)};
}

void FlowLayout::refreshMeasures() const
{
    // Margins shift every step, so nothing worked out with the old ones can stay.
    if (contentsMargins() != measuredMargins) {
        measuredMargins = contentsMargins();
        forgetAll();
    }
    if (measuresInDoubt) {
        // Asking is cheap (widget items keep their hints); placing again is not, so the flow
        // is dropped only from the first item that measures differently.
        measuresInDoubt = false;
        // The size stands for "none changed" until a differing item is found.
        int firstChanged = measures.size();
        for (int index = 0; index < measures.size(); ++index) {
            const ItemMeasure now = measure(items.at(index));
            if (now == measures.at(index))
                continue;
            measures[index] = now;
            if (firstChanged == measures.size())
                firstChanged = index;
        }
        if (firstChanged < measures.size())
            forgetFrom(firstChanged);
    }
    for (int index = measures.size(); index < items.size(); ++index) {
        measures.append(measure(items.at(index)));
        if (largestMinimumKnown)
            largestMinimum = largestMinimum.expandedTo(measures.last().minimum);
    }
}

void FlowLayout::forgetFrom(int index) const
{
    // A step depends on its own item and those before it, so the steps ahead of index remain
    // right.
    for (Flow &flow : flows) {
        if (flow.steps.size() > index)
            flow.steps.resize(index);
    }
    movedCount = std::min(movedCount, index);
    largestMinimumKnown = false;
}

void FlowLayout::forgetAll() const
{
    measures.clear();
    measuresInDoubt = false;
    forgetFrom(0);
}

const FlowLayout::Flow &FlowLayout::flowFor(int width) const
{
    auto found = std::find_if(flows.begin(), flows.end(), [width](const Flow &flow) { return flow.width == width; });
    if (found == flows.end()) {
        // A width not remembered takes over the slot unused for longest. The returned reference is
        // to that slot, so a later call for another width may overwrite it.
        found = std::min_element(flows.begin(), flows.end(),
                                 [](const Flow &a, const Flow &b) { return a.lastUse < b.lastUse; });
        found->width = width;
        found->steps.clear();
    }
    Flow &flow = *found;
    flow.lastUse = ++flowUses;

    const int usableLeft = measuredMargins.left();
    const int usableRight = width - 1 - measuredMargins.right();
    for (int index = flow.steps.size(); index < measures.size(); ++index) {
        int x = usableLeft;
        int y = measuredMargins.top();
        int lineHeight = 0;
        // Continues from the step before, which holds all that is needed: position and line height
        // so far.
        if (index > 0) {
            const Step &previous = flow.steps.at(index - 1);
            const ItemMeasure &previousItem = measures.at(index - 1);
            x = previous.x + (previousItem.empty() ? 0 : previousItem.hint.width() + previousItem.spaceX);
            y = previous.y;
            lineHeight = previous.lineHeight;
        }
        const ItemMeasure &item = measures.at(index);
        if (item.empty()) {
            // An empty item still gets a step, keeping steps and items parallel, but takes no
            // room.
            flow.steps.append(Step{x, y, lineHeight});
            continue;
        }
        // With width 200 and margins of 10 usableRight is 189: at x 100 an item 89 wide stays, one
        // 90 wide wraps. A line height of 0 means nothing stands on the line yet, so an item too
        // wide for any line stays instead of leaving a blank one above it.
        if (x + item.hint.width() > usableRight && lineHeight > 0) {
            x = usableLeft;
            y = y + lineHeight + item.spaceY;
            lineHeight = 0;
        }
        flow.steps.append(Step{x, y, std::max(lineHeight, item.hint.height())});
    }
    return flow;
}

int FlowLayout::flowHeight(const Flow &flow) const
{
    if (flow.steps.isEmpty())
        return measuredMargins.top() + measuredMargins.bottom();
    // Its line height has grown over the whole last line, and y already includes the top margin: y
    // 70, height 40 and a bottom margin of 10 make 120.
    const Step &last = flow.steps.last();
    return last.y + last.lineHeight + measuredMargins.bottom();
}
