#include "ui/QtFlatPushButton.h"

#include <QEvent>

QtFlatPushButton::QtFlatPushButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

// Where room is short (a narrow window), a button with text gives up the style's padding and
// minimum width before its icon and text are squeezed.
QSize QtFlatPushButton::minimumSizeHint() const
{
    const QSize styled = QPushButton::minimumSizeHint();
    if (text().isEmpty())
        return styled;
    int content = fontMetrics().horizontalAdvance(text()) + 8;
    if (!icon().isNull())
        content += iconSize().width() + 4;
    return QSize(qMin(styled.width(), content), styled.height());
}

bool QtFlatPushButton::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter)
        setFlat(false);
    else if (event->type() == QEvent::HoverLeave)
        setFlat(true);
    return QPushButton::event(event);
}
