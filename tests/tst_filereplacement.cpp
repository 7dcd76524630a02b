#include "platform/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// The call made to fail, whether it did, and every call made, in order, with the path of its
// file descriptor where it has one.
QString failing;
bool failed = false;
QStringList calls;

// Linux keeps a link for each open descriptor here, so the path can be read only before the close.
QString pathOf(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// Reports failure as a system call does, with -1 and errno, and leaves failed set as proof that
// the chosen call was reached.
int fail(int error)
{
    failed = true;
    errno = error;
    return -1;
}

ssize_t writeOrFail(int fd, const void *data, size_t length)
{
    calls << "write " + pathOf(fd);
    if (failing == "write")
        return fail(ENOSPC);
    // Half of it goes, then the disk is full.
    if (failing == "write after a short one" && calls.filter("write ").size() > 1)
        return fail(ENOSPC);
    // The log already holds the present call: the first write counts 1 and is halved, so 100000
    // bytes asked for become 50000, and the second counts 2 and fails above.
    if (failing == "write after a short one")
        length /= 2;
    return ::write(fd, data, length);
}

int fsyncOrFail(int fd)
{
    calls << "fsync " + pathOf(fd);
    return failing == "fsync" ? fail(EIO) : ::fsync(fd);
}

// Linux lets the descriptor go whatever close reports.
int closeOrFail(int fd)
{
    // Logged first, since the descriptor has no path once closed.
    calls << "close " + pathOf(fd);
    const int result = ::close(fd);
    return failing == "close" ? fail(EIO) : result;
}

int renameOrFail(const char *from, const char *to)
{
    calls << "rename " + QFile::decodeName(to);
    return failing == "rename" ? fail(EIO) : std::rename(from, to);
}

FileReplacementCalls watchedCalls()
{
    FileReplacementCalls watched;
    watched.write = writeOrFail;
    watched.fsync = fsyncOrFail;
    watched.close = closeOrFail;
    watched.rename = renameOrFail;
    return watched;
}

QByteArray contentsOf(const QString &path)
{
    // A file that cannot be opened reads as empty, which matches none of the contents expected
    // here.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries count too, or a leftover whose name starts with a dot would go unseen.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}

class FileReplacementTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void failureKeepsTheOldFile_data();
    void failureKeepsTheOldFile();
    void syncsTheFolderAfterTheRename_data();
    void syncsTheFolderAfterTheRename();

private:
    QTemporaryDir dir;
};

void FileReplacementTest::init()
{
    failing.clear();
    failed = false;
    calls.clear();
}

// A user's disk fills, goes away or errs at each step; the new settings are several writes'
// worth at most, and the old ones must survive whole.
void FileReplacementTest::failureKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("failingCall");
    QTest::newRow("nothing fails") << QString();
    QTest::newRow("write") << "write";
    QTest::newRow("write after a short one") << "write after a short one";
    QTest::newRow("fsync") << "fsync";
    QTest::newRow("close") << "close";
    QTest::newRow("rename") << "rename";
}

void FileReplacementTest::failureKeepsTheOldFile()
{
    QFETCH(QString, failingCall);
    QVERIFY(dir.isValid());
    QTemporaryDir row(dir.filePath("row-XXXXXX"));
    const QString path = row.filePath("picshelf.json");
    const QByteArray old = "{\"picturePaths\": [\"/kept\"]}\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(old), qint64(old.size()));
    file.close();
    const QStringList before = entriesOf(row.path());
    // Far longer than the old contents, so a partly written file matches neither.
    const QByteArray contents(100000, 'n');

    failing = failingCall;
    const bool replaced = replaceFileWhole(path, contents, watchedCalls());

    QCOMPARE(failed, !failingCall.isEmpty());
    QCOMPARE(replaced, failingCall.isEmpty());
    QCOMPARE(contentsOf(path), failingCall.isEmpty() ? contents : old);
    QCOMPARE(entriesOf(row.path()), before);
}

// The folder of the file replaced, which for a link is the folder its file is in.
void FileReplacementTest::syncsTheFolderAfterTheRename_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("file") << false;
    QTest::newRow("link into another folder") << true;
}

void FileReplacementTest::syncsTheFolderAfterTheRename()
{
    QFETCH(bool, throughLink);
    QVERIFY(dir.isValid());
    QTemporaryDir row(dir.filePath("row-XXXXXX"));
    const QString fileFolder = throughLink ? row.filePath("dotfiles") : row.path();
    QVERIFY(QDir().mkpath(fileFolder));
    const QString file = fileFolder + "/picshelf.json";
    QString path = file;
    if (throughLink) {
        path = row.filePath("picshelf.json");
        // The link is relative to its own folder, and its file does not exist yet, so the
        // replacement has to create it there.
        QVERIFY(QFile::link("dotfiles/picshelf.json", path));
    }

    QVERIFY(replaceFileWhole(path, "{}\n", watchedCalls()));

    QCOMPARE(contentsOf(file), QByteArray("{}\n"));
    QVERIFY(calls.size() >= 3);
    // The log takes its folder path from /proc, which has links resolved, so this one must be too.
    const QString folder = QDir(fileFolder).canonicalPath();
    QCOMPARE(calls.mid(calls.size() - 3), (QStringList{"rename " + file, "fsync " + folder, "close " + folder}));
}

QTEST_GUILESS_MAIN(FileReplacementTest)
#include "tst_filereplacement.moc"
