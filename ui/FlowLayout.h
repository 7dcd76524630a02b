#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Places its widgets left to right in rows, in the order they were added, starting a new
// row when the next one would reach the right edge; its height follows its width.
class FlowLayout : public QLayout
{
public:
    FlowLayout(int margin, int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int resolveSpacing(int stored, QStyle::PixelMetric metric, Qt::Orientation orientation,
                       QLayoutItem *item) const;
    // Returns the height the items need in rect; moves them unless measureOnly.
    int placeItems(const QRect &rect, bool measureOnly) const;

    QList<QLayoutItem *> items;
    int hSpacing;
    int vSpacing;
};
