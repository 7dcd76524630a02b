// The frameless window under real window managers, driven by real pointer input through the
// X server: there the window manager, not our own code, moves, resizes and maximises the
// window, and the toolkit learns the window's place only from what the window manager tells it.
//
// Qt reads what the window manager supports (the system move and resize among it) once, when it
// connects to the X server: the window manager must run before the program starts, as on a
// desktop. So each window manager has a run of its own: started without
// PICSHELF_TEST_WINDOW_MANAGER, the test runs itself once for each, with it set.
#include "AppTestRunner.h"
#include "ui/MainWindow.h"
#include "RealServerWaits.h"
#include "Screenshots.h"
#include "app/Settings.h"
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

const char *const windowManagerVariable = "PICSHELF_TEST_WINDOW_MANAGER";

}

class WindowManagerX11Test : public QObject
{
    Q_OBJECT
public:
    explicit WindowManagerX11Test(const QString &windowManager) : windowManagerName(windowManager) {}

private slots:
    void cleanup();
    void startsUnderAWindowManager_data();
    void startsUnderAWindowManager();

private:
    void startWindow();
    QPoint screenPointOf(const char *name) const;
    QPoint realPosition() const;
    void click(const QPoint &screenPos);
    void handClick(const QPoint &screenPos);
    void doubleClick(const QPoint &screenPos);
    void drag(const QPoint &from, const QPoint &to);

    QString windowManagerName;
    std::unique_ptr<MainWindow> window;
    PressCounter pressCounter;
};

void WindowManagerX11Test::cleanup()
{
    window.reset();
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

// Pressed and let go as a hand does, a moment later: a press on the caption hands the pointer
// to the window manager for a move, and a release that came before it took over would leave
// it moving the window until the next click.
void WindowManagerX11Test::click(const QPoint &screenPos)
{
    fakePointerMove(screenPos);
    fakeLeftButton(true);
    QTest::qWait(50);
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
    QTest::addColumn<bool>("byCloseButton");
    // The toolkit's idea of the window's place went wrong in about half of all starts.
    const int starts = windowManagerName == "openbox" ? 8 : 2;
    for (int start = 1; start <= starts; ++start) {
        QTest::addRow("%s, start %d", qPrintable(windowManagerName), start)
            << (start % 2 == 1);
    }
}

void WindowManagerX11Test::startsUnderAWindowManager()
{
    QFETCH(bool, byCloseButton);
    startWindow();
    if (QTest::currentTestFailed())
        return;

    // A button on the caption bar takes the click before the window was ever moved.
    handClick(screenPointOf("button_dir_mode"));
    QTRY_VERIFY_WITH_TIMEOUT(Settings::enableAllDirectory, realServerWait);
    QCOMPARE(realPosition(), QPoint(100, 80));

    // The caption's title area moves the window by exactly the pointer's way.
    const QPoint from = screenPointOf("title_area");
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
    doubleClick(screenPointOf("title_area"));
    QTRY_VERIFY_WITH_TIMEOUT(window->isWindowMaximized(), realServerWait);
    const QRect workArea = windowManagerWorkArea();
    QTRY_COMPARE_WITH_TIMEOUT(QRect(realPosition(), window->size()), workArea, realServerWait);
    if (QTest::currentDataTag() == QByteArray("openbox, start 1"))
        saveScreenshot("windowmanager-openbox-maximized");
    doubleClick(screenPointOf("title_area"));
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

// Once for each window manager, each run started with it already running.
int runForEachWindowManager(int argc, char **argv)
{
    int failures = 0;
    for (const char *program : {"openbox", "icewm"}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(windowManagerVariable, program);
        run.setProcessEnvironment(environment);
        QStringList arguments;
        for (int k = 1; k < argc; ++k)
            arguments << QString::fromLocal8Bit(argv[k]);
        run.start(QString::fromLocal8Bit(argv[0]), arguments);
        // Each run's rows wait at most a minute for each step; CTest allows ten for the test. A
        // run that never started has not passed either.
        QString failure;
        if (!run.waitForStarted(realServerWait)) {
            failure = run.errorString();
        } else if (!run.waitForFinished(4 * 60 * 1000)) {
            run.kill();
            run.waitForFinished(realServerWait);
            failure = "not finished within 4 minutes";
        } else if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            failure = run.exitStatus() == QProcess::NormalExit ? QString("exit code %1").arg(run.exitCode()) : "crashed";
        }
        if (!failure.isEmpty()) {
            fprintf(stderr, "the run under %s failed: %s\n", program, qPrintable(failure));
            ++failures;
        }
    }
    return failures;
}

int main(int argc, char **argv)
{
    const QString program = qEnvironmentVariable(windowManagerVariable);
    if (program.isEmpty())
        return runForEachWindowManager(argc, argv);
    QProcess windowManager;
    const QString failure = startWindowManager(windowManager, program);
    if (!failure.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(failure));
        stopWindowManager(windowManager);
        return 1;
    }
    WindowManagerX11Test test(program);
    const int result = runAppTest(&test, argc, argv);
    if (!stopWindowManager(windowManager)) {
        fprintf(stderr, "%s did not end\n", qPrintable(program));
        return 1;
    }
    return result;
}
#include "x11_windowmanager.moc"
