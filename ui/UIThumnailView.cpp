#include "ui/UIThumnailView.h"

#include "ui/FlowLayout.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "files/PictureFiles.h"
#include "ui/PageScrollArea.h"
#include "platform/FileManagerItems.h"
#include "platform/Trash.h"
#include "ui/PictureBox.h"
#include "app/App.h"
#include "app/Settings.h"
#include "ui/TileSelection.h"
#include "thumbnails/Thumbnailer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QHash>
#include <QMultiHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QRubberBand>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <functional>
#include <numeric>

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
    PictureFacts facts;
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

// How long a message about files stays in the window.
constexpr int messageMilliseconds = 8000;

// The paths as a person types them, one a line.
QString nativePathList(const QStringList &paths)
{
    QStringList native;
    for (const QString &path : paths)
        native.append(QDir::toNativeSeparators(path));
    return native.join(QLatin1Char('\n'));
}

// Files as the desktop's programs take them from a drop or the clipboard: URIs, the list the
// GNOME-family file managers paste, and the plain paths for text fields.
QMimeData *filesMimeData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied = QByteArrayLiteral("copy");
    for (const QString &path : paths) {
        urls.append(QUrl::fromLocalFile(path));
        copied += '\n' + urls.last().toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    data->setText(nativePathList(paths));
    return data;
}

// Why newName cannot replace the name of the file at path; empty when it can.
QString renameRefusal(const QString &path, const QString &newName)
{
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String(".."))
        return UIThumnailView::tr("A file needs a name");
    if (newName.contains(QLatin1Char('/')) || newName.contains(QChar()))
        return UIThumnailView::tr("A name cannot contain \"/\"");
    // A link that points nowhere is still a name in the folder.
    const QFileInfo target(QFileInfo(path).path() + QLatin1Char('/') + newName);
    if (target.exists() || target.isSymLink())
        return UIThumnailView::tr("%1 exists already").arg(newName);
    return QString();
}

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
        // The tiles in sight, in page order, which is top to bottom: tiles of a row share their
        // top.
        QList<PictureBox *> tiles;
        // Every tile in page order, those the filter hides included: the layout's order. Each
        // with its place in the order the scan met the files.
        struct Placed
        {
            PictureBox *tile;
            int scanIndex;
            // What the folder scan met: the picture, or the archive of a cover.
            QString source;
        };
        QVector<Placed> ordered;
        int scanned = 0;
        // Where in ordered each tile in sight is; rebuilt when tiles arrive in the middle or the
        // order or filter changes.
        mutable QVector<int> shownPlaces;
        mutable bool shownPlacesInDoubt = false;
        int orderedIndex(int shown) const;
        // Where the layout puts the tile at that index among those in sight.
        QRect place(int shown) const { return layout->itemPlace(orderedIndex(shown)); }
        const QString &sourceAt(int shown) const { return ordered.at(orderedIndex(shown)).source; }
        // The sources of the tiles that are on it, in the order the scan met them.
        QStringList scannedSources() const;
        // Every tile that holds its thumbnail; the others have let theirs go. Scrolling then
        // visits only the tiles near the visible part, not the whole page.
        QVector<PictureBox *> holding;
        int tallestTile = 0;
        std::unique_ptr<TileSelection> selection;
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
    bool stopped = false;
    // A plain press on a selected tile keeps the selection for a drag; its release, when no
    // drag came, selects that tile alone.
    int selectAloneOnRelease = -1;
    // A rubber band dragged from the page's background, its start in page coordinates.
    QRubberBand *rubberBand = nullptr;
    Page *bandPage = nullptr;
    QPoint bandOrigin;
    // The last drag's data: the other program may read it after the drop, once the drag is over.
    QPointer<QDrag> lastDrag;
    QPointer<QLineEdit> renameEditor;
    QLabel *messageLabel = nullptr;
    QTimer *messageTimer = nullptr;
    PictureOrder order;
    bool namesShown = false;
    // The thumbnailer is making the current fill's thumbnails.
    bool busy = false;
    // What the scan learnt of a picture handed out, from the thumbnailer's report to the
    // imageLoaded it emits, which carries no facts.
    QHash<QString, PictureFacts> arrivingFacts;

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
    void addTile(const QString &archivePath, const QString &picturePath, const QPixmap &pixmap,
                 const PictureFacts &facts);
    Page *pageOf(const PictureBox *tile);
    void pressTile(PictureBox *tile, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void releaseTile(PictureBox *tile, const QString &archivePath, Qt::MouseButton button,
                     Qt::KeyboardModifiers modifiers);
    void dragTiles(PictureBox *tile);
    static void openExternally(const PictureBox *tile);
    void showLook(Page &page, int index);
    QVector<int> chosen(const Page &page) const;
    QStringList filesAt(const Page &page, const QVector<int> &indices) const;
    static QPixmap dragPicture(const Page &page, const QVector<int> &indices);
    bool handleKey(Page &page, const QKeyEvent *key);
    void showCurrent(Page &page);
    void activateCurrent(Page &page);
    bool backgroundMouse(Page &page, QWidget *watched, const QMouseEvent *mouse);
    void copyFiles();
    void copyPaths();
    void moveToTrash();
    void startRename();
    void finishRename(QLineEdit *editor, bool commit);
    void removeTiles(Page &page, const QVector<int> &indices);
    void showMessage(const QString &text);
    static void quietPages(Page *pages, bool quiet);
    static PictureOrder::Entry entry(const Page::Placed &placed);
    void rearrange(const std::function<void(Page &)> &change);
    void sortPage(Page &page);
    void filterPage(Page &page);
    void keepSelection(Page &page, const QList<PictureBox *> &before);
    void tellCount();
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

    messageLabel = new QLabel(view);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 200); color: #FFF; padding: 6px;"));
    messageLabel->hide();
    messageTimer = new QTimer(view);
    messageTimer->setSingleShot(true);
    QObject::connect(messageTimer, &QTimer::timeout, messageLabel, &QWidget::hide);

    tileBatchTimer = new QTimer(view);
    tileBatchTimer->setObjectName(QStringLiteral("tileBatchTimer"));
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
    // The page takes the keyboard when clicked or tabbed to.
    area->setFocusPolicy(Qt::StrongFocus);
    area->installEventFilter(owner);
    QObject::connect(area, &PageScrollArea::viewMoved, owner, [this] { updateNearTiles(); });
    target.selection.reset(new TileSelection([&target](int index) { return target.place(index); },
                                             [this, &target](int index) { showLook(target, index); }));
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
                            const QPixmap &pixmap, const PictureFacts &facts) {
                         if (!stopped && generation == thumbnailer->generation()) {
                             arrivingFacts.insert(picturePath, facts);
                             emit owner->imageLoaded(archivePath, picturePath, QImage(), pixmap);
                         } else {
                             thumbnailer->taken();
                         }
                     });
    QObject::connect(owner, &UIThumnailView::imageLoaded, owner,
                     [this](const QString &archivePath, const QString &picturePath, const QImage &,
                            const QPixmap &pixmap) {
                         const PictureFacts facts = arrivingFacts.take(picturePath);
                         pendingTiles.append({thumbnailer->generation(), archivePath, picturePath, pixmap, facts});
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
    QObject::connect(owner, &UIThumnailView::progressEnd, owner, [this] {
        progressBar->hide();
        busy = false;
        tellCount();
    });
    QObject::connect(owner, &UIThumnailView::progressBegin, owner, [this] {
        progressBar->show();
        busy = true;
        tellCount();
    });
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
        startFolderFill(pages[0].scannedSources());
    }
}

void UIThumnailViewPrivate::showPage(int page)
{
    scrollArea->setVisible(page == 0);
    scrollArea_2->setVisible(page == 1);
    App::setFileChangesOffered(page == 0);
    nearTilesTimer->start(0);
    tellCount();
}

int UIThumnailViewPrivate::Page::orderedIndex(int shown) const
{
    if (shownPlacesInDoubt) {
        shownPlaces.clear();
        shownPlaces.reserve(tiles.size());
        for (int index = 0; index < ordered.size(); ++index) {
            if (!ordered.at(index).tile->isHidden())
                shownPlaces.append(index);
        }
        shownPlacesInDoubt = false;
    }
    return shownPlaces.at(shown);
}

QStringList UIThumnailViewPrivate::Page::scannedSources() const
{
    QVector<const Placed *> scanOrder;
    scanOrder.reserve(ordered.size());
    for (const Placed &placed : ordered)
        scanOrder.append(&placed);
    std::sort(scanOrder.begin(), scanOrder.end(), [](const Placed *a, const Placed *b) { return a->scanIndex < b->scanIndex; });
    QStringList sources;
    sources.reserve(scanOrder.size());
    for (const Placed *placed : qAsConst(scanOrder))
        sources.append(placed->source);
    return sources;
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
    for (const Page::Placed &placed : qAsConst(target.ordered))
        delete placed.tile;
    target.tiles.clear();
    target.ordered.clear();
    target.scanned = 0;
    target.shownPlaces.clear();
    target.shownPlacesInDoubt = false;
    target.holding.clear();
    target.tallestTile = 0;
    target.selection->reset();
    target.area->pageChanged();
    if (page == 1)
        archivePagePaths.clear();
    tellCount();
}

void UIThumnailViewPrivate::addPendingTiles()
{
    // Checked only now: a fill replaced since the report arrived must not get its tiles.
    QElapsedTimer spent;
    spent.start();
    quietPages(pages, true);
    int count = 0;
    while (count < pendingTiles.size() && spent.elapsed() < tileBatchBudgetMilliseconds) {
        const DeliveredThumbnail &report = pendingTiles.at(count++);
        if (report.generation == thumbnailer->generation())
            addTile(report.archivePath, report.picturePath, report.pixmap, report.facts);
    }
    quietPages(pages, false);
    pendingTiles.remove(0, count);
    tellCount();
    completeFolderFillIfPlaced();
    // Shown or dropped: the thumbnail threads may hand out as many more.
    thumbnailer->taken(count);
    if (!pendingTiles.isEmpty())
        tileBatchTimer->start(0);
    // Once the batch is placed, new tiles far from the visible part let their thumbnails go.
    nearTilesTimer->start(0);
}

// Showing or hiding a tile activates its container's layout, a walk over every tile there.
// With the layouts off meanwhile, the one activation after it places them all. Showing a tile
// also makes Qt look for the widget under the pointer, and while the pointer is over the page
// that search goes through every tile; with the pages transparent to the mouse meanwhile, it
// stops at the page.
void UIThumnailViewPrivate::quietPages(Page *pages, bool quiet)
{
    for (int index = 0; index < 2; ++index) {
        Page &page = pages[index];
        if (quiet) {
            page.layout->setEnabled(false);
            page.container->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            page.container->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            page.layout->setEnabled(true);
            page.area->pageChanged();
        }
    }
}

void UIThumnailViewPrivate::addTile(const QString &archivePath, const QString &picturePath,
                                    const QPixmap &pixmap, const PictureFacts &facts)
{
    if (currentPage == 1) {
        if (archivePagePaths.contains(picturePath))
            return;
        archivePagePaths.insert(picturePath);
    }
    auto *tile = new PictureBox(!archivePath.isEmpty(), picturePath, QImage(), pixmap, owner);
    tile->setBadgeKind(archiveKind(archivePath));
    // Without facts (a report from elsewhere) the tile knows its name from its path.
    if (!facts.name.isEmpty())
        tile->setFacts(facts);
    tile->setNameShown(namesShown);
    QObject::connect(tile, &PictureBox::clicked, tile, [this, tile](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        pressTile(tile, button, modifiers);
    });
    QObject::connect(tile, &PictureBox::released, tile,
                     [this, tile, archivePath](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
                         releaseTile(tile, archivePath, button, modifiers);
                     });
    QObject::connect(tile, &PictureBox::dragStarted, tile, [this, tile] { dragTiles(tile); });
    QObject::connect(tile, &PictureBox::doubleClicked, tile, [](PictureBox *clicked) { openExternally(clicked); });
    Page &page = pages[currentPage];
    const Page::Placed arriving{tile, page.scanned++, archivePath.isEmpty() ? picturePath : archivePath};
    // Its place in the page's order: in name order, which is the scan's, always the end, found
    // with one comparison.
    auto before = [this](const Page::Placed &a, const Page::Placed &b) { return order.before(entry(a), entry(b)); };
    int place = page.ordered.size();
    if (!page.ordered.isEmpty() && before(arriving, page.ordered.last()))
        place = int(std::upper_bound(page.ordered.cbegin(), page.ordered.cend(), arriving, before) - page.ordered.cbegin());
    page.layout->insertWidget(place, tile);
    page.ordered.insert(place, arriving);
    // Tiles after it moved one place on in the layout.
    if (place < page.ordered.size() - 1)
        page.shownPlacesInDoubt = true;
    page.tallestTile = qMax(page.tallestTile, tile->height());
    // A hidden tile lets its thumbnail go at the next look at the tiles near the view.
    if (!pixmap.isNull())
        page.holding.append(tile);
    // Never shown, the layout would show it once its page is.
    if (!order.accepts(facts)) {
        tile->hide();
        return;
    }
    // After the tiles in sight that come before it: all of them where the filter hides none.
    int shownBefore = page.tiles.size();
    if (place < page.ordered.size() - 1 && page.tiles.size() == page.ordered.size() - 1) {
        shownBefore = place;
    } else if (place < page.ordered.size() - 1) {
        shownBefore = 0;
        for (int index = 0; index < place; ++index)
            shownBefore += page.ordered.at(index).tile->isHidden() ? 0 : 1;
    }
    page.tiles.insert(shownBefore, tile);
    if (shownBefore == page.tiles.size() - 1) {
        page.selection->grow(page.tiles.size());
        page.shownPlaces.append(place);
    } else {
        page.selection->insert(shownBefore);
        page.shownPlacesInDoubt = true;
    }
    // Shown now, while a batch has the layouts off (see addPendingTiles); left to the layout,
    // the show would come later and activate the layout once for every tile. Until the layout
    // places it, it waits below the page's end, where the next tiles go: shown where it was
    // made, it would make the page paint its top left again, tiles and all.
    tile->move(0, page.container->height());
    tile->show();
}

PictureOrder::Entry UIThumnailViewPrivate::entry(const Page::Placed &placed)
{
    return {placed.scanIndex, &placed.tile->facts()};
}

// A change of the order, the filter or the tiles' size, on both pages. The tile clicked last,
// or else the first one in sight that stays, keeps its place on the screen.
void UIThumnailViewPrivate::rearrange(const std::function<void(Page &)> &change)
{
    Page &shown = pages[currentPageShown()];
    QVector<QPair<PictureBox *, int>> anchors;
    const int top = shown.area->visibleTop();
    const int current = shown.selection->current();
    if (current >= 0)
        anchors.append({shown.tiles.at(current), shown.tiles.at(current)->y() - top});
    const int bottom = top + shown.area->viewport()->height();
    auto first = std::lower_bound(shown.tiles.cbegin(), shown.tiles.cend(), top - shown.tallestTile,
                                  [](const PictureBox *box, int y) { return box->y() < y; });
    for (; first != shown.tiles.cend() && (*first)->y() <= bottom; ++first) {
        if ((*first)->geometry().bottom() >= top)
            anchors.append({*first, (*first)->y() - top});
    }

    QList<PictureBox *> before[2];
    for (int index = 0; index < 2; ++index)
        before[index] = pages[index].tiles;
    quietPages(pages, true);
    // Each tile shown again posts a request to repaint it, and Qt weighs every such request
    // against all the tiles above it: on a page of thousands that is seconds. The requests of
    // other widgets are delivered first; the tiles' are dropped, and each page is repainted
    // once instead, where it is seen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    for (int index = 0; index < 2; ++index) {
        change(pages[index]);
        keepSelection(pages[index], before[index]);
    }
    QCoreApplication::removePostedEvents(nullptr, QEvent::UpdateLater);
    for (Page &page : pages)
        page.container->update();
    quietPages(pages, false);
    // Placed now, so the anchor's new place is known: the page's height reaches the scroll area
    // through layout requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (Page &page : pages)
        page.area->pageChanged();

    QScrollBar *bar = shown.area->verticalScrollBar();
    int value = 0;
    for (const auto &anchor : qAsConst(anchors)) {
        if (anchor.first->isHidden())
            continue;
        const int height = anchor.first->height();
        const int viewHeight = shown.area->viewport()->height();
        // In sight even where its old place on the screen is not.
        const int offset = qBound(0, anchor.second, qMax(viewHeight - height, 0));
        value = shown.area->bandTop() + anchor.first->y() - offset;
        break;
    }
    bar->setValue(value);
    nearTilesTimer->start(0);
    tellCount();
}

void UIThumnailViewPrivate::sortPage(Page &page)
{
    QVector<int> sorted(page.ordered.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    QVector<PictureOrder::Entry> entries;
    entries.reserve(page.ordered.size());
    for (const Page::Placed &placed : qAsConst(page.ordered))
        entries.append(entry(placed));
    std::sort(sorted.begin(), sorted.end(), [this, &entries](int a, int b) {
        return order.before(entries.at(a), entries.at(b));
    });
    page.layout->reorder(sorted);
    QVector<Page::Placed> reordered;
    reordered.reserve(sorted.size());
    for (int index : qAsConst(sorted))
        reordered.append(page.ordered.at(index));
    page.ordered.swap(reordered);
    page.shownPlacesInDoubt = true;
    page.tiles.clear();
    for (const Page::Placed &placed : qAsConst(page.ordered)) {
        if (!placed.tile->isHidden())
            page.tiles.append(placed.tile);
    }
}

void UIThumnailViewPrivate::filterPage(Page &page)
{
    page.tiles.clear();
    page.shownPlacesInDoubt = true;
    for (const Page::Placed &placed : qAsConst(page.ordered)) {
        PictureBox *tile = placed.tile;
        const bool accepted = order.accepts(tile->facts());
        if (accepted)
            page.tiles.append(tile);
        if (tile->isHidden() != !accepted)
            tile->setVisible(accepted);
    }
}

// The selection follows its tiles to their new places; tiles the filter hides leave it.
void UIThumnailViewPrivate::keepSelection(Page &page, const QList<PictureBox *> &before)
{
    QHash<const PictureBox *, int> now;
    now.reserve(page.tiles.size());
    for (int index = 0; index < page.tiles.size(); ++index)
        now.insert(page.tiles.at(index), index);
    QVector<int> newIndexOfOld(before.size());
    for (int index = 0; index < before.size(); ++index) {
        newIndexOfOld[index] = now.value(before.at(index), -1);
        if (newIndexOfOld.at(index) < 0) {
            before.at(index)->setSelected(false);
            before.at(index)->setCurrent(false);
        }
    }
    page.selection->rearrange(newIndexOfOld, page.tiles.size());
}

void UIThumnailViewPrivate::tellCount()
{
    const Page &page = pages[currentPageShown()];
    emit owner->countChanged(page.tiles.size(), page.ordered.size(), busy);
}

UIThumnailViewPrivate::Page *UIThumnailViewPrivate::pageOf(const PictureBox *tile)
{
    for (Page &page : pages) {
        if (tile->parentWidget() == page.container)
            return &page;
    }
    return nullptr;
}

void UIThumnailViewPrivate::pressTile(PictureBox *tile, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    Page *page = pageOf(tile);
    if (!page)
        return;
    page->area->setFocus(Qt::MouseFocusReason);
    const int index = page->tiles.indexOf(tile);
    const Qt::KeyboardModifiers held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    const bool left = button == Qt::LeftButton;
    selectAloneOnRelease = -1;
    // The menu and a drag act on the selection the press was on.
    if (page->selection->isSelected(index) && (!left || held == Qt::NoModifier)) {
        page->selection->setCurrent(index);
        if (left)
            selectAloneOnRelease = index;
    } else {
        page->selection->click(index, left ? held : Qt::NoModifier);
    }
}

void UIThumnailViewPrivate::releaseTile(PictureBox *tile, const QString &archivePath, Qt::MouseButton button,
                                        Qt::KeyboardModifiers modifiers)
{
    Page *page = pageOf(tile);
    if (!page || button != Qt::LeftButton)
        return;
    const int index = page->tiles.indexOf(tile);
    if (index == selectAloneOnRelease)
        page->selection->click(index, Qt::NoModifier);
    selectAloneOnRelease = -1;
    // Opened on the release, so that an archive's tile can be dragged or added to the selection.
    if (!archivePath.isEmpty() && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
        thumbnailer->openArchive(archivePath);
}

void UIThumnailViewPrivate::dragTiles(PictureBox *tile)
{
    Page *page = pageOf(tile);
    if (!page)
        return;
    const int index = page->tiles.indexOf(tile);
    if (!page->selection->isSelected(index))
        page->selection->click(index, Qt::NoModifier);
    selectAloneOnRelease = -1;
    const QVector<int> indices = page->selection->selected();
    // The view owns it: a fill may take the tile away while the drag goes on.
    delete lastDrag;
    auto *drag = new QDrag(owner);
    lastDrag = drag;
    drag->setMimeData(filesMimeData(filesAt(*page, indices)));
    const QPixmap picture = dragPicture(*page, indices);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    drag->exec(Qt::CopyAction);
}

void UIThumnailViewPrivate::openExternally(const PictureBox *tile)
{
#ifdef Q_OS_WIN
    QProcess::startDetached(QStringLiteral("C:/Apprications/MassiGra/MassiGra.exe"), {QDir::toNativeSeparators(tile->path())});
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(tile->path()).absoluteFilePath()));
#endif
}

void UIThumnailViewPrivate::showLook(Page &page, int index)
{
    PictureBox *tile = page.tiles.at(index);
    tile->setSelected(page.selection->isSelected(index));
    tile->setCurrent(page.selection->current() == index);
}

// What the menu and the keys act on: the selection, or the current tile when none is selected.
QVector<int> UIThumnailViewPrivate::chosen(const Page &page) const
{
    QVector<int> indices = page.selection->selected();
    if (indices.isEmpty() && page.selection->current() >= 0)
        indices.append(page.selection->current());
    return indices;
}

// The files the tiles stand for, absolute: an archive's tile gives the archive, a picture of an
// archive's page its extracted copy.
QStringList UIThumnailViewPrivate::filesAt(const Page &page, const QVector<int> &indices) const
{
    QStringList files;
    for (int index : indices)
        files.append(QFileInfo(page.sourceAt(index)).absoluteFilePath());
    return files;
}

// Up to three of the tiles' thumbnails fanned out, small, with the count when there are more.
QPixmap UIThumnailViewPrivate::dragPicture(const Page &page, const QVector<int> &indices)
{
    constexpr int edge = 96;
    constexpr int step = 8;
    const int shown = qMin(indices.size(), 3);
    QPixmap picture(edge + step * (shown - 1), edge + step * (shown - 1));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (int k = shown - 1; k >= 0; --k) {
        const PictureBox *tile = page.tiles.at(indices.at(k));
        const QRect place(step * k, step * k, edge, edge);
        const QPixmap thumbnail = tile->pixmap(Qt::ReturnByValue);
        if (thumbnail.isNull()) {
            painter.fillRect(place, QColor(0x40, 0x40, 0x40));
        } else {
            const QPixmap small = thumbnail.scaled(place.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawPixmap(place.x() + (edge - small.width()) / 2, place.y() + (edge - small.height()) / 2, small);
        }
    }
    if (indices.size() > 1) {
        const QRect badge(picture.width() - 32, picture.height() - 20, 32, 20);
        painter.fillRect(badge, QColor(0x20, 0x80, 0xFF));
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, QString::number(indices.size()));
    }
    return picture;
}

bool UIThumnailViewPrivate::handleKey(Page &page, const QKeyEvent *key)
{
    static const QHash<int, TileSelection::Move> moves{
        {Qt::Key_Left, TileSelection::Left},       {Qt::Key_Right, TileSelection::Right},
        {Qt::Key_Up, TileSelection::Up},           {Qt::Key_Down, TileSelection::Down},
        {Qt::Key_PageUp, TileSelection::PageUp},   {Qt::Key_PageDown, TileSelection::PageDown},
        {Qt::Key_Home, TileSelection::Home},       {Qt::Key_End, TileSelection::End}};
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Backspace || (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier)) {
        emit owner->backLayout();
        return true;
    }
    const auto move = moves.constFind(key->key());
    if (move != moves.cend()) {
        // Moves go by where the tiles are now.
        page.layout->activate();
        page.selection->move(*move, modifiers, page.area->viewport()->height());
        showCurrent(page);
        return true;
    }
    if (key->matches(QKeySequence::SelectAll)) {
        page.selection->selectAll();
    } else if (key->key() == Qt::Key_Escape) {
        page.selection->clearSelection();
    } else if (key->key() == Qt::Key_Space && modifiers == Qt::ControlModifier) {
        page.selection->toggleCurrent();
    } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        activateCurrent(page);
    } else if (key->matches(QKeySequence::Copy)) {
        copyFiles();
    } else if (key->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        moveToTrash();
    } else if (key->key() == Qt::Key_F2 && modifiers == Qt::NoModifier) {
        startRename();
    } else if (key->key() == Qt::Key_Menu && page.selection->current() >= 0) {
        showCurrent(page);
        const PictureBox *tile = page.tiles.at(page.selection->current());
        App::showContextMenu(tile->mapToGlobal(tile->rect().center()));
    } else {
        return false;
    }
    return true;
}

void UIThumnailViewPrivate::showCurrent(Page &page)
{
    const int index = page.selection->current();
    if (index < 0)
        return;
    page.layout->activate();
    const QRect place = page.place(index);
    page.area->showPagePart(place.top(), place.bottom() + 1);
}

// Enter does what a click on an archive's tile, or a double-click on a picture's, does.
void UIThumnailViewPrivate::activateCurrent(Page &page)
{
    const int index = page.selection->current();
    if (index < 0)
        return;
    PictureBox *tile = page.tiles.at(index);
    // A cover's tile shows a picture of the archive it stands for.
    if (page.sourceAt(index) != tile->path())
        thumbnailer->openArchive(page.sourceAt(index));
    else
        openExternally(tile);
}

bool UIThumnailViewPrivate::backgroundMouse(Page &page, QWidget *watched, const QMouseEvent *mouse)
{
    QWidget *viewport = page.area->viewport();
    const QPoint global = watched->mapToGlobal(mouse->pos());
    const auto inPage = [&page](const QPoint &global) {
        return page.container->mapFromGlobal(global) + QPoint(0, page.area->bandTop());
    };
    switch (mouse->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        page.area->setFocus(Qt::MouseFocusReason);
        bandPage = &page;
        bandOrigin = inPage(global);
        page.selection->beginBand(mouse->modifiers());
        page.selection->band(QRect(bandOrigin, QSize(1, 1)));
        if (!rubberBand)
            rubberBand = new QRubberBand(QRubberBand::Rectangle, viewport);
        return true;
    case QEvent::MouseMove: {
        if (bandPage != &page)
            return false;
        // Past the top or the bottom, the page scrolls under the band.
        const int y = viewport->mapFromGlobal(global).y();
        QScrollBar *bar = page.area->verticalScrollBar();
        if (y < 0)
            bar->setValue(bar->value() + y);
        else if (y >= viewport->height())
            bar->setValue(bar->value() + y - viewport->height() + 1);
        const QRect band = QRect(bandOrigin, inPage(global)).normalized();
        page.selection->band(band);
        const QPoint topLeft = page.container->mapTo(viewport, band.topLeft() - QPoint(0, page.area->bandTop()));
        if (rubberBand->parentWidget() != viewport)
            rubberBand->setParent(viewport);
        rubberBand->setGeometry(QRect(topLeft, band.size()) & viewport->rect());
        rubberBand->show();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (bandPage != &page || mouse->button() != Qt::LeftButton)
            return false;
        bandPage = nullptr;
        rubberBand->hide();
        return true;
    default:
        return false;
    }
}

void UIThumnailViewPrivate::copyFiles()
{
    const Page &page = pages[currentPageShown()];
    const QVector<int> indices = chosen(page);
    if (!indices.isEmpty())
        QGuiApplication::clipboard()->setMimeData(filesMimeData(filesAt(page, indices)));
}

void UIThumnailViewPrivate::copyPaths()
{
    const Page &page = pages[currentPageShown()];
    const QVector<int> indices = chosen(page);
    if (indices.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(nativePathList(filesAt(page, indices)));
}

void UIThumnailViewPrivate::moveToTrash()
{
    if (currentPageShown() == 1) {
        showMessage(UIThumnailView::tr("Pictures of an archive are copies in temp/: nothing was moved to the trash"));
        return;
    }
    Page &page = pages[0];
    QVector<int> gone;
    QStringList kept;
    for (int index : chosen(page)) {
        const QString file = page.sourceAt(index);
        if (moveFileToTrash(file)) {
            gone.append(index);
            ImageThumbnailCache::fileRemoved(file);
        } else {
            qWarning("Couldn't move %s to the trash", qUtf8Printable(QDir::toNativeSeparators(file)));
            kept.append(QFileInfo(file).fileName());
        }
    }
    removeTiles(page, gone);
    if (!kept.isEmpty())
        showMessage(UIThumnailView::tr("Could not move to the trash: %1").arg(kept.join(QStringLiteral(", "))));
}

// In place, over the bottom of the current tile: Enter renames, Escape or leaving it does not.
void UIThumnailViewPrivate::startRename()
{
    if (currentPageShown() == 1) {
        showMessage(UIThumnailView::tr("Pictures of an archive are copies in temp/: they are not renamed"));
        return;
    }
    Page &page = pages[0];
    const int index = page.selection->current();
    if (index < 0 || renameEditor)
        return;
    showCurrent(page);
    PictureBox *tile = page.tiles.at(index);
    auto *editor = new QLineEdit(tile);
    editor->setObjectName(QStringLiteral("renameEditor"));
    const QString name = QFileInfo(page.sourceAt(index)).fileName();
    editor->setText(name);
    // The name without its suffix, as file managers offer it.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    editor->setSelection(0, dot > 0 ? dot : name.size());
    const int height = editor->sizeHint().height();
    editor->setGeometry(0, qMax(tile->height() - height, 0), tile->width(), height);
    editor->installEventFilter(owner);
    renameEditor = editor;
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void UIThumnailViewPrivate::finishRename(QLineEdit *editor, bool commit)
{
    if (editor != renameEditor)
        return;
    auto *tile = static_cast<PictureBox *>(editor->parentWidget());
    Page *page = pageOf(tile);
    const int index = page ? page->tiles.indexOf(tile) : -1;
    if (commit && index >= 0) {
        const QString file = page->sourceAt(index);
        const QString newName = editor->text();
        if (newName == QFileInfo(file).fileName()) {
            commit = false;
        } else {
            const QString refusal = renameRefusal(file, newName);
            // Refused: the editor stays for another name.
            if (!refusal.isEmpty()) {
                showMessage(refusal);
                return;
            }
        }
    }
    renameEditor = nullptr;
    editor->hide();
    editor->deleteLater();
    if (page)
        page->area->setFocus(Qt::OtherFocusReason);
    if (!commit || index < 0)
        return;
    const QString file = page->sourceAt(index);
    const QString renamed = QFileInfo(file).path() + QLatin1Char('/') + editor->text();
    // Qt renames without replacing: a name taken meanwhile fails here.
    if (!QFile::rename(file, renamed)) {
        qWarning("Couldn't rename %s to %s", qUtf8Printable(QDir::toNativeSeparators(file)),
                 qUtf8Printable(QFileInfo(renamed).fileName()));
        showMessage(UIThumnailView::tr("Could not rename %1").arg(QFileInfo(file).fileName()));
        return;
    }
    page->ordered[page->orderedIndex(index)].source = renamed;
    // A cover's tile keeps showing its extracted cover; the archive it stands for was renamed.
    if (tile->path() == file) {
        tile->setPath(renamed);
        ImageThumbnailCache::fileRenamed(file, renamed);
    }
}

// Without a new fill: the tiles after them move up.
void UIThumnailViewPrivate::removeTiles(Page &page, const QVector<int> &indices)
{
    if (indices.isEmpty())
        return;
    QSet<PictureBox *> gone;
    QVector<int> places;
    for (int index : indices)
        places.append(page.orderedIndex(index));
    std::sort(places.begin(), places.end());
    for (auto place = places.crbegin(); place != places.crend(); ++place) {
        delete page.layout->takeAt(*place);
        page.ordered.removeAt(*place);
    }
    for (auto index = indices.crbegin(); index != indices.crend(); ++index)
        gone.insert(page.tiles.takeAt(*index));
    page.shownPlacesInDoubt = true;
    page.holding.erase(std::remove_if(page.holding.begin(), page.holding.end(),
                                      [&gone](PictureBox *tile) { return gone.contains(tile); }),
                       page.holding.end());
    qDeleteAll(gone);
    page.layout->invalidate();
    page.selection->remove(indices);
    page.area->pageChanged();
    nearTilesTimer->start(0);
}

void UIThumnailViewPrivate::showMessage(const QString &text)
{
    messageLabel->setText(text);
    messageLabel->adjustSize();
    messageLabel->setMaximumWidth(owner->width());
    messageLabel->move((owner->width() - messageLabel->width()) / 2, owner->height() - messageLabel->height() - 12);
    messageLabel->raise();
    messageLabel->show();
    messageTimer->start(messageMilliseconds);
}

void UIThumnailViewPrivate::openLocation()
{
    // None yet, or gone with a page fill.
    const Page &page = pages[currentPageShown()];
    const int index = page.selection->current();
    if (index >= 0)
        showItemInFileManager(page.tiles.at(index)->path());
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
        if (tile->isHidden() || place.bottom() < top - keep || place.top() > bottom + keep)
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
    d->order = PictureOrder(PictureOrder::keyFromName(Settings::sortOrder), Settings::sortDescending, QString());
    d->namesShown = Settings::showNames;
    d->setupUi(this);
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

void UIThumnailView::copyFiles()
{
    d->copyFiles();
}

void UIThumnailView::copyPaths()
{
    d->copyPaths();
}

void UIThumnailView::moveToTrash()
{
    d->moveToTrash();
}

void UIThumnailView::rename()
{
    d->startRename();
}

void UIThumnailView::stop()
{
    d->stop();
}

void UIThumnailView::setOrder(const PictureOrder &order)
{
    const bool sorted = order.key() != d->order.key() || order.descending() != d->order.descending();
    const bool filtered = order.filter() != d->order.filter();
    d->order = order;
    if (!sorted && !filtered)
        return;
    d->rearrange([this, sorted, filtered](UIThumnailViewPrivate::Page &page) {
        if (filtered)
            d->filterPage(page);
        if (sorted)
            d->sortPage(page);
    });
}

void UIThumnailView::setNamesShown(bool shown)
{
    if (shown == d->namesShown)
        return;
    d->namesShown = shown;
    d->rearrange([shown](UIThumnailViewPrivate::Page &page) {
        page.tallestTile = 0;
        for (const UIThumnailViewPrivate::Page::Placed &placed : qAsConst(page.ordered)) {
            placed.tile->setNameShown(shown);
            page.tallestTile = qMax(page.tallestTile, placed.tile->height());
        }
    });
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
        page.area->removeEventFilter(this);
    }
    delete d;
}

int UIThumnailView::contentWidth() const
{
    return d->scrollAreaWidgetContents->width();
}

bool UIThumnailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == d->renameEditor) {
        // Taken here: the line edit would pass Enter on to the page, which opens the picture.
        const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event)->key() : 0;
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || event->type() == QEvent::FocusOut)
            d->finishRename(d->renameEditor, key == Qt::Key_Return || key == Qt::Key_Enter);
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
    }
    for (UIThumnailViewPrivate::Page &page : d->pages) {
        if (watched == page.area) {
            if (event->type() == QEvent::KeyPress && d->handleKey(page, static_cast<QKeyEvent *>(event)))
                return true;
            // Tabbed to: the keys start from the first tile.
            if (event->type() == QEvent::FocusIn && page.selection->current() < 0 && !page.tiles.isEmpty())
                page.selection->setCurrent(0);
        }
        const bool background = watched == page.container || watched == page.scrolled || watched == page.area->viewport();
        const QEvent::Type type = event->type();
        if (background && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)
            && d->backgroundMouse(page, static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event)))
            return true;
    }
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
