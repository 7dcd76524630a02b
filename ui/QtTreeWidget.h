#pragma once

#include <QTreeWidget>

// A tree whose Up and Down keys open the new current node as a click does.
class QtTreeWidget : public QTreeWidget
{
public:
    explicit QtTreeWidget(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
