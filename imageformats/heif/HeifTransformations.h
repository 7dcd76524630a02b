#pragma once

#include <QImage>
#include <QString>
#include <QVector>

class HeifTransformationsPrivate;

// The geometric transformations (rotation, mirror, crop) a HEIF file gives each of its items,
// read from the file's item properties. libheif applies an item's own transformations when it
// decodes it, but does not tell what they are; a thumbnail stored without the photo's turn
// would come out lying on its side or upside down.
class HeifTransformations
{
public:
    struct Step
    {
        enum Kind { Rotate, Mirror, Crop } kind;
        // Rotate: quarter turns anticlockwise; Mirror: 0 top and bottom swap, 1 left and right
        // swap (as libheif reads and writes the property); Crop: unused.
        int value;
        bool operator==(const Step &other) const { return kind == other.kind && value == other.value; }
    };

    explicit HeifTransformations(const QString &path);
    ~HeifTransformations();
    HeifTransformations(const HeifTransformations &) = delete;
    HeifTransformations &operator=(const HeifTransformations &) = delete;

    // False when the file's item properties could not be read: nothing is known then.
    bool isRead() const;
    // The steps of item id, in the order the file applies them.
    QVector<Step> of(quint32 itemId) const;

    // image with steps applied as a decoder applies them; null when a step is a crop.
    static QImage applied(const QImage &image, const QVector<Step> &steps);

private:
    HeifTransformationsPrivate *d;
};
