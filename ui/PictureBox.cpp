#include "ui/PictureBox.h"

#include "app/App.h"
#include "ui/UIPictureLabel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

namespace {
// Both borders are 3 pixels wide, so hovering never changes the tile's size.
constexpr int borderWidth = 3;
const QColor borderNormal(0x00, 0x00, 0x00);
// Selected: the thumbnail under a blue veil and a blue border, seen at a glance; the hover
// border stays the brighter, rounded one. Current: an amber frame inside the border, seen
// whether the tile is hovered or selected or not.
const QColor borderSelected(0x7C, 0xC4, 0xFF);
const QColor selectionTint(0x20, 0x80, 0xFF, 0x80);
const QColor currentFrame(0xFF, 0xB0, 0x00);
constexpr int currentFrameWidth = 3;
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
    // The size hints the tile has with its thumbnail, kept while it lets the thumbnail go.
    QSize hint;
    QSize minimumHint;
    // While released: the size of the thumbnail it let go.
    bool released = false;
    QSize pixmapSize;
    bool hovered = false;
    bool selected = false;
    bool current = false;
    // A left press not yet a drag nor released, and where it was.
    bool pressed = false;
    QPoint pressPos;
    PictureFacts facts;
    bool nameShown = false;

    int nameHeight() const { return nameShown ? box->fontMetrics().height() + 2 : 0; }
    // Inside the border, above the name.
    QRect thumbnailArea() const
    {
        return box->rect().adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth - nameHeight());
    }
};

PictureBox::PictureBox(bool withLabel, const QString &path, QImage image, QPixmap pixmap, QWidget *parent)
    : QLabel(parent), d(new PictureBoxPrivate(this, path, image, pixmap))
{
    if (withLabel)
        d->label = new UIPictureLabel(this);
    setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    // The label is measured with the thumbnail; the tile paints the thumbnail itself (see
    // paintEvent).
    setPixmap(pixmap);
    // A tile's size never changes, so letting its thumbnail go and getting it back never asks
    // the page to measure every tile again; on a page of thousands that walk cost more than
    // the rest of a scrolled frame.
    d->hint = QLabel::sizeHint();
    d->minimumHint = QLabel::minimumSizeHint();
    setFixedSize(d->hint);
    clear();
    d->facts.name = QFileInfo(path).fileName();
}

PictureBox::~PictureBox()
{
    delete d;
}

QString PictureBox::path() const
{
    return d->path;
}

void PictureBox::setBadgeKind(const QString &kind)
{
    if (d->label)
        d->label->setKind(kind);
}

void PictureBox::setPath(const QString &path)
{
    d->path = path;
}

void PictureBox::releasePixmap()
{
    if (d->released || d->pixmap.isNull())
        return;
    d->pixmapSize = d->pixmap.size();
    d->released = true;
    d->pixmap = QPixmap();
    updateIfSeen();
}

void PictureBox::restorePixmap(const QPixmap &pixmap)
{
    d->released = false;
    d->pixmap = pixmap;
    updateIfSeen();
}

const QPixmap *PictureBox::pixmap() const
{
    return &d->pixmap;
}

QPixmap PictureBox::pixmap(Qt::ReturnByValueConstant) const
{
    return d->pixmap;
}

bool PictureBox::isReleased() const
{
    return d->released;
}

QSize PictureBox::pixmapSize() const
{
    return d->released ? d->pixmapSize : d->pixmap.size();
}

void PictureBox::setSelected(bool selected)
{
    if (selected == d->selected)
        return;
    d->selected = selected;
    updateIfSeen();
}

bool PictureBox::isSelected() const
{
    return d->selected;
}

void PictureBox::setCurrent(bool current)
{
    if (current == d->current)
        return;
    d->current = current;
    updateIfSeen();
}

bool PictureBox::isCurrent() const
{
    return d->current;
}

void PictureBox::setFacts(const PictureFacts &facts)
{
    d->facts = facts;
    update();
}

const PictureFacts &PictureBox::facts() const
{
    return d->facts;
}

void PictureBox::setNameShown(bool shown)
{
    if (shown == d->nameShown)
        return;
    const int before = d->nameHeight();
    d->nameShown = shown;
    const QSize grown(0, d->nameHeight() - before);
    d->hint += grown;
    d->minimumHint += grown;
    setFixedSize(d->hint);
}

QString PictureBox::detailsText() const
{
    QStringList lines{d->facts.name};
    // The size the picture's decode told (PictureFacts): showing the details reads no file.
    if (!d->label && d->facts.pixels.isValid())
        lines.append(QCoreApplication::translate("PictureBox", "%1 x %2 pixels")
                         .arg(d->facts.pixels.width())
                         .arg(d->facts.pixels.height()));
    const QLocale locale;
    if (d->facts.bytes >= 0)
        lines.append(locale.formattedDataSize(d->facts.bytes));
    if (d->facts.modified >= 0)
        lines.append(locale.toString(QDateTime::fromMSecsSinceEpoch(d->facts.modified), QLocale::ShortFormat));
    return lines.join(QLatin1Char('\n'));
}

QSize PictureBox::sizeHint() const
{
    return d->hint;
}

QSize PictureBox::minimumSizeHint() const
{
    return d->minimumHint;
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    paintBorder(painter);
    if (d->nameShown) {
        const QRect inside = d->thumbnailArea();
        const QRect line(inside.left() + 2, inside.bottom() + 1, inside.width() - 4, d->nameHeight());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(line, Qt::AlignCenter, fontMetrics().elidedText(d->facts.name, Qt::ElideMiddle, line.width()));
    }
    if (!d->pixmap.isNull()) {
        const int align = int(QStyle::visualAlignment(layoutDirection(), alignment()));
        // Inside the border, whichever draws it (the style sheet's adds a frame to the margins).
        style()->drawItemPixmap(&painter, d->thumbnailArea(), align, d->pixmap);
    }
    paintSelection(painter);
}

void PictureBox::paintSelection(QPainter &painter) const
{
    if (d->selected)
        painter.fillRect(d->thumbnailArea(), selectionTint);
    if (d->current) {
        const QRect inside = rect().adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
        QPainterPath frame;
        frame.addRect(inside);
        frame.addRect(inside.adjusted(currentFrameWidth, currentFrameWidth, -currentFrameWidth, -currentFrameWidth));
        painter.fillPath(frame, currentFrame);
    }
}

bool PictureBox::event(QEvent *event)
{
    // Asked for only when the pointer rests on the tile: tens of thousands of tiles keep no
    // tooltip text.
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), detailsText(), this);
        return true;
    }
    return QLabel::event(event);
}

// Black and square; inside it the page shows through wherever the thumbnail does not cover it.
// While the mouse is over the tile, its style sheet draws a blue, rounded one instead.
void PictureBox::paintBorder(QPainter &painter) const
{
    if (d->hovered)
        return;
    QPainterPath frame;
    frame.addRect(rect());
    frame.addRect(rect().adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth));
    painter.fillPath(frame, d->selected ? borderSelected : borderNormal);
}

// One tile at a time carries a style sheet: on each of thousands of tiles (or on the page, which
// passes it on to them) Qt's style records cost several kilobytes a tile.
void PictureBox::setHovered(bool hovered)
{
    d->hovered = hovered;
    setStyleSheet(hovered ? tileStyleHover : QString());
    update();
}

// Asking Qt to repaint a tile costs a walk over every tile of the page, even for one nobody
// can see; tiles far off screen change their thumbnails every scrolled frame.
void PictureBox::updateIfSeen()
{
    QRect area = rect();
    for (const QWidget *widget = this; !widget->isWindow(); widget = widget->parentWidget()) {
        area = area.translated(widget->pos()) & widget->parentWidget()->rect();
        if (area.isEmpty())
            return;
    }
    update();
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    d->pressed = event->button() == Qt::LeftButton;
    d->pressPos = event->pos();
    emit clicked(event->button(), event->modifiers());
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!d->pressed || !(event->buttons() & Qt::LeftButton)
        || (event->pos() - d->pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    d->pressed = false;
    emit dragStarted();
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that became a drag has no release of its own.
    const bool dragged = event->button() == Qt::LeftButton && !d->pressed;
    d->pressed = false;
    if (!dragged)
        emit released(event->button(), event->modifiers());
    if (event->button() == Qt::RightButton)
        App::showContextMenu();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked(this);
}

void PictureBox::enterEvent(QEvent *)
{
    setHovered(true);
}

void PictureBox::leaveEvent(QEvent *)
{
    setHovered(false);
}
