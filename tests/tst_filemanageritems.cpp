#include "UrlCatcher.h"
#include "platform/FileManagerItems.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What a file manager answering on the session bus is told.
class StandInFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown.append(uris);
    }
};

}

// "Open File Location" selects the file in the file manager of a desktop that has one on its
// session bus (a private bus here, the stand-in on a connection of its own, so each call
// crosses the bus); without one, the folder is opened as before.
class FileManagerItemsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fileManagerOnTheBusSelectsTheFile();
    void noFileManagerOpensTheFolder();
    void noSessionBusOpensTheFolder();

private:
    QProcess bus;
    QString address;
    QTemporaryDir folder;
    QString picture;
    UrlCatcher catcher;
};

void FileManagerItemsTest::initTestCase()
{
    QVERIFY(folder.isValid());
    picture = folder.filePath("a photo #1.jpg");
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(bus.waitForStarted(10000), "dbus-daemon did not start");
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
    address = QString::fromUtf8(bus.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
}

void FileManagerItemsTest::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus("file manager");
    bus.kill();
    QVERIFY(bus.waitForFinished(10000));
}

void FileManagerItemsTest::init()
{
    catcher.urls.clear();
}

void FileManagerItemsTest::fileManagerOnTheBusSelectsTheFile()
{
    // The program's session bus is the private one from now on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QDBusConnection fileManagerBus = QDBusConnection::connectToBus(address, "file manager");
    QVERIFY(fileManagerBus.isConnected());
    StandInFileManager fileManager;
    QVERIFY(fileManagerBus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    QVERIFY(fileManagerBus.registerService("org.freedesktop.FileManager1"));

    showItemInFileManager(picture);
    QTRY_COMPARE(fileManager.shown.size(), 1);
    QCOMPARE(fileManager.shown.first(), QStringList{QUrl::fromLocalFile(picture).toString()});
    QCOMPARE(QUrl(fileManager.shown.first().first()).toLocalFile(), picture);
    // Nothing else opens.
    QTest::qWait(100);
    QVERIFY(catcher.urls.isEmpty());
    QVERIFY(fileManagerBus.unregisterService("org.freedesktop.FileManager1"));
}

void FileManagerItemsTest::noFileManagerOpensTheFolder()
{
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
    showItemInFileManager(picture);
    QTRY_COMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
}

void FileManagerItemsTest::noSessionBusOpensTheFolder()
{
    // A child run of this test without a session bus: the folder opens at once.
    if (qEnvironmentVariableIsSet("PICSHELF_NO_BUS_CHILD")) {
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        showItemInFileManager(picture);
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.insert("PICSHELF_NO_BUS_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"noSessionBusOpensTheFolder"});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

QTEST_MAIN(FileManagerItemsTest)
#include "tst_filemanageritems.moc"
