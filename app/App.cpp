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
    Q_INIT_RESOURCE(resources);
}

class AppPrivate
{
public:
    explicit AppPrivate(App *owner) : owner(owner) {}

    App *owner;
    QStringList imageFormats;
    ImageThumbnailCache thumbnailCache;
    QMenu *contextMenu = nullptr;
    QAction *openLocationAction = nullptr;
};

App::App(int &argc, char **argv)
    : QApplication(argc, argv), d(new AppPrivate(this))
{
    appInstance = this;
    initResources();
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
    appInstance->d->imageFormats = formats;
    // The folder scans decide by these which files are pictures.
    setPictureFormats(formats);
}

void App::showContextMenu()
{
    if (appInstance && appInstance->d->contextMenu)
        appInstance->d->contextMenu->exec(QCursor::pos());
}

int App::run()
{
    applyDarkPalette();
    initIconKit(0.9f, QColor("#FFF"));

    QTranslator qtTranslator;
    if (isFile(QStringLiteral("translations/qt_ja.qm")))
        qtTranslator.load(QStringLiteral("qt_ja"), QStringLiteral("translations"));
    installTranslator(&qtTranslator);

    QTranslator programTranslator;
    programTranslator.load(QStringLiteral("translations/main_ja"));
    installTranslator(&programTranslator);

    // Menu and action live until the process ends, as the tiles may pop the menu up any time.
    d->openLocationAction = new QAction();
    d->openLocationAction->setText(App::tr("Open File Location"));
    connect(d->openLocationAction, &QAction::triggered, this, [this] { emit showInExplorer(); },
            Qt::DirectConnection);
    d->contextMenu = new QMenu();
    d->contextMenu->addAction(d->openLocationAction);

    int code = 0;
    {
        MainWindow window(nullptr);
        loadImageFormats();

        auto *refresh = new QAction(&window);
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
