/*
 * Fills a panel with two folder trees, one of drives and one of favourites, lists sub-folders as
 * nodes are opened, and announces the folder to show. A click goes through openNode to showFolder,
 * which records the path, emits selectFolderPath and has selectShown mark the folder in both
 * trees. New sub-folder nodes come through the panel's own addRoot signal, connected in the
 * constructor to addSubFolder. start has to follow construction: it connects the clicks and begins
 * listing the favourites' sub-folders in the background.
 */
#include "ui/UIFolderView.h"

#include "app/AppIcons.h"
#include "ui/ItemFolder.h"
#include "files/FolderWalk.h"
#include "ui/QtTreeWidget.h"
#include "app/Settings.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QHeaderView>
#include <QTabWidget>
#include <QThreadPool>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QtConcurrent>

class UIFolderViewPrivate
{
public:
    ~UIFolderViewPrivate();

    QVBoxLayout *verticalLayout = nullptr;
    QTabWidget *tabWidget = nullptr;
    QWidget *tab = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QtTreeWidget *treeWidget_2 = nullptr;
    QWidget *tab_2 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QtTreeWidget *treeWidget = nullptr;
    UIFolderView *owner = nullptr;
    QHash<QString, QStringList> folderCache;
    // Points to a node owned by one of the two trees; null until a folder is opened or found in
    // the drive tree.
    ItemFolder *currentItem = nullptr;

    void setupUi(UIFolderView *panel);
    void addDriveNodes();
    void addFavoriteNodes();
    void onStart();
    void openNode(QTreeWidgetItem *node);
    void listSubFolderNodes(ItemFolder *node);
    void openSubFolders(ItemFolder *node);
    ItemFolder *revealInDriveTree(const QString &path);
    void selectShown(const QString &path);
    void addSubFolder(QTreeWidgetItem *item, const QString &f);
    void startFavoriteListing();
};

namespace {

QtTreeWidget *makeTree(QWidget *parent, const char *name)
{
    auto *tree = new QtTreeWidget(parent);
    tree->setObjectName(QLatin1String(name));
    tree->setIndentation(10);
    tree->header()->setVisible(false);
    return tree;
}

QVBoxLayout *makePageLayout(QWidget *page, const char *name)
{
    auto *layout = new QVBoxLayout(page);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

}

void UIFolderViewPrivate::setupUi(UIFolderView *panel)
{
    if (panel->objectName().isEmpty())
        panel->setObjectName(QStringLiteral("UIFolderView"));
    panel->resize(395, 502);
    verticalLayout = new QVBoxLayout(panel);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    tabWidget = new QTabWidget(panel);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));

    // Made without a parent; addTab hands the page to the tab widget, which then owns it.
    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    verticalLayout_3 = makePageLayout(tab, "verticalLayout_3");
    treeWidget_2 = makeTree(tab, "treeWidget_2");
    treeWidget_2->headerItem()->setText(0, QStringLiteral("1"));
    verticalLayout_3->addWidget(treeWidget_2);
    tabWidget->addTab(tab, QString());

    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    verticalLayout_2 = makePageLayout(tab_2, "verticalLayout_2");
    treeWidget = makeTree(tab_2, "treeWidget");
    treeWidget->setUniformRowHeights(true);
    verticalLayout_2->addWidget(treeWidget);
    tabWidget->addTab(tab_2, QString());

    verticalLayout->addWidget(tabWidget);

    panel->setWindowTitle(QString());
    tabWidget->setTabText(tabWidget->indexOf(tab), QCoreApplication::translate("UIFolderView", "Drive"));
    tabWidget->setTabText(tabWidget->indexOf(tab_2), QCoreApplication::translate("UIFolderView", "Favorite"));
    treeWidget->headerItem()->setText(0, QCoreApplication::translate("UIFolderView", "Folder"));
    tabWidget->setCurrentIndex(1);
}

void UIFolderViewPrivate::addDriveNodes()
{
    // On Unix this list has the single entry "/", so the tree gets one top node.
    const QFileInfoList drives = QDir::drives();
    for (const QFileInfo &drive : drives) {
        const QString path = drive.absoluteFilePath();
        auto *node = new ItemFolder(path);
        node->setText(0, path);
        node->setIcon(0, hddoIcon());
        treeWidget_2->addTopLevelItem(node);
    }
}

void UIFolderViewPrivate::addFavoriteNodes()
{
    for (const QString &path : qAsConst(Settings::picturePaths)) {
        auto *node = new ItemFolder(path);
        node->setText(0, path);
        node->setIcon(0, folderoIcon());
        treeWidget->addTopLevelItem(node);
        // A favourite that is not a folder at the moment, such as one on an unplugged disk, stays
        // listed but greyed out.
        if (!QFileInfo(path).isDir())
            node->setFlags(node->flags() & ~Qt::ItemIsEnabled);
    }
}

void UIFolderViewPrivate::onStart()
{
    auto open = [this](QTreeWidgetItem *node, int) { openNode(node); };
    QObject::connect(treeWidget_2, &QTreeWidget::itemClicked, open);
    QObject::connect(treeWidget, &QTreeWidget::itemClicked, open);
    startFavoriteListing();
}

void UIFolderViewPrivate::openNode(QTreeWidgetItem *clicked)
{
    // The cast holds because every node put into either tree is made as an ItemFolder.
    auto *node = static_cast<ItemFolder *>(clicked);
    // Set before showFolder, because selectShown keeps a current node that has the same path. A
    // clicked favourite thus stays the current node instead of giving way to its twin in the drive
    // tree.
    currentItem = node;
    owner->showFolder(node->path);
    openSubFolders(node);
}

// As the first click on a node: its sub-folders listed and, unless every sub-folder's pictures
// are shown anyway, in sight.
void UIFolderViewPrivate::openSubFolders(ItemFolder *node)
{
    // A node with children has been listed before; returning here also leaves it collapsed if the
    // user closed it. A folder without sub-folders is looked through again on each click.
    if (node->childCount() > 0)
        return;
    listSubFolderNodes(node);
    if (!Settings::enableAllDirectory)
        node->setExpanded(true);
}

void UIFolderViewPrivate::listSubFolderNodes(ItemFolder *node)
{
    if (node->childCount() > 0)
        return;
    // The signal runs addSubFolder directly on this thread, so the child is in the tree when emit
    // returns. revealInDriveTree looks through the children right after this call.
    forEachSubFolder(node->path, QStringLiteral("*"), [this, node](const QString &path) {
        emit owner->addRoot(node, path);
    });
}

namespace {

QString comparablePath(const QString &path)
{
    // Makes different spellings of a path equal, so "/data/x/../pics/" becomes "/data/pics".
    // Symbolic links are not resolved and letter case is kept.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// path is folder itself or lies below it.
bool isAtOrBelow(const QString &path, const QString &folder)
{
    // The slash keeps "/pics2" from counting as below "/pics". A root such as "/" already ends in
    // one and gets no second.
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

}

// Opens the drive tree down to path, listing each level on the way as a click would, and returns
// the deepest node on the way (a hidden folder has none).
ItemFolder *UIFolderViewPrivate::revealInDriveTree(const QString &path)
{
    const QString wanted = comparablePath(path);
    ItemFolder *node = nullptr;
    for (int i = 0; i < treeWidget_2->topLevelItemCount() && !node; ++i) {
        auto *drive = static_cast<ItemFolder *>(treeWidget_2->topLevelItem(i));
        if (isAtOrBelow(wanted, comparablePath(drive->path)))
            node = drive;
    }
    // For "/data/pics" the walk starts at "/", lists it, moves to "/data", lists that and stops at
    // "/data/pics". Each turn goes one level down or leaves the loop.
    while (node && comparablePath(node->path) != wanted) {
        listSubFolderNodes(node);
        ItemFolder *next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i) {
            auto *child = static_cast<ItemFolder *>(node->child(i));
            if (isAtOrBelow(wanted, comparablePath(child->path)))
                next = child;
        }
        // No child leads further, so the node reached so far is the result; callers have to
        // compare its path with the one they asked for.
        if (!next)
            break;
        node->setExpanded(true);
        node = next;
    }
    return node;
}

// Both trees select the folder shown, where they hold it, so the panel says where the page is.
void UIFolderViewPrivate::selectShown(const QString &path)
{
    const QString wanted = comparablePath(path);
    ItemFolder *drive = revealInDriveTree(path);
    if (drive && comparablePath(drive->path) == wanted) {
        openSubFolders(drive);
        // Setting the current item from code does not emit itemClicked, so this does not lead back
        // into openNode.
        treeWidget_2->setCurrentItem(drive);
        treeWidget_2->scrollToItem(drive);
        // Compares paths, not nodes, so a favourite with this path is kept.
        if (!currentItem || comparablePath(currentItem->path) != wanted)
            currentItem = drive;
    } else {
        treeWidget_2->setCurrentItem(nullptr);
    }
    QTreeWidgetItem *favorite = nullptr;
    // Walks the nodes listed so far at all levels and takes the first match. Nothing is listed for
    // this search, and without a match the null below clears the mark.
    for (QTreeWidgetItemIterator it(treeWidget); *it && !favorite; ++it) {
        if (comparablePath(static_cast<ItemFolder *>(*it)->path) == wanted)
            favorite = *it;
    }
    treeWidget->setCurrentItem(favorite);
}

void UIFolderViewPrivate::addSubFolder(QTreeWidgetItem *item, const QString &f)
{
    auto *node = new ItemFolder(f);
    node->setText(0, QFileInfo(f).fileName());
    node->setIcon(0, folderoIcon());
    item->addChild(node);
}

void UIFolderViewPrivate::startFavoriteListing()
{
    // The task sees only copies of the paths; the nodes stay on the GUI thread. Its results
    // come back through a watcher owned by the panel, so a destroyed panel receives nothing.
    QStringList paths;
    // Filled in step with paths: entry i of nodes, paths and the later listings belongs to the
    // same favourite.
    QList<QTreeWidgetItem *> nodes;
    for (int i = 0; i < treeWidget->topLevelItemCount(); ++i) {
        nodes.append(treeWidget->topLevelItem(i));
        paths.append(static_cast<ItemFolder *>(nodes.last())->path);
    }
    auto *watcher = new QFutureWatcher<QList<QStringList>>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [this, watcher, nodes] {
        const QList<QStringList> listings = watcher->result();
        for (int i = 0; i < nodes.size() && i < listings.size(); ++i) {
            // A favourite the user opened meanwhile already has its sub-folders.
            if (nodes.at(i)->childCount() > 0)
                continue;
            for (const QString &path : listings.at(i))
                emit owner->addRoot(nodes.at(i), path);
        }
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    // Set only after finished is connected, so that a listing that ends at once is not missed.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [paths] {
        QList<QStringList> listings;
        for (const QString &path : paths)
            listings.append(listSubFolders(path, QStringLiteral("*")));
        return listings;
    }));
}

UIFolderViewPrivate::~UIFolderViewPrivate()
{
    QFile file(QStringLiteral("thumbs.bin"));
    // The relative name is looked up in the process's working directory. Opening for writing
    // empties an existing file; if opening fails, nothing is written.
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream stream(&file);
    stream << folderCache;
}

UIFolderView::UIFolderView(QWidget *parent)
    : QWidget(parent), d(new UIFolderViewPrivate)
{
    d->setupUi(this);
    d->owner = this;
    d->addDriveNodes();
    d->addFavoriteNodes();
    connect(this, &UIFolderView::addRoot, this,
            [this](QTreeWidgetItem *item, const QString &f) { d->addSubFolder(item, f); });
    // Any other stored value leaves the Favorite tab that setupUi chose.
    if (Settings::selectTab >= 0 && Settings::selectTab <= 1)
        d->tabWidget->setCurrentIndex(Settings::selectTab);
    // Connected last, so the tab changes made while the panel is built do not overwrite the stored
    // choice.
    connect(d->tabWidget, &QTabWidget::currentChanged, [](int index) { Settings::selectTab = index; });
}

void UIFolderView::start()
{
    d->onStart();
}

QWidget *UIFolderView::captionArea() const
{
    return d->tabWidget;
}

void UIFolderView::showFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    // Stored before the signal, so whoever receives it already finds the new path in the settings.
    // The trees are marked after the receivers have run.
    Settings::lastShowPath = path;
    emit selectFolderPath(path);
    d->selectShown(path);
}

UIFolderView::~UIFolderView()
{
    // Runs while the trees still exist; QWidget's destructor deletes the child widgets afterwards.
    delete d;
}

QString UIFolderView::currentFolderPath() const
{
    return d->currentItem ? d->currentItem->path : QString();
}

