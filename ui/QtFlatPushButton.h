#pragma once

#include <QPushButton>

// A flat button that shows its frame only while the mouse is over it.
class QtFlatPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QtFlatPushButton(QWidget *parent);

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
};
