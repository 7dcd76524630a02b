#include "PageTiles.h"

#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"

QList<PictureBox *> pageTiles(const UIThumnailView *view, int page)
{
    const char *container = page == 0 ? "scrollAreaWidgetContents" : "scrollAreaWidgetContents_2";
    QList<PictureBox *> tiles;
    for (QObject *child : view->findChild<QWidget *>(container)->children())
        if (auto *tile = qobject_cast<PictureBox *>(child))
            tiles.append(tile);
    return tiles;
}
