/*
 * After the base tree has handled Up or Down, emits itemClicked for the current item, even an
 * unmoved one.
 */
#include "ui/QtTreeWidget.h"

#include <QKeyEvent>

QtTreeWidget::QtTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
}

void QtTreeWidget::keyPressEvent(QKeyEvent *event)
{
    QTreeWidget::keyPressEvent(event);
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)
        return;
    if (QTreeWidgetItem *item = currentItem())
        emit itemClicked(item, 0);
}
