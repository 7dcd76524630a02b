// Faults that hostile folders and fuzzing found, each kept with the input that showed it.
#include "files/FolderWalk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

class HostileRegressionTest : public QObject
{
    Q_OBJECT
private slots:
    void folderWalkVisitsRegularFilesOnly_data();
    void folderWalkVisitsRegularFilesOnly();
};

void HostileRegressionTest::folderWalkVisitsRegularFilesOnly_data()
{
    QTest::addColumn<bool>("subFolders");
    QTest::newRow("one folder") << false;
    QTest::newRow("all sub-folders") << true;
}

// A link to a named pipe passes a files-only listing; opening it for a thumbnail would block
// the worker forever, and a link to a device would read without end.
void HostileRegressionTest::folderWalkVisitsRegularFilesOnly()
{
    QFETCH(bool, subFolders);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    QVERIFY(::mkfifo(QFile::encodeName(folder + "/pipe.png").constData(), 0644) == 0);
    QVERIFY(QFile::link(folder + "/pipe.png", folder + "/a pipe link.png"));
    QVERIFY(QFile::link("/dev/zero", folder + "/b zero.png"));
    QVERIFY(QFile::link(folder + "/missing.png", folder + "/c dangling.png"));
    QFile picture(folder + "/d picture.png");
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.close();
    QVERIFY(QFile::link(folder + "/d picture.png", folder + "/e link to picture.png"));
    QVERIFY(QDir(folder).mkdir("f"));
    QVERIFY(QFile::link(folder + "/pipe.png", folder + "/f/g pipe link.zip"));

    QStringList visited;
    walkFolderFiles(folder, subFolders, [&visited](const QFileInfo &file) {
        visited.append(file.fileName());
        return true;
    });
    QCOMPARE(visited, (QStringList{"d picture.png", "e link to picture.png"}));
}

QTEST_GUILESS_MAIN(HostileRegressionTest)
#include "tst_regressions_hostile.moc"
