#include "QtFlatPushButton.h"

#include <QEvent>

QtFlatPushButton::QtFlatPushButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

bool QtFlatPushButton::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter)
        setFlat(false);
    else if (event->type() == QEvent::HoverLeave)
        setFlat(true);
    return QPushButton::event(event);
}
