// The thumbnail page as a person works it: keys and clicks that move and select, the rubber
// band, and what the page does with the chosen files (clipboard, trash, rename).
#include "AppTestRunner.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "PageTiles.h"
#include "UrlCatcher.h"
#include "app/App.h"
#include "app/LogHandler.h"
#include "app/Settings.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "thumbnails/ThumbnailPng.h"
#include "thumbnails/Thumbnailer.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QImageReader>
#include <QMimeData>
#include <QRubberBand>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>

// Drives a real main window with synthetic clicks, keys and mouse moves, then reads the outcome
// back from the tiles, the clipboard, the disk and the log. A test first fills the page, either
// with ready pixmaps for paths that have no file behind them (showFlow) or with pictures written
// to disk and loaded by the program (showFolderOf). Steps written as short strings go through
// press, and currentIndex and selectedIndices turn the tiles' state into positions that can be
// compared. Window and temporary folder are shared members: init makes a new folder for a test or
// data row, the test makes the window, cleanup destroys it.
class TileActionsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void keysAndClicksMoveAndSelect_data();
    void keysAndClicksMoveAndSelect();
    void pageKeysMoveByAScreenAndKeepTheCurrentTileInView();
    void keysReachEveryRowOfAPageTallerThanAWidget();
    void rubberBandSelectsTheTilesItTouches_data();
    void rubberBandSelectsTheTilesItTouches();
    void selectionSurvivesScrollingReleasedThumbnailsAndNewTiles();
    void enterOpensThePictureAsADoubleClickDoes();
    void copyGivesTheFilesAsTheDesktopTakesThem();
    void deleteMovesTheSelectionToTheTrash();
    void fileThatCannotBeTrashedStaysAndIsReported();
    void renameInPlace_data();
    void renameInPlace();
    void renamedPictureTakesItsSharedThumbnailAlong();
    void archivePageOffersNeitherTrashNorRename_data();
    void archivePageOffersNeitherTrashNorRename();

private:
    // These three look the widgets up again at each call, so nothing points into a window that
    // cleanup has destroyed. They need makeWindow to have run, and the object names must match the
    // ones the view gives its children, or findChild returns null.
    UIThumnailView *view() const { return MainWindow::thumbnailView(); }
    QScrollArea *area() const { return view()->findChild<QScrollArea *>("scrollArea"); }
    QWidget *container() const { return view()->findChild<QWidget *>("scrollAreaWidgetContents"); }
    void makeWindow();
    // count tiles of one size, columns of them to a row of the folder page; the wide ones take
    // the room of two.
    void showFlow(int columns, int count, int height = 100, const QList<int> &wide = {});
    // A folder of real pictures, shown and filled.
    QStringList showFolderOf(const QStringList &names);
    int currentIndex() const;
    QList<int> selectedIndices() const;
    void press(const QString &step);
    QString folder(const QString &name) const { return work->path() + "/" + name; }

    // Declared before the window, so that the window is destroyed first and never outlives the
    // folder its tiles point into.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<MainWindow> window;
};

void TileActionsTest::initTestCase()
{
    // Warnings go to App.log, as in the program.
    qInstallMessageHandler(logMessageHandler);
}

void TileActionsTest::cleanupTestCase()
{
    // Back to Qt's own handler, so messages sent after the last test no longer go through the
    // program's.
    qInstallMessageHandler(nullptr);
}

void TileActionsTest::init()
{
    // A setting changed by one test must not reach the next, so this comes before any window of
    // the new test is made.
    Settings::resetToStartValues();
    // The old folder is deleted from disk here, not in cleanup, because QTemporaryDir removes its
    // folder when the object goes.
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    // The trash of this test alone, in a data folder not made yet.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder("data")));
}

void TileActionsTest::cleanup()
{
    // Null when a test stopped before makeWindow.
    if (window)
        window->close();
    window.reset();
}

void TileActionsTest::makeWindow()
{
    // A QVERIFY that fails in here leaves this function alone; the calling test goes on unless it
    // asks QTest::currentTestFailed().
    window.reset(new MainWindow(nullptr));
    // A fixed size, because the tile widths, the number of rows on a screen and the appearance of
    // the scroll bar follow from it.
    window->resize(1000, 700);
    window->start();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    // Without an active window no widget has the keyboard focus, and the hasFocus() checks of the
    // tests would fail.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

// The tiles exist only as pixmaps handed to the page by its own imageLoaded signal. A failed check
// returns from here alone, so the callers look at currentTestFailed() before they index tiles.
void TileActionsTest::showFlow(int columns, int count, int height, const QList<int> &wide)
{
    makeWindow();
    // The pixmap width is computed from the page width, so the layout must have settled first.
    // With a page of 980 pixels and 4 columns: 980 / 4 - 8 = 237, with both borders 243, and four
    // of them with three gaps take 978 pixels. A fifth doesn't fit.
    QTRY_VERIFY(container()->width() > 400);
    // A tile is its thumbnail and a 3-pixel border; tiles 2 pixels apart.
    QPixmap pixmap(container()->width() / columns - 8, height);
    pixmap.fill(Qt::darkGreen);
    // Same example: 2 * 245 - 8 = 482, with borders 488, which is two tiles of 243 and the gap of
    // 2 between them. The columns to the right of a wide tile stay aligned.
    QPixmap widePixmap(2 * (container()->width() / columns) - 8, height);
    widePixmap.fill(Qt::darkBlue);
    // The number is padded to five digits ("flow/00007.png"), so that the order of the names as
    // text is the order of the indices.
    for (int i = 0; i < count; ++i)
        emit view()->imageLoaded(QString(), folder(QString("flow/%1.png").arg(i, 5, 10, QChar('0'))), QImage(),
                                 wide.contains(i) ? widePixmap : pixmap);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view()).size(), count, 60000);
    // The scroll area has given the page its height.
    QTRY_VERIFY(container()->height() >= container()->heightForWidth(container()->width()));
}

// Returns the full paths in the order of names. The tests take paths.at(i) for the file of tile i,
// so the names have to be passed in the order the page shows them. The result of the wait isn't
// passed on; callers check the number of tiles themselves.
QStringList TileActionsTest::showFolderOf(const QStringList &names)
{
    const QString dir = folder("pics");
    QStringList paths;
    for (const QString &name : names) {
        paths.append(dir + "/" + name);
        writePicture(paths.last(), Qt::red, 400, 300);
    }
    makeWindow();
    FillWatch fill(view());
    // Restarted before the folder is shown, so that the watch covers the fill from its beginning.
    fill.restart();
    showFolder(dir);
    fill.wait(60000);
    return paths;
}

int TileActionsTest::currentIndex() const
{
    int found = -1;
    const QList<PictureBox *> tiles = pageTiles(view());
    for (int i = 0; i < tiles.size(); ++i) {
        // -1 stands for no current tile and -2 for more than one. With tiles 3 and 5 both current
        // the result is -2, which equals no index a test expects, so a doubled mark can't pass
        // unnoticed.
        if (tiles.at(i)->isCurrent())
            found = found == -1 ? i : -2;
    }
    return found;
}

// Walks the tiles in page order, so the result is ascending whatever order they were selected in,
// and expected lists have to be written that way.
QList<int> TileActionsTest::selectedIndices() const
{
    QList<int> indices;
    const QList<PictureBox *> tiles = pageTiles(view());
    for (int i = 0; i < tiles.size(); ++i) {
        if (tiles.at(i)->isSelected())
            indices.append(i);
    }
    return indices;
}

// "7" clicks tile 7, "Ctrl+7" with Ctrl held; "key Shift+Down" types the key on the page.
void TileActionsTest::press(const QString &step)
{
    if (step.startsWith("key ")) {
        // One int holds the key and the modifier bits together. "Shift+Down" gives Key_Down with
        // the Shift bit set; masking with KeyboardModifierMask and its complement takes the two
        // apart.
        const int combined = QKeySequence::fromString(step.mid(4))[0];
        // Sent straight to the folder page's scroll area, whether or not it has the focus. That is
        // why tests check hasFocus() separately.
        QTest::sendKeyEvent(QTest::Click, area(), Qt::Key(combined & ~Qt::KeyboardModifierMask), QString(),
                            Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
        return;
    }
    // The last plus divides modifiers from index: "Ctrl+Shift+7" splits into "Ctrl+Shift" and "7".
    // Without a plus the result is -1, and mid(-1 + 1) below takes the whole string.
    const int plus = step.lastIndexOf('+');
    // The key A is borrowed to make a complete sequence, such as "Ctrl+Shift+A", that QKeySequence
    // can parse; the mask then drops it and leaves the modifiers.
    const Qt::KeyboardModifiers modifiers = plus < 0 ? Qt::NoModifier
        : Qt::KeyboardModifiers(QKeySequence::fromString(step.left(plus) + "+A")[0] & Qt::KeyboardModifierMask);
    // The tiles are fetched anew for each step, because an earlier step may have changed the page.
    // The index must exist, as at() asserts on one out of range.
    clickTile(pageTiles(view()).at(step.mid(plus + 1).toInt()), modifiers);
}

void TileActionsTest::keysAndClicksMoveAndSelect_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("selected");
    // Indices of the double-width tiles. The test takes them to lie in the first row.
    QTest::addColumn<QList<int>>("wide");
    // Four columns, eleven tiles: rows 0-3, 4-7 and the short row 8-10.
    QTest::newRow("right") << 4 << 11 << QStringList{"0", "key Right"} << 1 << QList<int>{1} << QList<int>{};
    QTest::newRow("right at a row's end goes on in the next") << 4 << 11 << QStringList{"3", "key Right"} << 4 << QList<int>{4} << QList<int>{};
    QTest::newRow("left at the first tile stays") << 4 << 11 << QStringList{"0", "key Left"} << 0 << QList<int>{0} << QList<int>{};
    QTest::newRow("right at the last tile stays") << 4 << 11 << QStringList{"10", "key Right"} << 10 << QList<int>{10} << QList<int>{};
    QTest::newRow("left at a row's start goes to the row above") << 4 << 11 << QStringList{"4", "key Left"} << 3 << QList<int>{3} << QList<int>{};
    QTest::newRow("down to the tile below") << 4 << 11 << QStringList{"1", "key Down"} << 5 << QList<int>{5} << QList<int>{};
    QTest::newRow("down twice") << 4 << 11 << QStringList{"1", "key Down", "key Down"} << 9 << QList<int>{9} << QList<int>{};
    // Tile 7 is in the fourth column, and the last row ends with tile 10 in the third, so the move
    // falls back to the last tile.
    QTest::newRow("down where the short row has no tile") << 4 << 11 << QStringList{"7", "key Down"} << 10 << QList<int>{10} << QList<int>{};
    QTest::newRow("down on the last row stays") << 4 << 11 << QStringList{"9", "key Down"} << 9 << QList<int>{9} << QList<int>{};
    QTest::newRow("up to the tile above") << 4 << 11 << QStringList{"10", "key Up"} << 6 << QList<int>{6} << QList<int>{};
    QTest::newRow("up on the first row stays") << 4 << 11 << QStringList{"2", "key Up"} << 2 << QList<int>{2} << QList<int>{};
    // Rows 0-2, 3-5 and 6 alone: from the third column the only tile below is in the first.
    QTest::newRow("three columns, down into a row of one") << 3 << 7 << QStringList{"5", "key Down"} << 6 << QList<int>{6} << QList<int>{};
    QTest::newRow("one column") << 1 << 4 << QStringList{"1", "key Down", "key Down"} << 3 << QList<int>{3} << QList<int>{};
    QTest::newRow("end") << 4 << 11 << QStringList{"5", "key End"} << 10 << QList<int>{10} << QList<int>{};
    QTest::newRow("home") << 4 << 11 << QStringList{"5", "key Home"} << 0 << QList<int>{0} << QList<int>{};
    QTest::newRow("shift+right extends") << 4 << 11 << QStringList{"1", "key Shift+Right", "key Shift+Right"} << 3
                                         << QList<int>{1, 2, 3} << QList<int>{};
    QTest::newRow("shift+down extends a range in flow order") << 4 << 11 << QStringList{"1", "key Shift+Down"} << 5
                                                              << QList<int>{1, 2, 3, 4, 5} << QList<int>{};
    QTest::newRow("shift+up extends backwards") << 4 << 11 << QStringList{"6", "key Shift+Up"} << 2 << QList<int>{2, 3, 4, 5, 6} << QList<int>{};
    QTest::newRow("shift+end") << 4 << 11 << QStringList{"8", "key Shift+End"} << 10 << QList<int>{8, 9, 10} << QList<int>{};
    // The click on 2 sets the anchor and Shift+4 selects 2 to 4 with 4 current. Shift+Left moves
    // the current tile to 3 and spans the range from 2 again, so 4 drops out.
    QTest::newRow("shift+arrow after a shift range starts at the anchor")
        << 4 << 11 << QStringList{"2", "Shift+4", "key Shift+Left"} << 3 << QList<int>{2, 3} << QList<int>{};
    // From 1 to 2 and down a row to 6, while the selection stays where the click put it.
    QTest::newRow("ctrl+arrow moves the current tile only") << 4 << 11 << QStringList{"1", "key Ctrl+Right", "key Ctrl+Down"} << 6
                                                            << QList<int>{1} << QList<int>{};
    QTest::newRow("ctrl+space adds the current tile") << 4 << 11 << QStringList{"1", "key Ctrl+Right", "key Ctrl+Space"} << 2
                                                      << QList<int>{1, 2} << QList<int>{};
    QTest::newRow("ctrl+a selects all") << 4 << 11 << QStringList{"3", "key Ctrl+A"} << 3
                                        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << QList<int>{};
    QTest::newRow("escape clears, the current tile stays") << 4 << 11 << QStringList{"3", "key Ctrl+A", "key Escape"} << 3
                                                          << QList<int>{} << QList<int>{};
    QTest::newRow("click selects one") << 4 << 11 << QStringList{"2", "5"} << 5 << QList<int>{5} << QList<int>{};
    QTest::newRow("ctrl+click adds") << 4 << 11 << QStringList{"2", "Ctrl+5"} << 5 << QList<int>{2, 5} << QList<int>{};
    // Tile 2 leaves the selection but still becomes the current tile, so the current tile need not
    // be a selected one.
    QTest::newRow("ctrl+click removes") << 4 << 11 << QStringList{"2", "Ctrl+5", "Ctrl+2"} << 2 << QList<int>{5} << QList<int>{};
    QTest::newRow("shift+click selects a range") << 4 << 11 << QStringList{"2", "Shift+6"} << 6 << QList<int>{2, 3, 4, 5, 6} << QList<int>{};
    QTest::newRow("shift+click backwards") << 4 << 11 << QStringList{"6", "Shift+2"} << 2 << QList<int>{2, 3, 4, 5, 6} << QList<int>{};
    // Ctrl+click on 5 moves the anchor there. Shift without Ctrl replaces the selection by 5 to 7,
    // so tile 0 is dropped; the next row holds Ctrl as well and keeps it.
    QTest::newRow("shift+click from a ctrl+click") << 4 << 11 << QStringList{"0", "Ctrl+5", "Shift+7"} << 7
                                                   << QList<int>{5, 6, 7} << QList<int>{};
    QTest::newRow("ctrl+shift+click adds a range") << 4 << 11 << QStringList{"0", "Ctrl+5", "Ctrl+Shift+7"} << 7
                                                   << QList<int>{0, 5, 6, 7} << QList<int>{};
    // A wide tile (1) in the first row: 0, 1 over two columns, 2; then 3-6 and 7-10. Up and
    // down go by the middle of a tile, not by its index.
    QTest::newRow("down from a wide tile to the nearer of the two below") << 4 << 11 << QStringList{"1", "key Down"} << 4
                                                                          << QList<int>{4} << QList<int>{1};
    // Counting back four indices from 4 would give 0; the tile that lies above it is the wide one,
    // 1.
    QTest::newRow("up to the wide tile above") << 4 << 11 << QStringList{"4", "key Up"} << 1 << QList<int>{1} << QList<int>{1};
    QTest::newRow("up past the wide tile") << 4 << 11 << QStringList{"6", "key Up"} << 2 << QList<int>{2} << QList<int>{1};
    QTest::newRow("three columns, down") << 3 << 8 << QStringList{"1", "key Down"} << 4 << QList<int>{4} << QList<int>{};
    QTest::newRow("click on a selected tile selects it alone") << 4 << 11 << QStringList{"2", "Shift+4", "3"} << 3
                                                              << QList<int>{3} << QList<int>{};
}

void TileActionsTest::keysAndClicksMoveAndSelect()
{
    QFETCH(int, columns);
    QFETCH(int, count);
    QFETCH(QStringList, steps);
    QFETCH(int, current);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, wide);
    showFlow(columns, count, 100, wide);
    if (QTest::currentTestFailed())
        return;
    // The flow is what the row says.
    const QList<PictureBox *> tiles = pageTiles(view());
    // Tiles in the first row: each wide one takes the room of two, so 4 columns with one wide tile
    // make 4 - 1 = 3. Tile 2 must then be level with tile 0, and tile 3 lower.
    const int firstRow = columns - wide.size();
    QTRY_COMPARE(tiles.at(firstRow - 1)->y(), tiles.first()->y());
    QVERIFY(tiles.at(firstRow)->y() > tiles.first()->y());
    for (const QString &step : steps)
        press(step);
    // The keys were sent to the area directly and prove nothing about focus; the clicks must have
    // given it.
    QVERIFY(area()->hasFocus());
    QCOMPARE(currentIndex(), current);
    QCOMPARE(selectedIndices(), selected);
}

void TileActionsTest::pageKeysMoveByAScreenAndKeepTheCurrentTileInView()
{
    // Four columns until the scroll bar narrows the page to three.
    showFlow(4, 400, 150);
    if (QTest::currentTestFailed())
        return;
    const QList<PictureBox *> tiles = pageTiles(view());
    QScrollBar *bar = area()->verticalScrollBar();
    const int screen = area()->viewport()->height();
    // The content widget is moved up by the scrolled distance, so the negative of its y is the top
    // of the visible part. The whole tile has to lie inside; bottom() is the last pixel row of the
    // tile, hence the strict comparison.
    auto inView = [&](int index) {
        const QRect place = tiles.at(index)->geometry();
        const int top = -area()->widget()->y();
        return place.top() >= top && place.bottom() < top + screen;
    };
    // A tile of the second column, so that a page key that jumped to the start of a row would show
    // in x.
    clickTile(tiles.at(1));
    int here = 1;
    for (int step = 0; step < 5; ++step) {
        press("key PgDown");
        const int now = currentIndex();
        // Same column, a screen further down at most, and at least a row.
        QCOMPARE(tiles.at(now)->x(), tiles.at(1)->x());
        QVERIFY2(tiles.at(now)->y() - tiles.at(here)->y() <= screen, qPrintable(QString::number(now)));
        // The step must use the screen well. With a view of 600 pixels and tiles 156 high, rows
        // are 158 apart: three rows make 474, which is within 600 and above 600 - 312 = 288.
        QVERIFY(tiles.at(now)->y() - tiles.at(here)->y() > screen - 2 * tiles.at(0)->height());
        QVERIFY2(inView(now), qPrintable(QString("tile %1 at %2, view at %3").arg(now).arg(tiles.at(now)->y()).arg(bar->value())));
        here = now;
    }
    // Proves that the page did scroll; otherwise the checks of the view would have held trivially.
    QVERIFY(bar->value() > 0);
    press("key PgUp");
    QVERIFY(currentIndex() < here && tiles.at(currentIndex())->x() == tiles.at(1)->x());
    QVERIFY(inView(currentIndex()));
    press("key End");
    QCOMPARE(currentIndex(), 399);
    QVERIFY(inView(399));
    QCOMPARE(bar->value(), bar->maximum());
    press("key Home");
    QCOMPARE(currentIndex(), 0);
    QCOMPARE(bar->value(), 0);
    // Up from the top row stays.
    press("key Down");
    press("key Up");
    QCOMPARE(currentIndex(), 0);
}

// 1,000 tiles of 20,000 pixels: the page holds a band of itself, and the keys still bring
// every tile into view.
void TileActionsTest::keysReachEveryRowOfAPageTallerThanAWidget()
{
    makeWindow();
    QTRY_VERIFY(container()->width() > 100);
    // Two tiles of half the page width don't fit beside each other once borders are added (490 + 6
    // twice is 992 in a page of 980), so there is one tile to a row. A thousand rows make 20
    // million pixels, more than the 16,777,215 Qt allows for a widget's height.
    QPixmap tall(container()->width() / 2, 20000);
    tall.fill(Qt::red);
    for (int k = 0; k < 1000; ++k)
        emit view()->imageLoaded(QString(), folder(QString("tall/%1.png").arg(k)), QImage(), tall);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view()).size(), 1000, 60000);
    const QList<PictureBox *> tiles = pageTiles(view());
    // Any overlap with the view counts here, unlike in the test of the page keys, because a tile
    // 20,000 pixels high can't fit into a window of 700.
    auto inView = [&](int index) {
        const int top = -area()->widget()->y();
        const QRect place = tiles.at(index)->geometry();
        return place.bottom() >= top && place.top() < top + area()->viewport()->height();
    };
    clickTile(tiles.first());
    press("key End");
    QCOMPARE(currentIndex(), 999);
    // Polled, as the view may follow the current tile a moment later; the current tile itself must
    // have changed when the key returns.
    QTRY_VERIFY(inView(999));
    press("key Up");
    QCOMPARE(currentIndex(), 998);
    QTRY_VERIFY(inView(998));
    // One tile is far higher than a screen, so no tile lies within a screen's distance. The page
    // keys must then still move by one row instead of staying.
    press("key PgUp");
    QCOMPARE(currentIndex(), 997);
    QTRY_VERIFY(inView(997));
    press("key Home");
    QTRY_VERIFY(inView(0));
    press("key PgDown");
    QCOMPARE(currentIndex(), 1);
    QTRY_VERIFY(inView(1));
}

void TileActionsTest::rubberBandSelectsTheTilesItTouches_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("upToTileFive");
    QTest::addColumn<QList<int>>("selected");
    // From the empty place after the short last row (8, 9, 10) to the middle of tile 5.
    QTest::newRow("band") << QStringList{} << int(Qt::NoModifier) << true << QList<int>{5, 6, 7, 9, 10};
    // The band covers the second to fourth columns of the lower two rows: 5, 6, 7 and 9, 10. Tiles
    // 4 and 8 in the first column aren't touched, and 0 is dropped because Ctrl isn't held.
    QTest::newRow("band replaces the selection") << QStringList{"0"} << int(Qt::NoModifier) << true << QList<int>{5, 6, 7, 9, 10};
    QTest::newRow("ctrl+band adds to it") << QStringList{"0"} << int(Qt::ControlModifier) << true
                                          << QList<int>{0, 5, 6, 7, 9, 10};
    QTest::newRow("a click on the background clears") << QStringList{"0", "Ctrl+3"} << int(Qt::NoModifier) << false << QList<int>{};
}

void TileActionsTest::rubberBandSelectsTheTilesItTouches()
{
    QFETCH(QStringList, before);
    QFETCH(int, modifiers);
    QFETCH(bool, upToTileFive);
    QFETCH(QList<int>, selected);
    showFlow(4, 11);
    if (QTest::currentTestFailed())
        return;
    for (const QString &step : before)
        press(step);
    const QList<PictureBox *> tiles = pageTiles(view());
    QTRY_VERIFY(tiles.at(10)->y() > tiles.at(4)->y());
    // 20 pixels to the right of the last tile is the empty fourth place of the short row. The
    // childAt check below makes sure that the press reaches the page and not a tile.
    const QPoint from(tiles.at(10)->geometry().right() + 20, tiles.at(10)->geometry().center().y());
    const QPoint to = tiles.at(5)->geometry().center();
    QWidget *page = container();
    QCOMPARE(page->childAt(from), nullptr);
    const Qt::KeyboardModifiers held(modifiers);
    QTest::mousePress(page, Qt::LeftButton, held, from);
    if (upToTileFive) {
        // Quarters of the way, from the bottom right to the top left; with k = 4 the last move
        // lands exactly on the middle of tile 5.
        for (int k = 1; k <= 4; ++k) {
            const QPoint at = from + (to - from) * k / 4;
            // Built by hand so that it carries the held left button and the modifiers. For a move,
            // the button argument is NoButton and the held ones go into the buttons argument.
            QMouseEvent move(QEvent::MouseMove, at, page->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, held);
            QApplication::sendEvent(page, &move);
        }
        auto *band = area()->viewport()->findChild<QRubberBand *>();
        QVERIFY(band && band->isVisible());
        // The band is a child of the viewport, so both corners are mapped from the page to it, and
        // what would reach past the viewport is cut off.
        QCOMPARE(band->geometry(), QRect(page->mapTo(area()->viewport(), to), page->mapTo(area()->viewport(), from)).normalized()
                 & area()->viewport()->rect());
        QTest::mouseRelease(page, Qt::LeftButton, held, to);
        QVERIFY(!band->isVisible());
        // The current tile is the last of the touched ones, not tile 5, where the mouse was let
        // go.
        QCOMPARE(currentIndex(), 10);
    } else {
        QTest::mouseRelease(page, Qt::LeftButton, held, from);
    }
    QCOMPARE(selectedIndices(), selected);
    QVERIFY(area()->hasFocus());
}

void TileActionsTest::selectionSurvivesScrollingReleasedThumbnailsAndNewTiles()
{
    showFlow(4, 40, 150);
    if (QTest::currentTestFailed())
        return;
    press("1");
    press("Ctrl+3");
    // Moves the current tile from 3 to 4 without selecting it, so that selection and current tile
    // can be checked apart.
    press("key Ctrl+Right");
    // More tiles arrive, as during a fill.
    QPixmap pixmap = pageTiles(view()).first()->pixmap(Qt::ReturnByValue);
    // Goes on with the names where showFlow stopped, for 360 more tiles of the same look.
    for (int i = 40; i < 400; ++i)
        emit view()->imageLoaded(QString(), folder(QString("flow/%1.png").arg(i, 5, 10, QChar('0'))), QImage(), pixmap);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view()).size(), 400, 60000);
    QCOMPARE(selectedIndices(), (QList<int>{1, 3}));
    QCOMPARE(currentIndex(), 4);
    // Far away, the selected tiles let their thumbnails go; their selection stays.
    QScrollBar *bar = area()->verticalScrollBar();
    // Scrolls again at each poll: the bar's maximum may still grow while the new tiles are laid
    // out, and a single jump would then stop short of the end.
    const auto scrolledAwayFrom = [&](int index) {
        bar->setValue(bar->maximum());
        return pageTiles(view()).at(index)->isReleased();
    };
    QTRY_VERIFY(scrolledAwayFrom(1));
    QCOMPARE(selectedIndices(), (QList<int>{1, 3}));
    // A range to the last tile and its clearing run over tiles without thumbnails. The rest builds
    // a new selection: Home selects 0, Shift+Right adds 1, Ctrl+Down goes from 1 to 4 as the
    // scroll bar leaves three columns, and Ctrl+Space adds 4.
    press("key Shift+End");
    press("key Escape");
    press("key Home");
    press("key Shift+Right");
    press("key Ctrl+Down");
    press("key Ctrl+Space");
    QCOMPARE(selectedIndices(), (QList<int>{0, 1, 4}));
    QTRY_VERIFY(scrolledAwayFrom(4));
    bar->setValue(0);
    // Back at the top the tile must get its thumbnail again, and the selection must not change
    // with it.
    QTRY_VERIFY(!pageTiles(view()).at(4)->isReleased());
    QCOMPARE(selectedIndices(), (QList<int>{0, 1, 4}));
    // And what is copied is what is selected.
    press("key Ctrl+C");
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    QCOMPARE(urls, (QList<QUrl>{QUrl::fromLocalFile(pageTiles(view()).at(0)->path()),
                                QUrl::fromLocalFile(pageTiles(view()).at(1)->path()),
                                QUrl::fromLocalFile(pageTiles(view()).at(4)->path())}));
}

void TileActionsTest::enterOpensThePictureAsADoubleClickDoes()
{
    UrlCatcher catcher;
    // Takes over file URLs before anything is opened; otherwise QDesktopServices would start the
    // desktop's own viewer.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QStringList paths = showFolderOf({"a.png", "b.png"});
    QTRY_COMPARE(pageTiles(view()).size(), 2);
    press("0");
    press("key Right");
    press("key Return");
    // Done before the comparison, because a failed QCOMPARE returns at once, and the catcher lives
    // on this function's stack.
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(paths.at(1))});
}

void TileActionsTest::copyGivesTheFilesAsTheDesktopTakesThem()
{
    // A blank and a # are the characters that tell a path from an encoded URL: "a b.png" must
    // become "a%20b.png", and an unencoded # would start a fragment.
    const QStringList paths = showFolderOf({"a b.png", "c#d.png", "e.png"});
    QTRY_COMPARE(pageTiles(view()).size(), 3);
    press("0");
    press("Ctrl+1");
    emit App::instance()->copyFiles();
    // The clipboard owns this object and may replace it at the next copy, so the later checks ask
    // for it again.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1))}));
    const QByteArray encodedA = QUrl::fromLocalFile(paths.at(0)).toEncoded();
    QVERIFY(encodedA.contains("a%20b.png"));
    // The word copy, then one encoded URL to a line, with no newline after the last. The plain
    // text below has the same files as unencoded paths.
    QCOMPARE(data->data("x-special/gnome-copied-files"),
             "copy\n" + encodedA + "\n" + QUrl::fromLocalFile(paths.at(1)).toEncoded());
    QCOMPARE(data->text(), paths.at(0) + "\n" + paths.at(1));
    // Copy Path gives text only.
    emit App::instance()->copyPaths();
    QCOMPARE(QGuiApplication::clipboard()->text(), paths.at(0) + "\n" + paths.at(1));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasUrls());
    // Nothing selected: the current tile.
    press("key Escape");
    press("key Ctrl+C");
    // Ctrl+1 was the last click, so tile 1 is current and remains so after Escape has cleared the
    // selection.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(paths.at(1))});
}

void TileActionsTest::deleteMovesTheSelectionToTheTrash()
{
    const QStringList paths = showFolderOf({"1.png", "2.png", "3 x.png", "4.png"});
    QTRY_COMPARE(pageTiles(view()).size(), 4);
    // Kept to compare pointers only: tiles 0 and 2 may be gone after the key, and their entries
    // mustn't be followed.
    const QList<PictureBox *> before = pageTiles(view());
    press("0");
    press("Ctrl+2");
    auto *thumbnailer = view()->findChild<Thumbnailer *>();
    const int generation = thumbnailer->generation();
    // The checks below don't poll, so the files must be moved and the page updated by the time the
    // key event returns.
    press("key Delete");
    // The tiles left the page, the others are the same tiles, in place: no new fill.
    QCOMPARE(pageTiles(view()), (QList<PictureBox *>{before.at(1), before.at(3)}));
    QCOMPARE(thumbnailer->generation(), generation);
    QVERIFY(!QFileInfo::exists(paths.at(0)) && !QFileInfo::exists(paths.at(2)));
    QVERIFY(QFileInfo::exists(paths.at(1)) && QFileInfo::exists(paths.at(3)));
    // The trash as the desktops lay it out: files/ and info/ beside each other.
    const QString trash = folder("data/Trash");
    for (const int gone : {0, 2}) {
        const QString name = QFileInfo(paths.at(gone)).fileName();
        QVERIFY2(QFileInfo(trash + "/files/" + name).isFile(), qPrintable(name));
        QFile info(trash + "/info/" + name + ".trashinfo");
        QVERIFY2(info.open(QIODevice::ReadOnly), qPrintable(info.fileName()));
        const QList<QByteArray> lines = info.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("[Trash Info]"));
        // The path is percent-encoded with its slashes kept, so "3 x.png" is stored as
        // "3%20x.png".
        QVERIFY(lines.contains("Path=" + QUrl::toPercentEncoding(paths.at(gone), "/")));
        bool dated = false;
        // "DeletionDate=" is 13 characters long; what follows must parse as an ISO date.
        for (const QByteArray &line : lines)
            dated = dated || (line.startsWith("DeletionDate=") && QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate).isValid());
        QVERIFY(dated);
    }
    // The current tile is the one after the first that went.
    QCOMPARE(currentIndex(), 0);
    QCOMPARE(pageTiles(view()).first()->path(), paths.at(1));
    QVERIFY(!view()->findChild<QLabel *>("messageLabel")->isVisible());
    // Relative names, so this looks in the working folder, where no trash folders may turn up.
    QVERIFY(!QFileInfo::exists("files") && !QFileInfo::exists("info"));
}

void TileActionsTest::fileThatCannotBeTrashedStaysAndIsReported()
{
    // No trash can be made where the data folder is a file.
    writeBytes(folder("data"), "not a folder");
    const QStringList paths = showFolderOf({"kept.png", "other.png"});
    QTRY_COMPARE(pageTiles(view()).size(), 2);
    QFile log("App.log");
    // The log also holds what earlier tests wrote, so its size is noted now and reading starts
    // from there.
    const qint64 logBefore = log.exists() ? log.size() : 0;
    press("0");
    press("key Delete");
    QCOMPARE(pageTiles(view()).size(), 2);
    QVERIFY(QFileInfo::exists(paths.at(0)));
    auto *message = view()->findChild<QLabel *>("messageLabel");
    QVERIFY(message->isVisible());
    QVERIFY2(message->text().contains("kept.png"), qPrintable(message->text()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    log.seek(logBefore);
    QList<QByteArray> lines;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.contains("kept.png"))
            lines.append(line);
    }
    // One failure gives one line that names the file, not a report from each layer it passes.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("Couldn't move"), lines.first().constData());
    // Nothing of it is left in the working folder.
    QVERIFY(!QFileInfo::exists("files") && !QFileInfo::exists("info"));
}

void TileActionsTest::renameInPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("renamed");
    QTest::newRow("new name") << "new name.png" << true;
    QTest::newRow("a name that exists") << "b.png" << false;
    QTest::newRow("a slash") << "sub/c.png" << false;
    QTest::newRow("a climb") << "../c.png" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("empty") << "" << false;
    // QFileInfo::exists() follows links and says false for this one, so a check with it alone
    // would take the name for free.
    QTest::newRow("a link that points nowhere") << "dangling.png" << false;
}

void TileActionsTest::renameInPlace()
{
    QFETCH(QString, typed);
    QFETCH(bool, renamed);
    const QStringList paths = showFolderOf({"a.png", "b.png"});
    QTRY_COMPARE(pageTiles(view()).size(), 2);
    // Made after the page was filled, so that the link gets no tile and the count of two above
    // holds.
    QVERIFY(QFile::link(folder("nowhere"), folder("pics/dangling.png")));
    PictureBox *tile = pageTiles(view()).first();
    press("0");
    press("key F2");
    auto *editor = tile->findChild<QLineEdit *>("renameEditor");
    QVERIFY(editor && editor->isVisible() && editor->hasFocus());
    QCOMPARE(editor->text(), QString("a.png"));
    // The name without its suffix is preselected, so that typing at once keeps ".png".
    QCOMPARE(editor->selectedText(), QString("a"));
    // The field is emptied by hand because the row with the empty name types nothing, and the
    // preselection covers only part of the text.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    const QString target = folder("pics/") + typed;
    if (renamed) {
        QVERIFY(!QFileInfo::exists(paths.at(0)));
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(tile->path(), target);
        // Polled, since the editor may live a little longer than the key event that closes it.
        QTRY_VERIFY(!tile->findChild<QLineEdit *>());
        QVERIFY(area()->hasFocus());
        // The page goes on with the same tile, and it opens what the file is now called.
        QCOMPARE(pageTiles(view()).first(), tile);
        emit App::instance()->copyPaths();
        QCOMPARE(QGuiApplication::clipboard()->text(), target);
    } else {
        // Refused: nothing moved, the editor waits for another name, and says why.
        QVERIFY(QFileInfo::exists(paths.at(0)));
        QCOMPARE(tile->path(), paths.at(0));
        QVERIFY(QFileInfo(paths.at(1)).isFile());
        QVERIFY(editor->isVisible());
        QVERIFY(view()->findChild<QLabel *>("messageLabel")->isVisible());
        // Escape gives up the rename: the editor goes and the file keeps its old name.
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!tile->findChild<QLineEdit *>());
        QVERIFY(QFileInfo::exists(paths.at(0)));
    }
    // QDir::System is needed to list a link whose target is missing. Three entries in both
    // outcomes, the picture, b.png and the link, show that nothing was overwritten or added.
    QCOMPARE(QDir(folder("pics")).entryList(QDir::Files | QDir::System).size(), 3);
}

void TileActionsTest::renamedPictureTakesItsSharedThumbnailAlong()
{
    const QStringList paths = showFolderOf({"photo.png"});
    QTRY_COMPARE(pageTiles(view()).size(), 1);
    // Stored at the size the tile needed.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + "/thumbnails/";
    QString size;
    // The name of a shared thumbnail is the MD5 of the file's encoded URL in hex. The size folder
    // is captured by reference, so the loop below can try each one and leave size at the folder
    // that was found.
    auto thumbnailOf = [&cache, &size](const QString &path) {
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
        return cache + size + "/" + QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
    };
    for (const QString &folder : {"normal", "large", "x-large", "xx-large"}) {
        size = folder;
        if (QFileInfo(thumbnailOf(paths.first())).isFile())
            break;
    }
    QVERIFY2(QFileInfo(thumbnailOf(paths.first())).isFile(), qPrintable(thumbnailOf(paths.first())));
    // Read before the rename, to show at the end that the image was carried over at the same size.
    const QSize storedSize = QImageReader(thumbnailOf(paths.first())).size();
    press("0");
    press("key F2");
    auto *editor = pageTiles(view()).first()->findChild<QLineEdit *>("renameEditor");
    QVERIFY(editor);
    editor->setText("renamed photo.png");
    QTest::keyClick(editor, Qt::Key_Return);
    const QString renamed = folder("pics/renamed photo.png");
    QVERIFY(QFileInfo(renamed).isFile());
    QVERIFY(!QFileInfo::exists(thumbnailOf(paths.first())));
    // size still names the folder found above, so the new thumbnail must lie in the same one.
    QFile file(thumbnailOf(renamed));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const ThumbnailPngContent stored = readThumbnailPng(file, [](const QSize &) { return true; });
    // The URL and the modification time inside the PNG must match the renamed file as well; a
    // reader that compares them would otherwise take the thumbnail for stale.
    QCOMPARE(stored.texts.value("Thumb::URI"), QString::fromLatin1(QUrl::fromLocalFile(renamed).toEncoded()));
    QCOMPARE(stored.texts.value("Thumb::MTime").toLongLong(), QFileInfo(renamed).lastModified().toSecsSinceEpoch());
    QCOMPARE(stored.image.size(), storedSize);
    // The tile made again from it: the cache holds it under the new name.
    QPixmap kept;
    QVERIFY(ImageThumbnailCache::lookup(renamed, kept));
    QVERIFY(!ImageThumbnailCache::lookup(paths.first(), kept));
}

void TileActionsTest::archivePageOffersNeitherTrashNorRename_data()
{
    QTest::addColumn<QString>("back");
    QTest::newRow("backspace") << "Backspace";
    QTest::newRow("alt+left") << "Alt+Left";
}

void TileActionsTest::archivePageOffersNeitherTrashNorRename()
{
    QFETCH(QString, back);
    const QString dir = folder("arch");
    writeZip(dir + "/trip.zip", {{"1.png", pictureBytes(Qt::blue)}, {"2.png", pictureBytes(Qt::green)}});
    makeWindow();
    FillWatch fill(view());
    fill.restart();
    showFolder(dir);
    QVERIFY(fill.wait(60000));
    QTRY_COMPARE(pageTiles(view()).size(), 1);
    // The first fill has been waited for; the watch must start again before Return opens the
    // archive and begins the second.
    fill.restart();
    // Tabbed to, the page starts at its first tile.
    area()->setFocus(Qt::TabFocusReason);
    QCOMPARE(currentIndex(), 0);
    press("key Return");
    auto *archivePage = view()->findChild<QScrollArea *>("scrollArea_2");
    QTRY_VERIFY(!archivePage->isHidden());
    QVERIFY(fill.wait(60000));
    QTRY_COMPARE(pageTiles(view(), 1).size(), 2);
    PictureBox *picture = pageTiles(view(), 1).first();
    clickTile(picture);
    QVERIFY(archivePage->hasFocus());
    // press() sends to the folder page, so the keys for the archive page are sent to it directly.
    QTest::keyClick(archivePage, Qt::Key_Delete);
    QTest::keyClick(archivePage, Qt::Key_F2);
    QVERIFY(QFileInfo(picture->path()).isFile());
    QVERIFY(!picture->findChild<QLineEdit *>());
    QVERIFY(view()->findChild<QLabel *>("messageLabel")->isVisible());
    QCOMPARE(pageTiles(view(), 1).size(), 2);
    // Copy gives the extracted file, and the key goes back to the folder.
    QTest::keyClick(archivePage, Qt::Key_C, Qt::ControlModifier);
    // The tile's path is made absolute first, since a URL made from a relative path would not
    // compare equal.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(),
             QList<QUrl>{QUrl::fromLocalFile(QFileInfo(picture->path()).absoluteFilePath())});
    // Split into key and modifiers as in press(), for "Alt+Left" and plain "Backspace" alike.
    const int combined = QKeySequence::fromString(back)[0];
    QTest::sendKeyEvent(QTest::Click, archivePage, Qt::Key(combined & ~Qt::KeyboardModifierMask), QString(),
                        Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    QVERIFY(archivePage->isHidden());
    // The archive's tile gives the archive.
    area()->setFocus();
    press("key Ctrl+C");
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(dir + "/trip.zip")});
}

// The moc file is included after the class because the Q_OBJECT class is declared in this .cpp,
// and its generated code needs the declaration in sight.
PICSHELF_APP_TEST_MAIN(TileActionsTest)
#include "tst_tileactions.moc"
