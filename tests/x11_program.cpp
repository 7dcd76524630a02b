// Runs the real program on the virtual X server, closes it with a click on its close button,
// and looks at what it left in its working directory.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "RealServerWaits.h"
#include "X11CloseRequest.h"

// Runs the program as a separate process in a work folder of its own, closes its window and then
// checks the files it wrote there. init empties that folder before each test; a test may put a
// settings file into it, calls runAndClose and reads the results back with fileText. runAndClose
// and its helpers give a failure as text and success as an empty array, so comparing with
// QByteArray() puts the reason into the test report.
class ProgramTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void firstStartInAnEmptyFolder();
    void handWrittenSettingsAreAppliedAndWrittenBackUnchanged();
    void invalidSettingsGiveATinyWindow();
    void unwritableSettingsAreLogged();

private:
    QByteArray runAndClose(const QPoint &closeButton);
    QByteArray fileText(const QString &name) const;
    void writeFile(const QString &name, const QByteArray &text);

    QTemporaryDir work;
    // From the window's top-right pixel.
    const QPoint closeButtonOffset{-21, 9};
};

void ProgramTest::init()
{
    QVERIFY(work.isValid());
    QDir dir(work.path());
    // One folder serves all the tests, so what an earlier run left must go. removeRecursively
    // deletes the folder itself as well, which is why it is made again.
    dir.removeRecursively();
    QDir().mkpath(work.path());
}

QByteArray ProgramTest::fileText(const QString &name) const
{
    QFile file(work.path() + "/" + name);
    // A file that is missing or cannot be opened reads as empty, just like an empty one. The JSON
    // object parsed from that has no keys, so the checks that expect values fail on it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ProgramTest::writeFile(const QString &name, const QByteArray &text)
{
    QFile file(work.path() + "/" + name);
    // A failed QVERIFY leaves only this function; the calling test is marked as failed but goes
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

namespace {

// Ends a program that went wrong: what went wrong, and whether it outlived even the kill.
QByteArray killed(QProcess &program, const QByteArray &failure)
{
    program.kill();
    return program.waitForFinished(realServerWait) ? failure : failure + ", and it did not end when killed";
}

// A click at a screen point by xdotool; what went wrong, if anything.
QByteArray clickAt(const QPoint &point)
{
    QProcess xdotool;
    // xdotool's own messages go straight to the test's output, so the returned text needs only the
    // exit code.
    xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool.start("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    if (!xdotool.waitForStarted(realServerWait))
        return "xdotool did not start: " + xdotool.errorString().toLocal8Bit();
    if (!xdotool.waitForFinished(realServerWait))
        return killed(xdotool, "xdotool did not finish");
    // The exit code means something only after a normal exit, so a crash is checked for first.
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return "xdotool failed with exit code " + QByteArray::number(xdotool.exitCode());
    return QByteArray();
}

}

// Starts the program and waits for its window; then closes it by a click on its close button
// (the given offset from the window's top-right corner) or, for a null offset, by a window
// manager's close request. Returns what went wrong, if anything.
QByteArray ProgramTest::runAndClose(const QPoint &closeButton)
{
    QProcess program;
    program.setWorkingDirectory(work.path());
    // A first start opens the user's pictures folder: this user has none, whatever the machine's has.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", work.path());
    // When XDG_CONFIG_HOME is set it takes the place of HOME/.config, so changing HOME alone could
    // still lead to the machine's user settings.
    environment.remove("XDG_CONFIG_HOME");
    program.setProcessEnvironment(environment);
    program.start(qEnvironmentVariable("PICSHELF_BUILD_DIR") + "/picshelf", QStringList());
    if (!program.waitForStarted(realServerWait))
        return "did not start";
    const QList<QRect> windows = waitForViewableWindows(program.processId(), realServerWait);
    if (windows.isEmpty())
        return killed(program, "no window shown");
    // topRight() is the last pixel inside the window, not the one after it. For a window at 0 0
    // that is 800 wide it is 799 0, and with the offset -21 9 the click lands at 778 9.
    const QPoint point = windows.first().topRight() + closeButton;
    // Null means that both coordinates are 0, so the corner pixel itself cannot be asked for as a
    // click.
    if (!closeButton.isNull()) {
        const QByteArray clickFailure = clickAt(point);
        if (!clickFailure.isEmpty())
            return killed(program, clickFailure);
    }
    const bool closed = closeButton.isNull() ? closeUntilFinished(program, realServerWait) : program.waitForFinished(realServerWait);
    if (!closed) {
        return killed(program, closeButton.isNull() ? QByteArray("did not close when asked")
                                                    : QString("did not close after a click at %1 %2").arg(point.x()).arg(point.y()).toLatin1());
    }
    // Closing is not enough: a crash or a nonzero code on the way out fails the run too.
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return "exit code " + QByteArray::number(program.exitCode());
    return QByteArray();
}

void ProgramTest::firstStartInAnEmptyFolder()
{
    QCOMPARE(runAndClose(closeButtonOffset), QByteArray());
    const QJsonObject settings = QJsonDocument::fromJson(fileText("picshelf.json")).object();
    // QJsonObject gives its keys sorted, so this list has to be in that order and complete; a
    // setting added to the file has to be added here.
    QCOMPARE(settings.keys(), (QStringList{"enableAllDirectory", "lastShowPath", "picturePaths", "pos",
                                           "selectPixel", "selectTab", "showNames", "size", "sortDescending",
                                           "sortOrder", "splitter"}));
    QCOMPARE(settings.value("pos").toString(), QString("0 0"));
    QCOMPARE(settings.value("size").toString(), QString("800 600"));
    QCOMPARE(settings.value("picturePaths").toArray().size(), 0);
    // toArray() gives an empty array for a value of any other type, so the size check alone would
    // accept one.
    QVERIFY(settings.value("picturePaths").isArray());
    QCOMPARE(settings.value("lastShowPath").toString(), QString());
    // Here and below, the default is chosen to differ from the expected value, so that a missing
    // or wrongly typed setting fails.
    QCOMPARE(settings.value("selectTab").toInt(-1), 0);
    QCOMPARE(settings.value("selectPixel").toInt(-1), 0);
    QCOMPARE(settings.value("enableAllDirectory").toBool(true), false);
    QCOMPARE(settings.value("sortOrder").toString(), QString("name"));
    QCOMPARE(settings.value("sortDescending").toBool(true), false);
    QCOMPARE(settings.value("showNames").toBool(true), false);
    QVERIFY(QRegularExpression("^[0-9a-f]+$").match(settings.value("splitter").toString()).hasMatch());
    QCOMPARE(fileText("thumbs.bin"), QByteArray(4, '\0'));

    const QStringList lines = QString::fromLocal8Bit(fileText("App.log")).split('\n', Qt::SkipEmptyParts);
    // Without this an empty log would pass, as the loop below would have nothing to check.
    QVERIFY(!lines.isEmpty());
    // The space before the final $ counts: each log line has to end with one.
    const QRegularExpression pattern(
        R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[[\w.]+\] \[\d+\] \S+:\d+ => .* $)");
    for (const QString &line : lines)
        QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
    QVERIFY(!QFileInfo::exists(work.path() + "/temp"));
}

void ProgramTest::handWrittenSettingsAreAppliedAndWrittenBackUnchanged()
{
    QCOMPARE(runAndClose(closeButtonOffset), QByteArray());
    // The splitter state is taken from a real first run, so that the program gets a value it wrote
    // itself.
    const QString splitter =
        QJsonDocument::fromJson(fileText("picshelf.json")).object().value("splitter").toString();
    QDir(work.path()).mkpath("shown");
    QDir(work.path()).mkpath("fav");
    const QString shown = work.path() + "/shown";
    const QString fav = work.path() + "/fav";
    QJsonObject settings;
    settings.insert("pos", "40 30");
    settings.insert("size", "800 600");
    // One folder twice and one that does not exist: the program must neither drop the duplicate
    // nor clear away the missing one.
    settings.insert("picturePaths", QJsonArray::fromStringList({fav, work.path() + "/missing", fav}));
    settings.insert("splitter", splitter);
    settings.insert("lastShowPath", shown);
    settings.insert("selectTab", 1);
    settings.insert("selectPixel", 2);
    settings.insert("enableAllDirectory", true);
    settings.insert("sortOrder", "date");
    settings.insert("sortDescending", true);
    settings.insert("showNames", true);
    // toJson() sorts the keys and indents, so the order of the inserts above does not matter. The
    // comparison at the end is byte for byte, layout included.
    const QByteArray text = QJsonDocument(settings).toJson();
    writeFile("picshelf.json", text);

    QCOMPARE(runAndClose(closeButtonOffset), QByteArray());
    QCOMPARE(fileText("picshelf.json"), text);
}

void ProgramTest::invalidSettingsGiveATinyWindow()
{
    writeFile("picshelf.json", "this is not json");
    // The null offset asks for a close request instead of a click, so the test does not depend on
    // where the close button lies in so small a window.
    QCOMPARE(runAndClose(QPoint()), QByteArray());
    const QJsonObject settings = QJsonDocument::fromJson(fileText("picshelf.json")).object();
    QCOMPARE(settings.value("pos").toString(), QString("0 0"));
    QCOMPARE(settings.value("size").toString(), QString("100 100"));
}

void ProgramTest::unwritableSettingsAreLogged()
{
    // A folder in the settings file's place: read as no file, and it cannot be written.
    QVERIFY(QDir(work.path()).mkdir("picshelf.json"));
    // The run must still end with exit code 0: the failed save may show in the log but not stop
    // the program from closing.
    QCOMPARE(runAndClose(closeButtonOffset), QByteArray());
    QVERIFY(QFileInfo(work.path() + "/picshelf.json").isDir());
    QVERIFY(fileText("App.log").contains("Couldn't open save.json"));
}

// The windows belong to the other process, so this one does without a GUI application.
QTEST_GUILESS_MAIN(ProgramTest)
#include "x11_program.moc"
