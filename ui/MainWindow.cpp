#include "ui/MainWindow.h"

#include "app/FileFunctions.h"
#include "app/App.h"
#include "ui/FormPolicy.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "app/Settings.h"
#include "ui/UIFolderView.h"
#include "ui/UIMainCaption.h"
#include "ui/UIPageBar.h"
#include "ui/UIThumnailView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
MainWindow *mainWindowInstance = nullptr;

}

class MainWindowPrivate
{
public:
    QWidget *centralwidget = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    UIFolderView *folder_view = nullptr;
    QWidget *layoutWidget = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    UIMainCaption *caption = nullptr;
    QWidget *widget_3 = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    UIThumnailView *widget_2 = nullptr;
    UIPageBar *page_bar = nullptr;
    MainWindow *owner = nullptr;
    bool splitAtFirstShow = false; // no saved split to restore

    void setupUi(MainWindow *window);
    void wirePanels();
    void splitForFirstStart(int windowWidth);
    void captureLayout();
};

void MainWindowPrivate::setupUi(MainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(789, 535);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    setFormSizePolicy(centralwidget, QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_5 = new QVBoxLayout(centralwidget);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_5->setSpacing(0);
    verticalLayout_5->setContentsMargins(1, 1, 1, 1);

    splitter = new QSplitter(centralwidget);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setOrientation(Qt::Horizontal);
    splitter->setHandleWidth(0);

    widget = new QWidget(splitter);
    widget->setObjectName(QStringLiteral("widget"));
    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    const QMargins styleMargins = verticalLayout_2->contentsMargins();
    verticalLayout_2->setContentsMargins(styleMargins.left(), styleMargins.top(), 0, styleMargins.bottom());
    folder_view = new UIFolderView(widget);
    folder_view->setObjectName(QStringLiteral("folder_view"));
    verticalLayout_2->addWidget(folder_view);
    splitter->addWidget(widget);

    layoutWidget = new QWidget(splitter);
    layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    verticalLayout_3 = new QVBoxLayout(layoutWidget);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    caption = new UIMainCaption(layoutWidget);
    caption->setObjectName(QStringLiteral("caption"));
    verticalLayout_3->addWidget(caption);

    widget_3 = new QWidget(layoutWidget);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    setFormSizePolicy(widget_3, QSizePolicy::Preferred, QSizePolicy::Expanding);
    verticalLayout = new QVBoxLayout(widget_3);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    const QMargins innerMargins = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(0, innerMargins.top(), innerMargins.right(), innerMargins.bottom());
    widget_2 = new UIThumnailView(widget_3);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    setFormSizePolicy(widget_2, QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout->addWidget(widget_2);
    page_bar = new UIPageBar(widget_3);
    page_bar->setObjectName(QStringLiteral("page_bar"));
    verticalLayout->addWidget(page_bar);

    verticalLayout_3->addWidget(widget_3);
    splitter->addWidget(layoutWidget);
    // A handle without width of its own is widened into both panes to be easy to grab, and lies
    // above them. Over the thumbnail view it would make every scrolled frame repaint the covered
    // column on its own, one more pass over all tiles; with the right pane raised above it, it
    // keeps its grab area over the folder panel's edge.
    layoutWidget->raise();
    verticalLayout_5->addWidget(splitter);
    window->setCentralWidget(centralwidget);
    window->setWindowTitle(QString());
}

// The window owns its panels and connects them; none of them reaches for another.
void MainWindowPrivate::wirePanels()
{
    // The thumbnail page's background is where a rubber band selects tiles; the window moves
    // by the caption bar and the tab strip.
    owner->addCaptionWidget(folder_view->captionArea());

    QObject::connect(folder_view, &UIFolderView::selectFolderPath, widget_2, &UIThumnailView::showFolder,
                     Qt::DirectConnection);
    QObject::connect(owner, &MainWindow::onCloseWindow, widget_2, &UIThumnailView::stop, Qt::DirectConnection);
    QObject::connect(App::instance(), &App::showInExplorer, widget_2, &UIThumnailView::openLocation,
                     Qt::DirectConnection);
    QObject::connect(App::instance(), &App::copyFiles, widget_2, &UIThumnailView::copyFiles, Qt::DirectConnection);
    QObject::connect(App::instance(), &App::copyPaths, widget_2, &UIThumnailView::copyPaths, Qt::DirectConnection);
    QObject::connect(App::instance(), &App::moveToTrash, widget_2, &UIThumnailView::moveToTrash, Qt::DirectConnection);
    QObject::connect(App::instance(), &App::renameFile, widget_2, &UIThumnailView::rename, Qt::DirectConnection);

    QObject::connect(caption, &UIMainCaption::backClicked, widget_2, &UIThumnailView::backLayout);
    QObject::connect(caption, &UIMainCaption::addFavoriteClicked, folder_view, [this] {
        // Nothing was opened yet: there is no folder to remember.
        const QString path = folder_view->currentFolderPath();
        if (!path.isEmpty())
            UIMainCaption::addFavorite(path);
    });
    QObject::connect(page_bar, &UIPageBar::orderChanged, widget_2, &UIThumnailView::setOrder);
    QObject::connect(page_bar, &UIPageBar::namesShownChanged, widget_2, &UIThumnailView::setNamesShown);
    QObject::connect(widget_2, &UIThumnailView::countChanged, page_bar, &UIPageBar::showCount);
    // Task bars and window lists tell the windows apart by their titles.
    QObject::connect(folder_view, &UIFolderView::selectFolderPath, owner, [this](const QString &path) {
        const QString clean = QDir::cleanPath(path);
        const QString name = QFileInfo(clean).fileName().isEmpty() ? clean : QFileInfo(clean).fileName();
        owner->setWindowTitle(QStringLiteral("%1 \u2014 %2").arg(name, QCoreApplication::applicationName()));
    });
    QObject::connect(caption, &UIMainCaption::columnChoiceChanged, widget_2, [this](int selectPixel) {
        ImageThumbnailCache::setContainerWidth(widget_2->contentWidth(), selectPixel);
        ImageThumbnailCache::clear();
    });
}

// The folder panel gets about a quarter of the window, never less than it needs itself, and the
// caption bar never less than its buttons need, so that none of them is squeezed or cut.
void MainWindowPrivate::splitForFirstStart(int windowWidth)
{
    const QMargins margins = verticalLayout_5->contentsMargins();
    const int total = windowWidth - margins.left() - margins.right();
    const int folderMinimum = widget->minimumSizeHint().width();
    const int captionMinimum = caption->minimumSizeHint().width();
    const int folders = qMax(folderMinimum, qMin(total / 4, total - captionMinimum));
    splitter->setSizes({folders, total - folders});
}

void MainWindowPrivate::captureLayout()
{
    Settings::pos = owner->pos();
    Settings::size = owner->size();
    Settings::splitter = QString::fromLatin1(splitter->saveState().toHex());
}

MainWindow::MainWindow(QWidget *parent)
    : QtFramelessWindow(parent)
{
    auto *record = new MainWindowPrivate;
    record->owner = this;
    mainWindowInstance = this;
    record->setupUi(this);
    // A saved size smaller than the contents is honoured, not enlarged.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    record->caption->attachWindow(this);
    record->wirePanels();
    d = record;
}

MainWindow::~MainWindow()
{
    delete d;
    d = nullptr;
    if (mainWindowInstance == this)
        mainWindowInstance = nullptr;
}

void MainWindow::start()
{
    // The native window does not exist yet: it is created at this position when it is shown,
    // and the window manager is told that position.
    move(Settings::pos);
    resize(Settings::size);
    // Without a saved split, the split is made when the window is shown, from the sizes that
    // the panels need in their final style.
    d->splitAtFirstShow = !d->splitter->restoreState(QByteArray::fromHex(Settings::splitter.toLatin1()));
    d->folder_view->start();
    d->widget_2->start();
    emit signal_start();
    // A first start (no folder stored) shows the user's pictures rather than an empty page.
    showFolder(Settings::lastShowPath.isEmpty() ? picturesFolder() : Settings::lastShowPath);
    d->widget_2->startFinished();
    emit signal_startAfter();
}

MainWindow *MainWindow::instance()
{
    return mainWindowInstance;
}

UIFolderView *MainWindow::folderView()
{
    return mainWindowInstance && mainWindowInstance->d ? mainWindowInstance->d->folder_view : nullptr;
}

UIThumnailView *MainWindow::thumbnailView()
{
    return mainWindowInstance && mainWindowInstance->d ? mainWindowInstance->d->widget_2 : nullptr;
}

void MainWindow::resizeEvent(QResizeEvent *)
{
    ImageThumbnailCache::clear();
}

void MainWindow::showEvent(QShowEvent *)
{
    d->widget_2->windowShown();
    if (d->splitAtFirstShow) {
        d->splitAtFirstShow = false;
        d->splitForFirstStart(width());
    }
}

void MainWindow::closeEvent(QCloseEvent *)
{
    emit onCloseWindow();
    d->captureLayout();
}

void showFolder(const QString &path)
{
    if (UIFolderView *panel = MainWindow::folderView())
        panel->showFolder(path);
}
