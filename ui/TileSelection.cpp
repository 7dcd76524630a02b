/*
 * Keeps one selection flag per tile beside two indices, the current tile and the anchor of Shift
 * ranges. Clicks, keys and the rubber band end in the private set and setCurrent, which store a
 * new value first and then call changed, skipping values that stay the same. Rows are not stored
 * but worked out from place when a key or the band needs them, which relies on tiles being in page
 * order. beginBand has to come before the band calls of a drag, since band builds its result on
 * the flags saved there.
 */
#include "ui/TileSelection.h"

#include <algorithm>

class TileSelectionPrivate
{
public:
    TileSelection::Place place;
    TileSelection::Changed changed;
    QVector<bool> selected;
    int current = -1;
    // Where Shift ranges start: the tile clicked or moved to last without Shift.
    int anchor = -1;
    // What was selected when a rubber band began, when the band adds to it.
    QVector<bool> beforeBand;

    void set(int index, bool on);
    void setCurrent(int index);
    void selectOnly(int first, int last, bool keepOthers);
    int rowStart(int index) const;
    int rowEnd(int index) const;
    int nearestInRow(int start, int centreX) const;
    int lastAtMost(int top) const;
    int target(TileSelection::Move move, int pageHeight) const;
};

void TileSelectionPrivate::set(int index, bool on)
{
    // Range and band code calls this for tiles that already have the right state; returning here
    // spares them a changed call.
    if (selected.at(index) == on)
        return;
    selected[index] = on;
    changed(index);
}

void TileSelectionPrivate::setCurrent(int index)
{
    if (index == current)
        return;
    const int before = current;
    // Replaced before either call, so a callback that asks for the current tile gets the new one
    // both times.
    current = index;
    if (before >= 0)
        changed(before);
    if (index >= 0)
        changed(index);
}

// Selects first to last; the rest stays as it is, or is cleared.
void TileSelectionPrivate::selectOnly(int first, int last, bool keepOthers)
{
    // A range may run backwards: anchor 7 and a click on 3 select 3 to 7.
    if (first > last)
        std::swap(first, last);
    for (int index = 0; index < selected.size(); ++index) {
        if (index >= first && index <= last)
            set(index, true);
        else if (!keepOthers)
            set(index, false);
    }
}

int TileSelectionPrivate::rowStart(int index) const
{
    // With tops 0, 0, 0, 120, 120, index 4 steps back to 3 and stops there, because tile 2 has
    // another top.
    const int top = place(index).top();
    while (index > 0 && place(index - 1).top() == top)
        --index;
    return index;
}

int TileSelectionPrivate::rowEnd(int index) const
{
    const int top = place(index).top();
    while (index + 1 < selected.size() && place(index + 1).top() == top)
        ++index;
    return index;
}

// The tile of the row beginning at start whose middle is nearest to centreX; the left one of two.
int TileSelectionPrivate::nearestInRow(int start, int centreX) const
{
    const int end = rowEnd(start);
    int best = start;
    int bestDistance = qAbs(place(start).center().x() - centreX);
    for (int index = start + 1; index <= end; ++index) {
        const int distance = qAbs(place(index).center().x() - centreX);
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

// The last tile whose top is at most top (tiles come in page order), or -1.
int TileSelectionPrivate::lastAtMost(int top) const
{
    // Tiles below low are known to qualify and those from high on are known not to. For tops 0, 0,
    // 120, 120, 240 and a limit of 130, low goes 0, 3, 4 and the result is 3.
    int low = 0;
    int high = selected.size();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (place(middle).top() <= top)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

int TileSelectionPrivate::target(TileSelection::Move move, int pageHeight) const
{
    const int last = selected.size() - 1;
    // With no current tile, whichever key is pressed leads to the first tile.
    if (current < 0)
        return 0;
    const QRect here = place(current);
    switch (move) {
    case TileSelection::Left:
        return qMax(current - 1, 0);
    case TileSelection::Right:
        return qMin(current + 1, last);
    case TileSelection::Home:
        return 0;
    case TileSelection::End:
        return last;
    case TileSelection::Up: {
        const int start = rowStart(current);
        // start - 1 is the last tile of the row above, so its rowStart begins that row. In the
        // first row the current tile stays.
        return start == 0 ? current : nearestInRow(rowStart(start - 1), here.center().x());
    }
    case TileSelection::Down: {
        const int end = rowEnd(current);
        return end == last ? current : nearestInRow(end + 1, here.center().x());
    }
    case TileSelection::PageDown: {
        // The row a screen further down, at least the next one.
        const int end = rowEnd(current);
        if (end == last)
            return last;
        // With rows 120 apart, a top of 0 and a page of 300, this reaches the row at 240. A page
        // of 50 would end in the same row, so end + 1 forces the next one.
        const int reached = qMax(lastAtMost(here.top() + pageHeight), end + 1);
        return nearestInRow(rowStart(reached), here.center().x());
    }
    case TileSelection::PageUp: {
        const int start = rowStart(current);
        if (start == 0)
            return 0;
        // The first row whose top is within a screen above, at least the previous one.
        const int above = lastAtMost(here.top() - pageHeight - 1) + 1;
        // From a top of 600 with rows 120 apart and a page of 300, the last tile at or above 299
        // is in the row at 240, so above starts the row at 360. For a page of 50, above would be
        // the current row, and start - 1 picks the one before.
        return nearestInRow(rowStart(qMin(above, start - 1)), here.center().x());
    }
    }
    return current;
}

TileSelection::TileSelection(Place place, Changed changed)
    : d(new TileSelectionPrivate)
{
    d->place = std::move(place);
    d->changed = std::move(changed);
}

TileSelection::~TileSelection()
{
    delete d;
}

void TileSelection::grow(int count)
{
    // The selection never shrinks here; a smaller count changes nothing.
    if (count > d->selected.size())
        d->selected.resize(count);
}

void TileSelection::remove(const QVector<int> &indices)
{
    if (indices.isEmpty())
        return;
    const bool currentLeft = std::binary_search(indices.cbegin(), indices.cend(), d->current);
    // How far the current tile slides down: removing 2 and 5 with 6 current gives 2, so it becomes
    // 4.
    const int removedBefore = int(std::lower_bound(indices.cbegin(), indices.cend(), d->current) - indices.cbegin());
    for (auto index = indices.crbegin(); index != indices.crend(); ++index)
        d->selected.remove(*index);
    // When the last tiles leave, the new last one takes over: of 8 tiles, removing 6 and 7 with 7
    // current gives 5.
    if (currentLeft)
        d->current = d->selected.isEmpty() ? -1 : qMin(indices.first(), d->selected.size() - 1);
    else if (d->current >= 0)
        d->current -= removedBefore;
    d->anchor = d->current;
    if (d->current >= 0)
        d->changed(d->current);
}

void TileSelection::insert(int index)
{
    d->selected.insert(index, false);
    // Keeps the flags of a running band in step with the tiles. Past their end nothing is needed,
    // as band reads missing entries as false.
    if (index < d->beforeBand.size())
        d->beforeBand.insert(index, false);
    if (d->current >= index)
        ++d->current;
    if (d->anchor >= index)
        ++d->anchor;
}

void TileSelection::rearrange(const QVector<int> &newIndexOfOld, int count)
{
    QVector<bool> selected(count, false);
    for (int index = 0; index < d->selected.size() && index < newIndexOfOld.size(); ++index) {
        if (d->selected.at(index) && newIndexOfOld.at(index) >= 0)
            selected[newIndexOfOld.at(index)] = true;
    }
    auto follow = [&newIndexOfOld](int index) { return index >= 0 && index < newIndexOfOld.size() ? newIndexOfOld.at(index) : -1; };
    d->selected.swap(selected);
    // The saved flags go by the old indices and would mark the wrong tiles now.
    d->beforeBand.clear();
    d->current = follow(d->current);
    d->anchor = follow(d->anchor);
    // An index may now stand for another tile, so every one is reported, whether its flag differs
    // or not.
    for (int index = 0; index < count; ++index)
        d->changed(index);
}

void TileSelection::reset()
{
    d->selected.clear();
    d->beforeBand.clear();
    d->current = -1;
    d->anchor = -1;
}

int TileSelection::current() const
{
    return d->current;
}

bool TileSelection::isSelected(int index) const
{
    return index >= 0 && index < d->selected.size() && d->selected.at(index);
}

QVector<int> TileSelection::selected() const
{
    QVector<int> indices;
    for (int index = 0; index < d->selected.size(); ++index) {
        if (d->selected.at(index))
            indices.append(index);
    }
    return indices;
}

void TileSelection::click(int index, Qt::KeyboardModifiers modifiers)
{
    if (index < 0 || index >= d->selected.size())
        return;
    if (modifiers & Qt::ShiftModifier) {
        if (d->anchor < 0)
            d->anchor = index;
        // The anchor stays put under Shift, so ranges turn about it: with anchor 4, Shift on 8
        // selects 4 to 8, and then Shift on 2 selects 2 to 4.
        d->selectOnly(d->anchor, index, modifiers & Qt::ControlModifier);
    } else if (modifiers & Qt::ControlModifier) {
        d->set(index, !d->selected.at(index));
        d->anchor = index;
    } else {
        d->selectOnly(index, index, false);
        d->anchor = index;
    }
    d->setCurrent(index);
}

void TileSelection::setCurrent(int index)
{
    if (index < 0 || index >= d->selected.size())
        return;
    d->setCurrent(index);
}

bool TileSelection::move(Move move, Qt::KeyboardModifiers modifiers, int pageHeight)
{
    if (d->selected.isEmpty())
        return false;
    const int to = d->target(move, pageHeight);
    if (modifiers & Qt::ShiftModifier) {
        // Without an anchor the range starts at the tile being left, or at the target when there
        // was no current tile.
        if (d->anchor < 0)
            d->anchor = d->current < 0 ? to : d->current;
        d->selectOnly(d->anchor, to, false);
    } else if (!(modifiers & Qt::ControlModifier)) {
        d->selectOnly(to, to, false);
        d->anchor = to;
    }
    // Compared before setCurrent overwrites the old index.
    const bool moved = to != d->current;
    d->setCurrent(to);
    return moved;
}

void TileSelection::toggleCurrent()
{
    if (d->current < 0)
        return;
    d->set(d->current, !d->selected.at(d->current));
    d->anchor = d->current;
}

void TileSelection::selectAll()
{
    for (int index = 0; index < d->selected.size(); ++index)
        d->set(index, true);
}

void TileSelection::clearSelection()
{
    for (int index = 0; index < d->selected.size(); ++index)
        d->set(index, false);
}

void TileSelection::beginBand(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier))
        d->beforeBand = d->selected;
    else
        d->beforeBand = QVector<bool>(d->selected.size(), false);
}

void TileSelection::band(const QRect &rect)
{
    if (d->selected.isEmpty())
        return;
    // Tiles come in page order: only the rows from the one holding the band's top to the one
    // holding its bottom can touch it.
    const int first = d->rowStart(qMax(d->lastAtMost(rect.top()), 0));
    // This is -1 for a band that ends above the first tile; no index then passes the test below.
    const int last = d->lastAtMost(rect.bottom());
    int touchedLast = -1;
    for (int index = 0; index < d->selected.size(); ++index) {
        const bool touched = index >= first && index <= last && d->place(index).intersects(rect);
        if (touched)
            touchedLast = index;
        // Worked out afresh from the saved flags on each call, so a tile the band has drawn back
        // from returns to its state before the drag.
        d->set(index, d->beforeBand.value(index) || touched);
    }
    // A band that touches nothing leaves the anchor and the current tile where they were.
    if (touchedLast >= 0) {
        d->anchor = touchedLast;
        d->setCurrent(touchedLast);
    }
}
