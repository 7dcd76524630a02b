// A real start of App::run() on its last folder: the first fill's thumbnails are made for the
// width the page has once the window is shown at its saved size.
#include "PageTiles.h"
#include "app/App.h"
#include "AppTestRunner.h"
#include "Fixtures.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "RealServerWaits.h"
#include "Screenshots.h"
#include "app/Settings.h"
#include "ui/UIThumnailView.h"

#include <QProgressBar>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Runs the real App::run() once per data row and checks how wide the first tiles' pixmaps are. The
// settings are filled in beforehand, and a zero timer queued before run() does the measuring from
// inside the program's own event loop. It leaves its findings in local variables, which are
// compared only after run() has returned. The pictures are written once and serve every row.
class FirstFillX11Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstTilesHaveThePagesWidth_data();
    void firstTilesHaveThePagesWidth();

private:
    QTemporaryDir pictures;
    QStringList paths;
};

void FirstFillX11Test::initTestCase()
{
    // Wide pictures: eight tiles fit the page at every size, so no scroll bar narrows it.
    for (int k = 0; k < 8; ++k) {
        paths.append(QString("%1/%2.jpg").arg(pictures.path()).arg(k));
        writePicture(paths.last(), QColor::fromHsv(k * 40, 200, 220), 1000, 40, "JPG");
    }
}

void FirstFillX11Test::firstTilesHaveThePagesWidth_data()
{
    // A throwaway splitter provides a real saved state; 350 + 850 equals the 1200 pixel window
    // width set in the test.
    QSplitter splitter;
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    splitter.setSizes({350, 850});
    const QString savedSplit = QString::fromLatin1(splitter.saveState().toHex());

    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<QString>("split");
    QTest::newRow("160 pixel, saved splitter") << 0 << savedSplit;
    QTest::newRow("320 pixel, saved splitter") << 1 << savedSplit;
    QTest::newRow("480 pixel, saved splitter") << 2 << savedSplit;
    QTest::newRow("640 pixel, saved splitter") << 3 << savedSplit;
    QTest::newRow("640 pixel, first split") << 3 << QString();
}

void FirstFillX11Test::firstTilesHaveThePagesWidth()
{
    QFETCH(int, selectPixel);
    QFETCH(QString, split);
    Settings::resetToStartValues();
    Settings::pos = QPoint(20, 20);
    Settings::size = QSize(1200, 800);
    Settings::splitter = split;
    Settings::selectPixel = selectPixel;
    Settings::lastShowPath = pictures.path();

    QStringList shown;
    QVector<int> widths;
    int expected = 0;
    int pageWidth = 0;
    // Queued before run(), so it fires once an event loop turns. The guard closes the window on
    // the timeout path too; otherwise run() would keep waiting.
    QTimer::singleShot(0, [&] {
        MainWindow *window = MainWindow::instance();
        const auto closeWindow = qScopeGuard([window] { window->close(); });
        UIThumnailView *view = MainWindow::thumbnailView();
        auto *bar = view->findChild<QProgressBar *>("progressBar");
        const auto tiles = [view] { return pageTiles(view); };
        if (!QTest::qWaitFor([&] { return tiles().size() >= paths.size() && bar->isHidden(); }, realServerWait))
            return;
        // Delivers events still queued, such as layout requests, before anything is measured.
        QCoreApplication::sendPostedEvents();
        for (PictureBox *tile : tiles()) {
            shown.append(tile->path());
            widths.append(tile->pixmapSize().width());
        }
        pageWidth = view->contentWidth();
        const int column = QList<int>{160, 320, 480, 640}.at(selectPixel);
        // The page is shared out among as many whole columns as fit, less 16 pixels each: 850 wide
        // at 320 gives 2 columns, 425 - 16 = 409. At 640 a page of 620 gives 0 columns, which qMax
        // raises to 1 to avoid dividing by zero.
        expected = pageWidth / qMax(pageWidth / column, 1) - 16;
        // Painted and on the screen before the picture is taken.
        window->repaint();
        saveScreenshot(QString("firstfill-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(','));
    });
    QCOMPARE(App::instance()->run(), 0);
    QCOMPARE(shown, paths);
    // Rules out a match at a width the page had before it was laid out.
    QVERIFY2(pageWidth > 600, qPrintable(QString::number(pageWidth)));
    // As text, so that a failure shows every width.
    QString made;
    QString wanted;
    for (int width : qAsConst(widths)) {
        made += QString::number(width) + ' ';
        wanted += QString::number(expected) + ' ';
    }
    QCOMPARE(made, wanted);
}

PICSHELF_APP_TEST_MAIN(FirstFillX11Test)
#include "x11_firstfill.moc"
