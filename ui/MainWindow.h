/*
 * Shows the folder panel beside the thumbnails; once constructed, start() restores the saved
 * layout and opens a folder.
 */
#pragma once

#include "QtFramelessWindow.h"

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
