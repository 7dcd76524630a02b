#include "UIThumnailView.h"

#include "App.h"
#include "ArchiveExtraction.h"
#include "FlowLayout.h"
#include "FolderWalk.h"
#include "ImageThumbnailCache.h"
#include "MainWindow.h"
#include "PictureBox.h"
#include "PictureFiles.h"
#include "Settings.h"
#include "UIFolderView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <atomic>
#include <condition_variable>
#include <mutex>

#ifdef Q_OS_WIN
#include <QProcess>
#endif

namespace {

struct ThumbnailRequest
{
    int generation;
    QString picturePath;
    QString archivePath;
};

// Which fill a delivered thumbnail belongs to: a request's generation, or an archive pass.
constexpr int archivePassTag = -1;

struct DeliveredThumbnail
{
    int tag;
    QString archivePath;
    QString picturePath;
    QImage image;
    QPixmap pixmap;
};

// Tiles that arrive within one frame are added together: one layout pass and one repaint.
// A batch stops after a few milliseconds so that a backlog never holds the GUI thread long.
constexpr int tileBatchMilliseconds = 16;
constexpr int tileBatchBudgetMilliseconds = 10;

}

class UIThumnailViewPrivate
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QProgressBar *progressBar = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QScrollArea *scrollArea_2 = nullptr;
    QWidget *scrollAreaWidgetContents_2 = nullptr;
    UIThumnailView *owner = nullptr;
    FlowLayout *folderLayout = nullptr;
    FlowLayout *archiveLayout = nullptr;
    int currentPage = 0;
    QFuture<void> scanFuture;
    std::atomic<bool> scanAbort{false};
    QList<PictureBox *> folderTiles;
    QList<PictureBox *> archiveTiles;
    // Standard primitives, not Qt's: ThreadSanitizer sees only synchronisation made in code
    // built with it, and Qt's mutexes lock inside the (uninstrumented) Qt library.
    std::mutex queueMutex;
    std::condition_variable_any queueCondition;
    QList<ThumbnailRequest> requests;
    // Under queueMutex: a folder scan may still post requests, so the worker is not done; and
    // whether there has been a fill to report the end of (the bar starts hidden).
    bool scanning = false;
    bool filled = false;
    QFuture<void> workerFuture;
    std::atomic<bool> workerQuit{false};
    std::atomic<int> generation{0};
    QPointer<PictureBox> currentTile;

    // Worker thread only: the tag of the report being emitted.
    int reportTag = 0;
    // GUI thread only: the generation of the archive page that the running pass fills, and
    // the pictures already on the archive page, which both the pass and the page's scan find.
    int archivePassGeneration = -1;
    QSet<QString> archivePagePaths;
    QVector<DeliveredThumbnail> pendingTiles;
    QTimer *tileBatchTimer = nullptr;

    void setupUi(UIThumnailView *view);
    void wire();
    void runWorker();
    bool archivePass(const QString &archivePath);
    void postRequest(const QString &picturePath, const QString &archivePath);
    void loadFolder(const QString &folderPath, int page);
    void stopScan();
    void scanFolder(const QString &folderPath, bool subFolders);
    void addArchiveCover(const QString &archivePath);
    void addPendingTiles();
    void addTile(const QString &archivePath, const QString &picturePath, const QImage &image,
                 const QPixmap &pixmap);
    void clickTile(PictureBox *tile, const QString &archivePath);
    void openLocation();
    void stop();
};

void UIThumnailViewPrivate::setupUi(UIThumnailView *view)
{
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("UIThumnailView"));
    view->resize(679, 469);
    verticalLayout = new QVBoxLayout(view);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    progressBar = new QProgressBar(view);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setMinimumSize(0, 8);
    progressBar->setMaximumSize(16777215, 8);
    progressBar->setMaximum(0);
    progressBar->setValue(-1);
    progressBar->setTextVisible(false);
    progressBar->setInvertedAppearance(false);
    verticalLayout->addWidget(progressBar);

    scrollArea = new QScrollArea(view);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setAutoFillBackground(true);
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 677, 233));
    scrollAreaWidgetContents->setStyleSheet(QStringLiteral("background-color: transparent;"));
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(scrollArea);

    scrollArea_2 = new QScrollArea(view);
    scrollArea_2->setObjectName(QStringLiteral("scrollArea_2"));
    scrollArea_2->setWidgetResizable(true);
    scrollAreaWidgetContents_2 = new QWidget();
    scrollAreaWidgetContents_2->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
    scrollAreaWidgetContents_2->setGeometry(QRect(0, 0, 677, 232));
    scrollAreaWidgetContents_2->setStyleSheet(QStringLiteral("background-color: transparent;"));
    scrollArea_2->setWidget(scrollAreaWidgetContents_2);
    verticalLayout->addWidget(scrollArea_2);

    view->setWindowTitle(QString());
    progressBar->setFormat(QCoreApplication::translate("UIThumnailView", "%p%"));

    folderLayout = new FlowLayout(0, 2, 2);
    folderLayout->setObjectName(QStringLiteral("flowLayout"));
    archiveLayout = new FlowLayout(0, 2, 2);
    archiveLayout->setObjectName(QStringLiteral("flowLayout"));
    scrollAreaWidgetContents->setLayout(folderLayout);
    scrollAreaWidgetContents_2->setLayout(archiveLayout);
    scrollArea_2->hide();

    tileBatchTimer = new QTimer(view);
    tileBatchTimer->setSingleShot(true);
    QObject::connect(tileBatchTimer, &QTimer::timeout, view, [this] { addPendingTiles(); });

    // The worker reads the width on its own thread; the GUI thread publishes every change.
    scrollAreaWidgetContents->installEventFilter(view);
    ImageThumbnailCache::setContainerWidth(scrollAreaWidgetContents->width());
}

void UIThumnailViewPrivate::wire()
{
    MainWindow *window = MainWindow::instance();
    window->addCaptionWidget(scrollAreaWidgetContents);
    window->addCaptionWidget(scrollAreaWidgetContents_2);

    // The view is the context of every connection, so none outlives it.
    QObject::connect(App::instance(), &App::showInExplorer, owner, [this] { openLocation(); },
                     Qt::DirectConnection);
    QObject::connect(MainWindow::folderView(), &UIFolderView::selectFolderPath, owner,
                     [this](const QString &path) { loadFolder(path, 0); }, Qt::DirectConnection);
    QObject::connect(owner, &UIThumnailView::backLayout, owner, [this] {
        if (currentPage == 1) {
            scrollArea->show();
            scrollArea_2->hide();
        }
    });
    QObject::connect(window, &MainWindow::onCloseWindow, owner, [this] { stop(); }, Qt::DirectConnection);

    // Reports are relayed with the tag of what produced them, so the GUI thread can drop
    // those that belong to a fill that has been replaced since.
    QObject::connect(owner, &UIThumnailView::imageLoaded, owner,
                     [this](const QString &archivePath, const QString &picturePath, const QImage &image,
                            const QPixmap &pixmap) {
                         if (QThread::currentThread() == owner->thread()) {
                             addTile(archivePath, picturePath, image, pixmap);
                             return;
                         }
                         const DeliveredThumbnail report{reportTag, archivePath, picturePath, image, pixmap};
                         QMetaObject::invokeMethod(owner, [this, report] {
                             if (workerQuit)
                                 return; // closed: no more tiles
                             pendingTiles.append(report);
                             if (!tileBatchTimer->isActive())
                                 tileBatchTimer->start(tileBatchMilliseconds);
                         }, Qt::QueuedConnection);
                     },
                     Qt::DirectConnection);
    QObject::connect(owner, &UIThumnailView::showExtract, owner, [this](const QString &folder) {
        loadFolder(folder, 1);
        archivePassGeneration = generation;
    });
    // No request can exist before this point, so the worker is idle; it reports the end of
    // a fill only once there has been one.
    progressBar->hide();
    QObject::connect(owner, &UIThumnailView::progressEnd, owner, [this] { progressBar->hide(); });
    QObject::connect(owner, &UIThumnailView::progressBegin, owner, [this] { progressBar->show(); });
}

void UIThumnailViewPrivate::runWorker()
{
    // The worker holds its pool thread for the whole run; give that slot back so a folder
    // scan always finds a thread, even where the pool has only one.
    QThreadPool::globalInstance()->releaseThread();
    forever {
        if (workerQuit)
            break;
        queueMutex.lock();
        bool quit = false;
        while (requests.isEmpty()) {
            if (!scanning && filled)
                emit owner->progressEnd();
            queueCondition.wait(queueMutex);
            if (workerQuit) {
                quit = true;
                break;
            }
        }
        if (quit) {
            queueMutex.unlock();
            break;
        }
        const ThumbnailRequest request = requests.takeFirst();
        queueMutex.unlock();

        if (request.generation != generation)
            continue;
        emit owner->progressBegin();
        if (!request.picturePath.isEmpty()) {
            const QPixmap pixmap = ImageThumbnailCache::thumbnail(request.picturePath);
            if (request.generation != generation)
                continue;
            if (workerQuit)
                break;
            reportTag = request.generation;
            emit owner->imageLoaded(request.archivePath, request.picturePath, QImage(), pixmap);
        } else if (!request.archivePath.isEmpty()) {
            if (!archivePass(request.archivePath))
                break;
        }
    }
    QThreadPool::globalInstance()->reserveThread();
}

bool UIThumnailViewPrivate::archivePass(const QString &archivePath)
{
    ArchiveExtraction archive(archivePath);
    if (workerQuit)
        return false;
    emit owner->showExtract(archive.folder());
    for (const QString &name : archive.pictureEntries()) {
        const QString target = archive.extract(name);
        const QPixmap pixmap = ImageThumbnailCache::thumbnail(target);
        if (workerQuit)
            return false;
        reportTag = archivePassTag;
        emit owner->imageLoaded(QString(), target, QImage(), pixmap);
    }
    return true;
}

void UIThumnailViewPrivate::postRequest(const QString &picturePath, const QString &archivePath)
{
    std::lock_guard<std::mutex> locker(queueMutex);
    requests.append(ThumbnailRequest{generation, picturePath, archivePath});
    queueCondition.notify_all();
}

void UIThumnailViewPrivate::stopScan()
{
    if (scanFuture.isRunning()) {
        scanAbort = true;
        scanFuture.waitForFinished();
        scanAbort = false;
    }
}

void UIThumnailViewPrivate::loadFolder(const QString &folderPath, int page)
{
    stopScan();
    ++generation;
    currentPage = page;
    scrollArea->setVisible(page == 0);
    scrollArea_2->setVisible(page == 1);

    FlowLayout *layout = page == 1 ? archiveLayout : folderLayout;
    QList<PictureBox *> &tiles = page == 1 ? archiveTiles : folderTiles;
    for (PictureBox *tile : qAsConst(tiles)) {
        layout->removeWidget(tile);
        delete tile;
    }
    tiles.clear();
    if (page == 1)
        archivePagePaths.clear();

    ImageThumbnailCache::setContainerWidth(scrollAreaWidgetContents->width());
    const bool subFolders = Settings::enableAllDirectory;
    {
        std::lock_guard<std::mutex> locker(queueMutex);
        scanning = true;
        filled = true;
    }
    scanFuture = QtConcurrent::run(QThreadPool::globalInstance(),
                                   [this, folderPath, subFolders] { scanFolder(folderPath, subFolders); });
}

void UIThumnailViewPrivate::scanFolder(const QString &folderPath, bool subFolders)
{
    walkFolderFiles(folderPath, subFolders, [this](const QString &path) {
        if (scanAbort)
            return false;
        if (isPictureFile(path))
            postRequest(path, QString());
        else if (isZipFile(path))
            addArchiveCover(path);
        return true;
    });
    std::lock_guard<std::mutex> locker(queueMutex);
    // A scan stopped for a new fill leaves the flag set for that fill.
    if (scanAbort)
        return;
    scanning = false;
    queueCondition.notify_all();
}

void UIThumnailViewPrivate::addArchiveCover(const QString &archivePath)
{
    ArchiveExtraction archive(archivePath);
    const QString cover = archive.cover();
    if (!cover.isEmpty())
        postRequest(archive.extract(cover), archivePath);
}

void UIThumnailViewPrivate::addPendingTiles()
{
    // Checked only now: a fill replaced since the report was emitted must not get its tiles.
    QElapsedTimer spent;
    spent.start();
    // Showing a tile activates its container's layout, a walk over every tile there. With the
    // layouts off during the batch, the one activation after it places all the new tiles.
    folderLayout->setEnabled(false);
    archiveLayout->setEnabled(false);
    int count = 0;
    while (count < pendingTiles.size() && spent.elapsed() < tileBatchBudgetMilliseconds) {
        const DeliveredThumbnail &report = pendingTiles.at(count++);
        const bool current = report.tag == archivePassTag ? archivePassGeneration == generation
                                                          : report.tag == generation;
        if (current)
            addTile(report.archivePath, report.picturePath, report.image, report.pixmap);
    }
    folderLayout->setEnabled(true);
    archiveLayout->setEnabled(true);
    pendingTiles.remove(0, count);
    if (!pendingTiles.isEmpty())
        tileBatchTimer->start(0);
}

void UIThumnailViewPrivate::addTile(const QString &archivePath, const QString &picturePath,
                                    const QImage &image, const QPixmap &pixmap)
{
    if (currentPage == 1) {
        if (archivePagePaths.contains(picturePath))
            return;
        archivePagePaths.insert(picturePath);
    }
    auto *tile = new PictureBox(!archivePath.isEmpty(), picturePath, image, pixmap, owner);
    QObject::connect(tile, &PictureBox::clicked, tile, [this, tile, archivePath] { clickTile(tile, archivePath); });
    QObject::connect(tile, &PictureBox::doubleClicked, tile, [](PictureBox *clicked) {
#ifdef Q_OS_WIN
        QProcess::startDetached(QStringLiteral("C:/Apprications/MassiGra/MassiGra.exe"),
                                {QDir::toNativeSeparators(clicked->path())});
#else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(clicked->path()).absoluteFilePath()));
#endif
    });
    if (currentPage == 1) {
        archiveLayout->addWidget(tile);
        archiveTiles.append(tile);
    } else {
        folderLayout->addWidget(tile);
        folderTiles.append(tile);
    }
    // Shown now, while a batch has the layouts off (see addPendingTiles); left to the layout,
    // the show would come later and activate the layout once for every tile.
    tile->show();
}

void UIThumnailViewPrivate::clickTile(PictureBox *tile, const QString &archivePath)
{
    currentTile = tile;
    if (archivePath.isEmpty())
        return;
    stopScan();
    ++generation;
    postRequest(QString(), archivePath);
}

void UIThumnailViewPrivate::openLocation()
{
    // The tile clicked last may have gone with a page fill.
    if (!currentTile)
        return;
    const QString folder = QFileInfo(currentTile->path()).absoluteDir().absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void UIThumnailViewPrivate::stop()
{
    tileBatchTimer->stop();
    pendingTiles.clear();
    if (scanFuture.isRunning()) {
        scanAbort = true;
        scanFuture.waitForFinished();
    }
    if (workerFuture.isRunning()) {
        queueMutex.lock();
        workerQuit = true;
        queueCondition.notify_all();
        queueMutex.unlock();
        workerFuture.waitForFinished();
    }
}

UIThumnailView::UIThumnailView(QWidget *parent)
    : QWidget(parent), d(new UIThumnailViewPrivate)
{
    d->owner = this;
    d->setupUi(this);
    d->workerFuture = QtConcurrent::run(QThreadPool::globalInstance(), [this] { d->runWorker(); });
    if (MainWindow *window = MainWindow::instance())
        connect(window, &MainWindow::signal_start, this, [this] { d->wire(); }, Qt::DirectConnection);
}

UIThumnailView::~UIThumnailView()
{
    // Normally stopped at close already; a view destroyed without that must not leave its
    // worker running on a deleted record.
    d->stop();
    // The filter reads the record; the container outlives it by a little.
    d->scrollAreaWidgetContents->removeEventFilter(this);
    delete d;
}

int UIThumnailView::contentWidth() const
{
    return d->scrollAreaWidgetContents->width();
}

bool UIThumnailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == d->scrollAreaWidgetContents && event->type() == QEvent::Resize)
        ImageThumbnailCache::setContainerWidth(d->scrollAreaWidgetContents->width());
    return QWidget::eventFilter(watched, event);
}
