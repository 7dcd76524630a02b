#pragma once

#include <QWidget>

class UIPictureLabelPrivate;

// The badge in the top-left corner of a tile that stands for an archive, naming its kind
// ("zip" until told otherwise). It takes no input: presses fall through to the tile beneath.
class UIPictureLabel : public QWidget
{
    Q_OBJECT
public:
    explicit UIPictureLabel(QWidget *parent);
    ~UIPictureLabel() override;

    // The archive's kind as archiveKind() names it, shown through the translation step.
    void setKind(const QString &kind);

private:
    UIPictureLabelPrivate *d;
};
