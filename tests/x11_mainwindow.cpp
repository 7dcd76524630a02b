/*
 * Drives a shown MainWindow with simulated mouse input and checks what it does as a frameless
 * window: moving, resizing, cursors, maximising, splitting its panes and closing. A fresh window
 * at a known place is made before a test runs, so expected positions can be written as plain
 * numbers. Tests find child widgets by object name, turn their places into window coordinates,
 * press and move there, then compare the window's geometry or the values in Settings. Settings
 * outlives the windows: it tells a new window where to open and receives what a closing window
 * records. Many results are waited for, because they may arrive some time after the input.
 */
#include "AppTestRunner.h"
#include "ui/MainWindow.h"
#include "RealServerWaits.h"
#include "Screenshots.h"
#include "app/Settings.h"
#include "X11CloseRequest.h"

#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>
#include <memory>

// QtTest runs init and cleanup around each data row as well as around each test without rows, so a
// row that moves or maximises the window leaves nothing behind for the next one.
class MainWindowX11Test : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensFramelessDarkAtTheSavedGeometry();
    void captionAreasMoveTheWindow_data();
    void captionAreasMoveTheWindow();
    void edgesAndCornersResizeTheWindow_data();
    void edgesAndCornersResizeTheWindow();
    void bandsShowResizeCursors();
    void buttonsAndNodesStillTakeClicks();
    void splitterHandleMovesThePanes();
    void maximizedWindowNeitherMovesNorResizes();
    void doubleClickOnTheCaptionMaximizesAndRestores_data();
    void doubleClickOnTheCaptionMaximizesAndRestores();
    void firstStartLeavesTheCaptionItsWidth_data();
    void firstStartLeavesTheCaptionItsWidth();
    void closingStopsAndRecordsTheGeometry_data();
    void closingStopsAndRecordsTheGeometry();
    void screenshots();

private:
    QPoint centerOf(const char *name) const;
    void drag(const QPoint &from, const QPoint &to);
    void handClick(const QPoint &at);

    // Sole owner of the window. Pointers from findChild die with it and must be fetched again
    // after a reset.
    std::unique_ptr<MainWindow> window;
};

void MainWindowX11Test::init()
{
    // Settings is static and still holds what the test before left there. The reset comes first so
    // that it does not undo the position and size set after it, and all of it comes before start,
    // which places the window.
    Settings::resetToStartValues();
    Settings::pos = QPoint(100, 80);
    Settings::size = QSize(900, 600);
    window.reset(new MainWindow(nullptr));
    window->start();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), realServerWait));
    // Being exposed does not prove that the window has its place yet. The tests count from (100,
    // 80) and 900 x 600, so they begin once these have arrived.
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), QRect(100, 80, 900, 600), realServerWait);
    // Room for the caption bar, as a person would drag the splitter.
    window->findChild<QSplitter *>("splitter")->setSizes({250, 650});
}

void MainWindowX11Test::cleanup()
{
    // Destroyed here rather than by the reset in init, which would construct the new window first
    // and delete the old one after, leaving two alive for a moment.
    window.reset();
}

// The middle of a named child in window coordinates, as drag and hitTest take them. The name must
// exist: findChild gives null otherwise, and the result is used unchecked. Ask again after a
// layout change, since the point is not kept up to date.
QPoint MainWindowX11Test::centerOf(const char *name) const
{
    auto *widget = window->findChild<QWidget *>(name);
    return widget->mapTo(window.get(), widget->rect().center());
}

// Points are in the window's coordinates at the moment of the press.
void MainWindowX11Test::drag(const QPoint &from, const QPoint &to)
{
    // Events go to the native window and not to a widget, so Qt itself picks the widget under the
    // point, as with a real pointer. The handle is there only once the window has been shown.
    QWindow *handle = window->windowHandle();
    // The target is fixed on the screen before the press. If the window at (100, 80) follows a
    // drag of (40, 25) to (140, 105), this screen point, put back into window coordinates for the
    // release, is the pressed point again and no longer the one moved to.
    const QPoint globalTo = handle->mapToGlobal(to);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(handle, to);
    // Lets the window act on the move first, because the release point is worked out from where
    // the window is then.
    QCoreApplication::processEvents();
    // The pointer stays where it was moved to, wherever the window went meanwhile.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(globalTo));
    QCoreApplication::processEvents();
}

// A click as a hand makes it: the pointer moves a few pixels, less than a drag, between press
// and release, so a click taken as the start of a move would move the window.
void MainWindowX11Test::handClick(const QPoint &at)
{
    drag(at, at + QPoint(3, 2));
}

void MainWindowX11Test::opensFramelessDarkAtTheSavedGeometry()
{
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window->windowTitle(), QString());
    const QImage shot = window->grab().toImage();
    // The middle of the third pixel row from the bottom: row 597 of 600.
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, shot.height() - 3)), QColor("#222222"));
}

void MainWindowX11Test::captionAreasMoveTheWindow_data()
{
    // The value is an object name for centerOf, except for "stretch" and "tabstrip", whose points
    // the test works out itself.
    QTest::addColumn<QString>("area");
    QTest::newRow("caption stretch") << "stretch";
    QTest::newRow("title area") << "title_area";
    QTest::newRow("tab strip") << "tabstrip";
}

void MainWindowX11Test::captionAreasMoveTheWindow()
{
    QFETCH(QString, area);
    QPoint from;
    if (area == "stretch") {
        // A narrower folder panel gives the caption more width, which opens a gap between the size
        // list and the minimise button. The events are processed so that the layout is settled
        // before positions are read.
        window->findChild<QSplitter *>("splitter")->setSizes({150, 750});
        QCoreApplication::processEvents();
        auto *combo = window->findChild<QWidget *>("comboBox");
        auto *minimize = window->findChild<QWidget *>("caption_min_button");
        // The gap runs from just right of the size list to the left edge of the minimise button.
        // Its middle, at the list's height, belongs to neither.
        const int left = combo->mapTo(window.get(), QPoint(combo->width(), 0)).x();
        const int right = minimize->mapTo(window.get(), QPoint(0, 0)).x();
        QVERIFY2(right - left > 10, "the caption has no stretch to drag");
        from = QPoint((left + right) / 2, combo->mapTo(window.get(), combo->rect().center()).y());
    } else if (area == "tabstrip") {
        auto *tabs = window->findChild<QTabWidget *>("tabWidget");
        // Near the right end of the tab widget and close to its top, away from the tabs at the
        // left.
        from = tabs->mapTo(window.get(), QPoint(tabs->width() - 20, 10));
    } else {
        from = centerOf(qPrintable(area));
    }
    // Checked before the drag, so a wrongly classified point fails here and is not mistaken for a
    // move that did not work.
    QCOMPARE(window->hitTest(from), FrameHitCaption);
    drag(from, from + QPoint(40, 25));
    // 100 + 40 and 80 + 25. The unchanged size shows that the drag was taken as a move and not as
    // a resize.
    QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(140, 105), realServerWait);
    QCOMPARE(window->size(), QSize(900, 600));
}

void MainWindowX11Test::edgesAndCornersResizeTheWindow_data()
{
    // Points lie at most three pixels from their edge, and the opposite edge must stay put. For
    // "left", -30 takes x from 100 to 70 and the width from 900 to 930, so the right edge remains
    // at 1000; the 50 downwards must have no effect. For "top-left", (20, 30) gives 120, 110 and
    // 880 x 570.
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("left") << QPoint(1, 300) << QPoint(-30, 50) << QRect(70, 80, 930, 600);
    QTest::newRow("right") << QPoint(898, 300) << QPoint(40, 0) << QRect(100, 80, 940, 600);
    QTest::newRow("top") << QPoint(450, 2) << QPoint(0, -20) << QRect(100, 60, 900, 620);
    QTest::newRow("bottom") << QPoint(450, 597) << QPoint(0, -100) << QRect(100, 80, 900, 500);
    QTest::newRow("top-left") << QPoint(1, 1) << QPoint(20, 30) << QRect(120, 110, 880, 570);
    QTest::newRow("top-right") << QPoint(899, 1) << QPoint(10, -10) << QRect(100, 70, 910, 610);
    QTest::newRow("bottom-left") << QPoint(2, 598) << QPoint(-10, 10) << QRect(90, 80, 910, 610);
    QTest::newRow("bottom-right") << QPoint(897, 599) << QPoint(-200, -100) << QRect(100, 80, 700, 500);
}

void MainWindowX11Test::edgesAndCornersResizeTheWindow()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, delta);
    drag(from, from + delta);
    // Compares with the row's "expected" column at once, without waiting: the resize must be done
    // by the time drag returns.
    QTEST(window->geometry(), "expected");
}

void MainWindowX11Test::bandsShowResizeCursors()
{
    QWindow *handle = window->windowHandle();
    // No button is held: the cursor has to follow the pointer's position alone. The last move, to
    // the middle, checks that the resize cursor is given up again.
    QTest::mouseMove(handle, QPoint(1, 300));
    QTRY_COMPARE_WITH_TIMEOUT(window->cursor().shape(), Qt::SizeHorCursor, realServerWait);
    QTest::mouseMove(handle, QPoint(898, 598));
    QTRY_COMPARE_WITH_TIMEOUT(window->cursor().shape(), Qt::SizeFDiagCursor, realServerWait);
    QTest::mouseMove(handle, QPoint(450, 1));
    QTRY_COMPARE_WITH_TIMEOUT(window->cursor().shape(), Qt::SizeVerCursor, realServerWait);
    QTest::mouseMove(handle, QPoint(898, 1));
    QTRY_COMPARE_WITH_TIMEOUT(window->cursor().shape(), Qt::SizeBDiagCursor, realServerWait);
    QTest::mouseMove(handle, QPoint(450, 300));
    QTRY_COMPARE_WITH_TIMEOUT(window->cursor().shape(), Qt::ArrowCursor, realServerWait);
}

void MainWindowX11Test::buttonsAndNodesStillTakeClicks()
{
    handClick(centerOf("button_dir_mode"));
    QTRY_VERIFY_WITH_TIMEOUT(Settings::enableAllDirectory, realServerWait);
    QCOMPARE(window->pos(), QPoint(100, 80));

    auto *combo = window->findChild<QComboBox *>("comboBox");
    // Set from code, without opening the list; what counts is that the choice reaches Settings.
    combo->setCurrentIndex(3);
    QCOMPARE(Settings::selectPixel, 3);

    auto *tabs = window->findChild<QTabWidget *>("tabWidget");
    tabs->setCurrentIndex(0);
    auto *drives = window->findChild<QTreeWidget *>("treeWidget_2");
    // The item's rectangle is in the coordinates of the tree's viewport, so it is mapped from
    // there and not from the tree itself. The tree's tab is made current first, so that the node
    // is on screen to be clicked.
    const QRect nodeRect = drives->visualItemRect(drives->topLevelItem(0));
    const QPoint node = drives->viewport()->mapTo(window.get(), nodeRect.center());
    handClick(node);
    QTRY_COMPARE_WITH_TIMEOUT(Settings::lastShowPath, QString("/"), realServerWait);
    // The pointer travelled by (3, 2) during the click, and the window must not have followed it.
    QCOMPARE(window->pos(), QPoint(100, 80));
}

void MainWindowX11Test::splitterHandleMovesThePanes()
{
    auto *splitter = window->findChild<QSplitter *>("splitter");
    // Handle 1 lies between the first and the second pane; QSplitter keeps handle 0 hidden.
    QSplitterHandle *handle = splitter->handle(1);
    auto *rightPane = window->findChild<QWidget *>("layoutWidget");
    // The handle lies under the right pane; its grab area left of that pane still takes the drag.
    const QRect grab = handle->geometry();
    QVERIFY2(grab.left() < rightPane->x(),
             qPrintable(QString("handle from x %1, right pane at %2").arg(grab.left()).arg(rightPane->x())));
    // The middle of the strip that the right pane leaves free. With the handle from x 248 and the
    // pane at 253, that is (248 + 252) / 2 = 250.
    const QPoint from = splitter->mapTo(window.get(), QPoint((grab.left() + rightPane->x() - 1) / 2, grab.center().y()));
    // Makes sure that the press will reach the handle and not a pane beside it.
    QCOMPARE(window->childAt(from), handle);
    const int folderWidth = splitter->sizes().first();
    drag(from, from + QPoint(80, 0));
    // Qt places the pane's edge where the pointer went, less where in the widened handle it was pressed.
    QTRY_VERIFY2(qAbs(splitter->sizes().first() - (folderWidth + 80)) <= 2,
                 qPrintable(QString("folder panel %1 wide, was %2").arg(splitter->sizes().first()).arg(folderWidth)));
}

// Without a window manager nobody maximises the window: it fills the screen's available area
// itself, and then neither moves nor resizes until it is restored.
void MainWindowX11Test::maximizedWindowNeitherMovesNorResizes()
{
    auto *maximize = window->findChild<QPushButton *>("caption_max_button");
    maximize->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->isWindowMaximized(), realServerWait);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), window->screen()->availableGeometry(), realServerWait);
    const QRect maximized = window->geometry();
    const QPoint title = centerOf("title_area");
    // The same spot counts as caption in the normal window, so hitTest has to take the maximised
    // state into account.
    QCOMPARE(window->hitTest(title), FrameHitNone);
    drag(title, title + QPoint(30, 30));
    // A press in the left resize band, which would widen a normal window.
    drag(QPoint(1, 300), QPoint(-40, 300));
    QCOMPARE(window->geometry(), maximized);

    maximize->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isWindowMaximized(), realServerWait);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), QRect(100, 80, 900, 600), realServerWait);
    // After restoring, resizing and moving must work again: 900 + 20 = 920 wide, then 100 + 10 and
    // 80 + 20. The title's centre is asked for anew, since the earlier one belongs to the
    // maximised layout.
    drag(QPoint(898, 300), QPoint(918, 300));
    QTRY_COMPARE_WITH_TIMEOUT(window->width(), 920, realServerWait);
    drag(centerOf("title_area"), centerOf("title_area") + QPoint(10, 20));
    QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(110, 100), realServerWait);
}

void MainWindowX11Test::doubleClickOnTheCaptionMaximizesAndRestores_data()
{
    QTest::addColumn<QByteArray>("area");
    QTest::addColumn<bool>("maximizes");
    QTest::newRow("title area") << QByteArray("title_area") << true;
    QTest::newRow("caption bar button") << QByteArray("button_dir_mode") << false;
}

void MainWindowX11Test::doubleClickOnTheCaptionMaximizesAndRestores()
{
    QFETCH(QByteArray, area);
    QFETCH(bool, maximizes);
    const QRect normal = window->geometry();
    // Made before the double click, because a spy counts only signals sent after its creation.
    QSignalSpy buttonClicks(window->findChild<QPushButton *>("button_dir_mode"), &QPushButton::clicked);
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centerOf(area));
    if (!maximizes) {
        // Two clicks on the button: its action twice, and the window stays as it was.
        QTRY_COMPARE_WITH_TIMEOUT(buttonClicks.count(), 2, realServerWait);
        QVERIFY(!window->isWindowMaximized());
        QCOMPARE(window->geometry(), normal);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(window->isWindowMaximized(), realServerWait);
    // The full geometry is awaited before the second double click, whose point centerOf takes from
    // the maximised layout.
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), window->screen()->availableGeometry(), realServerWait);
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centerOf(area));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isWindowMaximized(), realServerWait);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), normal, realServerWait);
}

// Without a saved split, the folder panel takes about a quarter of the window, but never so much
// that the caption bar's buttons are squeezed together; a saved split comes back as it was.
// The width a caption item needs so that nothing of it is cut: a button its icon and text
// (the style's padding around them may give way), anything else its minimum.
static int neededWidth(QWidget *item)
{
    if (auto *button = qobject_cast<QAbstractButton *>(item)) {
        // The 4 is room between icon and text. An icon 16 wide with a text 50 wide needs 20 + 50 =
        // 70, but a button limited to 40 is asked for no more than 40.
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return qMin(button->maximumWidth(), icon + button->fontMetrics().horizontalAdvance(button->text()));
    }
    // A minimum width of 0 means that none was set; the widget's own hint then stands in for it.
    const int minimumSize = item->minimumWidth();
    return qMin(item->maximumWidth(), minimumSize > 0 ? minimumSize : item->minimumSizeHint().width());
}

void MainWindowX11Test::firstStartLeavesTheCaptionItsWidth_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("800 x 600") << QSize(800, 600);
    QTest::newRow("1200 x 800") << QSize(1200, 800);
}

void MainWindowX11Test::firstStartLeavesTheCaptionItsWidth()
{
    QFETCH(QSize, size);
    // The window from init goes first, and the reset drops its saved position and split. Only the
    // size is set again, so the window is expected at (0, 0) with a split it chooses itself.
    window.reset();
    Settings::resetToStartValues();
    Settings::size = size;
    window.reset(new MainWindow(nullptr));
    window->start();
    // Moved and sized before its native window exists, so the window manager learns the
    // real place when the window is shown.
    QVERIFY(!window->testAttribute(Qt::WA_WState_Created));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), realServerWait));
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), QRect(QPoint(0, 0), size), realServerWait);

    auto *splitter = window->findChild<QSplitter *>("splitter");
    auto *folders = window->findChild<QWidget *>("widget");
    const int folderWidth = splitter->sizes().at(0);
    QVERIFY2(folderWidth >= folders->minimumSizeHint().width(), qPrintable(QString::number(folderWidth)));
    // A quarter is the upper limit, with two pixels of tolerance: 202 for a width of 800, 302 for
    // 1200.
    QVERIFY2(folderWidth <= size.width() / 4 + 2, qPrintable(QString::number(folderWidth)));

    auto *caption = window->findChild<QWidget *>("caption");
    QList<QWidget *> items;
    // Direct children only: parts inside a caption item are not items of their own. Hidden ones
    // are left out, as they take no room.
    for (QWidget *child : caption->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            items.append(child);
    }
    // findChildren does not order by position. Sorted by x, neighbours in the list are neighbours
    // on screen, which the overlap check below relies on.
    std::sort(items.begin(), items.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    for (int i = 0; i < items.size(); ++i) {
        const QString name = items[i]->objectName();
        QVERIFY2(items[i]->width() >= neededWidth(items[i]), qPrintable(name + " is squeezed"));
        // right() is the last pixel inside the item, x + width - 1, so an item that ends flush
        // with the caption gives caption width - 1 and passes.
        QVERIFY2(items[i]->geometry().right() < caption->width(), qPrintable(name + " is cut"));
        if (i > 0)
            QVERIFY2(items[i - 1]->geometry().right() < items[i]->x(), qPrintable(name + " overlaps"));
    }
    // Where the quarter leaves the caption enough room, the folder panel gets the quarter.
    if (size.width() - size.width() / 4 >= caption->minimumSizeHint().width() + 2)
        QVERIFY2(qAbs(folderWidth - size.width() / 4) <= 2, qPrintable(QString::number(folderWidth)));
    saveScreenshot(QString("mainwindow-first-start-%1x%2").arg(size.width()).arg(size.height()));

    // A person moves the split; the next start shows it exactly so.
    splitter->setSizes({folderWidth + 60, splitter->sizes().at(1) - 60});
    // Read back instead of using the requested numbers, because the splitter may adjust them to
    // what its panes allow.
    const QList<int> moved = splitter->sizes();
    // Closing records the split in Settings. There must be no reset of Settings before the next
    // window starts, or it would open as on a first start.
    window->close();
    window.reset(new MainWindow(nullptr));
    window->start();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), realServerWait));
    QCOMPARE(window->findChild<QSplitter *>("splitter")->sizes(), moved);
    saveScreenshot(QString("mainwindow-restart-%1x%2").arg(size.width()).arg(size.height()));
}

void MainWindowX11Test::closingStopsAndRecordsTheGeometry_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("caption close button") << true;
    QTest::newRow("window-manager close request through the X server") << false;
}

void MainWindowX11Test::closingStopsAndRecordsTheGeometry()
{
    QFETCH(bool, byButton);
    // Pulls the bottom edge up by 50, so the height becomes 550. The size expected in Settings
    // then differs from the 600 that init put there, and only a size recorded since can match.
    drag(QPoint(450, 597), QPoint(450, 547));
    QSignalSpy closing(window.get(), &MainWindow::onCloseWindow);
    if (byButton)
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centerOf("caption_close_button"));
    else
        sendWindowCloseRequest(window->winId());
    // Both ways of closing must lead to the same signal, and the recorded values are read after it
    // has come.
    QTRY_COMPARE_WITH_TIMEOUT(closing.count(), 1, realServerWait);
    QVERIFY(!window->isVisible());
    QCOMPARE(Settings::pos, QPoint(100, 80));
    QCOMPARE(Settings::size, QSize(900, 550));
    QVERIFY(Settings::splitter.startsWith("000000ff"));
}

void MainWindowX11Test::screenshots()
{
    auto *tabs = window->findChild<QTabWidget *>("tabWidget");
    tabs->setCurrentIndex(0);
    // Nothing is compared here; the pause gives the new tab time to be painted before the picture
    // is taken.
    QTest::qWait(100);
    saveScreenshot("mainwindow-drive-tab");
    tabs->setCurrentIndex(1);
    const QPoint back = centerOf("button_add_fav");
    QTest::mouseMove(window->windowHandle(), back);
    auto *button = window->findChild<QPushButton *>("button_add_fav");
    // The button is flat until the pointer is over it, so losing the flat look is the sign that
    // the hover has arrived. Moving the pointer away must make it flat again.
    QTRY_VERIFY_WITH_TIMEOUT(!button->isFlat(), realServerWait);
    QTest::qWait(100);
    saveScreenshot("mainwindow-favorite-tab-hovered-button");
    QTest::mouseMove(window->windowHandle(), QPoint(450, 300));
    QTRY_VERIFY_WITH_TIMEOUT(button->isFlat(), realServerWait);
}

PICSHELF_APP_TEST_MAIN(MainWindowX11Test)
#include "x11_mainwindow.moc"
