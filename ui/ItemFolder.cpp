/*
 * Turns a folder path into a labelled tree node.
 */
#include "ui/ItemFolder.h"

#include <QFileInfo>

// The 0 is the item type, so the node starts without a parent.
ItemFolder::ItemFolder(const QString &path)
    : QTreeWidgetItem(0), path(path)
{
    setText(0, QFileInfo(path).baseName());
}
