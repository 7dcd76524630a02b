/*
 * Drives a real MainWindow to check its folder panel: the drive tree, the favourites, the folder
 * reported as shown and the settings written along the way. A typical test makes folders in a
 * temporary directory, fills the static Settings, creates the window and then clicks nodes or
 * sends keys. Settings outlive a window, so init() resets them and cleanup() destroys the window
 * before the next test. The favourites are also listed by a task on the global thread pool, so
 * tests either wait for its result or hold the pool to decide when it runs.
 */
#include "AppTestRunner.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "PageTiles.h"
#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"
#include "ui/ItemFolder.h"
#include "files/FolderWalk.h"
#include "ui/MainWindow.h"
#include "app/Settings.h"
#include "ui/UIFolderView.h"
#include "ui/UIMainCaption.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeWidget>
#include <QtConcurrent>
#include <QtTest>
#include <memory>

namespace {

// Keeps every thread of the application-wide pool busy, so that a task started meanwhile waits
// in the pool's queue until release().
class PoolHold
{
public:
    // Starts one blocker per thread the pool may use, for example four for a maximum of four. Each
    // reports through started and then sleeps on gate.
    PoolHold()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        for (int k = 0; k < pool->maxThreadCount(); ++k)
            blockers.append(QtConcurrent::run(pool, [this] {
                started.release();
                gate.acquire();
            }));
    }
    // The blockers use this object's semaphores, so they have to end before the members go. After
    // an explicit release() the list is empty and this second call does nothing.
    ~PoolHold() { release(); }
    // Call this before starting the task to be held back: a blocker may itself still be queued
    // behind earlier work. It waits up to 30 seconds for one permit per blocker and uses them up,
    // so it is meant to be asked once.
    bool holding() { return started.tryAcquire(blockers.size(), 30000); }
    void release()
    {
        gate.release(blockers.size());
        for (QFuture<void> &blocker : blockers)
            blocker.waitForFinished();
        // An empty list makes a repeated release() add no permits and wait for nothing.
        blockers.clear();
    }

private:
    QSemaphore started;
    QSemaphore gate;
    QList<QFuture<void>> blockers;
};

} // namespace

class FolderViewTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsSubFoldersInNaturalOrderWithoutHiddenOnes();
    void openingANodeShowsItAndAddsItsChildrenOnce();
    void nodeWithoutSubFoldersIsListedAgainButGetsNothing();
    void allDirectoryModeLeavesTheNodeCollapsed();
    void arrowKeysOpenTheNewCurrentNode();
    void favoritesShowMissingOnesDisabledAndDuplicatesTwice();
    void startupTaskFillsFavoritesWithoutDoubling();
    void panelDestroyedWhileItsTaskRunsIsNeverTouched();
    void tabSettingIsAppliedAndStored_data();
    void tabSettingIsAppliedAndStored();
    void driveNodeIsTheRootFolder();
    void addFavoriteStoresTheOpenedFolderOnce();
    void writesThumbsBinAtDestruction();
    void firstStartShowsThePicturesFolder_data();
    void firstStartShowsThePicturesFolder();
    void treeAndTitleFollowTheFolderShown_data();
    void treeAndTitleFollowTheFolderShown();

private:
    void makeWindow();
    // Looked up by object name on each call, so the pointer belongs to the current window and must
    // not be kept across window.reset().
    QTreeWidget *favorites() const { return window->findChild<QTreeWidget *>("treeWidget"); }
    QTreeWidget *drives() const { return window->findChild<QTreeWidget *>("treeWidget_2"); }
    QString mkdirs(const QStringList &relative);
    static QStringList childPaths(QTreeWidgetItem *node);

    // Declared before window, so that at destruction the window goes first and its folders are
    // still on disk until then.
    std::unique_ptr<QTemporaryDir> tree;
    std::unique_ptr<MainWindow> window;
};

void FolderViewTest::init()
{
    // Settings are static, so values set by one test would otherwise reach the next.
    Settings::resetToStartValues();
    // Replacing the old directory also deletes it from disk with everything the previous test made
    // in it.
    tree.reset(new QTemporaryDir);
    QVERIFY(tree->isValid());
}

void FolderViewTest::cleanup()
{
    // QtTest calls this after a failed test too, so a window never lives on into the next init().
    window.reset();
}

// Set the Settings a test depends on before calling this, because the window takes them up while
// it is built and started.
void FolderViewTest::makeWindow()
{
    window.reset(new MainWindow(nullptr));
    window->start();
}

// Takes paths relative to the temporary directory and makes missing parents as well: "a/x" gives
// both a and a/x. Returns the absolute root, to which tests append "/" and a relative path.
QString FolderViewTest::mkdirs(const QStringList &relative)
{
    for (const QString &path : relative)
        QDir(tree->path()).mkpath(path);
    return tree->path();
}

// Lists the direct children in display order, so comparing the result checks the order too. The
// cast is unchecked: use it only on nodes whose children are ItemFolder objects.
QStringList FolderViewTest::childPaths(QTreeWidgetItem *node)
{
    QStringList paths;
    for (int i = 0; i < node->childCount(); ++i)
        paths.append(static_cast<ItemFolder *>(node->child(i))->path);
    return paths;
}

void FolderViewTest::listsSubFoldersInNaturalOrderWithoutHiddenOnes()
{
    // The names pin down the order: case is ignored and digits count as numbers, so IMG2 comes
    // before img9 and img9 before img10. A dot inside a name, as in my.pics, does not make a
    // folder hidden.
    const QString root = mkdirs({"img10", "img9", "IMG2", "my.pics", ".hidden", "b"});
    // Leaves an empty plain file among the folders, which must not be listed.
    QFile(root + "/file.jpg").open(QIODevice::WriteOnly);
    QCOMPARE(listSubFolders(root, "*"),
             (QStringList{root + "/b", root + "/IMG2", root + "/img9", root + "/img10", root + "/my.pics"}));
    QStringList streamed;
    // The callback variant has to deliver the same paths in the same order as the list.
    forEachSubFolder(root, "*", [&](const QString &path) { streamed.append(path); });
    QCOMPARE(streamed, listSubFolders(root, "*"));
    // A folder that does not exist gives an empty list.
    QCOMPARE(listSubFolders(root + "/missing", "*"), QStringList());
}

void FolderViewTest::openingANodeShowsItAndAddsItsChildrenOnce()
{
    const QString root = mkdirs({"a/x", "my.pics"});
    Settings::picturePaths = QStringList{root};
    makeWindow();
    QSignalSpy selections(MainWindow::folderView(), &UIFolderView::selectFolderPath);
    QTreeWidgetItem *node = favorites()->topLevelItem(0);
    QTRY_COMPARE(node->childCount(), 2); // the start-up task's listing
    // Emitting the signal directly runs the panel's handler at once, with no need for a visible
    // window or mouse positions.
    emit favorites()->itemClicked(node, 0);
    QCOMPARE(selections.count(), 1);
    QCOMPARE(selections.at(0).at(0).toString(), root);
    QCOMPARE(Settings::lastShowPath, root);
    QCOMPARE(MainWindow::folderView()->currentFolderPath(), root);
    QCOMPARE(node->childCount(), 2);
    QVERIFY(!node->isExpanded()); // a node with children is neither expanded nor re-read

    QTreeWidgetItem *dotted = node->child(1);
    QCOMPARE(dotted->text(0), QString("my.pics"));
    QCOMPARE(static_cast<ItemFolder *>(dotted)->path, root + "/my.pics");

    // The start-up task listed only the favourite's own children, so this node is still empty and
    // the click has to read it and expand it.
    QTreeWidgetItem *a = node->child(0);
    emit favorites()->itemClicked(a, 0);
    QCOMPARE(childPaths(a), QStringList{root + "/a/x"});
    QVERIFY(a->isExpanded());
    // Made after the node was read: a second click still opens the folder and signals it, but does
    // not list again, so y stays out.
    QDir(root).mkpath("a/y");
    emit favorites()->itemClicked(a, 0);
    QCOMPARE(childPaths(a), QStringList{root + "/a/x"});
    // One signal for the root and two for a, the repeated click included.
    QCOMPARE(selections.count(), 3);
    QCOMPARE(Settings::lastShowPath, root + "/a");
}

// A node with no children is read again at every click, so a folder created later appears without
// a restart. Here two clicks find nothing and the third finds leaf/new.
void FolderViewTest::nodeWithoutSubFoldersIsListedAgainButGetsNothing()
{
    const QString root = mkdirs({"leaf"});
    Settings::picturePaths = QStringList{root + "/leaf"};
    makeWindow();
    QTreeWidgetItem *node = favorites()->topLevelItem(0);
    emit favorites()->itemClicked(node, 0);
    emit favorites()->itemClicked(node, 0);
    QCOMPARE(node->childCount(), 0);
    QDir(root).mkpath("leaf/new");
    emit favorites()->itemClicked(node, 0);
    QCOMPARE(childPaths(node), QStringList{root + "/leaf/new"});
}

void FolderViewTest::allDirectoryModeLeavesTheNodeCollapsed()
{
    const QString root = mkdirs({"p/q"});
    Settings::picturePaths = QStringList{root + "/p"};
    Settings::enableAllDirectory = true;
    makeWindow();
    QTreeWidgetItem *node = favorites()->topLevelItem(0);
    QTRY_COMPARE(node->childCount(), 1);
    QTreeWidgetItem *q = node->child(0);
    // Created only after p was listed, and q is still empty, so the click is what adds r.
    QDir(root).mkpath("p/q/r");
    emit favorites()->itemClicked(q, 0);
    QCOMPARE(q->childCount(), 1);
    // The child was added, yet the node stays closed, unlike in the default mode, where the click
    // expands it.
    QVERIFY(!q->isExpanded());
}

void FolderViewTest::arrowKeysOpenTheNewCurrentNode()
{
    const QString root = mkdirs({"one", "two"});
    Settings::picturePaths = QStringList{root + "/one", root + "/two"};
    Settings::selectTab = 1;
    makeWindow();
    QSignalSpy selections(MainWindow::folderView(), &UIFolderView::selectFolderPath);
    // This local hides the member tree, the temporary directory, for the rest of the function.
    QTreeWidget *tree = favorites();
    // Making an item current from code opens nothing. The count of 3 below comes from Down, Up and
    // Up alone.
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(Settings::lastShowPath, root + "/two");
    QTest::keyClick(tree, Qt::Key_Up);
    QCOMPARE(Settings::lastShowPath, root + "/one");
    QTest::keyClick(tree, Qt::Key_Up); // already first: opened again
    QCOMPARE(selections.count(), 3);
    // Right is not among the keys that open a folder, so the count stays.
    QTest::keyClick(tree, Qt::Key_Right);
    QCOMPARE(selections.count(), 3);
}

void FolderViewTest::favoritesShowMissingOnesDisabledAndDuplicatesTwice()
{
    const QString root = mkdirs({"fav"});
    // The missing folder keeps its place as a disabled entry, and the repeated one is shown twice.
    // Favourites carry their full path as text, while nodes below them show just the folder name.
    Settings::picturePaths = QStringList{root + "/fav", root + "/gone", root + "/fav"};
    makeWindow();
    QTreeWidget *tree = favorites();
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(0)->text(0), root + "/fav");
    QVERIFY(tree->topLevelItem(0)->flags() & Qt::ItemIsEnabled);
    QVERIFY(!(tree->topLevelItem(1)->flags() & Qt::ItemIsEnabled));
    QCOMPARE(tree->topLevelItem(2)->text(0), root + "/fav");
    // Showing the list must not drop the missing or the repeated entry from the setting.
    QCOMPARE(Settings::picturePaths.size(), 3);
}

void FolderViewTest::startupTaskFillsFavoritesWithoutDoubling()
{
    const QString root = mkdirs({"f1/s1", "f1/s2", "f2/t1"});
    Settings::picturePaths = QStringList{root + "/f1", root + "/f2"};
    // Has to come before makeWindow(), which queues the listing task; otherwise the task could
    // finish before the click.
    PoolHold hold;
    QVERIFY(hold.holding());
    makeWindow();
    // Opened while the task is held: the node gets its children once.
    QTreeWidgetItem *first = favorites()->topLevelItem(0);
    emit favorites()->itemClicked(first, 0);
    QTreeWidgetItem *second = favorites()->topLevelItem(1);
    // Still empty, which proves that the task has not delivered anything yet.
    QCOMPARE(second->childCount(), 0);
    hold.release();
    // One delivery fills every node in order, so the second filled means the first was handled.
    QTRY_COMPARE(second->childCount(), 1);
    // The click had already added s1 and s2. The late delivery must leave it at two children, not
    // make four.
    QCOMPARE(childPaths(first), (QStringList{root + "/f1/s1", root + "/f1/s2"}));
    QCOMPARE(childPaths(second), QStringList{root + "/f2/t1"});
    QVERIFY(!second->isExpanded());
}

void FolderViewTest::panelDestroyedWhileItsTaskRunsIsNeverTouched()
{
    const QString root = mkdirs({"f1/s1", "f2/t1"});
    Settings::picturePaths = QStringList{root + "/f1", root + "/f2"};
    PoolHold hold;
    QVERIFY(hold.holding());
    makeWindow();
    // Proves the task is still waiting when the window is destroyed on the next line.
    QCOMPARE(favorites()->topLevelItem(1)->childCount(), 0);
    window.reset();
    // The task runs and finishes after the panel is gone; its results must go nowhere (the
    // sanitizer pass sees any use of the destroyed panel).
    hold.release();
    // Waits for queued and running tasks alike, so the listing has ended before events are
    // handled.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    // Whatever the task posted to this thread is delivered here, so that a wrong use of the panel
    // shows up inside this test.
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are carried out here only when their event type is asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void FolderViewTest::tabSettingIsAppliedAndStored_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("drive") << 0 << 0;
    QTest::newRow("favorite") << 1 << 1;
    // A stored value that matches no tab, such as 5 or -1, shows tab 1.
    QTest::newRow("out of range") << 5 << 1;
    QTest::newRow("negative") << -1 << 1;
}

void FolderViewTest::tabSettingIsAppliedAndStored()
{
    QFETCH(int, stored);
    QFETCH(int, shown);
    Settings::selectTab = stored;
    makeWindow();
    auto *tabs = window->findChild<QTabWidget *>("tabWidget");
    QCOMPARE(tabs->currentIndex(), shown);
    // Falling back to tab 1 must not overwrite the setting: a stored 5 is still 5 until the tab
    // changes.
    QCOMPARE(Settings::selectTab, stored);
    // Switches to the other of the two tabs, 1 to 0 or 0 to 1, which has to be stored at once.
    tabs->setCurrentIndex(1 - shown);
    QCOMPARE(Settings::selectTab, 1 - shown);
}

void FolderViewTest::driveNodeIsTheRootFolder()
{
    makeWindow();
    QTreeWidget *tree = drives();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), QString("/"));
    emit tree->itemClicked(root, 0);
    // Reads the machine's real root folder, so it relies on at least one visible folder there.
    QVERIFY(root->childCount() > 0);
    for (const QString &path : childPaths(root)) {
        // The root path already ends in a slash, so joining must give "/usr" and not "//usr".
        QVERIFY2(!path.startsWith("//"), qPrintable(path));
        QVERIFY(!QFileInfo(path).fileName().startsWith('.'));
    }
}

void FolderViewTest::addFavoriteStoresTheOpenedFolderOnce()
{
    // Names differing only in case are two folders and must both be storable. This needs a file
    // system that tells them apart.
    const QString root = mkdirs({"Pics", "pics"});
    Settings::picturePaths = QStringList{root};
    makeWindow();
    auto *add = window->findChild<QPushButton *>("button_add_fav");
    add->click(); // nothing opened yet: nothing to store
    QCOMPARE(Settings::picturePaths, QStringList{root});
    QCOMPARE(MainWindow::folderView()->currentFolderPath(), QString());

    QTreeWidgetItem *node = favorites()->topLevelItem(0);
    QTRY_COMPARE(node->childCount(), 2);
    emit favorites()->itemClicked(node->child(0), 0);
    add->click();
    // The second press for the same folder must add nothing.
    add->click();
    emit favorites()->itemClicked(node->child(1), 0);
    add->click();
    QCOMPARE(Settings::picturePaths, (QStringList{root, root + "/Pics", root + "/pics"}));
    QCOMPARE(favorites()->topLevelItemCount(), 1); // shown from the next start on
}

void FolderViewTest::writesThumbsBinAtDestruction()
{
    // Removes a file left in the working directory by an earlier run, which could otherwise
    // satisfy the check.
    QFile::remove("thumbs.bin");
    makeWindow();
    window.reset();
    QFile file("thumbs.bin");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(4, '\0'));
}

void FolderViewTest::treeAndTitleFollowTheFolderShown_data()
{
    // The column how picks the route to the folder, shown is its path below the root, and
    // inTheTree is false where a hidden parent keeps it out of the tree.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("inTheTree");
    QTest::newRow("at start") << "start" << "photos/2020/summer" << true;
    QTest::newRow("from a favourite") << "favourite" << "photos/2020/summer" << true;
    QTest::newRow("after Back") << "back" << "photos/2020/summer" << true;
    QTest::newRow("clicked in the tree") << "click" << "photos/2021" << true;
    QTest::newRow("below a hidden folder") << "start" << ".secret/inner" << false;
}

void FolderViewTest::treeAndTitleFollowTheFolderShown()
{
    QFETCH(QString, how);
    QFETCH(QString, shown);
    QFETCH(bool, inTheTree);
    const QString root = mkdirs({"photos/2020/summer", "photos/2021", ".secret/inner"});
    const QString folder = root + "/" + shown;
    writePicture(folder + "/p.png", Qt::red);
    writeZip(folder + "/trip.zip", {{"x.png", pictureBytes(Qt::blue)}});
    // For "start" and "back" the window opens the target itself. The other routes begin in photos,
    // so the target is reached only by the click.
    Settings::lastShowPath = how == "start" || how == "back" ? folder : root + "/photos";
    if (how == "favourite")
        Settings::picturePaths = QStringList{folder};
    makeWindow();
    window->resize(900, 600);
    window->show();
    // The clicks below use item positions, which need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto clickNode = [](QTreeWidget *tree, QTreeWidgetItem *node) {
        // An item scrolled out of view has its rectangle outside the viewport, and the click would
        // miss it.
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    };
    if (how == "favourite") {
        window->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
        clickNode(favorites(), favorites()->topLevelItem(0));
    } else if (how == "click") {
        // The start opened the tree down to photos; its child is clicked.
        QTreeWidgetItem *photos = drives()->currentItem();
        QVERIFY(photos);
        QTreeWidgetItem *child = nullptr;
        for (int i = 0; i < photos->childCount(); ++i) {
            // Compares paths, so the test does not depend on the position of the child.
            if (static_cast<ItemFolder *>(photos->child(i))->path == folder)
                child = photos->child(i);
        }
        QVERIFY(child);
        window->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
        clickNode(drives(), child);
    } else if (how == "back") {
        UIThumnailView *view = MainWindow::thumbnailView();
        FillWatch fill(view);
        // The picture and the zip file give one tile each.
        QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view).size(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QWidget *>("progressBar")->isHidden(), 30000);
        // Restarted before the click, so that the wait below is about what the click sets off.
        fill.restart();
        QTest::mouseClick(pageTiles(view).last(), Qt::LeftButton);
        QVERIFY(fill.wait(30000));
        QTRY_VERIFY(!view->findChild<QWidget *>("scrollArea_2")->isHidden());
        QTest::mouseClick(window->findChild<QPushButton *>("button_back"), Qt::LeftButton);
        // Checked without waiting: Back has to hide the area before the click returns.
        QVERIFY(view->findChild<QWidget *>("scrollArea_2")->isHidden());
    }
    QCOMPARE(Settings::lastShowPath, folder);
    // The title holds only the last part of the path, "summer" for photos/2020/summer, then a dash
    // and the application name.
    QCOMPARE(window->windowTitle(), QFileInfo(folder).fileName() + QString::fromUtf8(" \u2014 ") + QCoreApplication::applicationName());
    auto *current = static_cast<ItemFolder *>(drives()->currentItem());
    if (!inTheTree) {
        // With no node for the folder, nothing is current; the tree does not settle for the
        // nearest visible parent.
        QVERIFY(!current);
        return;
    }
    QVERIFY(current);
    QCOMPARE(current->path, folder);
    QVERIFY(current->isSelected());
    // Walks from the parent up to the top-level node, whose parent is null. One closed node on the
    // way would hide the current one.
    for (QTreeWidgetItem *above = current->parent(); above; above = above->parent())
        QVERIFY2(above->isExpanded(), qPrintable(static_cast<ItemFolder *>(above)->path));
    // The folder to remember is the one shown, however it was reached.
    QCOMPARE(MainWindow::folderView()->currentFolderPath(), folder);
}

// QtTest runs the private slots of the class, so the member functions defined after this line take
// part like the others.
PICSHELF_APP_TEST_MAIN(FolderViewTest)
#include "tst_folderview.moc"

void FolderViewTest::firstStartShowsThePicturesFolder_data()
{
    // Paths in stored, folders and shown are relative to the temporary home, and userDirs is the
    // text of user-dirs.dirs. An empty shown means that no folder is opened.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("userDirs");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Pictures") << "" << "" << QStringList{"Pictures"} << "Pictures";
    QTest::newRow("no Pictures folder") << "" << "" << QStringList{"Other"} << "";
    // Both folders exist, so the row shows that the configured one is preferred to Pictures.
    QTest::newRow("renamed by xdg-user-dirs") << "" << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                              << QStringList{"Pictures", "Bilder"} << "Bilder";
    // A setting that points at home itself opens nothing, even though Pictures exists.
    QTest::newRow("the home folder itself") << "" << "XDG_PICTURES_DIR=\"$HOME/\"\n" << QStringList{"Pictures"} << "";
    QTest::newRow("a stored last folder wins") << "Other" << "" << QStringList{"Pictures", "Other"} << "Other";
}

// The pictures folder follows HOME and xdg-user-dirs' file, read afresh on every call.
void FolderViewTest::firstStartShowsThePicturesFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, userDirs);
    QFETCH(QStringList, folders);
    QFETCH(QString, shown);
    // The .config folder is added in every row, because the file below cannot be created without
    // it.
    const QString home = mkdirs(folders + QStringList{".config"});
    QFile dirs(home + "/.config/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write(userDirs.toUtf8());
    dirs.close();
    // Kept so that the process-wide environment can be put back for later tests.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    if (!stored.isEmpty())
        Settings::lastShowPath = home + "/" + stored;
    QStringList shownPaths;
    // makeWindow() does not suit here: start() opens the first folder, so the signal has to be
    // connected between construction and start().
    window.reset(new MainWindow(nullptr));
    connect(MainWindow::folderView(), &UIFolderView::selectFolderPath, this, [&](const QString &path) { shownPaths << path; });
    window->start();
    // Restored before the comparisons, since a failing QCOMPARE returns from the function at once.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    // Comparing the whole list also catches a folder that is opened twice, or one opened when none
    // should be.
    QCOMPARE(shownPaths, shown.isEmpty() ? QStringList() : QStringList{home + "/" + shown});
    QCOMPARE(Settings::lastShowPath, shown.isEmpty() ? QString() : home + "/" + shown);
}
