// The page as a person sees it with names under the tiles, a filter typed after Ctrl+F and the
// count under the page, on a real X server; a screenshot to look at.
#include "AppTestRunner.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "PageTiles.h"
#include "RealServerWaits.h"
#include "ScreenshotWindow.h"
#include "Screenshots.h"
#include "app/Settings.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class PageDetailsX11Test : public QObject
{
    Q_OBJECT
private slots:
    void namesFilterAndCountOnScreen();
};

void PageDetailsX11Test::namesFilterAndCountOnScreen()
{
    QTemporaryDir pictures;
    const QStringList names{"beach 01.png", "beach 02.png", "a walk along the harbour at dawn.png", "city.png",
                            "beach 10.png", "forest.png"};
    for (int k = 0; k < names.size(); ++k)
        writePicture(pictures.path() + "/" + names.at(k), QColor::fromHsv(k * 50, 160, 120), 320, 240);
    Settings::lastShowPath = pictures.path();
    Settings::showNames = true;
    std::unique_ptr<MainWindow> window(showScreenshotWindow());
    QVERIFY(window);
    UIThumnailView *view = MainWindow::thumbnailView();
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(view).size(), names.size(), realServerWait);
    auto *count = window->findChild<QLabel *>("count_label");
    QTRY_COMPARE_WITH_TIMEOUT(count->text(), QString("6 pictures"), realServerWait);

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get(), realServerWait));
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    auto *field = window->findChild<QLineEdit *>("filter_edit");
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), realServerWait);
    QTest::keyClicks(field, "a");
    QCOMPARE(count->text(), QString("4 of 6 pictures"));
    QTRY_COMPARE(window->windowTitle(), QFileInfo(pictures.path()).fileName() + QString::fromUtf8(" \u2014 ")
                                            + QCoreApplication::applicationName());
    QCoreApplication::sendPostedEvents();
    QTest::qWait(200);

    // On the screen: the name strip of each tile in sight carries ink (white text on the dark
    // strip), the hidden ones are gone from the page.
    int shown = 0;
    for (PictureBox *tile : pageTiles(view)) {
        if (!tile->isVisible())
            continue;
        ++shown;
        const QPoint at = tile->mapToGlobal(QPoint(0, 0));
        const int line = tile->fontMetrics().height() + 2;
        const QImage strip = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, at.x() + 3, at.y() + tile->height() - 3 - line, tile->width() - 6, line)
                                 .toImage();
        int ink = 0;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                ink += qGray(strip.pixel(x, y)) > 160;
        QVERIFY2(ink > 20, qPrintable(tile->facts().name));
    }
    QCOMPARE(shown, 4);
    saveScreenshot("names-filter-count");
    window->close();
}

PICSHELF_APP_TEST_MAIN(PageDetailsX11Test)
#include "x11_pagedetails.moc"
