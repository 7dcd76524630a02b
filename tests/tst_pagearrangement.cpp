/*
 * Drives the main window with clicks and keys and checks how a thumbnail page is sorted, filtered,
 * labelled and counted. Most tests write pictures into a fresh temporary folder, open the window,
 * show the folder and wait for its fill, then change the arrangement and read the tiles back from
 * their positions on screen. Settings and the scan hook are static and outlive a test, so they are
 * reset before each one. Where a test needs a half-filled page, the hook stops the scan at a file
 * named hold.png until a semaphore is released. Checks made with QCOMPARE straight after an action
 * also demand that the change happens at once, while the QTRY forms allow the event loop to run.
 */
#include "AppTestRunner.h"
#include "FileTime.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "OffscreenNoise.h"
#include "PageTiles.h"
#include "app/Settings.h"
#include "thumbnails/Thumbnailer.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <climits>
#include <memory>

namespace {

// A scan that meets "hold.png" waits here until the test lets it go.
QSemaphore holdScan;
// Installed as the scan step by the tests that need a half-filled page. The semaphore starts at
// zero, so acquire blocks until the test calls release, and one release lets one hold.png pass.
// The step has to run on another thread than the test, which keeps turning its event loop
// meanwhile.
void holdAtHold(const QString &path)
{
    if (QFileInfo(path).fileName() == "hold.png")
        holdScan.acquire();
}

}

// The order, the filter, the names under tiles, the tooltips and the count of the thumbnail
// view, driven as a person does: the caption bar's menu, Ctrl+F and typing, the pointer.
class PageArrangementTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { dropOffscreenNoise(); }
    void init();
    void cleanup();
    void sortsByEachKeyBothWays_data();
    void sortsByEachKeyBothWays();
    void filterNarrowsAtOnceAndEscapeClears_data();
    void filterNarrowsAtOnceAndEscapeClears();
    void archivePageSortsAndFilters();
    void changeKeepsTheCurrentTileInView_data();
    void changeKeepsTheCurrentTileInView();
    void keysKeepTheCurrentTileInViewUnderAFilter();
    void namesUnderTilesGrowTheTilesByALine();
    void tooltipTellsTheFilesDetails_data();
    void tooltipTellsTheFilesDetails();
    void countTellsThePageAndTheFill();
    void selectionFollowsItsTilesThroughSortFilterAndArrivals();

private:
    void makeWindow();
    void showAndWait(const QString &dir);
    // Opens the caption bar's sort menu with a click and clicks the entry of that text.
    void chooseFromSortMenu(const QString &entry);
    void typeFilter(const QString &text);
    // A click into the filter field, then Escape.
    void clearFilterWithEscape();
    UIThumnailView *view() const { return MainWindow::thumbnailView(); }
    QString folder(const QString &name) const { return work->path() + "/" + name; }
    // The names of the tiles a person sees on the page, in reading order.
    QStringList shownNames(int page = 0) const;
    QString countText() const { return window->findChild<QLabel *>("count_label")->text(); }

    // Declared before the window so that it is destroyed after it: the folder still exists while
    // the window goes away.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<MainWindow> window;
};

// Runs before each data row as well, so no row sees the order, filter settings or files of the one
// before. If the folder cannot be made, Qt Test does not run the test function.
void PageArrangementTest::init()
{
    Settings::resetToStartValues();
    Thumbnailer::setScanStepForTesting(nullptr);
    // A relative path, so it is resolved against the directory the test is run in.
    QDir("temp").removeRecursively();
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
}

// Qt Test calls this after a failed test too, so the window may not exist yet.
void PageArrangementTest::cleanup()
{
    if (window)
        window->close();
    window.reset();
    Thumbnailer::setScanStepForTesting(nullptr);
}

// Settings that should hold from the start are set before this call. The fixed window size keeps
// the number of tiles per row and the scroll range alike between runs.
void PageArrangementTest::makeWindow()
{
    window.reset(new MainWindow(nullptr));
    window->resize(1000, 700);
    window->start();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// The watch is restarted before the folder is shown; done the other way round, a quick fill could
// be over before anyone watches. The limit is one minute.
void PageArrangementTest::showAndWait(const QString &dir)
{
    FillWatch fill(view());
    fill.restart();
    showFolder(dir);
    QVERIFY(fill.wait(60000));
}

void PageArrangementTest::chooseFromSortMenu(const QString &entry)
{
    auto *button = window->findChild<QPushButton *>("button_sort");
    QVERIFY(button && button->menu());
    QMenu *menu = button->menu();
    // The timer's function writes this by reference. That works because the click on the button
    // does not return until the menu has closed, so this variable is still alive.
    bool clicked = false;
    // The menu runs its own loop once the button's click opens it.
    QTimer::singleShot(0, menu, [&] {
        QTRY_VERIFY(menu->isVisible());
        for (QAction *action : menu->actions()) {
            if (action->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                clicked = true;
            }
        }
        // Without this, a missing entry would leave the menu's loop running and the click on the
        // button would never return. Closed here, the test goes on and fails below with the
        // entry's name.
        if (!clicked)
            menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY2(clicked, qPrintable(entry));
}

void PageArrangementTest::typeFilter(const QString &text)
{
    // A shortcut reaches only the active window, so Ctrl+F has to wait for activation. The keys
    // for the text wait in turn until the field has the focus.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    auto *field = window->findChild<QLineEdit *>("filter_edit");
    QTRY_VERIFY(field->hasFocus());
    // The characters arrive as single key clicks behind any text already there, so the field
    // passes through each prefix: "zz" is first "z".
    QTest::keyClicks(field, text);
}

void PageArrangementTest::clearFilterWithEscape()
{
    auto *field = window->findChild<QLineEdit *>("filter_edit");
    // A menu closed last may have left the window inactive.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Escape);
    // Checked without waiting: the key press itself has to empty the field.
    QCOMPARE(field->text(), QString());
}

// Reads the order from the tiles' positions, not from the order pageTiles returns them in.
// isVisible is false for a tile whose page is hidden too, so a page behind another one gives an
// empty list.
QStringList PageArrangementTest::shownNames(int page) const
{
    QList<PictureBox *> tiles;
    for (PictureBox *tile : pageTiles(view(), page)) {
        if (tile->isVisible())
            tiles.append(tile);
    }
    std::sort(tiles.begin(), tiles.end(), [](const PictureBox *a, const PictureBox *b) {
        // Rows first, then left to right. This relies on the tiles of one row sharing the same y.
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    QStringList names;
    // The name comes from the tile's path, which for an archive is that of its cover.
    for (const PictureBox *tile : tiles)
        names.append(QFileInfo(tile->path()).fileName());
    return names;
}

void PageArrangementTest::sortsByEachKeyBothWays_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("beforeTheFill");
    QTest::addColumn<QStringList>("expected");
    // a2 3000 bytes, 3 January; a10 1000, 1 January; B1 2000, 3 January; c 2000, 2 January.
    const QStringList name{"a2.png", "a10.png", "B1.png", "c.png"};
    // a2 and B1 share 3 January and are ordered by name. In the size list B1 and c share 2000
    // bytes in the same way.
    const QStringList date{"a10.png", "c.png", "a2.png", "B1.png"};
    const QStringList size{"a10.png", "B1.png", "c.png", "a2.png"};
    // Takes its list by value, so the ascending list stays intact for the second pass of the loop
    // below. Reversing the whole list means ties turn round as well: by date descending, B1.png
    // comes before a2.png.
    auto reversed = [](QStringList names) {
        std::reverse(names.begin(), names.end());
        return names;
    };
    for (bool before : {false, true}) {
        const char *when = before ? ", chosen before the fill" : "";
        QTest::newRow(qPrintable(QString("name, natural%1").arg(when))) << "Name" << "Ascending" << before << name;
        QTest::newRow(qPrintable(QString("name descending%1").arg(when))) << "Name" << "Descending" << before << reversed(name);
        QTest::newRow(qPrintable(QString("date, ties by name%1").arg(when))) << "Date Modified" << "Ascending" << before << date;
        QTest::newRow(qPrintable(QString("date descending%1").arg(when))) << "Date Modified" << "Descending" << before << reversed(date);
        QTest::newRow(qPrintable(QString("size, ties by name%1").arg(when))) << "Size" << "Ascending" << before << size;
        QTest::newRow(qPrintable(QString("size descending%1").arg(when))) << "Size" << "Descending" << before << reversed(size);
    }
}

void PageArrangementTest::sortsByEachKeyBothWays()
{
    QFETCH(QString, key);
    QFETCH(QString, direction);
    QFETCH(bool, beforeTheFill);
    QFETCH(QStringList, expected);
    const QString dir = folder("sorted");
    const QByteArray picture = pictureBytes(Qt::red);
    const struct
    {
        const char *name;
        int bytes;
        int day;
    } files[] = {{"a2.png", 3000, 3}, {"a10.png", 1000, 1}, {"B1.png", 2000, 3}, {"c.png", 2000, 2}};
    // The bare picture must not be longer than 1000 bytes, the smallest size in the table. A
    // picture of 300 bytes, for example, gets 1700 zeros to become c.png.
    for (const auto &file : files) {
        // Bytes after the picture's end change its size, not the picture.
        writeBytes(dir + "/" + file.name, picture + QByteArray(file.bytes - picture.size(), '\0'));
        // Set after the write, which would otherwise leave the current time on the file.
        setModificationTime(dir + "/" + file.name, QDateTime(QDate(2020, 1, file.day), QTime(12, 0)));
    }
    makeWindow();
    if (!beforeTheFill)
        showAndWait(dir);
    // Key and direction are separate entries and the menu closes after each choice, so it is
    // opened twice.
    chooseFromSortMenu(key);
    chooseFromSortMenu(direction);
    if (beforeTheFill)
        showAndWait(dir);
    QTRY_COMPARE(shownNames(), expected);
    // The settings keep short words instead of the menu's texts: "Date Modified" is stored as
    // "date".
    QCOMPARE(Settings::sortOrder, QString(key == "Name" ? "name" : key == "Size" ? "size" : "date"));
    QCOMPARE(Settings::sortDescending, direction == "Descending");
}

void PageArrangementTest::filterNarrowsAtOnceAndEscapeClears_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("allDirectories");
    QTest::addColumn<bool>("beforeTheFill");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"Beach 1.png", "beach 2.png", "City.png"};
    QTest::newRow("part of a name") << "each" << false << false << QStringList{"Beach 1.png", "beach 2.png"};
    QTest::newRow("letter case aside") << "BEACH" << false << false << QStringList{"Beach 1.png", "beach 2.png"};
    QTest::newRow("the suffix") << ".PNG" << false << false << all;
    QTest::newRow("nothing matches") << "zz" << false << false << QStringList();
    // beach 3.png lies in the folder "sub" and is on the page, so a filter that looked at the
    // whole path would show it.
    QTest::newRow("folder names do not count") << "sub" << true << false << QStringList();
    QTest::newRow("all sub-folders") << "beach" << true << false << QStringList{"Beach 1.png", "beach 2.png", "beach 3.png"};
    // Of the four names only City.png has a y, and the tiles must arrive already filtered.
    QTest::newRow("typed before the fill") << "y" << true << true << QStringList{"City.png"};
}

void PageArrangementTest::filterNarrowsAtOnceAndEscapeClears()
{
    QFETCH(QString, typed);
    QFETCH(bool, allDirectories);
    QFETCH(bool, beforeTheFill);
    QFETCH(QStringList, expected);
    const QString dir = folder("filtered");
    writePicture(dir + "/Beach 1.png", Qt::red);
    writePicture(dir + "/beach 2.png", Qt::green);
    writePicture(dir + "/City.png", Qt::blue);
    writePicture(dir + "/sub/beach 3.png", Qt::yellow);
    // Set before the window and the fill, since it decides whether the picture in "sub" gets a
    // tile.
    Settings::enableAllDirectory = allDirectories;
    makeWindow();
    if (beforeTheFill)
        typeFilter(typed);
    showAndWait(dir);
    // Holds hidden tiles as well: with "y" typed before the fill there are still four tiles, of
    // which one is shown. The pointers are kept to compare with the page at the end.
    const QList<PictureBox *> tiles = pageTiles(view(), 0);
    // Pictures from sub-folders follow the folder's own, so beach 3.png stands after City.png
    // although its name alone would sort before it.
    QStringList everything{"Beach 1.png", "beach 2.png", "City.png"};
    if (allDirectories)
        everything.append("beach 3.png");
    QCOMPARE(tiles.size(), everything.size());
    if (!beforeTheFill)
        typeFilter(typed);
    // At once: no fill, no event loop turn needed.
    QCOMPARE(shownNames(), expected);

    clearFilterWithEscape();
    QCOMPARE(shownNames(), everything);
    // The same tiles throughout: nothing was scanned or made again.
    QCOMPARE(pageTiles(view(), 0), tiles);
}

void PageArrangementTest::archivePageSortsAndFilters()
{
    const QString dir = folder("archive");
    writePicture(dir + "/cover first.png", Qt::red);
    writeZip(dir + "/trip.zip", {{"x1.png", pictureBytes(Qt::blue)},
                                 {"x2.png", pictureBytes(Qt::green)},
                                 {"y.png", pictureBytes(Qt::yellow)}});
    makeWindow();
    showAndWait(dir);
    // A second watch, because the click below starts a fill of its own for the archive's page.
    FillWatch fill(view());
    fill.restart();
    // The archive comes last in ascending order by name, as "trip" follows "cover". Its place in
    // the list is what identifies it here.
    PictureBox *archive = pageTiles(view(), 0).last();
    QTest::mouseClick(archive, Qt::LeftButton);
    QVERIFY(fill.wait(60000));
    QTRY_VERIFY(!view()->findChild<QScrollArea *>("scrollArea_2")->isHidden());
    QCOMPARE(shownNames(1), (QStringList{"x1.png", "x2.png", "y.png"}));

    typeFilter("x");
    QCOMPARE(shownNames(1), (QStringList{"x1.png", "x2.png"}));
    // The filter stays on while the order changes, so y.png must not come back yet. It reappears
    // only after Escape, then at the front.
    chooseFromSortMenu("Descending");
    QCOMPARE(shownNames(1), (QStringList{"x2.png", "x1.png"}));
    clearFilterWithEscape();
    QCOMPARE(shownNames(1), (QStringList{"y.png", "x2.png", "x1.png"}));
    // The folder page follows the same order and filter, behind the archive's.
    window->findChild<QPushButton *>("button_back")->click();
    // (The archive's tile shows its cover, x1.png.)
    QCOMPARE(shownNames(0), (QStringList{"x1.png", "cover first.png"}));
}

void PageArrangementTest::changeKeepsTheCurrentTileInView_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("sort") << "sort";
    QTest::newRow("filter that keeps it") << "filter";
    QTest::newRow("names under tiles") << "names";
}

void PageArrangementTest::changeKeepsTheCurrentTileInView()
{
    QFETCH(QString, change);
    const QString dir = folder("long");
    // The names run from 000.png to 239.png, padded to three digits. The index also serves as the
    // red value, which limits the count to 256.
    for (int i = 0; i < 240; ++i)
        writePicture(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QChar('0')), QColor(i, 255, 0), 200, 150);
    makeWindow();
    showAndWait(dir);
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    QScrollBar *bar = area->verticalScrollBar();
    // The page has to be several views long, or the tile might stay in sight without any
    // scrolling.
    QTRY_VERIFY(bar->maximum() > 5 * area->viewport()->height());
    // Two thirds down and not half: reversing the page leaves a tile in the middle almost where it
    // was, while number 160 of 0 to 239 moves to place 79.
    bar->setValue(bar->maximum() * 2 / 3);
    // The tile nearest the middle of the view, clicked: the current one. (The middle itself
    // may fall between two rows.)
    const QPoint middle = area->viewport()->rect().center();
    PictureBox *tile = nullptr;
    int nearest = INT_MAX;
    for (PictureBox *shown : pageTiles(view(), 0)) {
        const QRect place(shown->mapTo(area->viewport(), QPoint(0, 0)), shown->size());
        const int distance = (place.center() - middle).manhattanLength();
        // Only tiles wholly in view qualify, so the click itself gives no reason to scroll.
        if (shown->isVisible() && area->viewport()->rect().contains(place) && distance < nearest) {
            tile = shown;
            nearest = distance;
        }
    }
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    const QString name = QFileInfo(tile->path()).fileName();
    // The filter takes the first two digits of the tile's own name, so the tile is sure to stay.
    // For 157.png, "15" keeps 150 to 159 and also 015, 115 and 215.
    if (change == "sort")
        chooseFromSortMenu("Descending");
    else if (change == "filter")
        typeFilter(name.left(2));
    else
        chooseFromSortMenu("Names Under Tiles");
    // Measured right after the change, with no wait. The position is relative to the viewport, so
    // a tile scrolled out above has a negative y.
    const QRect seen = QRect(tile->mapTo(area->viewport(), QPoint(0, 0)), tile->size());
    QVERIFY2(area->viewport()->rect().contains(seen),
             qPrintable(QString("%1 at %2,%3").arg(name).arg(seen.x()).arg(seen.y())));
    QVERIFY(tile->isVisible());
}

// The keys move through the tiles in sight; the view follows the current one to its own place,
// not to the place it would have without the filter.
void PageArrangementTest::keysKeepTheCurrentTileInViewUnderAFilter()
{
    const QString dir = folder("filtered");
    for (int i = 0; i < 240; ++i)
        writePicture(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QChar('0')), QColor(i, 0, 255), 200, 150);
    makeWindow();
    showAndWait(dir);
    // 42 names contain a 9: 24 end in it and 20 have it as the middle digit, with 099 and 199
    // counted twice. That leaves enough rows to scroll, and the hidden tiles between them make
    // their unfiltered places differ.
    typeFilter("9");
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    const QList<PictureBox *> shown = [this] {
        QList<PictureBox *> tiles;
        for (PictureBox *tile : pageTiles(view(), 0)) {
            if (tile->isVisible())
                tiles.append(tile);
        }
        return tiles;
    }();
    QVERIFY(shown.size() > 40);
    clickTile(shown.first());
    // End, Home and End again cross the page both ways, so the view has to follow from the top and
    // from the bottom.
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_End}) {
        QTest::keyClick(area, key);
        PictureBox *current = key == Qt::Key_End ? shown.last() : shown.first();
        QVERIFY(current->isCurrent());
        const QRect seen(current->mapTo(area->viewport(), QPoint(0, 0)), current->size());
        QVERIFY2(area->viewport()->rect().contains(seen),
                 qPrintable(QString("%1 at %2").arg(QFileInfo(current->path()).fileName()).arg(seen.y())));
    }
}

void PageArrangementTest::namesUnderTilesGrowTheTilesByALine()
{
    const QString dir = folder("names");
    writePicture(dir + "/a.png", Qt::darkBlue, 150, 100);
    writePicture(dir + "/" + QString("a rather long name that cannot fit under its tile.png"), Qt::darkBlue, 150, 100);
    makeWindow();
    showAndWait(dir);
    QList<PictureBox *> tiles = pageTiles(view(), 0);
    QCOMPARE(tiles.size(), 2);
    // Short name first.
    if (!tiles.first()->path().endsWith("/a.png"))
        std::swap(tiles[0], tiles[1]);
    // Size without names, the base for both comparisons below. The same tile objects are measured
    // before, during and after, so switching names must not make new ones.
    const QSize plain = tiles.first()->size();
    // The strip under the thumbnail, inside the border, as the tile paints it.
    auto strip = [](PictureBox *tile) {
        // Takes the name's line out of the painted tile, leaving 3 pixels of border on the sides
        // and below. With a font height of 16 the line is 18 high, so the strip runs from 21 to 3
        // pixels above the bottom edge.
        const QImage image = tile->grab().toImage();
        const int line = tile->fontMetrics().height() + 2;
        return image.copy(3, image.height() - 3 - line, image.width() - 6, line);
    };
    // Lists the columns that hold at least one light pixel, from left to right, so first and last
    // are the ends of the text. The dark blue pictures have a grey value of 20 and stay well below
    // the limit of 128.
    auto inkColumns = [](const QImage &image) {
        QVector<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qGray(image.pixel(x, y)) > 128) {
                    columns.append(x);
                    break;
                }
            }
        }
        return columns;
    };

    chooseFromSortMenu("Names Under Tiles");
    QVERIFY(Settings::showNames);
    // Only the height may grow, by the font's height plus 2; the width stays that of the
    // thumbnail.
    for (PictureBox *tile : tiles)
        QCOMPARE(tile->size(), plain + QSize(0, tile->fontMetrics().height() + 2));
    const QVector<int> shortInk = inkColumns(strip(tiles.first()));
    const QVector<int> longInk = inkColumns(strip(tiles.last()));
    QVERIFY(!shortInk.isEmpty());
    // The long name fills its line and stays inside it; the short one is centred.
    QVERIFY2(longInk.first() <= 8 && longInk.last() >= strip(tiles.last()).width() - 9,
             qPrintable(QString("ink from %1 to %2 of %3").arg(longInk.first()).arg(longInk.last()).arg(strip(tiles.last()).width())));
    // More than 20 free pixels on both sides show that the short name is not set against an edge.
    QVERIFY(shortInk.first() > 20 && shortInk.last() < strip(tiles.first()).width() - 20);

    // The entry is a switch, so choosing it again takes the names away and must restore the exact
    // old size.
    chooseFromSortMenu("Names Under Tiles");
    QVERIFY(!Settings::showNames);
    for (PictureBox *tile : tiles)
        QCOMPARE(tile->size(), plain);
}

void PageArrangementTest::tooltipTellsTheFilesDetails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("pixels");
    QTest::newRow("png") << "plain.png" << pictureBytes(Qt::red, "PNG", 64, 48) << "64 x 48 pixels";
    // Stored as 40 x 20; the EXIF turn swaps the sides, and the tooltip gives the size as seen.
    QTest::newRow("photo turned by its EXIF") << "turned.jpg" << turnedPhoto(QSize(40, 20)) << "20 x 40 pixels";
    // With no decoded size the tooltip leaves that line out, which the empty text stands for.
    QTest::newRow("unreadable") << "broken.png" << QByteArray("not a picture") << QString();
}

void PageArrangementTest::tooltipTellsTheFilesDetails()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, pixels);
    const QString path = folder("details/" + name);
    writeBytes(path, bytes);
    const QDateTime modified(QDate(2021, 6, 5), QTime(14, 30));
    setModificationTime(path, modified);
    makeWindow();
    showAndWait(folder("details"));
    // The details were learnt on the way to the tile (the picture's size from its decode):
    // showing them reads nothing, so a file spoilt since changes nothing.
    const qint64 bytesShown = QFileInfo(path).size();
    QFile spoilt(path);
    // Truncating sets the file's size to 0 and its modification time to now. A tooltip that read
    // the file again would therefore show a wrong size and date.
    QVERIFY(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate));
    spoilt.close();
    PictureBox *tile = pageTiles(view(), 0).value(0);
    QVERIFY(tile);
    QTest::mouseMove(tile, tile->rect().center());
    QStringList expected{name};
    if (!pixels.isEmpty())
        expected.append(pixels);
    // Size and date go through the same QLocale calls and formats as expected of the tooltip, so
    // the test holds under any system language.
    expected.append(QLocale().formattedDataSize(bytesShown));
    expected.append(QLocale().toString(modified, QLocale::ShortFormat));
    QTRY_COMPARE(QToolTip::text(), expected.join('\n'));
    // Gone before the window, or its label outlives the test.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

void PageArrangementTest::countTellsThePageAndTheFill()
{
    const QString dir = folder("count");
    writePicture(dir + "/a.png", Qt::red);
    writePicture(dir + "/b.png", Qt::red);
    writePicture(dir + "/hold.png", Qt::red);
    writePicture(dir + "/x.png", Qt::red);
    makeWindow();
    auto *label = window->findChild<QLabel *>("count_label");
    // Before any folder is shown the count is empty, not "0 pictures".
    QCOMPARE(label->text(), QString());
    // Has to be in place before the folder is shown, or the scan could run past hold.png.
    Thumbnailer::setScanStepForTesting(&holdAtHold);
    FillWatch fill(view());
    fill.restart();
    showFolder(dir);
    // a.png and b.png come before hold.png, so the count stands still at 2 for as long as the scan
    // waits.
    QTRY_COMPARE(countText(), QString("2 done\u2026"));
    holdScan.release();
    QVERIFY(fill.wait(60000));
    QTRY_COMPARE(countText(), QString("4 pictures"));
    // Among the four names only a.png contains an a, the suffix included.
    typeFilter("a");
    QCOMPARE(countText(), QString("1 of 4 pictures"));
    // Under the page, covering none of it.
    QVERIFY(label->isVisible());
    // Compares the label's top edge with the view's last row of pixels, both in window
    // coordinates, so even one shared row fails.
    QVERIFY(label->mapTo(window.get(), QPoint()).y() > view()->mapTo(window.get(), QPoint(0, view()->height() - 1)).y());
}

// The selection and the current tile belong to files, not to places: a sort moves them with
// their tiles, the filter drops the tiles it hides, and a tile arriving before them in a sorted
// page leaves them on their files.
void PageArrangementTest::selectionFollowsItsTilesThroughSortFilterAndArrivals()
{
    const QString dir = folder("chosen");
    for (const char *name : {"a.png", "b.png", "hold.png", "x.png", "y.png"})
        writePicture(dir + "/" + name, Qt::red);
    makeWindow();
    // Searches the page anew on each call, as tiles arrive and move between calls. It finds hidden
    // tiles too, which the last check needs.
    auto named = [this](const QString &name) {
        for (PictureBox *tile : pageTiles(view(), 0)) {
            if (QFileInfo(tile->path()).fileName() == name)
                return tile;
        }
        return static_cast<PictureBox *>(nullptr);
    };
    // Writes the state as the selected names in reading order, a slash and the current name, such
    // as "x.png a.png / x.png". It goes through the shown names, so a hidden tile that stayed
    // selected would not appear in it.
    auto chosen = [this] {
        QStringList selected;
        QString current;
        for (const QString &name : shownNames()) {
            for (PictureBox *tile : pageTiles(view(), 0)) {
                if (QFileInfo(tile->path()).fileName() != name)
                    continue;
                if (tile->isSelected())
                    selected.append(name);
                if (tile->isCurrent())
                    current = name;
            }
        }
        return selected.join(' ') + " / " + current;
    };
    // Descending is chosen before the fill so that later arrivals are placed in front of the tiles
    // already there and shift them.
    chooseFromSortMenu("Descending");
    Thumbnailer::setScanStepForTesting(&holdAtHold);
    FillWatch fill(view());
    fill.restart();
    showFolder(dir);
    QTRY_COMPARE(shownNames(), (QStringList{"b.png", "a.png"}));
    clickTile(named("a.png"));
    QCOMPARE(chosen(), QString("a.png / a.png"));
    // hold.png, x.png and y.png arrive before it in this order.
    holdScan.release();
    QVERIFY(fill.wait(60000));
    QCOMPARE(shownNames(), (QStringList{"y.png", "x.png", "hold.png", "b.png", "a.png"}));
    QCOMPARE(chosen(), QString("a.png / a.png"));
    // Ctrl+click adds x.png to the selection and makes it current. It is listed first because the
    // page is still descending.
    clickTile(named("x.png"), Qt::ControlModifier);
    QCOMPARE(chosen(), QString("x.png a.png / x.png"));
    chooseFromSortMenu("Ascending");
    QCOMPARE(chosen(), QString("a.png x.png / x.png"));
    // The keys go on from the current tile's new place.
    QTest::keyClick(view()->findChild<QScrollArea *>("scrollArea"), Qt::Key_Right, Qt::ShiftModifier);
    // Shift+Right selects from x.png to the next tile, y.png, and a.png drops out. Had the current
    // place stayed at its old index, another tile would have been reached.
    QCOMPARE(chosen(), QString("x.png y.png / y.png"));
    // Typed into the field clicked: offscreen, the closed menu stays the active window, so the
    // window's Ctrl+F would not reach it.
    auto *field = window->findChild<QLineEdit *>("filter_edit");
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, "y");
    QCOMPARE(shownNames(), (QStringList{"y.png"}));
    QCOMPARE(chosen(), QString("y.png / y.png"));
    // Asks the hidden tile directly, because chosen() reports on shown tiles alone.
    QVERIFY(!named("x.png")->isSelected());
}

PICSHELF_APP_TEST_MAIN(PageArrangementTest)
#include "tst_pagearrangement.moc"
