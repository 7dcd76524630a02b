#pragma once

#include <QWidget>

class UIPictureLabelPrivate;

// The "zip" badge in the top-left corner of a tile that stands for an archive.
// It takes no input: presses fall through to the tile beneath.
class UIPictureLabel : public QWidget
{
    Q_OBJECT
public:
    explicit UIPictureLabel(QWidget *parent);
    ~UIPictureLabel() override;

private:
    UIPictureLabelPrivate *d;
};
