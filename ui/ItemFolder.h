#pragma once

#include <QString>
#include <QTreeWidgetItem>

// A folder node of the folder panel's trees.
class ItemFolder : public QTreeWidgetItem
{
public:
    explicit ItemFolder(const QString &path);

    QString path;
};
