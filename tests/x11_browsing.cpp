// Browsing a folder of every kind of file in a real window, with screenshots to look at.
#include "PageTiles.h"
#include "app/App.h"
#include "AppTestRunner.h"
#include "Fixtures.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ScreenshotWindow.h"
#include "Screenshots.h"
#include "app/Settings.h"
#include "ui/UIFolderView.h"
#include "ui/UIPictureLabel.h"
#include "ui/UIThumnailView.h"
#include "RealServerWaits.h"

#include <QComboBox>
#include <QDirIterator>
#include <QImageWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <quazip.h>
#include <quazipfile.h>

// Builds a folder of flat-colour pictures and odd archives once, then takes one real window
// through it: the folder page, an archive's page and back, and the folder again in wide columns.
// The tests share that window and run in the order declared; the archive test looks for its tile
// on page 0 without filling or awaiting that page itself. The expected tiles are gathered while
// the files are written, and a list of file names taken before the window opens shows whether
// browsing added or removed files there.
class BrowsingX11Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyPictureAndCoveredArchiveShows();
    void archivePageAndBack();
    void largerColumnsAfterASizeChange();

private:
    QStringList tilePaths(int page) const;
    static QStringList filesBelow(const QString &folder);

    QTemporaryDir work;
    QString folder;
    // Pictures stand here by absolute path, archives by the relative temp/ path of their cover;
    // the first test tells the two kinds apart by that prefix.
    QStringList expectedTiles;
    QStringList outsideBefore;
    MainWindow *window = nullptr;
};

QStringList BrowsingX11Test::tilePaths(int page) const
{
    QStringList paths;
    for (PictureBox *tile : pageTiles(MainWindow::thumbnailView(), page))
        paths.append(tile->path());
    return paths;
}

// Paths begin with root as given, so "temp" yields relative ones. The list is sorted because
// QDirIterator promises no order and callers compare whole lists. Only names are compared, so a
// changed content would go unnoticed.
QStringList BrowsingX11Test::filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

void BrowsingX11Test::initTestCase()
{
    folder = work.path() + "/pictures";
    QStringList pictures;
    // One flat-colour picture in every format Qt can both write and read here.
    int hue = 0;
    for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
        if (!App::imageFormats().contains(QString::fromLatin1(format)))
            continue;
        const QString path = folder + "/flat." + format;
        writePicture(path, QColor::fromHsv(hue, 200, 230), 700, 500, format.constData());
        // 23 shares no factor with 360, so hues do not soon repeat: 345 is followed by 368 % 360 =
        // 8, not by 0.
        hue = (hue + 23) % 360;
        // A file that cannot be read back is removed again, which keeps the folder and the
        // expected list in step.
        if (QImage(path).isNull()) {
            QFile::remove(path);
            continue;
        }
        pictures.append(path);
    }
    QVERIFY(pictures.size() >= 8);
    writePicture(folder + "/UPPER.PNG", Qt::darkCyan, 300, 200, "PNG");
    pictures.append(folder + "/UPPER.PNG");
    // Neither this file nor the .7z joins the expected list, so a tile for either breaks the
    // comparison.
    writeBytes(folder + "/notes.txt", "not a picture");
    writeBytes(folder + "/archive.7z", "7z\xbc\xaf\x27\x1c");

    // The cover must be 2.png: 10.png is stored first and also sorts first as plain text, so only
    // ordering by number gives the expected tile.
    writeZip(folder + "/a-natural.zip", {{"10.png", pictureBytes(Qt::red)}, {"2.png", pictureBytes(Qt::yellow)}});
    // A text file comes first here, and the archive is expected to have no tile although it holds
    // a picture. The folder entry and the __MACOSX entry in the next two archives are passed over
    // instead, and those archives do get a cover.
    writeZip(folder + "/b-textfirst.zip", {{"a.txt", "text"}, {"b.png", pictureBytes(Qt::red)}});
    writeZip(folder + "/c-folder.zip", {{"img/", QByteArray()}, {"img/001.png", pictureBytes(Qt::green)}});
    writeZip(folder + "/d-mac.zip", {{"__MACOSX/._001.png", "resource fork"}, {"001.png", pictureBytes(Qt::blue)}});
    writeZip(folder + "/e-upper.zip", {{"A.PNG", pictureBytes(Qt::magenta)}, {"b.png", pictureBytes(Qt::cyan)}});
    writeZip(folder + "/f-unsafe.zip", {{"../../escape.png", pictureBytes(Qt::red)},
                                        {"/abs.png", pictureBytes(Qt::red)},
                                        {"ok.png", pictureBytes(Qt::gray)}});
    writeBytes(folder + "/g-random.zip", QByteArray(4096, '\x5a'));
    {
        // One picture entry claiming far more than any picture needs: a bomb.
        QuaZip zip(folder + "/h-bomb.zip");
        QVERIFY(zip.open(QuaZip::mdCreate));
        QuaZipFile entry(&zip);
        QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo("0.png")));
        // 520 blocks of 1 MiB make an entry of 520 MiB unpacked, while zeros deflate to a small
        // file. The tile is still expected, but without a picture.
        const QByteArray zeros(1 << 20, '\0');
        for (int i = 0; i < 520; ++i)
            entry.write(zeros);
        entry.close();
        zip.close();
    }
    expectedTiles = pictures;
    expectedTiles << "temp/a-natural.zip/2.png" << "temp/c-folder.zip/img/001.png" << "temp/d-mac.zip/001.png"
                  << "temp/e-upper.zip/A.PNG" << "temp/f-unsafe.zip/ok.png" << "temp/h-bomb.zip/0.png";

    // Taken after the last fixture and before the window exists: earlier it would miss fixtures,
    // later it could take in files written by the program.
    outsideBefore = filesBelow(work.path());
    Settings::lastShowPath = folder;
    window = showScreenshotWindow();
    QVERIFY(window);
}

void BrowsingX11Test::cleanupTestCase()
{
    // Still null when initTestCase() failed before creating it, since Qt Test runs this cleanup
    // even then.
    if (window) {
        window->close();
        delete window;
    }
}

void BrowsingX11Test::everyPictureAndCoveredArchiveShows()
{
    // A width change during the first show empties the cache; the page shows what was asked.
    showFolder(folder);
    // Tiles arrive over time, so the count is awaited first; the paths are then compared sorted,
    // which leaves their order on the page untested.
    QTRY_COMPARE_WITH_TIMEOUT(tilePaths(0).size(), expectedTiles.size(), realServerWait);
    QStringList shown = tilePaths(0);
    QStringList expected = expectedTiles;
    shown.sort();
    expected.sort();
    QCOMPARE(shown, expected);
    for (PictureBox *tile : pageTiles(MainWindow::thumbnailView(), 0)) {
        const bool archive = tile->path().startsWith("temp/");
        QCOMPARE(tile->findChild<UIPictureLabel *>() != nullptr, archive);
        if (!tile->path().contains("bomb"))
            QVERIFY2(tile->pixmap() && !tile->pixmap()->isNull(), qPrintable(tile->path()));
    }
    // temp/ holds exactly the covers, beside each folder's record of its archive; the bomb's
    // cover was refused and costs no disk.
    QStringList extracted = filesBelow("temp");
    extracted.erase(std::remove_if(extracted.begin(), extracted.end(),
                                   [](const QString &path) { return path.endsWith("/.picshelf-archive"); }),
                    extracted.end());
    QCOMPARE(extracted, (QStringList{"temp/a-natural.zip/2.png",
                                              "temp/c-folder.zip/img/001.png",
                                              "temp/d-mac.zip/001.png",
                                              "temp/e-upper.zip/A.PNG",
                                              "temp/f-unsafe.zip/ok.png"}));
    QCOMPARE(filesBelow(work.path()), outsideBefore);

    PictureBox *hovered = pageTiles(MainWindow::thumbnailView(), 0).at(2);
    QTRY_VERIFY_WITH_TIMEOUT(hovered->isVisible(), realServerWait);
    // The last batch of tiles is placed before the pointer goes to the tile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Sent to the native window handle in window coordinates, so that Qt itself finds the widget
    // under the pointer, as with a real mouse.
    QTest::mouseMove(window->windowHandle(), hovered->mapTo(window, hovered->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(hovered->styleSheet().contains("#08F"), realServerWait);
    QTest::qWait(150);
    saveScreenshot("browsing-folder-160-hovered-tile");
}

void BrowsingX11Test::archivePageAndBack()
{
    PictureBox *archiveTile = nullptr;
    for (PictureBox *tile : pageTiles(MainWindow::thumbnailView(), 0))
        if (tile->path() == "temp/e-upper.zip/A.PNG")
            archiveTile = tile;
    QVERIFY(archiveTile);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      archiveTile->mapTo(window, archiveTile->rect().center()));
    // Compared unsorted, so this also fixes the order of the entries on the archive's page.
    QTRY_COMPARE_WITH_TIMEOUT(tilePaths(1),
                 (QStringList{"temp/e-upper.zip/A.PNG", "temp/e-upper.zip/b.png"}), realServerWait);
    QVERIFY(!window->findChild<QScrollArea *>("scrollArea_2")->isHidden());
    QTest::qWait(150);
    saveScreenshot("browsing-archive-page");

    // Noted before the click on the back button, to show that page 0 returns with the same tiles
    // in the same order.
    const QStringList folderPage = tilePaths(0);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      window->findChild<QWidget *>("button_back")->mapTo(window, QPoint(10, 10)));
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QScrollArea *>("scrollArea")->isHidden(), realServerWait);
    QCOMPARE(tilePaths(0), folderPage);
    QCOMPARE(filesBelow(work.path()), outsideBefore);
}

void BrowsingX11Test::largerColumnsAfterASizeChange()
{
    window->findChild<QComboBox *>("comboBox")->setCurrentIndex(3);
    showFolder(folder);
    QTRY_COMPARE_WITH_TIMEOUT(tilePaths(0).size(), expectedTiles.size(), realServerWait);
    const int width = MainWindow::thumbnailView()->contentWidth();
    // With a width of 1300, two columns fit, each 650 wide, giving a target of 634. Below 640 the
    // division gives 0, and qMax keeps it at one column: 500 gives 484.
    const int target = width / qMax(1, width / 640) - 16;
    // Every picture is as wide as the column allows, or its own width when narrower; the
    // width may have moved by a scroll bar's width while the page filled. Only the bomb's
    // tile has no picture; tiles far below the visible part may have let theirs go, keeping
    // its size.
    for (PictureBox *tile : pageTiles(MainWindow::thumbnailView(), 0)) {
        if (tile->path().contains("bomb"))
            continue;
        QVERIFY2(tile->isReleased() || (tile->pixmap() && !tile->pixmap()->isNull()), qPrintable(tile->path()));
        const int shown = tile->pixmapSize().width();
        // The file's own width caps the result: with a target of 634, a 700 wide picture should
        // show at about 634, while UPPER.PNG stays at 300. Cover paths are relative, so they are
        // read from the working directory.
        const int own = QImage(tile->path()).width();
        QVERIFY2(qAbs(shown - qMin(own, target)) <= 20,
                 qPrintable(QString("%1: %2 wide").arg(tile->path()).arg(shown)));
    }
    QTest::qWait(150);
    saveScreenshot("browsing-folder-640");
}

PICSHELF_APP_TEST_MAIN(BrowsingX11Test)
#include "x11_browsing.moc"
