#pragma once

#include <QList>
#include <Qt>

class PictureBox;
class UIThumnailView;

// The tiles placed on a page of the thumbnail view, in their order: page 0 shows the folder,
// page 1 an opened archive.
QList<PictureBox *> pageTiles(const UIThumnailView *view, int page = 0);

// A left click in the middle of the tile, with the keys given held.
void clickTile(PictureBox *tile, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
