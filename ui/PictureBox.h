#pragma once

#include "files/PictureFacts.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>

class QPainter;

class PictureBoxPrivate;

// One tile of the thumbnail view: shows a ready-made thumbnail inside a 3-pixel border
// that turns blue and rounded while the mouse is over it, and reports presses, releases,
// drags and double-clicks. A selected tile is tinted; the current one has an amber frame.
class PictureBox : public QLabel
{
    Q_OBJECT
public:
    // withLabel adds the archive badge.
    PictureBox(bool withLabel, const QString &path, QImage image, QPixmap pixmap, QWidget *parent);
    ~PictureBox() override;

    QString path() const;
    // The kind the archive badge names; a tile without a badge ignores it.
    void setBadgeKind(const QString &kind);
    // The file was renamed.
    void setPath(const QString &path);

    // A tile far from the visible part of the page lets its thumbnail go and gets it back when
    // it comes near; meanwhile it keeps its size, so the page never moves.
    void releasePixmap();
    void restorePixmap(const QPixmap &pixmap);
    bool isReleased() const;
    // The thumbnail the tile shows, null while it is let go. The tile paints it itself, so
    // these stand in for the label's own accessors.
    const QPixmap *pixmap() const;
    QPixmap pixmap(Qt::ReturnByValueConstant) const;
    // The size of the thumbnail the tile shows, or showed before it let it go.
    QSize pixmapSize() const;

    // Drawn as the view's selection says; the view keeps the selection itself.
    void setSelected(bool selected);
    bool isSelected() const;
    void setCurrent(bool current);
    bool isCurrent() const;
    // What the folder scan learnt of the tile's file: its name, size and date.
    void setFacts(const PictureFacts &facts);
    const PictureFacts &facts() const;
    // The file's name under the thumbnail, elided in the middle; the tile grows by a line.
    void setNameShown(bool shown);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A press, with the button and the keys held.
    void clicked(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // The release of a press that did not become a drag.
    void released(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // The left button was pressed here and the mouse moved far enough to drag.
    void dragStarted();
    void doubleClicked(PictureBox *box);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void paintBorder(QPainter &painter) const;
    void paintSelection(QPainter &painter) const;
    // Name, pixel size, file size and date, as the tooltip shows them. The pixel size came with
    // the thumbnail from the decode (no file is read); archives have none.
    QString detailsText() const;
    void setHovered(bool hovered);
    void updateIfSeen();

    PictureBoxPrivate *d;
};
