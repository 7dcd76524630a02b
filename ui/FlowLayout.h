#pragma once

#include <QLayout>
#include <QList>
#include <QMargins>
#include <QStyle>
#include <QVector>
#include <array>

// Places its widgets left to right in rows, in the order of its list, starting a new row when
// the next one would reach the right edge; its height follows its width. Hidden widgets take no
// place (spacers do), so a page narrowed to a few of its tiles shows them side by side.
//
// Tiles arrive one at a time into containers of thousands, so placement is remembered: the
// flow at a width is kept and only extended for appended items, and only the items not yet
// moved to the current rectangle are moved. Qt announces every change of an item's size
// through invalidate(): the measurements are then taken again, and the flow is kept only up
// to the first item whose measurement changed, so the result is always what placing every
// item from scratch gives.
class FlowLayout : public QLayout
{
public:
    FlowLayout(int margin, int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    // Puts item at index (at the end for an index out of range); the layout owns it.
    void insertItem(int index, QLayoutItem *item);
    void insertWidget(int index, QWidget *widget);
    // The items in another order: item k is the one that was at order[k]. order holds every
    // index once.
    void reorder(const QVector<int> &order);
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

    // Places every item this many pixels higher than its place in the flow: a page taller than
    // a widget can be shows the band of its flow that starts there.
    void setShift(int pixels);
    // Where item index is in the flow at the width it was last placed at, before the shift:
    // its place in the whole page, however tall. Null for an index out of range.
    QRect itemPlace(int index) const;

private:
    // What placement needs of one item.
    struct ItemMeasure
    {
        QSize hint;
        QSize minimum;
        // Never negative, except for a hidden widget's, which takes no place (a field of its own
        // would make the record bigger than Qt's empty vector, which GCC then warns about).
        int spaceX;
        int spaceY;

        bool empty() const { return spaceX < 0; }
        bool operator==(const ItemMeasure &other) const
        {
            return hint == other.hint && minimum == other.minimum && spaceX == other.spaceX && spaceY == other.spaceY;
        }
    };
    // Where one item goes in a rectangle at the origin, and the height of its row so far. An
    // empty item goes where the next one would.
    struct Step
    {
        int x;
        int y;
        int lineHeight;
    };
    // The flow at one width, as far as it has been worked out.
    struct Flow
    {
        int width = -1;
        QVector<Step> steps;
        quint64 lastUse = 0;
    };

    int resolveSpacing(int stored, QStyle::PixelMetric metric, Qt::Orientation orientation,
                       QLayoutItem *item) const;
    ItemMeasure measure(QLayoutItem *item) const;
    void refreshMeasures() const;
    void forgetFrom(int index) const;
    void forgetAll() const;
    // The flow at that width covering every item; the scroll area asks for two widths in turn.
    const Flow &flowFor(int width) const;
    int flowHeight(const Flow &flow) const;

    QList<QLayoutItem *> items;
    int hSpacing;
    int vSpacing;

    mutable QVector<ItemMeasure> measures;
    // Set by invalidate(): the measurements kept may no longer hold.
    mutable bool measuresInDoubt = false;
    mutable std::array<Flow, 3> flows;
    mutable quint64 flowUses = 0;
    mutable QMargins measuredMargins;
    mutable QSize largestMinimum;
    mutable bool largestMinimumKnown = false;
    QRect movedRect;
    int shift = 0;
    mutable int movedCount = 0;
};
