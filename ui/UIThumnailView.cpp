#include "ui/UIThumnailView.h"

#include "ui/FlowLayout.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "ui/PageScrollArea.h"
#include "platform/FileManagerItems.h"
#include "ui/PictureBox.h"
#include "app/Settings.h"
#include "thumbnails/Thumbnailer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMultiHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <QVBoxLayout>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QProcess>
#endif

namespace {

struct DeliveredThumbnail
{
    int generation;
    QString archivePath;
    QString picturePath;
    QPixmap pixmap;
};

// Tiles that arrive within one frame are added together: one layout pass and one repaint (on a
// page of thousands each is a walk over every tile). The first tile of a page and the last of a
// fill wait for nothing. A batch stops after a few milliseconds so that a backlog never holds
// the GUI thread long.
constexpr int tileBatchMilliseconds = 16;
constexpr int tileBatchBudgetMilliseconds = 10;

// Tiles within this many viewport heights of the visible part keep their thumbnails; those
// within the nearer reach get theirs back. The gap between the two keeps a tile scrolled
// back and forth at the edge from letting go and restoring on every step.
constexpr int keepReachViewports = 3;
constexpr double restoreReachViewports = 1.5;

}

class UIThumnailViewPrivate
{
public:
    struct Page
    {
        PageScrollArea *area = nullptr;
        // What the area moves when scrolled: it holds the container, so moving it leaves the
        // container's record of its tiles as it was (Qt counts every child of a moved widget
        // again at the next paint).
        QWidget *scrolled = nullptr;
        QWidget *container = nullptr;
        FlowLayout *layout = nullptr;
        // In page order, which is top to bottom: tiles of a row share their top.
        QList<PictureBox *> tiles;
        // What the folder scan met for each tile: the picture, or the archive of a cover.
        QStringList sources;
        // Every tile that holds its thumbnail; the others have let theirs go. Scrolling then
        // visits only the tiles near the visible part, not the whole page.
        QVector<PictureBox *> holding;
        int tallestTile = 0;
    };

    QVBoxLayout *verticalLayout = nullptr;
    QProgressBar *progressBar = nullptr;
    PageScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    PageScrollArea *scrollArea_2 = nullptr;
    QWidget *scrollAreaWidgetContents_2 = nullptr;
    UIThumnailView *owner = nullptr;
    Thumbnailer *thumbnailer = nullptr;
    Page pages[2];
    int currentPage = 0;
    QPointer<PictureBox> currentTile;
    bool stopped = false;

    // The folder page's fill: an archive opened before it ended cuts it short, and Back lets
    // it go on.
    struct FolderFill
    {
        QString folder;
        bool subFolders = false;
        int generation = 0;
        // The worker has made everything; complete once every tile it made is placed too.
        bool made = true;
        bool complete = true;
    } folderFill;
    // The first fill of a start waits for the window to be shown at its saved size: made
    // before that, its thumbnails would have the width of a window not yet laid out.
    bool starting = false;
    QString folderAfterShow;

    // The pictures already on the archive page, which both the archive pass and the page's
    // scan find.
    QSet<QString> archivePagePaths;
    QVector<DeliveredThumbnail> pendingTiles;
    QTimer *tileBatchTimer = nullptr;
    // Tiles near the visible part waiting for a thumbnail they let go, by path: one restore
    // serves them all. Replaced whenever the view moves: tiles left behind wait no longer.
    QMultiHash<QString, QPointer<PictureBox>> awaitingRestore;
    // Tiles near the visible part shown from memory: a worker checks that their files have not
    // changed since, after the tiles that wait for a thumbnail.
    QVector<QPointer<PictureBox>> unchecked;
    QTimer *nearTilesTimer = nullptr;

    void setupUi(UIThumnailView *view);
    void setupPage(int page, PageScrollArea *area, QWidget *container);
    static void paintPageBackground(QWidget *widget, const QRect &rect);
    void wire();
    void loadFolder(const QString &folderPath);
    void startFolderFill(const QStringList &alreadyShown);
    void completeFolderFillIfPlaced();
    void back();
    void showArchivePage(int generation, const QString &folder);
    void showPage(int page);
    int currentPageShown() const;
    void clearPage(int page);
    void addPendingTiles();
    void addTile(const QString &archivePath, const QString &picturePath, const QPixmap &pixmap);
    void clickTile(PictureBox *tile, const QString &archivePath);
    void openLocation();
    struct WantedRestore
    {
        int distance;
        PictureBox *tile;
    };
    void updateNearTiles();
    void updateNearTiles(Page &page, QVector<WantedRestore> &wanted);
    static QPair<int, int> restoreReach(const Page &page);
    static int distanceFromView(const Page &page, const PictureBox *tile);
    bool isNear(const PictureBox *tile) const;
    static void restoreTile(Page &page, PictureBox *tile, const QPixmap &pixmap);
    void restored(const QString &path, const QPixmap &pixmap);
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

    scrollArea = new PageScrollArea(view);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setAutoFillBackground(true);
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 677, 233));
    // Transparent without a style sheet, which would pass on to each of its thousands of tiles
    // at several kilobytes a tile; the page paints its own background (paintPageBackground).
    verticalLayout->addWidget(scrollArea);

    scrollArea_2 = new PageScrollArea(view);
    scrollArea_2->setObjectName(QStringLiteral("scrollArea_2"));
    scrollArea_2->setWidgetResizable(true);
    scrollAreaWidgetContents_2 = new QWidget();
    scrollAreaWidgetContents_2->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
    scrollAreaWidgetContents_2->setGeometry(QRect(0, 0, 677, 232));
    verticalLayout->addWidget(scrollArea_2);

    view->setWindowTitle(QString());
    progressBar->setFormat(QCoreApplication::translate("UIThumnailView", "%p%"));

    setupPage(0, scrollArea, scrollAreaWidgetContents);
    setupPage(1, scrollArea_2, scrollAreaWidgetContents_2);
    scrollArea_2->hide();

    tileBatchTimer = new QTimer(view);
    tileBatchTimer->setSingleShot(true);
    QObject::connect(tileBatchTimer, &QTimer::timeout, view, [this] { addPendingTiles(); });
    nearTilesTimer = new QTimer(view);
    nearTilesTimer->setSingleShot(true);
    QObject::connect(nearTilesTimer, &QTimer::timeout, view, [this] { updateNearTiles(); });

    // The worker reads the width on its own thread; the GUI thread publishes every change.
    ImageThumbnailCache::setContainerWidth(scrollAreaWidgetContents->width(), Settings::selectPixel);
}

void UIThumnailViewPrivate::setupPage(int page, PageScrollArea *area, QWidget *container)
{
    Page &target = pages[page];
    target.area = area;
    target.scrolled = new QWidget();
    auto *holder = new QVBoxLayout(target.scrolled);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(container);
    area->setWidget(target.scrolled);
    target.container = container;
    target.layout = new FlowLayout(0, 2, 2);
    target.layout->setObjectName(QStringLiteral("flowLayout"));
    container->setLayout(target.layout);
    area->setPageLayout(target.layout, container);
    // The page paints its own background (see eventFilter), so Qt can scroll it by moving the
    // pixels already shown and repaint only the strip that comes into view, not every visible
    // tile each frame.
    // Tiles flow from the top left, so a page that grows as tiles arrive need not paint again
    // what it already shows (without this, every batch repainted the visible tiles).
    for (QWidget *widget : {target.scrolled, container}) {
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setAttribute(Qt::WA_StaticContents);
        widget->installEventFilter(owner);
    }
    area->viewport()->installEventFilter(owner);
    QObject::connect(area, &PageScrollArea::viewMoved, owner, [this] { updateNearTiles(); });
}

// What shows behind a page whose own background is transparent: the first ancestor that fills
// its background.
void UIThumnailViewPrivate::paintPageBackground(QWidget *widget, const QRect &rect)
{
    const QWidget *behind = widget->parentWidget();
    while (behind && !behind->autoFillBackground() && !behind->isWindow())
        behind = behind->parentWidget();
    if (!behind)
        return;
    QPainter painter(widget);
    painter.fillRect(rect, behind->palette().brush(behind->backgroundRole()));
}

void UIThumnailViewPrivate::wire()
{
    // The view is the context of every connection, so none outlives it.
    QObject::connect(owner, &UIThumnailView::backLayout, owner, [this] { back(); });

    // The thumbnailer reports from its threads; what belongs to a replaced fill is dropped
    // here and again when the batch is added.
    QObject::connect(thumbnailer, &Thumbnailer::thumbnailReady, owner,
                     [this](int generation, const QString &archivePath, const QString &picturePath,
                            const QPixmap &pixmap) {
                         if (!stopped && generation == thumbnailer->generation())
                             emit owner->imageLoaded(archivePath, picturePath, QImage(), pixmap);
                         else
                             thumbnailer->taken();
                     });
    QObject::connect(owner, &UIThumnailView::imageLoaded, owner,
                     [this](const QString &archivePath, const QString &picturePath, const QImage &,
                            const QPixmap &pixmap) {
                         pendingTiles.append({thumbnailer->generation(), archivePath, picturePath, pixmap});
                         // No more come until these are taken: waiting out the frame gains nothing.
                         const bool full = pendingTiles.size() >= Thumbnailer::handOutLimit();
                         if (full || !tileBatchTimer->isActive())
                             tileBatchTimer->start(full || pages[currentPage].tiles.isEmpty() ? 0 : tileBatchMilliseconds);
                     });
    QObject::connect(thumbnailer, &Thumbnailer::archiveOpened, owner, [this](int generation, const QString &folder) {
        // A newer choice wins: an archive listed after another folder or archive was chosen
        // brings nothing back.
        if (!stopped && generation == thumbnailer->generation())
            emit owner->showExtract(folder);
    });
    QObject::connect(owner, &UIThumnailView::showExtract, owner, [this](const QString &folder) {
        currentPage = 1;
        showPage(1);
        clearPage(1);
        thumbnailer->scanIntoCurrentFill(folder);
    });
    QObject::connect(thumbnailer, &Thumbnailer::thumbnailRestored, owner,
                     [this](const QString &path, const QPixmap &pixmap) { restored(path, pixmap); });
    // No fill has started yet: nothing to show progress for.
    progressBar->hide();
    QObject::connect(thumbnailer, &Thumbnailer::busy, owner, [this] { emit owner->progressBegin(); });
    // The end of a replaced fill, still on its way here, is not the end of the current one.
    QObject::connect(thumbnailer, &Thumbnailer::idle, owner, [this](int generation) {
        if (generation != thumbnailer->generation())
            return;
        if (generation == folderFill.generation) {
            folderFill.made = true;
            completeFolderFillIfPlaced();
        }
        if (tileBatchTimer->isActive())
            tileBatchTimer->start(0);
        emit owner->progressEnd();
    });
    QObject::connect(owner, &UIThumnailView::progressEnd, owner, [this] { progressBar->hide(); });
    QObject::connect(owner, &UIThumnailView::progressBegin, owner, [this] { progressBar->show(); });
}

void UIThumnailViewPrivate::loadFolder(const QString &folderPath)
{
    currentPage = 0;
    showPage(0);
    clearPage(0);
    folderFill.folder = folderPath;
    folderFill.subFolders = Settings::enableAllDirectory;
    folderAfterShow = starting ? folderPath : QString();
    if (!starting)
        startFolderFill(QStringList());
}

void UIThumnailViewPrivate::startFolderFill(const QStringList &alreadyShown)
{
    ImageThumbnailCache::setContainerWidth(scrollAreaWidgetContents->width(), Settings::selectPixel);
    thumbnailer->fill(folderFill.folder, folderFill.subFolders, alreadyShown);
    folderFill.generation = thumbnailer->generation();
    folderFill.made = false;
    folderFill.complete = false;
}

// Tiles still waiting to be placed are dropped when another fill (an opened archive) takes
// over, and Back must then bring them back: a fill is complete only once they are placed.
void UIThumnailViewPrivate::completeFolderFillIfPlaced()
{
    if (!folderFill.made || folderFill.generation != thumbnailer->generation())
        return;
    for (const DeliveredThumbnail &waiting : qAsConst(pendingTiles)) {
        if (waiting.generation == folderFill.generation)
            return;
    }
    folderFill.complete = true;
}

void UIThumnailViewPrivate::back()
{
    if (currentPage != 1)
        return;
    showPage(0);
    // Tiles arrive in the order the scan met their files, so those shown are where it stopped.
    if (!folderFill.complete) {
        currentPage = 0;
        startFolderFill(pages[0].sources);
    }
}

void UIThumnailViewPrivate::showPage(int page)
{
    scrollArea->setVisible(page == 0);
    scrollArea_2->setVisible(page == 1);
    nearTilesTimer->start(0);
}

void UIThumnailViewPrivate::clearPage(int page)
{
    Page &target = pages[page];
    // Taken from the end: removing a widget from a layout searches every item after it, and on
    // a page of tens of thousands of tiles that search, once for each tile, froze the window for
    // many seconds.
    for (int index = target.layout->count() - 1; index >= 0; --index)
        delete target.layout->takeAt(index);
    target.layout->invalidate();
    qDeleteAll(target.tiles);
    target.tiles.clear();
    target.sources.clear();
    target.holding.clear();
    target.tallestTile = 0;
    target.area->pageChanged();
    if (page == 1)
        archivePagePaths.clear();
}

void UIThumnailViewPrivate::addPendingTiles()
{
    // Checked only now: a fill replaced since the report arrived must not get its tiles.
    QElapsedTimer spent;
    spent.start();
    // Showing a tile activates its container's layout, a walk over every tile there. With the
    // layouts off during the batch, the one activation after it places all the new tiles.
    // Showing a tile also makes Qt look for the widget under the pointer, and while the pointer
    // is over the page that search goes through every tile; with the pages transparent to the
    // mouse meanwhile, it stops at the page.
    for (Page &page : pages) {
        page.layout->setEnabled(false);
        page.container->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    int count = 0;
    while (count < pendingTiles.size() && spent.elapsed() < tileBatchBudgetMilliseconds) {
        const DeliveredThumbnail &report = pendingTiles.at(count++);
        if (report.generation == thumbnailer->generation())
            addTile(report.archivePath, report.picturePath, report.pixmap);
    }
    for (Page &page : pages) {
        page.container->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        page.layout->setEnabled(true);
        page.area->pageChanged();
    }
    pendingTiles.remove(0, count);
    completeFolderFillIfPlaced();
    // Shown or dropped: the thumbnail threads may hand out as many more.
    thumbnailer->taken(count);
    if (!pendingTiles.isEmpty())
        tileBatchTimer->start(0);
    // Once the batch is placed, new tiles far from the visible part let their thumbnails go.
    nearTilesTimer->start(0);
}

void UIThumnailViewPrivate::addTile(const QString &archivePath, const QString &picturePath,
                                    const QPixmap &pixmap)
{
    if (currentPage == 1) {
        if (archivePagePaths.contains(picturePath))
            return;
        archivePagePaths.insert(picturePath);
    }
    auto *tile = new PictureBox(!archivePath.isEmpty(), picturePath, QImage(), pixmap, owner);
    QObject::connect(tile, &PictureBox::clicked, tile, [this, tile, archivePath] { clickTile(tile, archivePath); });
    QObject::connect(tile, &PictureBox::doubleClicked, tile, [](PictureBox *clicked) {
#ifdef Q_OS_WIN
        QProcess::startDetached(QStringLiteral("C:/Apprications/MassiGra/MassiGra.exe"),
                                {QDir::toNativeSeparators(clicked->path())});
#else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(clicked->path()).absoluteFilePath()));
#endif
    });
    Page &page = pages[currentPage];
    page.layout->addWidget(tile);
    page.tiles.append(tile);
    page.sources.append(archivePath.isEmpty() ? picturePath : archivePath);
    if (!pixmap.isNull())
        page.holding.append(tile);
    page.tallestTile = qMax(page.tallestTile, tile->height());
    // Shown now, while a batch has the layouts off (see addPendingTiles); left to the layout,
    // the show would come later and activate the layout once for every tile. Until the layout
    // places it, it waits below the page's end, where the next tiles go: shown where it was
    // made, it would make the page paint its top left again, tiles and all.
    tile->move(0, page.container->height());
    tile->show();
}

void UIThumnailViewPrivate::clickTile(PictureBox *tile, const QString &archivePath)
{
    currentTile = tile;
    if (!archivePath.isEmpty())
        thumbnailer->openArchive(archivePath);
}

void UIThumnailViewPrivate::openLocation()
{
    // The tile clicked last may have gone with a page fill.
    if (!currentTile)
        return;
    showItemInFileManager(currentTile->path());
}

void UIThumnailViewPrivate::updateNearTiles()
{
    const int shown = currentPageShown();
    QVector<WantedRestore> wanted;
    updateNearTiles(pages[shown], wanted);
    const int shownWanted = wanted.size();
    updateNearTiles(pages[1 - shown], wanted);
    // Nearest first; the hidden page's behind the shown page's.
    auto nearer = [](const WantedRestore &a, const WantedRestore &b) { return a.distance < b.distance; };
    std::stable_sort(wanted.begin(), wanted.begin() + shownWanted, nearer);
    std::stable_sort(wanted.begin() + shownWanted, wanted.end(), nearer);
    awaitingRestore.clear();
    QVector<Thumbnailer::Restore> restores;
    for (const WantedRestore &want : qAsConst(wanted)) {
        const QString path = want.tile->path();
        if (!awaitingRestore.contains(path))
            restores.append({path, want.tile->pixmapSize()});
        awaitingRestore.insert(path, want.tile);
    }
    QVector<QPointer<PictureBox>> stillUnchecked;
    for (const QPointer<PictureBox> &tile : qAsConst(unchecked)) {
        // Left behind: checked when it comes near again.
        if (!tile || tile->isReleased() || !isNear(tile))
            continue;
        stillUnchecked.append(tile);
        if (!awaitingRestore.contains(tile->path()))
            restores.append({tile->path(), tile->pixmapSize()});
        awaitingRestore.insert(tile->path(), tile);
    }
    unchecked.swap(stillUnchecked);
    thumbnailer->setRestores(restores);
}

int UIThumnailViewPrivate::currentPageShown() const
{
    return scrollArea_2->isHidden() ? 0 : 1;
}

// The band of the page, top and bottom, whose tiles get their thumbnails back. The hidden page
// counts as scrolled where it was left, so Back finds its visible part.
QPair<int, int> UIThumnailViewPrivate::restoreReach(const Page &page)
{
    const int viewportHeight = qMax(page.area->viewport()->height(), 1);
    const int top = page.area->visibleTop();
    const int reach = int(restoreReachViewports * viewportHeight);
    return {top - reach, top + viewportHeight + reach};
}

// Pixels between the tile and the visible part of its page; 0 for a tile in sight.
int UIThumnailViewPrivate::distanceFromView(const Page &page, const PictureBox *tile)
{
    const int top = page.area->visibleTop();
    const int bottom = top + page.area->viewport()->height();
    const QRect place = tile->geometry();
    return place.bottom() < top ? top - place.bottom() : place.top() > bottom ? place.top() - bottom : 0;
}

void UIThumnailViewPrivate::updateNearTiles(Page &page, QVector<WantedRestore> &wanted)
{
    if (page.tiles.isEmpty())
        return;
    // Tiles placed where they are now, not where the last layout pass left them.
    page.layout->activate();
    const int viewportHeight = qMax(page.area->viewport()->height(), 1);
    const int top = page.area->visibleTop();
    const int bottom = top + viewportHeight;
    const int keep = keepReachViewports * viewportHeight;
    QVector<PictureBox *> stillHolding;
    stillHolding.reserve(page.holding.size());
    for (PictureBox *tile : qAsConst(page.holding)) {
        const QRect place = tile->geometry();
        if (place.bottom() < top - keep || place.top() > bottom + keep)
            tile->releasePixmap();
        else
            stillHolding.append(tile);
    }
    page.holding.swap(stillHolding);
    // No tile above the first one found can reach down into the nearer reach.
    const QPair<int, int> reach = restoreReach(page);
    auto tile = std::lower_bound(page.tiles.cbegin(), page.tiles.cend(), reach.first - page.tallestTile,
                                 [](const PictureBox *box, int y) { return box->y() < y; });
    for (; tile != page.tiles.cend() && (*tile)->y() <= reach.second; ++tile) {
        if (!(*tile)->isReleased() || (*tile)->geometry().bottom() < reach.first)
            continue;
        // Shown at once from memory; a worker still checks that the file has not changed since
        // (the GUI thread asks the file system nothing while scrolling) and replaces it if so.
        QPixmap pixmap;
        if (ImageThumbnailCache::lookup((*tile)->path(), pixmap) && pixmap.size() == (*tile)->pixmapSize()) {
            restoreTile(page, *tile, pixmap);
            unchecked.append(*tile);
        } else {
            wanted.append({distanceFromView(page, *tile), *tile});
        }
    }
}

void UIThumnailViewPrivate::restoreTile(Page &page, PictureBox *tile, const QPixmap &pixmap)
{
    tile->restorePixmap(pixmap);
    page.holding.append(tile);
}

void UIThumnailViewPrivate::restored(const QString &path, const QPixmap &pixmap)
{
    const QList<QPointer<PictureBox>> waiting = awaitingRestore.values(path);
    awaitingRestore.remove(path);
    for (const QPointer<PictureBox> &tile : waiting) {
        if (!tile)
            continue;
        // Shown from memory meanwhile: replaced only by a thumbnail made anew.
        if (!tile->isReleased()) {
            unchecked.removeAll(tile);
            if (!pixmap.isNull() && tile->pixmap()->cacheKey() != pixmap.cacheKey())
                tile->restorePixmap(pixmap);
            continue;
        }
        // Still near: a tile the view has left behind meanwhile would hold it for nothing.
        if (!isNear(tile))
            continue;
        for (Page &page : pages) {
            if (tile->parentWidget() == page.container)
                restoreTile(page, tile, pixmap);
        }
    }
}

bool UIThumnailViewPrivate::isNear(const PictureBox *tile) const
{
    for (const Page &page : pages) {
        if (tile->parentWidget() != page.container)
            continue;
        const QPair<int, int> reach = restoreReach(page);
        return tile->geometry().bottom() >= reach.first && tile->y() <= reach.second;
    }
    return false;
}

void UIThumnailViewPrivate::stop()
{
    // Waits for nothing, so the window closes at once; the thumbnailer's destruction, once
    // the window is gone, waits for the work still in progress.
    stopped = true;
    tileBatchTimer->stop();
    pendingTiles.clear();
    thumbnailer->quit();
    // A decoder stuck on a picture would hold the close: its worker is ended instead.
    ImageThumbnailCache::abandonDecodes();
}

UIThumnailView::UIThumnailView(QWidget *parent)
    : QWidget(parent), d(new UIThumnailViewPrivate)
{
    d->owner = this;
    d->thumbnailer = new Thumbnailer(this);
    d->setupUi(this);
}

QList<QWidget *> UIThumnailView::captionAreas() const
{
    return {d->scrollAreaWidgetContents, d->scrollAreaWidgetContents_2};
}

void UIThumnailView::start()
{
    d->wire();
    d->starting = true;
}

void UIThumnailView::startFinished()
{
    d->starting = false;
}

void UIThumnailView::windowShown()
{
    if (d->folderAfterShow.isEmpty())
        return;
    // Posted, so it runs once the show is complete: the saved split applied, the page laid out.
    QMetaObject::invokeMethod(this, [this] {
        if (d->folderAfterShow.isEmpty() || d->stopped)
            return;
        d->folderAfterShow.clear();
        d->startFolderFill(QStringList());
    }, Qt::QueuedConnection);
}

void UIThumnailView::showFolder(const QString &folderPath)
{
    d->loadFolder(folderPath);
}

void UIThumnailView::openLocation()
{
    d->openLocation();
}

void UIThumnailView::stop()
{
    d->stop();
}

UIThumnailView::~UIThumnailView()
{
    // Close only asked the thumbnailer to quit; its destruction waits for the work still in
    // progress, which must not outlive the record its reports go to.
    d->stop();
    delete d->thumbnailer;
    for (const UIThumnailViewPrivate::Page &page : d->pages) {
        page.scrolled->removeEventFilter(this);
        page.container->removeEventFilter(this);
        page.area->viewport()->removeEventFilter(this);
    }
    delete d;
}

int UIThumnailView::contentWidth() const
{
    return d->scrollAreaWidgetContents->width();
}

bool UIThumnailView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        for (const UIThumnailViewPrivate::Page &page : d->pages) {
            if (watched == page.scrolled || watched == page.container)
                d->paintPageBackground(static_cast<QWidget *>(watched), static_cast<QPaintEvent *>(event)->rect());
        }
    }
    if (event->type() == QEvent::Resize) {
        if (watched == d->scrollAreaWidgetContents)
            ImageThumbnailCache::setContainerWidth(d->scrollAreaWidgetContents->width(), Settings::selectPixel);
        // A new width or height moves tiles into reach or out of it.
        d->nearTilesTimer->start(0);
    }
    return QWidget::eventFilter(watched, event);
}
