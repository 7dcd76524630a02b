#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QTreeWidgetItem;
class UIFolderViewPrivate;

// The left-hand pane: the drive tree and the favourites tree.
class UIFolderView : public QWidget
{
    Q_OBJECT
public:
    explicit UIFolderView(QWidget *parent);
    ~UIFolderView() override;

    // The folder opened last, or an empty text before any node was opened.
    QString currentFolderPath() const;

signals:
    void addRoot(QTreeWidgetItem *item, QString f);
    void selectFolderPath(QString folderPath);

private:
    friend class UIFolderViewPrivate;
    UIFolderViewPrivate *d;
};

// The one way a folder becomes current: remembers it and announces it.
void showFolder(const QString &path);

// The immediate, non-hidden sub-folders of path in natural name order.
QStringList listSubFolders(const QString &path, const QString &pattern);
void forEachSubFolder(const QString &path, const QString &pattern,
                      const std::function<void(const QString &)> &callback);
