#pragma once

#include <QList>

class PictureBox;
class UIThumnailView;

// The tiles placed on a page of the thumbnail view, in their order: page 0 shows the folder,
// page 1 an opened archive.
QList<PictureBox *> pageTiles(const UIThumnailView *view, int page = 0);
