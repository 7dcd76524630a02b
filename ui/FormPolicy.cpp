/*
 * Replaces a widget's size policy with a freshly built one.
 */
#include "ui/FormPolicy.h"

#include <QWidget>

void setFormSizePolicy(QWidget *widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    QSizePolicy policy(horizontal, vertical);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // Read before setSizePolicy() overwrites it; a new QSizePolicy starts with this flag off.
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}
