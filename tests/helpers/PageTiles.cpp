/*
 * Finds the tiles of a thumbnail page among the direct children of its container widget, and
 * clicks one at its centre.
 */
#include "PageTiles.h"

#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"

#include <QtTest>

QList<PictureBox *> pageTiles(const UIThumnailView *view, int page)
{
    const char *container = page == 0 ? "scrollAreaWidgetContents" : "scrollAreaWidgetContents_2";
    QList<PictureBox *> tiles;
    // children() follows the order in which children were added; those that are not tiles, such as
    // a layout, fail the cast and are skipped.
    for (QObject *child : view->findChild<QWidget *>(container)->children())
        if (auto *tile = qobject_cast<PictureBox *>(child))
            tiles.append(tile);
    return tiles;
}

void clickTile(PictureBox *tile, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(tile, Qt::LeftButton, modifiers, tile->rect().center());
}
