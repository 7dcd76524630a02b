// A folder of photos among files whose decoders crash, loop and eat memory (the hostile image
// module of tests/decoy, found through QT_PLUGIN_PATH, installed as any user's module is):
// every photo is shown, each hostile file is one unreadable tile, told once in the log and not
// tried again on the next visit; the program closes at once and leaves no worker behind, even
// when it is killed.
#include "AppTestRunner.h"
#include "ClosingMainWindow.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "OpenFiles.h"
#include "PageTiles.h"
#include "RealServerWaits.h"
#include "Screenshots.h"
#include "WarningLog.h"
#include "X11CloseRequest.h"
#include "app/Settings.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"

#include <QDir>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

// The program's reports of its decoder workers, kept so far.
QStringList decoderLines()
{
    QStringList lines;
    for (const QString &line : keptWarnings()) {
        if (line.startsWith(QLatin1String("Decoder worker")))
            lines << line;
    }
    return lines;
}

// A photo-like picture: smooth colour fields with grain, as a camera makes them.
void writePhoto(const QString &path, int seed)
{
    QRandomGenerator random{quint32(seed)};
    QImage image(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(24));
            line[x] = qRgb((x * 200 / image.width() + seed * 37 + grain) % 256, (y * 180 / image.height() + grain) % 256,
                           (seed * 91 + (x + y) / 12 + grain) % 256);
        }
    }
    QVERIFY(image.save(path, "JPG", 90));
}

// The decoder workers program has started: its children running picshelf-decoder.
QList<qint64> workersOf(qint64 program)
{
    QList<qint64> workers;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!isProcess || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == program
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/picshelf-decoder")))
            workers << pid;
    }
    return workers;
}

// The CPU time a process has used, in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the name: state is field 3, user and system time fields 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// Those of pids still running (a zombie no one has reaped yet runs no more).
QList<qint64> stillRunning(const QList<qint64> &pids)
{
    QList<qint64> running;
    for (const qint64 pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        if (line.mid(line.lastIndexOf(')') + 2, 1) != "Z")
            running << pid;
    }
    return running;
}

} // namespace

class DecodersX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPhotoShownAndEachHostileFileOneUnreadableTile();
    void theProgramClosesAtOnceAndLeavesNoWorker();
    void noWorkerOutlivesAKilledProgram();

private:
    bool startProgram(QProcess &program, QTemporaryDir &work);

    QTemporaryDir folderDir;
    QString folder;
    QStringList photos;
    QStringList hostileFiles;
};

void DecodersX11Test::initTestCase()
{
    QVERIFY2(QImageReader::supportedImageFormats().contains("crash"), "the hostile module is not on QT_PLUGIN_PATH");
    QVERIFY(folderDir.isValid());
    folder = folderDir.path();
    // The loop first, so that it is being decoded when a program is closed right after start.
    hostileFiles = QStringList{folder + "/00 loops.hang", folder + "/07 crashes.crash", folder + "/15 eats memory.eatmemory"};
    for (const QString &path : hostileFiles)
        writeBytes(path, "not a picture");
    for (int index = 1; index <= 20; ++index) {
        photos << QStringLiteral("%1/%2 photo.jpg").arg(folder).arg(index, 2, 10, QLatin1Char('0'));
        writePhoto(photos.last(), index);
    }
    keepWarnings();
}

void DecodersX11Test::everyPhotoShownAndEachHostileFileOneUnreadableTile()
{
    Settings::resetToStartValues();
    Settings::size = QSize(1100, 800);
    ClosingMainWindow window = startClosingMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), realServerWait));
    UIThumnailView *view = MainWindow::thumbnailView();
    FillWatch fill(view);

    // Twice: the second visit finds the failures recorded and asks no worker again.
    for (int visit = 0; visit < 2; ++visit) {
        fill.restart();
        showFolder(folder);
        QVERIFY(fill.wait(4 * realServerWait));
        QStringList shown;
        QStringList unreadable;
        for (PictureBox *tile : pageTiles(view, 0))
            (tile->pixmapSize().isEmpty() ? unreadable : shown) << tile->path();
        QCOMPARE(shown, photos);
        QCOMPARE(unreadable.size(), hostileFiles.size());
        for (const QString &path : hostileFiles)
            QVERIFY2(unreadable.contains(path), qPrintable(path));
        if (visit == 0) {
            // The last batch of tiles laid out and painted.
            QTRY_VERIFY_WITH_TIMEOUT(pageTiles(view, 0).last()->isVisible(), realServerWait);
            QCoreApplication::processEvents();
            saveScreenshot(QStringLiteral("decoders-photos-and-hostile-files"));
        }
        const QStringList lines = decoderLines();
        QCOMPARE(lines.size(), hostileFiles.size());
        for (const QString &path : hostileFiles)
            QCOMPARE(lines.filter(path).size(), 1);
    }
}

bool DecodersX11Test::startProgram(QProcess &program, QTemporaryDir &work)
{
    if (!work.isValid())
        return false;
    QJsonObject settings;
    settings.insert(QStringLiteral("lastShowPath"), folder);
    settings.insert(QStringLiteral("size"), QStringLiteral("900 650"));
    writeBytes(work.path() + QStringLiteral("/picshelf.json"), QJsonDocument(settings).toJson());
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(qEnvironmentVariable("PICSHELF_BUILD_DIR") + QStringLiteral("/picshelf"), QStringList());
    return program.waitForStarted(realServerWait) && !waitForViewableWindows(program.processId(), realServerWait).isEmpty();
}

void DecodersX11Test::theProgramClosesAtOnceAndLeavesNoWorker()
{
    // A cache of its own, so every hostile file is tried afresh (none recorded as failed).
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QByteArray ourCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    QProcess program;
    QTemporaryDir work;
    const bool started = startProgram(program, work);
    qputenv("XDG_CACHE_HOME", ourCache);
    QVERIFY(started);
    // A worker that holds the loop open and has had a second of CPU time: the loop is being
    // decoded (a photo takes a few milliseconds). CPU time alone does not tell: under the
    // sanitizers the file that eats memory takes a second too before its worker is ended. The
    // workers are read again each time: the pool starts them one by one.
    QList<qint64> workers;
    const QString loop = hostileFiles.first();
    const auto loopBeingDecoded = [&] {
        workers = workersOf(program.processId());
        return std::any_of(workers.begin(), workers.end(), [&loop](qint64 pid) {
            return cpuSecondsOf(pid) >= 1 && openFilesOf(pid).contains(loop);
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(loopBeingDecoded(), realServerWait);
    // It would go on to its CPU limit of 5 s; the close does not wait for it.
    QVERIFY(closeUntilFinished(program, realServerWait));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(stillRunning(workers), QList<qint64>());
    QFile log(work.path() + QStringLiteral("/App.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains("loops.hang"));
}

void DecodersX11Test::noWorkerOutlivesAKilledProgram()
{
    QProcess program;
    QTemporaryDir work;
    QVERIFY(startProgram(program, work));
    QTRY_VERIFY_WITH_TIMEOUT(!workersOf(program.processId()).isEmpty(), realServerWait);
    const QList<qint64> workers = workersOf(program.processId());
    program.kill();
    QVERIFY(program.waitForFinished(realServerWait));
    QTRY_COMPARE_WITH_TIMEOUT(stillRunning(workers), QList<qint64>(), realServerWait);
}

PICSHELF_APP_TEST_MAIN(DecodersX11Test)
#include "x11_decoders.moc"
