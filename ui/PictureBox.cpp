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
    // While released: the thumbnail's size and the size hints the tile had with it.
    bool released = false;
    QSize pixmapSize;
    QSize hint;
    QSize minimumHint;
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

void PictureBox::releasePixmap()
{
    if (d->released || d->pixmap.isNull())
        return;
    d->hint = QLabel::sizeHint();
    d->minimumHint = QLabel::minimumSizeHint();
    d->pixmapSize = d->pixmap.size();
    // A tile of fixed size changes its pixmap without asking its page to measure every tile
    // again; on a page of thousands that walk cost more than the rest of a scrolled frame.
    setFixedSize(d->hint);
    d->released = true;
    d->pixmap = QPixmap();
    setPixmap(d->pixmap);
}

void PictureBox::restorePixmap(const QPixmap &pixmap)
{
    d->released = false;
    d->pixmap = pixmap;
    setPixmap(pixmap);
}

bool PictureBox::isReleased() const
{
    return d->released;
}

QSize PictureBox::pixmapSize() const
{
    return d->released ? d->pixmapSize : d->pixmap.size();
}

QSize PictureBox::sizeHint() const
{
    return d->released ? d->hint : QLabel::sizeHint();
}

QSize PictureBox::minimumSizeHint() const
{
    return d->released ? d->minimumHint : QLabel::minimumSizeHint();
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
