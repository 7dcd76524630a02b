#pragma once

#include <QString>
#include <QWidget>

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
    // The main window's start: the trees become clickable and the favourites' sub-folders
    // are listed in the background.
    void start();
    // The tab bar's empty part, which moves the window like its caption.
    QWidget *captionArea() const;
    // Remembers path as the folder shown last and announces it (selectFolderPath); an empty
    // path is ignored.
    void showFolder(const QString &path);

signals:
    void addRoot(QTreeWidgetItem *item, QString f);
    void selectFolderPath(QString folderPath);

private:
    friend class UIFolderViewPrivate;
    UIFolderViewPrivate *d;
};
