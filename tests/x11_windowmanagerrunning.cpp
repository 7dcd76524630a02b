// Whether a window manager runs, as the program asks the X server: on the bare server, under
// openbox, and after openbox has ended; through the application's connection and, in a child
// run of this test, before any application object exists.
#include "RealServerWaits.h"
#include "X11Desktop.h"
#include "platform/WindowManager.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cstdio>

namespace {

// The child run's argument: it prints the answer it gets before making an application.
const char *const beforeApplicationArgument = "--answer-before-application";

}

class WindowManagerRunningTest : public QObject
{
    Q_OBJECT
private slots:
    void answersWhatTheServerShows_data();
    void answersWhatTheServerShows();

private:
    static QByteArray answerBeforeApplication();
};

// The answer of a run of this program that asks before it makes any application object.
QByteArray WindowManagerRunningTest::answerBeforeApplication()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {beforeApplicationArgument});
    if (!child.waitForStarted(realServerWait))
        return "child did not start: " + child.errorString().toLocal8Bit();
    if (!child.waitForFinished(realServerWait)) {
        child.kill();
        child.waitForFinished(realServerWait);
        return "child did not finish";
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return "child failed with exit code " + QByteArray::number(child.exitCode());
    return child.readAllStandardOutput().trimmed();
}

void WindowManagerRunningTest::answersWhatTheServerShows_data()
{
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<bool>("running");
    QTest::newRow("bare X server") << QString() << false << false;
    QTest::newRow("openbox running") << "openbox" << false << true;
    // Its announcement stays on the root window, naming a window that is gone.
    QTest::newRow("openbox ended") << "openbox" << true << false;
}

void WindowManagerRunningTest::answersWhatTheServerShows()
{
    QFETCH(QString, windowManager);
    QFETCH(bool, stopFirst);
    QFETCH(bool, running);
    QProcess process;
    const auto stop = qScopeGuard([&process] { stopWindowManager(process); });
    if (!windowManager.isEmpty()) {
        const QString failure = startWindowManager(process, windowManager);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    if (stopFirst)
        QVERIFY(stopWindowManager(process));
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    QCOMPARE(windowManagerRunning(), running);
    QCOMPARE(answerBeforeApplication(), QByteArray(running ? "running" : "none"));
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], beforeApplicationArgument) == 0) {
        std::puts(windowManagerRunning() ? "running" : "none");
        return 0;
    }
    QApplication application(argc, argv);
    WindowManagerRunningTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "x11_windowmanagerrunning.moc"
