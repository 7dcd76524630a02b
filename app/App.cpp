/*
 * Runs the GUI application. The constructor loads the settings, run() sets up the look, the
 * translations, the shared context menu and the main window and then enters the event loop, and
 * the destructor saves the settings. The menu's actions do no work themselves: choosing one emits
 * a signal of App for other code to act on. The static functions reach the application through
 * appInstance and, outside its lifetime, do nothing or return an empty list.
 */
#include "app/App.h"

#include "app/AppIcons.h"
#include "app/AppStyle.h"
#include "app/FileFunctions.h"
#include "files/PictureFiles.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "ui/MainWindow.h"
#include "app/Settings.h"

#include <QAction>
#include <QCursor>
#include <QImageReader>
#include <QKeySequence>
#include <QMenu>
#include <QTranslator>
#include <QtPlugin>

Q_IMPORT_PLUGIN(QXyzPlugin)
Q_IMPORT_PLUGIN(QPsdPlugin)
Q_IMPORT_PLUGIN(QDdsPlugin)

namespace {
App *appInstance = nullptr;
}

// Resources of a static library are registered by hand.
static void initResources()
{
    // Q_INIT_RESOURCE can't be used inside a namespace, so this function has to stay out of the
    // anonymous one above.
    Q_INIT_RESOURCE(resources);
}

class AppPrivate
{
public:
    explicit AppPrivate(App *owner) : owner(owner) {}
    // The menu goes with the application, after the windows that pop it up.
    ~AppPrivate()
    {
        // Deleting the menu also deletes the actions it owns. openLocationAction was made without
        // a parent, so it needs its own delete.
        delete contextMenu;
        delete openLocationAction;
    }
    AppPrivate(const AppPrivate &) = delete;
    AppPrivate &operator=(const AppPrivate &) = delete;

    App *owner;
    QStringList imageFormats;
    ImageThumbnailCache thumbnailCache;
    QMenu *contextMenu = nullptr;
    QAction *openLocationAction = nullptr;
    QAction *trashAction = nullptr;
    QAction *renameAction = nullptr;
    QAction *copiesNote = nullptr;

    QAction *addMenuAction(const QString &text, const QKeySequence &keys, void (App::*signal)());
};

// The keys are the thumbnail page's own (it handles them while it has the focus); shown here
// so a person learns them, and working while the menu is open.
QAction *AppPrivate::addMenuAction(const QString &text, const QKeySequence &keys, void (App::*signal)())
{
    auto *action = new QAction(text, contextMenu);
    action->setShortcut(keys);
    // The lambda keeps a pointer to this object. That holds because the action belongs to the
    // menu, which ~AppPrivate deletes.
    QObject::connect(action, &QAction::triggered, owner, [this, signal] { emit(owner->*signal)(); },
                     Qt::DirectConnection);
    contextMenu->addAction(action);
    return action;
}

App::App(int &argc, char **argv)
    : QApplication(argc, argv), d(new AppPrivate(this))
{
    appInstance = this;
    initResources();
    // The settings file is named after applicationName(), which defaults to the executable's name
    // once QApplication is constructed.
    loadSettings();
}

App::~App()
{
    saveSettings();
    delete d;
    appInstance = nullptr;
}

App *App::instance()
{
    return appInstance;
}

const QStringList &App::imageFormats()
{
    static const QStringList none;
    return appInstance ? appInstance->d->imageFormats : none;
}

void App::loadImageFormats()
{
    if (!appInstance)
        return;
    QStringList formats;
    const QList<QByteArray> names = QImageReader::supportedImageFormats();
    for (const QByteArray &name : names)
        formats.append(QString::fromLatin1(name.constData()));
    // Assigned rather than appended to, so a second call leaves no duplicates.
    appInstance->d->imageFormats = formats;
    // The folder scans decide by these which files are pictures.
    setPictureFormats(formats);
}

void App::showContextMenu()
{
    showContextMenu(QCursor::pos());
}

void App::showContextMenu(const QPoint &globalPos)
{
    // exec() runs an event loop of its own until the menu closes: the caller waits here while
    // other events are still handled.
    if (appInstance && appInstance->d->contextMenu)
        appInstance->d->contextMenu->exec(globalPos);
}

void App::setFileChangesOffered(bool offered)
{
    // run() makes the three actions together with the menu, so the test for the menu covers them
    // too.
    if (!appInstance || !appInstance->d->contextMenu)
        return;
    appInstance->d->trashAction->setVisible(offered);
    appInstance->d->renameAction->setVisible(offered);
    appInstance->d->copiesNote->setVisible(!offered);
}

int App::run()
{
    applyDarkPalette();
    initIconKit(0.9f, QColor("#FFF"));

    // The translators are installed before the menu is built, because tr() picks its text at the
    // time of the call. Their paths are relative to the working directory.
    QTranslator qtTranslator;
    if (isFile(QStringLiteral("translations/qt_ja.qm")))
        qtTranslator.load(QStringLiteral("qt_ja"), QStringLiteral("translations"));
    installTranslator(&qtTranslator);

    // Qt asks the translator installed last first, so the program's own texts win over those of
    // qt_ja.
    QTranslator programTranslator;
    programTranslator.load(QStringLiteral("translations/main_ja"));
    installTranslator(&programTranslator);

    // Menu and actions live as long as the application, as the tiles may pop the menu up any time.
    d->openLocationAction = new QAction();
    d->openLocationAction->setText(App::tr("Open File Location"));
    connect(d->openLocationAction, &QAction::triggered, this, [this] { emit showInExplorer(); },
            Qt::DirectConnection);
    d->contextMenu = new QMenu();
    d->contextMenu->addAction(d->openLocationAction);
    d->contextMenu->addSeparator();
    d->addMenuAction(App::tr("Copy"), QKeySequence::Copy, &App::copyFiles);
    d->addMenuAction(App::tr("Copy Path"), QKeySequence(), &App::copyPaths);
    d->contextMenu->addSeparator();
    d->trashAction = d->addMenuAction(App::tr("Move to Trash"), QKeySequence::Delete, &App::moveToTrash);
    d->renameAction = d->addMenuAction(App::tr("Rename"), QKeySequence(Qt::Key_F2), &App::renameFile);
    d->copiesNote = d->contextMenu->addAction(App::tr("Copies from an archive: no trash, no rename"));
    // A line to read, not to choose. It starts hidden, matching the visible trash and rename
    // actions, until setFileChangesOffered(false).
    d->copiesNote->setEnabled(false);
    d->copiesNote->setVisible(false);

    // The inner block destroys the window before the translators, and before the menu that App's
    // destructor deletes.
    int code = 0;
    {
        MainWindow window(nullptr);
        loadImageFormats();

        auto *refresh = new QAction(&window);
        // The shortcut works only because the action is added to the window. It applies an edited
        // style sheet without a restart.
        refresh->setShortcut(QKeySequence(QKeySequence::Refresh));
        window.addAction(refresh);
        connect(refresh, &QAction::triggered, refresh, [] { reloadStyleSheet(); }, Qt::DirectConnection);

        window.start();
        reloadStyleSheet();
        window.show();
        code = QApplication::exec();
    }
    return code;
}
