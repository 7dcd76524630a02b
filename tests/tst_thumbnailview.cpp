#include "FileTime.h"
#include "PageTiles.h"
#include "app/App.h"
#include "AppTestRunner.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "UrlCatcher.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "app/Settings.h"
#include "thumbnails/Thumbnailer.h"
#include "ui/UIFolderView.h"
#include "ui/UIPictureLabel.h"
#include "ui/UIThumnailView.h"
#include "ArchiveFiles.h"
#include "files/ArchiveReader.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QScreen>
#include <QtTest>
#include <atomic>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>

// Every stat the GUI thread makes while counting is on (Qt asks the file system through statx);
// each is passed on to the C library.
std::atomic<bool> countGuiThreadFileLookups{false};
std::atomic<int> guiThreadFileLookups{0};
Qt::HANDLE guiThread = nullptr;

void noteFileLookup()
{
    if (countGuiThreadFileLookups && QThread::currentThreadId() == guiThread)
        ++guiThreadFileLookups;
}

extern "C" {
int statx(int folder, const char *path, int flags, unsigned int mask, struct statx *result)
{
    noteFileLookup();
    using Statx = int (*)(int, const char *, int, unsigned int, struct statx *);
    static const auto next = reinterpret_cast<Statx>(dlsym(RTLD_NEXT, "statx"));
    return next(folder, path, flags, mask, result);
}
}

class ThumbnailViewTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsPicturesAndCoveredArchivesOnly();
    void allDirectoryModeWalksSubFoldersWhereTheyFall();
    void refillReplacesTheTiles();
    void staleRequestsNeverShow();
    void firstAndLastTilesWaitForNoFrame();
    void busyBarShowsWhileWorking();
    void archiveOpensOnItsOwnPageAndBackReturns();
    void archivesOfEveryKindShowCoversBadgesAndPages();
    void backGoesOnWithAFolderFillCutShort();
    void archivePhotosShowUpright();
    void reopenedArchiveReusesExtractedFilesWithoutDuplicates();
    void cleanTempRemovesTheExtractionFolder();
    void sameNamedArchivesShowTheirOwnPictures_data();
    void sameNamedArchivesShowTheirOwnPictures();
    void archiveReplacedInPlaceShowsItsNewPictures();
    void pictureChangedWhileRunningShowsItsNewThumbnail();
    void entryOfTwoSpellingsGetsOneTile();
    void archiveOfHugeEntriesWritesAtMostItsBudget();
    void coversOfPackedArchivesWriteLittle();
    void openFileLocationAndExternalViewer();
    void unreadableFilesNeverStopTheScan();
    void closingWhileBusyStopsPromptly();
    void staleArchivePassNeverBringsItsPageBack();
    void backBringsTilesThatWaitedWhenAnArchiveWasOpened();
    void farTilesLetTheirThumbnailsGoAndGetThemBack();
    void scrollingAsksTheFileSystemNothing();
    void restoresFollowTheViewAndDropTilesLeftBehind();
    void tallPageReachesItsLastTile();
    void deepInATallPageTilesInViewKeepTheirThumbnails();
    void scrolledPageShowsWhatAFreshPaintShows();
    void fillingPageLeavesWhatItShowsAlone();

private:
    void makeWindow();
    // Shows the folder, and once its fill is over clicks its tile `index`, an archive, and waits
    // until the archive's page is shown and filled.
    bool openArchiveIn(const QString &dir, int index = 0);
    // What the window shows of the thumbnail page equals a fresh paint of it.
    bool showsAFreshPaint() const;
    UIThumnailView *view() const { return MainWindow::thumbnailView(); }
    QStringList tilePaths(int page) const;
    // "file name #rrggbb" of each tile, the colour taken from the middle of its pixmap.
    QStringList tileSummary(int page) const;
    // Tiles within one and a half viewports of the folder page's visible part hold their
    // thumbnails, tiles beyond three have let them go; in between either, as scrolling left them.
    bool thumbnailsHeldByReach() const;
    // A folder of count small pictures, shown, every tile made, the last batch placed.
    void showLongFolder(int count);
    // A page of 1,000 tiles a row each, 20,006 pixels tall with their borders: 20 million
    // pixels. tall is the red thumbnail each tile was given.
    void showTallPage(QPixmap &tall);
    QString folder(const QString &name) const { return work->path() + "/" + name; }

    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<MainWindow> window;
    UrlCatcher catcher;
};

void ThumbnailViewTest::initTestCase()
{
    // "Open File Location" asks a file manager on the session bus first: none here, so the
    // folder goes to the catcher below, and a developer's own file manager stays shut.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    guiThread = QThread::currentThreadId();
    QDesktopServices::setUrlHandler("file", &catcher, "open");
}

void ThumbnailViewTest::init()
{
    Settings::resetToStartValues();
    QDir("temp").removeRecursively();
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    catcher.urls.clear();
}

void ThumbnailViewTest::cleanup()
{
    if (window)
        window->close();
    window.reset();
}

void ThumbnailViewTest::makeWindow()
{
    window.reset(new MainWindow(nullptr));
    window->resize(1000, 700);
    window->start();
}

bool ThumbnailViewTest::openArchiveIn(const QString &dir, int index)
{
    FillWatch fill(view());
    fill.restart();
    showFolder(dir);
    if (!fill.wait(60000) || pageTiles(view(), 0).size() <= index)
        return false;
    fill.restart();
    clickTile(pageTiles(view(), 0).at(index));
    return fill.wait(60000) && !view()->findChild<QScrollArea *>("scrollArea_2")->isHidden();
}

QStringList ThumbnailViewTest::tilePaths(int page) const
{
    QStringList paths;
    for (PictureBox *tile : pageTiles(view(), page))
        paths.append(tile->path());
    return paths;
}

QStringList ThumbnailViewTest::tileSummary(int page) const
{
    QStringList summary;
    for (PictureBox *tile : pageTiles(view(), page)) {
        const QImage image = tile->pixmap(Qt::ReturnByValue).toImage();
        const QString colour = image.isNull() ? "none" : image.pixelColor(image.rect().center()).name();
        summary.append(QFileInfo(tile->path()).fileName() + " " + colour);
    }
    return summary;
}

bool ThumbnailViewTest::thumbnailsHeldByReach() const
{
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    const int height = area->viewport()->height();
    // In the page widget's coordinates, which differ from the scroll bar's on a page taller
    // than a widget can be.
    const int top = -area->widget()->y();
    const int bottom = top + height;
    for (PictureBox *tile : pageTiles(view(), 0)) {
        const QRect place = tile->geometry();
        const bool near = place.bottom() >= top - height * 3 / 2 && place.top() <= bottom + height * 3 / 2;
        const bool far = place.bottom() < top - height * 3 || place.top() > bottom + height * 3;
        if ((near && tile->isReleased()) || (far && !tile->isReleased()))
            return false;
    }
    return true;
}

void ThumbnailViewTest::showLongFolder(int count)
{
    const QString dir = folder("long");
    for (int i = 0; i < count; ++i)
        writePicture(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QChar('0')), QColor(i % 256, 255, 0), 200, 150);
    makeWindow();
    window->show();
    showFolder(dir);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view(), 0).size(), count, 60000);
    // The last batch lets go once it is placed.
    QTRY_VERIFY_WITH_TIMEOUT(pageTiles(view(), 0).last()->isReleased(), 30000);
}

void ThumbnailViewTest::showTallPage(QPixmap &tall)
{
    const QString picture = folder("tall/one.png");
    writePicture(picture, Qt::red, 20, 600);
    makeWindow();
    window->show();
    auto *container = view()->findChild<QWidget *>("scrollAreaWidgetContents");
    QTRY_VERIFY(container->width() > 100);
    tall = QPixmap(container->width() / 2, 20000);
    tall.fill(Qt::red);
    for (int k = 0; k < 1000; ++k)
        emit view()->imageLoaded(QString(), picture, QImage(), tall);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view(), 0).size(), 1000, 60000);
}

void ThumbnailViewTest::showsPicturesAndCoveredArchivesOnly()
{
    const QString dir = folder("pics");
    writePicture(dir + "/a.jpg", Qt::red, 40, 30, "JPG");
    writePicture(dir + "/b.JPG", Qt::green, 40, 30, "JPG");
    writePicture(dir + "/c10.png", Qt::blue);
    writePicture(dir + "/c9.xyz.png", Qt::blue);
    writePicture(dir + "/.hidden.png", Qt::blue);
    writeBytes(dir + "/c.txt", "text");
    writeBytes(dir + "/x.7z", "7z");
    writeBytes(dir + "/y.rar", "rar");
    writeBytes(dir + "/readme", "no suffix");
    writeZip(dir + "/d.zip", {{"10.png", pictureBytes(Qt::cyan)}, {"2.png", pictureBytes(Qt::yellow)}});
    writeZip(dir + "/e.zip", {{"readme.txt", "x"}, {"z.png", pictureBytes(Qt::cyan)}});
    writeBytes(dir + "/f.zip", "random bytes named zip");
    writePicture(dir + "/sub/s.png", Qt::white);

    makeWindow();
    FillWatch fill(view());
    fill.restart();
    showFolder(dir);
    QVERIFY(fill.wait(60000));
    QCOMPARE(tilePaths(0), (QStringList{dir + "/a.jpg", dir + "/b.JPG", dir + "/c9.xyz.png", dir + "/c10.png",
                                        "temp/d.zip/2.png"}));

    const QList<PictureBox *> shown = pageTiles(view(), 0);
    for (PictureBox *tile : shown) {
        const bool archive = tile->path().startsWith("temp/");
        QCOMPARE(tile->findChild<UIPictureLabel *>() != nullptr, archive);
        QVERIFY(!tile->pixmap()->isNull());
    }
    // Only the covers were extracted.
    QCOMPARE(QDir("temp").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"d.zip"});
    QCOMPARE(QDir("temp/d.zip").entryList(QDir::Files), QStringList{"2.png"});
    QCOMPARE(Settings::lastShowPath, dir);
}

void ThumbnailViewTest::allDirectoryModeWalksSubFoldersWhereTheyFall()
{
    const QString dir = folder("tree");
    writePicture(dir + "/a.png", Qt::red);
    writePicture(dir + "/b/1.png", Qt::red);
    writePicture(dir + "/b/c/2.png", Qt::red);
    writePicture(dir + "/b10.png", Qt::red);
    writePicture(dir + "/.hid/3.png", Qt::red);
    writePicture(dir + "/z.png", Qt::red);
    QVERIFY(QFile::link(dir, dir + "/b/loop"));
    Settings::enableAllDirectory = true;
    makeWindow();
    showFolder(dir);
    const QStringList expected{dir + "/a.png", dir + "/b/1.png", dir + "/b/c/2.png", dir + "/b10.png",
                               dir + "/z.png"};
    QTRY_COMPARE(tilePaths(0), expected);

    Settings::enableAllDirectory = false;
    showFolder(dir);
    QTRY_COMPARE(tilePaths(0), (QStringList{dir + "/a.png", dir + "/b10.png", dir + "/z.png"}));
}

void ThumbnailViewTest::refillReplacesTheTiles()
{
    const QString dir = folder("refill");
    writePicture(dir + "/1.png", Qt::red);
    writePicture(dir + "/2.png", Qt::red);
    makeWindow();
    showFolder(dir);
    QTRY_COMPARE(pageTiles(view(), 0).size(), 2);
    const QList<PictureBox *> before = pageTiles(view(), 0);
    QPointer<PictureBox> first = before.first();
    showFolder(dir);
    QTRY_COMPARE(pageTiles(view(), 0).size(), 2);
    QVERIFY(!first);
}

void ThumbnailViewTest::staleRequestsNeverShow()
{
    const QString big = folder("big");
    for (int i = 0; i < 200; ++i)
        writePicture(QString("%1/%2.png").arg(big).arg(i), Qt::red, 400, 300);
    const QString small = folder("small");
    writePicture(small + "/only.png", Qt::green);
    makeWindow();
    FillWatch fill(view());
    for (int round = 0; round < 5; ++round) {
        showFolder(big);
        // Replaced at a different point of its fill each round, the first while it scans.
        QTRY_VERIFY_WITH_TIMEOUT(pageTiles(view(), 0).size() >= round * 5, 60000);
        fill.restart();
        showFolder(small);
        QVERIFY(fill.wait(60000));
        QCOMPARE(tilePaths(0), QStringList{small + "/only.png"});
    }
}

void ThumbnailViewTest::firstAndLastTilesWaitForNoFrame()
{
    const QString dir = folder("quick");
    makeWindow();
    auto *thumbnailer = view()->findChild<Thumbnailer *>();
    // A few turns of the event loop take far less than a frame: a tile that waited for the
    // frame's end would not be there yet.
    auto turns = [this](int count) {
        for (int turn = 0; turn < 3 && pageTiles(view(), 0).size() < count; ++turn)
            QCoreApplication::processEvents();
    };
    emit view()->imageLoaded(QString(), dir + "/first.png", QImage(), QPixmap(40, 30));
    turns(1);
    QCOMPARE(tilePaths(0), QStringList{dir + "/first.png"});
    // Later tiles wait to share a frame, unless the fill has nothing more to come.
    emit view()->imageLoaded(QString(), dir + "/last.png", QImage(), QPixmap(40, 30));
    emit thumbnailer->idle(thumbnailer->generation());
    turns(2);
    QCOMPARE(tilePaths(0), QStringList({dir + "/first.png", dir + "/last.png"}));
}

void ThumbnailViewTest::busyBarShowsWhileWorking()
{
    const QString dir = folder("busy");
    for (int i = 0; i < 30; ++i)
        writePicture(QString("%1/%2.png").arg(dir).arg(i), Qt::red, 800, 600);
    makeWindow();
    auto *bar = view()->findChild<QProgressBar *>("progressBar");
    QVERIFY(bar->isHidden());
    QSignalSpy begins(view(), &UIThumnailView::progressBegin);
    // Seen from the begin report itself: on many cores the whole fill can start and end within
    // one turn of the event loop, before a polling check would look.
    bool shownWhileBusy = false;
    connect(view(), &UIThumnailView::progressBegin, this, [&] { shownWhileBusy |= !bar->isHidden(); });
    showFolder(dir);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view(), 0).size(), 30, 60000);
    QVERIFY(shownWhileBusy);
    QTRY_VERIFY_WITH_TIMEOUT(bar->isHidden(), 60000);
    QVERIFY(begins.count() >= 30);
}

// Comic books and packs of every kind side by side: each shows its cover under a badge naming
// its kind, opens into its pictures in natural order, and Back returns to the same folder page.
void ThumbnailViewTest::archivesOfEveryKindShowCoversBadgesAndPages()
{
    const QString dir = folder("kinds");
    const QList<QPair<QString, QString>> archives{
        {"a.cbz", "zip"}, {"b.cbr", "rar"}, {"c.cb7", "7z"}, {"d.cbt", "tar"}, {"e.tar.gz", "tar.gz"},
        {"f.tar.bz2", "tar.bz2"}, {"g.tar.xz", "tar.xz"}, {"h.tar.zst", "tar.zst"}, {"i.rar", "rar"},
        {"j.7z", "7z"}, {"k.tgz", "tar.gz"}, {"l.zip", "zip"}};
    QStringList covers;
    QStringList badges;
    for (const auto &archive : archives) {
        const QString error = writeArchive(archive.second, dir + "/" + archive.first,
                                           {PackedEntry{"10.png", pictureBytes(Qt::blue)},
                                            PackedEntry{"img/1.png", pictureBytes(Qt::green)},
                                            PackedEntry{"2.png", pictureBytes(Qt::red)}},
                                           ArchiveOptions{archive.first == "c.cb7", QString(), false});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        covers << "temp/" + archive.first + "/2.png";
        badges << QFileInfo(archive.first).completeSuffix();
    }
    // Its names encrypted: shown as unreadable, never asked about.
    QVERIFY(writeArchive("7z", dir + "/m.cb7", {PackedEntry{"1.png", pictureBytes(Qt::red)}},
                         ArchiveOptions{true, "secret", true})
                .isEmpty());
    covers << "temp/m.cb7/.unreadable";
    badges << "cb7";
    makeWindow();
    FillWatch fill(view());
    fill.restart();
    showFolder(dir);
    QVERIFY(fill.wait(60000));
    QCOMPARE(tilePaths(0), covers);
    QStringList shownBadges;
    for (PictureBox *tile : pageTiles(view(), 0))
        shownBadges << tile->findChild<UIPictureLabel *>()->findChild<QLabel *>("label")->text();
    QCOMPARE(shownBadges, badges);
    QCOMPARE(tileSummary(0).last(), QString(".unreadable none"));

    auto *folderPage = view()->findChild<QScrollArea *>("scrollArea");
    for (int index = 0; index < archives.size(); ++index) {
        const QString extracted = "temp/" + archives.at(index).first + "/";
        fill.restart();
        clickTile(pageTiles(view(), 0).at(index));
        QVERIFY(fill.wait(60000));
        QVERIFY(folderPage->isHidden());
        QCOMPARE(tilePaths(1), (QStringList{extracted + "2.png", extracted + "10.png", extracted + "img/1.png"}));
        QCOMPARE(tileSummary(1), (QStringList{"2.png #ff0000", "10.png #0000ff", "1.png #00ff00"}));
        window->findChild<QPushButton *>("button_back")->click();
        QVERIFY(!folderPage->isHidden());
        QCOMPARE(tilePaths(0), covers);
    }
}

void ThumbnailViewTest::archiveOpensOnItsOwnPageAndBackReturns()
{
    const QString dir = folder("arch");
    writePicture(dir + "/p.png", Qt::red);
    writeZip(dir + "/trip.zip", {{"img/", QByteArray()},
                                 {"img/10.png", pictureBytes(Qt::blue)},
                                 {"img/2.PNG", pictureBytes(Qt::green)},
                                 {"__MACOSX/img/._2.png", "junk"},
                                 {"../evil.png", pictureBytes(Qt::red)},
                                 {"notes.txt", "x"}});
    makeWindow();
    showFolder(dir);
    QTRY_COMPARE(tilePaths(0), (QStringList{dir + "/p.png", "temp/trip.zip/img/2.PNG"}));

    FillWatch fill(view());
    fill.restart();
    clickTile(pageTiles(view(), 0).last());
    auto *folderPage = view()->findChild<QScrollArea *>("scrollArea");
    auto *archivePage = view()->findChild<QScrollArea *>("scrollArea_2");
    QTRY_VERIFY(!archivePage->isHidden());
    QVERIFY(folderPage->isHidden());
    QVERIFY(fill.wait(60000));
    QCOMPARE(tilePaths(1), (QStringList{"temp/trip.zip/img/2.PNG", "temp/trip.zip/img/10.png"}));
    QVERIFY(!QFileInfo::exists("temp/trip.zip/__MACOSX"));
    QVERIFY(!QFileInfo::exists("temp/evil.png") && !QFileInfo::exists(work->path() + "/evil.png"));
    for (PictureBox *tile : pageTiles(view(), 1))
        QVERIFY(!tile->findChild<UIPictureLabel *>());

    window->findChild<QPushButton *>("button_back")->click();
    QVERIFY(!folderPage->isHidden());
    QVERIFY(archivePage->isHidden());
    QCOMPARE(tilePaths(0), (QStringList{dir + "/p.png", "temp/trip.zip/img/2.PNG"}));
    window->findChild<QPushButton *>("button_back")->click();
    QVERIFY(!folderPage->isHidden());
}

void ThumbnailViewTest::backGoesOnWithAFolderFillCutShort()
{
    // The archive's tile comes first; the pictures after it take a while to make.
    const QString dir = folder("cut");
    writeZip(dir + "/000.zip", {{"1.png", pictureBytes(Qt::blue)}});
    QStringList expected{"temp/000.zip/1.png"};
    for (int i = 1; i <= 300; ++i) {
        expected.append(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QChar('0')));
        writePicture(expected.last(), Qt::red, 1200, 900);
    }
    makeWindow();
    showFolder(dir);
    QTRY_VERIFY(!pageTiles(view(), 0).isEmpty());
    FillWatch fill(view());
    fill.restart();
    clickTile(pageTiles(view(), 0).first());
    auto *folderPage = view()->findChild<QScrollArea *>("scrollArea");
    QTRY_VERIFY(folderPage->isHidden());
    QVERIFY(fill.wait(60000));
    const QList<PictureBox *> before = pageTiles(view(), 0);
    QVERIFY2(before.size() < expected.size(), "the fill ended before the archive was opened");

    fill.restart();
    window->findChild<QPushButton *>("button_back")->click();
    QVERIFY(!folderPage->isHidden());
    QVERIFY(fill.wait(60000));
    QCOMPARE(tilePaths(0), expected);
    QCOMPARE(pageTiles(view(), 0).mid(0, before.size()), before);
}

// A phone photo inside an archive, seen red above blue: its cover tile and its tile on the
// archive page stand upright.
void ThumbnailViewTest::archivePhotosShowUpright()
{
    const QString dir = folder("phone");
    writeZip(dir + "/phone.zip", {{"turned.jpg", turnedPhoto(QSize(400, 200))}});
    makeWindow();
    QVERIFY(openArchiveIn(dir));
    QTRY_COMPARE(tilePaths(1).size(), 1);
    for (int page : {0, 1}) {
        const QImage tile = pageTiles(view(), page).first()->pixmap(Qt::ReturnByValue).toImage();
        QVERIFY2(tile.height() == 2 * tile.width(), qPrintable(QString("page %1: %2 x %3").arg(page).arg(tile.width()).arg(tile.height())));
        QVERIFY(qRed(tile.pixel(tile.width() / 2, tile.height() / 4)) > 200);
        QVERIFY(qBlue(tile.pixel(tile.width() / 2, tile.height() * 3 / 4)) > 200);
    }
}

void ThumbnailViewTest::reopenedArchiveReusesExtractedFilesWithoutDuplicates()
{
    const QString dir = folder("again");
    QList<QPair<QString, QByteArray>> entries;
    for (int i = 1; i <= 12; ++i)
        entries.append({QString("%1.png").arg(i), pictureBytes(QColor(i * 20, 0, 0))});
    writeZip(dir + "/set.zip", entries);
    makeWindow();
    QVERIFY(openArchiveIn(dir));
    QCOMPARE(pageTiles(view(), 1).size(), 12);
    // An hour back: a file written again would have a later time, however coarse the clock.
    const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
    setModificationTime("temp/set.zip/5.png", written);

    QVERIFY(openArchiveIn(dir));
    QCOMPARE(pageTiles(view(), 0).size(), 1);
    QStringList expected;
    for (int i = 1; i <= 12; ++i)
        expected.append(QString("temp/set.zip/%1.png").arg(i));
    QCOMPARE(tilePaths(1), expected);
    QCOMPARE(QFileInfo("temp/set.zip/5.png").lastModified(), written);
}

void ThumbnailViewTest::cleanTempRemovesTheExtractionFolder()
{
    const QString dir = folder("clean");
    writeZip(dir + "/c.zip", {{"1.png", pictureBytes(Qt::red)}});
    makeWindow();
    auto *clean = window->findChild<QPushButton *>("button_temp_del");
    clean->click(); // no temp folder yet: nothing happens
    QVERIFY(!QFileInfo::exists("temp"));
    showFolder(dir);
    QTRY_COMPARE(pageTiles(view(), 0).size(), 1);
    QVERIFY(QFileInfo::exists("temp/c.zip/1.png"));
    clean->click();
    QVERIFY(!QFileInfo::exists("temp"));
    QCOMPARE(pageTiles(view(), 0).size(), 1);
    showFolder(dir);
    QTRY_COMPARE(pageTiles(view(), 0).size(), 1);
    QVERIFY(QFileInfo::exists("temp/c.zip/1.png"));
}

void ThumbnailViewTest::sameNamedArchivesShowTheirOwnPictures_data()
{
    QTest::addColumn<bool>("allFolders");
    QTest::newRow("one folder at a time") << false;
    QTest::newRow("all sub-folders") << true;
}

void ThumbnailViewTest::sameNamedArchivesShowTheirOwnPictures()
{
    QFETCH(bool, allFolders);
    const QString root = folder("same names");
    writeZip(root + "/a/album.zip", {{"1.png", pictureBytes(Qt::red)}, {"2.png", pictureBytes(Qt::red)}});
    writeZip(root + "/b/album.zip", {{"1.png", pictureBytes(Qt::green)}, {"3.png", pictureBytes(Qt::green)}});
    Settings::enableAllDirectory = allFolders;
    makeWindow();
    const QStringList covers{"1.png #ff0000", "1.png #00ff00"};
    const QList<QStringList> pages{{"1.png #ff0000", "2.png #ff0000"}, {"1.png #00ff00", "3.png #00ff00"}};
    // Twice: the second round finds both folders in temp/ already.
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 2; ++k) {
            if (allFolders) {
                QVERIFY(openArchiveIn(root, k));
                QCOMPARE(tileSummary(0), covers);
            } else {
                QVERIFY(openArchiveIn(root + (k == 0 ? "/a" : "/b")));
                QCOMPARE(tileSummary(0), QStringList{covers.at(k)});
            }
            QCOMPARE(tileSummary(1), pages.at(k));
        }
    }
    QCOMPARE(QDir("temp").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    QVERIFY(QFileInfo::exists("temp/album.zip/2.png"));
}

void ThumbnailViewTest::archiveReplacedInPlaceShowsItsNewPictures()
{
    const QString dir = folder("replaced");
    writeZip(dir + "/album.zip", {{"1.png", pictureBytes(Qt::red)}, {"2.png", pictureBytes(Qt::red)}});
    makeWindow();
    QVERIFY(openArchiveIn(dir));
    QCOMPARE(tileSummary(0), QStringList{"1.png #ff0000"});
    QCOMPARE(tileSummary(1), (QStringList{"1.png #ff0000", "2.png #ff0000"}));

    const QDateTime before = QFileInfo(dir + "/album.zip").lastModified();
    writeZip(dir + "/album.zip", {{"1.png", pictureBytes(Qt::blue)}, {"3.png", pictureBytes(Qt::blue)}});
    // A minute after its last change, as another program's later edit leaves it.
    setModificationTime(dir + "/album.zip", before.addSecs(60));
    QVERIFY(openArchiveIn(dir));
    QTRY_COMPARE(tileSummary(0), QStringList{"1.png #0000ff"});
    QTRY_COMPARE(tileSummary(1), (QStringList{"1.png #0000ff", "3.png #0000ff"}));
    QVERIFY(!QFileInfo::exists("temp/album.zip/2.png"));
}

void ThumbnailViewTest::pictureChangedWhileRunningShowsItsNewThumbnail()
{
    // Large enough to have a shared thumbnail as well, which must not bring the red back.
    const QString dir = folder("edited");
    writePicture(dir + "/photo.png", Qt::red, 1600, 1200);
    writePicture(folder("other") + "/other.png", Qt::blue);
    makeWindow();
    showFolder(dir);
    QTRY_COMPARE(tileSummary(0), QStringList{"photo.png #ff0000"});
    showFolder(folder("other"));
    QTRY_COMPARE(tileSummary(0), QStringList{"other.png #0000ff"});

    // Another program rewrites it while the program runs.
    const QDateTime before = QFileInfo(dir + "/photo.png").lastModified();
    writePicture(dir + "/photo.png", Qt::yellow, 1600, 1200);
    setModificationTime(dir + "/photo.png", before.addSecs(60));
    showFolder(dir);
    QTRY_COMPARE(tileSummary(0), QStringList{"photo.png #ffff00"});
}

void ThumbnailViewTest::entryOfTwoSpellingsGetsOneTile()
{
    const QString dir = folder("spellings");
    writeZip(dir + "/odd.zip", {{"./1.png", pictureBytes(Qt::red)},
                                {"./", QByteArray()},
                                {"img//2.png", pictureBytes(Qt::green)},
                                {"img/./3.png", pictureBytes(Qt::blue)}});
    makeWindow();
    QVERIFY(openArchiveIn(dir));
    QCOMPARE(tilePaths(0), QStringList{"temp/odd.zip/1.png"});
    QCOMPARE(tilePaths(1), (QStringList{"temp/odd.zip/1.png", "temp/odd.zip/img/2.png", "temp/odd.zip/img/3.png"}));
}

void ThumbnailViewTest::archiveOfHugeEntriesWritesAtMostItsBudget()
{
    // Six entries of 8 MiB zeros pack into a few kilobytes each; some incompressible bytes
    // give the archive a budget for only some of them, and the same ones on every opening.
    const QString dir = folder("huge");
    const QByteArray cover = pictureBytes(Qt::red);
    const qint64 entryBytes = 8 * 1024 * 1024;
    QByteArray noise(300 * 1024, Qt::Uninitialized);
    QRandomGenerator random(11);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    QList<QPair<QString, QByteArray>> entries{{"0 cover.png", cover}, {"noise.bin", noise}};
    for (int i = 1; i <= 6; ++i)
        entries.append({QString("%1.bmp").arg(i), QByteArray(entryBytes, '\0')});
    writeZip(dir + "/huge.zip", entries);
    const qint64 budget = archiveExtractionBudget(QFileInfo(dir + "/huge.zip").size());
    const qint64 fitting = (budget - cover.size()) / entryBytes;
    QVERIFY2(fitting >= 1 && fitting < 6, qPrintable(QString::number(fitting)));
    QStringList expected{"0 cover.png"};
    for (int i = 1; i <= fitting; ++i)
        expected.append(QString("%1.bmp").arg(i));
    makeWindow();
    for (int opening = 0; opening < 2; ++opening) {
        QVERIFY(openArchiveIn(dir));
        QCOMPARE(pageTiles(view(), 1).size(), 7);
        QDir extracted("temp/huge.zip");
        QCOMPARE(extracted.entryList(QDir::Files, QDir::Name), expected);
        qint64 written = 0;
        for (const QFileInfo &file : extracted.entryInfoList(QDir::Files))
            written += file.size();
        QVERIFY(written <= budget);
    }
}

void ThumbnailViewTest::coversOfPackedArchivesWriteLittle()
{
    // Fifty archives of about a kilobyte, each a megabyte of zeros named as a picture.
    const QString dir = folder("packed");
    for (int i = 0; i < 50; ++i)
        writeZip(QString("%1/%2.zip").arg(dir).arg(i), {{"0.png", QByteArray(1024 * 1024, '\0')}});
    QVERIFY(QFileInfo(dir + "/0.zip").size() < 2048);
    makeWindow();
    showFolder(dir);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view(), 0).size(), 50, 60000);
    qint64 written = 0;
    QDirIterator files("temp", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        written += QFileInfo(files.next()).size();
    QVERIFY2(written < 1024 * 1024, qPrintable(QString::number(written)));
}

void ThumbnailViewTest::openFileLocationAndExternalViewer()
{
    const QString dir = folder("open place");
    writePicture(dir + "/with space.png", Qt::red);
    makeWindow();
    emit App::instance()->showInExplorer(); // no tile clicked yet
    QVERIFY(catcher.urls.isEmpty());

    showFolder(dir);
    QTRY_COMPARE(pageTiles(view(), 0).size(), 1);
    PictureBox *tile = pageTiles(view(), 0).first();
    clickTile(tile);
    emit App::instance()->showInExplorer();
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(dir)});
    emit tile->doubleClicked(tile);
    QCOMPARE(catcher.urls.last(), QUrl::fromLocalFile(dir + "/with space.png"));

    showFolder(dir); // the clicked tile goes away
    QTRY_COMPARE(pageTiles(view(), 0).size(), 1);
    catcher.urls.clear();
    emit App::instance()->showInExplorer();
    QVERIFY(catcher.urls.isEmpty());
}

void ThumbnailViewTest::unreadableFilesNeverStopTheScan()
{
    const QString dir = folder("bad");
    writeBytes(dir + "/1.png", "not a png");
    writeBytes(dir + "/2.jpg", QByteArray());
    writeBytes(dir + "/3.zip", QByteArray(100, 'z'));
    writeZip(dir + "/4.zip", {});
    writePicture(dir + "/5.png", Qt::red);
    makeWindow();
    showFolder(dir);
    QTRY_COMPARE(tilePaths(0), (QStringList{dir + "/1.png", dir + "/2.jpg", dir + "/5.png"}));
    QVERIFY(pageTiles(view(), 0).at(0)->pixmap() == nullptr || pageTiles(view(), 0).at(0)->pixmap()->isNull());
}

void ThumbnailViewTest::closingWhileBusyStopsPromptly()
{
    const QString dir = folder("many");
    for (int i = 0; i < 150; ++i)
        writePicture(QString("%1/%2.png").arg(dir).arg(i), Qt::red, 1200, 900);
    makeWindow();
    showFolder(dir);
    QTRY_VERIFY(pageTiles(view(), 0).size() > 2);
    QSignalSpy closing(window.get(), &MainWindow::onCloseWindow);
    FillWatch fill(view());
    auto *thumbnailer = view()->findChild<Thumbnailer *>();
    const int threads = thumbnailer->threadCount();
    // Each picture a worker takes up is announced, on the worker's thread.
    std::atomic<int> startedWhileClosing{0};
    connect(thumbnailer, &Thumbnailer::busy, this, [&] { ++startedWhileClosing; }, Qt::DirectConnection);
    window->close();
    QCOMPARE(closing.count(), 1);
    // The pictures in flight are finished, and no more than the workers had nearly begun: never
    // the queue.
    QVERIFY2(startedWhileClosing <= threads,
             qPrintable(QString("%1 pictures begun while closing").arg(startedWhileClosing)));
    // Closing waits for the worker, so whatever it sent is already posted: delivered now,
    // none of it may become a tile, nor wait to become one.
    const int shown = pageTiles(view(), 0).size();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(pageTiles(view(), 0).size(), shown);
    QVERIFY(!fill.batchPending());
    QVERIFY(pageTiles(view(), 0).size() < 150);
    window.reset();
}

void ThumbnailViewTest::staleArchivePassNeverBringsItsPageBack()
{
    // The pass of an archive reports that it is listed only after another folder was chosen.
    const QString dir = folder("stale");
    writeZip(dir + "/old.zip", {{"1.png", pictureBytes(Qt::red)}});
    const QString other = folder("other");
    for (int i = 0; i < 20; ++i)
        writePicture(QString("%1/%2.png").arg(other).arg(i, 2, 10, QChar('0')), Qt::green);
    makeWindow();
    showFolder(dir);
    QTRY_COMPARE(pageTiles(view(), 0).size(), 1);
    auto *thumbnailer = view()->findChild<Thumbnailer *>();
    QVERIFY(thumbnailer);
    const int passGeneration = thumbnailer->generation() + 1;
    clickTile(pageTiles(view(), 0).first());
    QCOMPARE(thumbnailer->generation(), passGeneration);
    showFolder(other);
    emit thumbnailer->archiveOpened(passGeneration, "temp/old.zip");

    auto *archivePage = view()->findChild<QScrollArea *>("scrollArea_2");
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view(), 0).size(), 20, 60000);
    QVERIFY(archivePage->isHidden());
    QVERIFY(pageTiles(view(), 1).isEmpty());
}

// The GUI thread is held while the fill ends: the end of the fill and every tile reach it
// together, the tiles still waiting to be placed when an archive is opened. They are dropped
// with the folder's page; Back must fill it again, all of it.
void ThumbnailViewTest::backBringsTilesThatWaitedWhenAnArchiveWasOpened()
{
    const QString dir = folder("waiting");
    const QString archive = dir + "/a.zip";
    writeZip(archive, {{"inside.png", pictureBytes(Qt::red)}});
    for (int i = 0; i < 20; ++i)
        writePicture(QString("%1/p%2.png").arg(dir).arg(i, 2, 10, QChar('0')), Qt::green);
    makeWindow();
    window->show();
    auto *thumbnailer = view()->findChild<Thumbnailer *>();
    QVERIFY(thumbnailer);
    std::atomic<bool> idle{false};
    connect(thumbnailer, &Thumbnailer::idle, thumbnailer, [&idle] { idle = true; }, Qt::DirectConnection);

    showFolder(dir);
    QDeadlineTimer deadline(60000);
    while (!idle && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(idle);
    QCoreApplication::sendPostedEvents();
    QVERIFY(pageTiles(view(), 0).isEmpty());

    FillWatch fill(view());
    fill.restart();
    thumbnailer->openArchive(archive);  // as a click on its tile, placed earlier, does
    QVERIFY(fill.wait(60000));
    QCOMPARE(pageTiles(view(), 1).size(), 1);
    fill.restart();
    emit view()->backLayout();
    QVERIFY(fill.wait(60000));
    QCOMPARE(pageTiles(view(), 0).size(), 21);
}

// On a network folder each file-system call is a round trip, on a hung mount it never ends:
// the GUI thread makes none while the page scrolls and tiles get their thumbnails back.
void ThumbnailViewTest::scrollingAsksTheFileSystemNothing()
{
    showLongFolder(300);
    if (QTest::currentTestFailed())
        return;
    QScrollBar *bar = view()->findChild<QScrollArea *>("scrollArea")->verticalScrollBar();
    QVERIFY(pageTiles(view(), 0).last()->isReleased());
    guiThreadFileLookups = 0;
    countGuiThreadFileLookups = true;
    for (int frame = 1; frame <= 40; ++frame) {
        bar->setValue(bar->maximum() * frame / 40);
        QTest::qWait(5);
    }
    // Edited in another program while out of sight: its tile is shown from memory at first,
    // then with its new thumbnail.
    const QString edited = pageTiles(view(), 0).first()->path();
    QVERIFY(pageTiles(view(), 0).first()->isReleased());
    countGuiThreadFileLookups = false;
    const QDateTime before = QFileInfo(edited).lastModified();
    writePicture(edited, Qt::magenta, 200, 150);
    setModificationTime(edited, before.addSecs(60));
    countGuiThreadFileLookups = true;
    for (int frame = 39; frame >= 0; --frame) {
        bar->setValue(bar->maximum() * frame / 40);
        QTest::qWait(5);
    }
    countGuiThreadFileLookups = false;
    QCOMPARE(guiThreadFileLookups.load(), 0);
    // And the tiles came back all the same: from memory, checked by the workers.
    QTRY_VERIFY(thumbnailsHeldByReach());
    QVERIFY(!pageTiles(view(), 0).first()->isReleased());
    QTRY_COMPARE(tileSummary(0).first(), QFileInfo(edited).fileName() + " " + QColor(Qt::magenta).name());
}

void ThumbnailViewTest::farTilesLetTheirThumbnailsGoAndGetThemBack()
{
    showLongFolder(300);
    if (QTest::currentTestFailed())
        return;
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    auto *container = view()->findChild<QWidget *>("scrollAreaWidgetContents");
    auto released = [this] {
        int count = 0;
        for (PictureBox *tile : pageTiles(view(), 0))
            count += tile->isReleased();
        return count;
    };
    QVERIFY(released() > 200);
    QVERIFY(!pageTiles(view(), 0).first()->isReleased());
    // Each tile keeps the size its thumbnail gave it, so the page keeps its height.
    auto sizesKept = [this] {
        for (PictureBox *tile : pageTiles(view(), 0)) {
            if (tile->isReleased() != tile->pixmap(Qt::ReturnByValue).isNull()
                || tile->size() != tile->pixmapSize() + QSize(6, 6))
                return false;
        }
        return true;
    };
    QVERIFY(sizesKept());
    QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(thumbnailsHeldByReach());
    // The scroll area gives the page its height after the last batch's layout request.
    QTRY_COMPARE(container->height(), container->heightForWidth(container->width()));
    const int pageHeight = container->height();

    bar->setValue(bar->maximum());
    QTRY_VERIFY(!pageTiles(view(), 0).last()->isReleased());
    QTRY_VERIFY(pageTiles(view(), 0).first()->isReleased());
    QVERIFY(sizesKept());
    QCOMPARE(container->height(), pageHeight);
    // Steps of every size, so the reaches' edges fall inside rows as well as between them.
    for (const int step : {-97, -450, -13, -1200, 333, -2000, 77}) {
        bar->setValue(bar->value() + step);
        QTRY_VERIFY2(thumbnailsHeldByReach(), qPrintable(QString("scrolled to %1").arg(bar->value())));
    }

    // Made again when the cache no longer holds them, at the size the tiles have.
    ImageThumbnailCache::clear();
    bar->setValue(0);
    QTRY_VERIFY(!pageTiles(view(), 0).first()->isReleased());
    QVERIFY(sizesKept());
    const QImage first = pageTiles(view(), 0).first()->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(first.pixelColor(first.width() / 2, first.height() / 2), QColor(0, 255, 0));
    QCOMPARE(container->height(), pageHeight);
    QTRY_VERIFY(thumbnailsHeldByReach());
    // Thumbnails made again let go like any other once their tiles are far.
    bar->setValue(bar->maximum());
    QTRY_VERIFY(thumbnailsHeldByReach());
    QVERIFY(pageTiles(view(), 0).first()->isReleased());
}

// A page taller than a widget can be: the scroll bar spans it, its last tile can be scrolled
// to and gets its thumbnail back like any other, and wherever the view is (top, middle, past
// the widget's limit, end) it shows, painted, the tiles that belong there.
void ThumbnailViewTest::tallPageReachesItsLastTile()
{
    QPixmap tall;
    showTallPage(tall);
    if (QTest::currentTestFailed())
        return;
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    const int count = 1000;
    QScrollBar *bar = area->verticalScrollBar();
    const int pitch = 20006 + 2;
    const int pageHeight = count * pitch - 2;
    QTRY_COMPARE(bar->maximum(), pageHeight - area->viewport()->height());
    PictureBox *last = pageTiles(view(), 0).last();
    QTRY_VERIFY(last->isReleased());
    // The first row of the viewport that does not show, painted, the red thumbnail of the tile
    // that the page has there; a tile placed there but outside the band of the page that the
    // page's widget holds leaves the background instead.
    auto rowWithoutItsTile = [&]() -> QString {
        const int top = bar->value();
        const QImage shown = area->viewport()->grab().toImage();
        for (int y = 0; y < shown.height(); ++y) {
            const int index = (top + y) / pitch;
            const int inTile = (top + y) % pitch;
            if (inTile < 3 || inTile >= 20006 - 3)
                continue; // its border, or the gap below it
            const PictureBox *tile = pageTiles(view(), 0).at(index);
            const int x = tile->mapTo(area->viewport(), tile->rect().center()).x();
            const QColor colour = shown.pixelColor(x, y);
            if (tile->isReleased() || colour != QColor(Qt::red)) {
                return QString("at %1, row %2 shows %3 for tile %4%5").arg(top).arg(y).arg(colour.name()).arg(index)
                    .arg(tile->isReleased() ? ", which has no thumbnail" : "");
            }
        }
        return QString();
    };

    bar->setValue(bar->maximum());
    QCOMPARE(last->mapTo(area->viewport(), QPoint(0, last->height())).y(), area->viewport()->height());
    QTRY_VERIFY_WITH_TIMEOUT(!last->isReleased(), 30000);
    const QImage shown = last->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), tall.size());
    QCOMPARE(shown.pixelColor(shown.rect().center()), QColor(Qt::red));
    QCOMPARE(rowWithoutItsTile(), QString());
    QTRY_VERIFY(thumbnailsHeldByReach());
    QVERIFY(pageTiles(view(), 0).first()->isReleased());
    // And back to the top: past the widget's limit where two tiles meet, and the middle.
    for (const int top : {850 * pitch - 300, bar->maximum() / 2}) {
        bar->setValue(top);
        QTRY_COMPARE_WITH_TIMEOUT(rowWithoutItsTile(), QString(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsHeldByReach(), 30000);
    }
    bar->setValue(0);
    QCOMPARE(pageTiles(view(), 0).first()->mapTo(area->viewport(), QPoint()).y(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!pageTiles(view(), 0).first()->isReleased(), 30000);
    QCOMPARE(rowWithoutItsTile(), QString());
    QTRY_VERIFY(last->isReleased());
}

// Qt fits the scroll bar to the band whenever the page changes (a tile arrives, the window is
// resized): the bar's value is then the band's for a moment. Tiles in view must never let
// their thumbnails go for it, deep in a page of 20 million pixels.
void ThumbnailViewTest::deepInATallPageTilesInViewKeepTheirThumbnails()
{
    QPixmap tall;
    showTallPage(tall);
    if (QTest::currentTestFailed())
        return;
    const QString picture = folder("tall/one.png");
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    QScrollBar *bar = area->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 19000000);
    bar->setValue(18000000);
    QTRY_VERIFY_WITH_TIMEOUT(thumbnailsHeldByReach(), 30000);

    const auto tilesInView = [&] {
        QList<PictureBox *> inView;
        for (PictureBox *tile : pageTiles(view(), 0)) {
            const QRect place(tile->mapTo(area->viewport(), QPoint()), tile->size());
            if (place.intersects(area->viewport()->rect()))
                inView.append(tile);
        }
        return inView;
    };
    const QList<PictureBox *> seen = tilesInView();
    QVERIFY(!seen.isEmpty());
    const auto watchFor = [&](int milliseconds) {
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (PictureBox *tile : seen)
                QVERIFY2(!tile->isReleased(), qPrintable(QString("a tile in view let go at %1").arg(bar->value())));
        }
    };
    emit view()->imageLoaded(QString(), picture, QImage(), tall);
    QTRY_COMPARE(pageTiles(view(), 0).size(), 1001);
    watchFor(300);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(bar->value(), 18000000);
    QCOMPARE(tilesInView(), seen);
    window->resize(window->width(), window->height() + 40);
    watchFor(300);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(thumbnailsHeldByReach());
}

// A drag through the page asks for the thumbnails of every tile it passes: the tiles it stops
// at get theirs, and those it has left are never attached far from the view.
void ThumbnailViewTest::restoresFollowTheViewAndDropTilesLeftBehind()
{
    showLongFolder(300);
    if (QTest::currentTestFailed())
        return;
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_VERIFY(thumbnailsHeldByReach());
    // Every thumbnail must be made again; the drag up passes every tile without a pause.
    ImageThumbnailCache::clear();
    for (int value = bar->maximum(); value > 0; value -= area->viewport()->height() / 4)
        bar->setValue(value);
    bar->setValue(0);
    // Restores of the tiles passed on the way, made first, would have been attached far away.
    QTRY_VERIFY_WITH_TIMEOUT(thumbnailsHeldByReach(), 30000);
    QVERIFY(pageTiles(view(), 0).last()->isReleased());
}

namespace {
struct PaintCount : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Delivers what is posted, paints included (an update is a posted request), and what that
// delivery posts in turn: the paints a step brings are all counted, with no wait.
void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}
}

void ThumbnailViewTest::scrolledPageShowsWhatAFreshPaintShows()
{
    const QString dir = folder("scrolled");
    for (int i = 0; i < 120; ++i)
        writePicture(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QChar('0')), QColor((i * 37) % 256, (i * 91) % 256, 128),
                     120 + (i % 5) * 20, 90 + (i % 3) * 15);
    makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    showFolder(dir);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view(), 0).size(), 120, 60000);
    auto *area = view()->findChild<QScrollArea *>("scrollArea");
    QWidget *viewport = area->viewport();
    QScrollBar *bar = area->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 2000);
    // Every tile in sight holds its thumbnail: none is on its way back to be painted later.
    auto thumbnailsInSight = [this, area, viewport, bar] {
        const QRect sight(0, bar->value(), viewport->width(), viewport->height());
        for (PictureBox *tile : pageTiles(view(), 0)) {
            if (tile->geometry().intersects(sight) && tile->isReleased())
                return false;
        }
        return true;
    };
    // A step shorter than the viewport paints the page in one pass, a walk over all its tiles:
    // nothing else in the window (such as the splitter's handle) may cover the scrolled area
    // and make Qt repaint the covered part on its own. (After a longer one, visible tiles may
    // get their thumbnails back a moment later.)
    PaintCount page;
    view()->findChild<QWidget *>("scrollAreaWidgetContents")->installEventFilter(&page);
    // Down and back up in uneven steps; what the window shows after each (pixels moved and
    // strips painted) must be what painting the whole viewport afresh gives.
    const QList<int> steps{97, 97, 250, 13, 640, -333, 97, 1200, -97, -1500, 400, -4000};
    for (const int step : steps) {
        QVERIFY(QTest::qWaitFor(thumbnailsInSight, 30000));
        deliverPosted();
        page.paints = 0;
        bar->setValue(bar->value() + step);
        deliverPosted();
        const QString where = QString("after scrolling to %1").arg(bar->value());
        if (qAbs(step) < viewport->height())
            QVERIFY2(page.paints == 1, qPrintable(where + QString(": %1 paints").arg(page.paints)));
        QVERIFY2(showsAFreshPaint(), qPrintable(where));
    }
}

bool ThumbnailViewTest::showsAFreshPaint() const
{
    QWidget *viewport = view()->findChild<QScrollArea *>("scrollArea")->viewport();
    const QPoint at = viewport->mapTo(window.get(), QPoint());
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return shown == viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void ThumbnailViewTest::fillingPageLeavesWhatItShowsAlone()
{
    const QString dir = folder("growing");
    makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto tileAt = [&dir](int i) { return QString("%1/%2.png").arg(dir).arg(i, 3, 10, QChar('0')); };
    emit view()->imageLoaded(QString(), tileAt(0), QImage(), QPixmap(200, 150));
    QTRY_COMPARE(pageTiles(view(), 0).size(), 1);
    deliverPosted();
    PaintCount first;
    pageTiles(view(), 0).first()->installEventFilter(&first);
    // Batches of new tiles, on screen and below it: the first tile's pixels stay as they are,
    // painted again at most once, when the scroll bar comes and narrows the page.
    for (int i = 1; i < 60; ++i) {
        emit view()->imageLoaded(QString(), tileAt(i), QImage(), QPixmap(200, 150));
        if (i % 3 == 0)
            QTRY_COMPARE(pageTiles(view(), 0).size(), i + 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view(), 0).size(), 60, 60000);
    deliverPosted();
    QVERIFY2(first.paints <= 1, qPrintable(QString("painted %1 times").arg(first.paints)));
    QVERIFY(showsAFreshPaint());
    // A page that only grows keeps its pixels; narrower or wider, its tiles flow anew.
    for (const int width : {760, 1180, 1000}) {
        window->resize(width, window->height());
        QTRY_VERIFY2(showsAFreshPaint(), qPrintable(QString("at width %1").arg(width)));
    }
}

PICSHELF_APP_TEST_MAIN(ThumbnailViewTest)
#include "tst_thumbnailview.moc"
