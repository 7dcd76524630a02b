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
    // Fills imageFormats() from the toolkit's readers; run() does it once the main window exists.
    static void loadImageFormats();

    int run();

signals:
    void showInExplorer();

private:
    friend class AppPrivate;
    AppPrivate *d;
};
