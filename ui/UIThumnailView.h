#pragma once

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

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void backLayout();
    void imageLoaded(QString archivePath, QString picturePath, QImage image, QPixmap pixmap);
    void showExtract(QString _folderPath);
    void progressBegin();
    void progressEnd();

private:
    friend class UIThumnailViewPrivate;
    UIThumnailViewPrivate *d;
};
