#include "PictureBox.h"

#include "App.h"
#include "UIPictureLabel.h"

#include <QMouseEvent>

namespace {
// Both borders are 3 pixels wide, so hovering never changes the tile's size.
const QString tileStyleNormal = QStringLiteral("\nQLabel {\n\tborder: 3px solid;\n\tborder-color: #000;\n}");
const QString tileStyleHover =
    QStringLiteral("\nQLabel {\n\tborder: 3px solid;\n\tborder-color: #08F;\n\tborder-radius: 6px;\n}");
}

class PictureBoxPrivate
{
public:
    PictureBoxPrivate(PictureBox *box, const QString &path, const QImage &image, const QPixmap &pixmap)
        : box(box), path(path), image(image), pixmap(pixmap)
    {
    }

    PictureBox *box;
    QString path;
    QImage image;
    QPixmap pixmap;
    UIPictureLabel *label = nullptr;  // owned by the tile as a child widget
};

PictureBox::PictureBox(bool withLabel, const QString &path, QImage image, QPixmap pixmap, QWidget *parent)
    : QLabel(parent), d(new PictureBoxPrivate(this, path, image, pixmap))
{
    if (withLabel)
        d->label = new UIPictureLabel(this);
    setStyleSheet(tileStyleNormal);
    setPixmap(pixmap);
}

PictureBox::~PictureBox()
{
    delete d;
}

QString PictureBox::path() const
{
    return d->path;
}

void PictureBox::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        App::showContextMenu();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked(this);
}

void PictureBox::enterEvent(QEvent *)
{
    setStyleSheet(tileStyleHover);
}

void PictureBox::leaveEvent(QEvent *)
{
    setStyleSheet(tileStyleNormal);
}
