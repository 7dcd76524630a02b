#pragma once

#include <QApplication>
#include <QStringList>

class AppPrivate;

class App : public QApplication
{
    Q_OBJECT
public:
    App(int &argc, char **argv);
    ~App() override;

    static App *instance();
    static const QStringList &imageFormats();
    static void showContextMenu();
    static void showContextMenu(const QPoint &globalPos);
    // Pictures extracted from an archive are copies: the menu offers no trash and no rename
    // for them, and says why.
    static void setFileChangesOffered(bool offered);
    // Fills imageFormats() from the toolkit's readers; run() does it once the main window exists.
    static void loadImageFormats();

    int run();

signals:
    void showInExplorer();
    void copyFiles();
    void copyPaths();
    void moveToTrash();
    void renameFile();

private:
    friend class AppPrivate;
    AppPrivate *d;
};
