#pragma once

#include "ui/QtFramelessWindow.h"

class MainWindowPrivate;
class UIFolderView;
class UIThumnailView;

class MainWindow : public QtFramelessWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent);
    ~MainWindow() override;

    void start();

    static MainWindow *instance();
    /* Both views are null until the constructor has finished. */
    static UIFolderView *folderView();
    static UIThumnailView *thumbnailView();

signals:
    // The panels have been started (before the last folder is shown) / the start is complete.
    void signal_start();
    void signal_startAfter();
    void onCloseWindow();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    /* Emits onCloseWindow first, then stores position, size and split in Settings. */
    void closeEvent(QCloseEvent *event) override;

private:
    MainWindowPrivate *d = nullptr;
};

// The one way a folder becomes current: the window's folder panel remembers it and announces
// it, and the thumbnail view shows it. An empty path is ignored.
void showFolder(const QString &path);
