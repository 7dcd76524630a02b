// The frameless window under real window managers, driven by real pointer input through the
// X server: there the window manager, not our own code, moves and maximises the window, and
// the toolkit learns the window's place only from what the window manager tells it.
#include "AppTestRunner.h"
#include "MainWindow.h"
#include "RealServerWaits.h"
#include "Screenshots.h"
#include "Settings.h"
#include "X11Desktop.h"

#include <QProcess>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <memory>

namespace {

// Counts the presses that reach a window, before anyone else sees them.
class PressCounter : public QObject
{
public:
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

}

class WindowManagerX11Test : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void init();
    void cleanup();
    void startsUnderAWindowManager_data();
    void startsUnderAWindowManager();

private:
    void useWindowManager(const QString &program);
    void startWindow();
    QPoint screenPointOf(const char *name) const;
    QPoint realPosition() const;
    void click(const QPoint &screenPos);
    void handClick(const QPoint &screenPos);
    void doubleClick(const QPoint &screenPos);
    void drag(const QPoint &from, const QPoint &to);

    QProcess windowManager;
    QString windowManagerName;
    std::unique_ptr<MainWindow> window;
    PressCounter pressCounter;
};

void WindowManagerX11Test::cleanupTestCase()
{
    stopWindowManager(windowManager);
}

void WindowManagerX11Test::init()
{
    QFETCH(QString, windowManager);
    useWindowManager(windowManager);
}

void WindowManagerX11Test::cleanup()
{
    window.reset();
}

void WindowManagerX11Test::useWindowManager(const QString &program)
{
    if (program == windowManagerName && windowManager.state() == QProcess::Running)
        return;
    stopWindowManager(windowManager);
    windowManagerName.clear();
    const QString failure = startWindowManager(windowManager, program);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    windowManagerName = program;
}

// A new window at the saved place, as a start of the program makes one.
void WindowManagerX11Test::startWindow()
{
    Settings::resetToStartValues();
    Settings::pos = QPoint(100, 80);
    Settings::size = QSize(900, 600);
    window.reset(new MainWindow(nullptr));
    window->start();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), realServerWait));
    window->windowHandle()->installEventFilter(&pressCounter);
    QTRY_COMPARE_WITH_TIMEOUT(realPosition(), QPoint(100, 80), realServerWait);
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(900, 600), realServerWait);
}

QPoint WindowManagerX11Test::realPosition() const
{
    return screenPositionOf(window->winId());
}

// Where a widget's centre really is on the screen, from the X server, not from the toolkit.
QPoint WindowManagerX11Test::screenPointOf(const char *name) const
{
    auto *widget = window->findChild<QWidget *>(name);
    return realPosition() + widget->mapTo(window.get(), widget->rect().center());
}

void WindowManagerX11Test::click(const QPoint &screenPos)
{
    fakePointerMove(screenPos);
    fakeLeftButton(true);
    fakeLeftButton(false);
}

// A click as a hand makes it: the pointer moves a few pixels, less than a drag, between press
// and release, so a click taken as the start of a move would move the window.
void WindowManagerX11Test::handClick(const QPoint &screenPos)
{
    drag(screenPos, screenPos + QPoint(3, 2));
}

void WindowManagerX11Test::drag(const QPoint &from, const QPoint &to)
{
    fakePointerMove(from);
    const int before = pressCounter.presses;
    fakeLeftButton(true);
    QTRY_COMPARE_WITH_TIMEOUT(pressCounter.presses, before + 1, realServerWait);
    // Pace the motion as a hand does; the window manager takes the pointer over meanwhile.
    QTest::qWait(100);
    for (int step = 1; step <= 4; ++step) {
        fakePointerMove(from + (to - from) * step / 4);
        QTest::qWait(20);
    }
    fakeLeftButton(false);
}

void WindowManagerX11Test::doubleClick(const QPoint &screenPos)
{
    click(screenPos);
    // The second click comes after the window manager has let the pointer go again.
    QTest::qWait(100);
    click(screenPos);
}

void WindowManagerX11Test::startsUnderAWindowManager_data()
{
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<bool>("byCloseButton");
    QTest::addColumn<QByteArray>("captionArea");
    // The toolkit's idea of the window's place went wrong in about half of all starts.
    for (int start = 1; start <= 8; ++start) {
        QTest::addRow("openbox, start %d", start)
            << "openbox" << (start % 2 == 1)
            << QByteArray(start % 2 == 1 ? "scrollAreaWidgetContents" : "title_area");
    }
    for (int start = 1; start <= 2; ++start) {
        QTest::addRow("icewm, start %d", start)
            << "icewm" << (start % 2 == 1)
            << QByteArray(start % 2 == 1 ? "scrollAreaWidgetContents" : "title_area");
    }
}

void WindowManagerX11Test::startsUnderAWindowManager()
{
    QFETCH(bool, byCloseButton);
    QFETCH(QByteArray, captionArea);
    startWindow();
    if (QTest::currentTestFailed())
        return;

    // A button on the caption bar takes the click before the window was ever moved.
    handClick(screenPointOf("button_dir_mode"));
    QTRY_VERIFY_WITH_TIMEOUT(Settings::enableAllDirectory, realServerWait);
    QCOMPARE(realPosition(), QPoint(100, 80));

    // The empty thumbnail background moves the window by exactly the pointer's way.
    const QPoint from = screenPointOf("scrollAreaWidgetContents");
    drag(from, from + QPoint(40, 25));
    QTRY_COMPARE_WITH_TIMEOUT(realPosition(), QPoint(140, 105), realServerWait);
    QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(140, 105), realServerWait);

    // The bottom-right corner resizes it through the window manager by the pointer's way.
    const QPoint corner = realPosition() + QPoint(window->width() - 2, window->height() - 2);
    drag(corner, corner + QPoint(-100, -50));
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(800, 550), realServerWait);
    QCOMPARE(realPosition(), QPoint(140, 105));
    saveScreenshot("windowmanager-" + windowManagerName + "-resized");

    // A double-click on the caption maximises and restores, as on a title bar.
    doubleClick(screenPointOf(captionArea));
    QTRY_VERIFY_WITH_TIMEOUT(window->isWindowMaximized(), realServerWait);
    const QRect workArea = windowManagerWorkArea();
    QTRY_COMPARE_WITH_TIMEOUT(QRect(realPosition(), window->size()), workArea, realServerWait);
    if (QTest::currentDataTag() == QByteArray("openbox, start 1"))
        saveScreenshot("windowmanager-openbox-maximized");
    doubleClick(screenPointOf(captionArea));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isWindowMaximized(), realServerWait);
    QTRY_COMPARE_WITH_TIMEOUT(QRect(realPosition(), window->size()), QRect(140, 105, 800, 550), realServerWait);
    QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(140, 105), realServerWait);

    QSignalSpy closing(window.get(), &MainWindow::onCloseWindow);
    if (byCloseButton)
        click(screenPointOf("caption_close_button"));
    else
        askWindowManagerToClose(window->winId());
    QTRY_COMPARE_WITH_TIMEOUT(closing.count(), 1, realServerWait);
    QVERIFY(!window->isVisible());
    QCOMPARE(Settings::pos, QPoint(140, 105));
    QCOMPARE(Settings::size, QSize(800, 550));
}

PICSHELF_APP_TEST_MAIN(WindowManagerX11Test)
#include "x11_windowmanager.moc"
