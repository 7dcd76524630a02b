#pragma once

#include "files/PictureOrder.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class UIThumnailViewPrivate;

// The right-hand panel: a folder's pictures, or an opened archive's, as tiles. A Thumbnailer
// makes them; the view shows them, and lets the thumbnails of tiles far from the visible part
// go so that memory does not grow with the folder.
class UIThumnailView : public QWidget
{
    Q_OBJECT
public:
    explicit UIThumnailView(QWidget *parent);
    ~UIThumnailView() override;

    // Width of the folder page's tile container, whichever page is visible.
    int contentWidth() const;

    // The main window's start: start() before the first folder is shown, startFinished()
    // after; the first fill then waits for windowShown(), so it is made at the saved size.
    void start();
    void startFinished();
    void windowShown();

    // Fills the folder page with folderPath's pictures (the folder panel's choice).
    void showFolder(const QString &folderPath);
    // Opens the folder of the current tile in the desktop's file manager.
    void openLocation();
    // The context menu's entries (and the page's keys): on the selected tiles, or the current
    // one when none is selected.
    void copyFiles();
    void copyPaths();
    void moveToTrash();
    // Renames the current tile's file, in place.
    void rename();
    // The window closes: stops the work at once, waiting for nothing.
    void stop();

    // Both pages in this order and narrowed by its filter; tiles arriving later take their
    // places. The tile clicked last (or else the first one in sight) stays in view.
    void setOrder(const PictureOrder &order);
    // Every tile shows its file's name under its thumbnail.
    void setNamesShown(bool shown);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void backLayout();
    void imageLoaded(QString archivePath, QString picturePath, QImage image, QPixmap pixmap);
    void showExtract(QString _folderPath);
    void progressBegin();
    void progressEnd();
    // The page in sight holds `shown` tiles of the `all` it has (fewer while a filter is
    // typed); filling: the thumbnails are still being made.
    void countChanged(int shown, int all, bool filling);

private:
    friend class UIThumnailViewPrivate;
    UIThumnailViewPrivate *d;
};
