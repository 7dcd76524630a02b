#pragma once

#include <QRect>
#include <QVector>
#include <Qt>
#include <functional>

class TileSelectionPrivate;

// Which tiles of one page are selected and which one is current, kept by their index in the
// page, so that it outlives the thumbnails the tiles let go and holds for tiles still to come.
// The keyboard moves through the flow as it is laid out: a row is a run of tiles that share
// their top, and up and down go to the tile of the next row nearest in x.
class TileSelection
{
public:
    // Where tile index is placed in the whole page.
    using Place = std::function<QRect(int index)>;
    // The look of tile index changed (selected, or current).
    using Changed = std::function<void(int index)>;

    enum Move { Left, Right, Up, Down, PageUp, PageDown, Home, End };

    TileSelection(Place place, Changed changed);
    ~TileSelection();
    TileSelection(const TileSelection &) = delete;
    TileSelection &operator=(const TileSelection &) = delete;

    // Tiles were appended up to count; they come unselected.
    void grow(int count);
    // The tiles at these indices (ascending) left the page; the tile after the first of them
    // becomes current when the current one left.
    void remove(const QVector<int> &indices);
    // A tile arrived at index, before the tiles from there on; it comes unselected.
    void insert(int index);
    // The tiles were put in another order or some left sight: count of them now, and where
    // each of the earlier ones went (-1 for out of sight, which leaves the selection).
    void rearrange(const QVector<int> &newIndexOfOld, int count);
    // The page was emptied.
    void reset();

    // -1 when none is.
    int current() const;
    bool isSelected(int index) const;
    // Ascending.
    QVector<int> selected() const;

    // A press: alone it selects only that tile, Ctrl adds or removes it, Shift selects the
    // range from the anchor (with Ctrl, adds the range).
    void click(int index, Qt::KeyboardModifiers modifiers);
    // Makes index current and leaves what is selected as it is.
    void setCurrent(int index);
    // Moves the current tile; Shift extends the range from the anchor, Ctrl moves only the
    // current tile. pageHeight is what Page Up and Page Down move by. False when nothing moved.
    bool move(Move move, Qt::KeyboardModifiers modifiers, int pageHeight);
    void toggleCurrent();
    void selectAll();
    void clearSelection();

    // A rubber band: the tiles its rectangle (page coordinates) touches are selected; with
    // Ctrl or Shift, added to what was selected when the band began.
    void beginBand(Qt::KeyboardModifiers modifiers);
    void band(const QRect &rect);

private:
    TileSelectionPrivate *d;
};
