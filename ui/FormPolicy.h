#pragma once

#include <QSizePolicy>

class QWidget;

// Sets a size policy with stretch 0, keeping the widget's own height-for-width flag, as the
// forms of the program's panels do.
void setFormSizePolicy(QWidget *widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical);
