// Installs the project into a scratch folder as `cmake --install` does, and starts the program
// through its desktop entry's command as a desktop menu does: the program's files must land in
// its data folder, none in the home folder.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "RealServerWaits.h"
#include "X11CloseRequest.h"

class InstalledX11Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void installsWhatADesktopNeeds_data();
    void installsWhatADesktopNeeds();
    void desktopEntryStartsTheProgramInItsDataFolder_data();
    void desktopEntryStartsTheProgramInItsDataFolder();

private:
    QString installed(const QString &relative) const;

    QTemporaryDir stage;
};

QString InstalledX11Test::installed(const QString &relative) const
{
    return stage.path() + PICSHELF_INSTALL_PREFIX + "/" + relative;
}

void InstalledX11Test::initTestCase()
{
    QVERIFY(stage.isValid());
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", stage.path());
    install.setProcessEnvironment(environment);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start("cmake", {"--install", qEnvironmentVariable("PICSHELF_BUILD_DIR")});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
}

void InstalledX11Test::installsWhatADesktopNeeds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("iconSize"); // 0: not a pixel icon
    QTest::newRow("program") << installed("bin/picshelf") << 0;
    QTest::newRow("launcher") << installed("bin/picshelf-launcher") << 0;
    QTest::newRow("decoder worker") << installed("libexec/picshelf/picshelf-decoder") << 0;
    QTest::newRow("desktop entry") << installed("share/applications/picshelf.desktop") << 0;
    QTest::newRow("metadata") << installed("share/metainfo/picshelf.metainfo.xml") << 0;
    QTest::newRow("scalable icon") << installed("share/icons/hicolor/scalable/apps/picshelf.svg") << 0;
    for (int size : {48, 128, 256}) {
        QTest::addRow("%d pixel icon", size)
            << installed(QString("share/icons/hicolor/%1x%1/apps/picshelf.png").arg(size)) << size;
    }
    QTest::newRow("Japanese texts") << installed("share/picshelf/translations/main_ja.qm") << 0;
    const QString modules = stage.path() + PICSHELF_QT_PLUGIN_DIR + "/imageformats/";
    QTest::newRow("XYZ module") << modules + "libqxyz.so" << 0;
    QTest::newRow("PSD module") << modules + "libqpsd.so" << 0;
}

void InstalledX11Test::installsWhatADesktopNeeds()
{
    QFETCH(QString, path);
    QFETCH(int, iconSize);
    const QFileInfo file(path);
    QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path));
    if (path.contains("/bin/") || path.contains("/libexec/"))
        QVERIFY(file.isExecutable());
    if (iconSize) {
        const QImage icon(path);
        QCOMPARE(icon.size(), QSize(iconSize, iconSize));
        // Drawn in the dark look: below the shelf, the icon's body is dark.
        QVERIFY(qGray(icon.pixel(iconSize / 2, iconSize * 9 / 10)) < 0x40);
    }
}

void InstalledX11Test::desktopEntryStartsTheProgramInItsDataFolder_data()
{
    QTest::addColumn<QString>("dataHome"); // relative to the scratch home; empty: unset
    QTest::addColumn<QString>("dataFolder");
    QTest::newRow("XDG_DATA_HOME set") << "/elsewhere/data" << "/elsewhere/data/picshelf";
    QTest::newRow("XDG_DATA_HOME unset") << QString() << "/home/.local/share/picshelf";
    // XDG_DATA_HOME counts only as an absolute path.
    QTest::newRow("XDG_DATA_HOME relative") << "relative" << "/home/.local/share/picshelf";
}

void InstalledX11Test::desktopEntryStartsTheProgramInItsDataFolder()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, dataFolder);
    QTemporaryDir scratch;
    QVERIFY(QDir().mkpath(scratch.path() + "/home"));

    // The command as the desktop entry names it, found on the PATH of the installed tree.
    QSettings entry(installed("share/applications/picshelf.desktop"), QSettings::IniFormat);
    const QStringList command = entry.value("Desktop Entry/Exec").toString().split(' ');
    QCOMPARE(command, QStringList{"picshelf-launcher"});

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", installed("bin") + ":" + environment.value("PATH"));
    environment.insert("HOME", scratch.path() + "/home");
    environment.remove("XDG_DATA_HOME");
    if (!dataHome.isEmpty())
        environment.insert("XDG_DATA_HOME", dataHome.startsWith('/') ? scratch.path() + dataHome : dataHome);
    QProcess program;
    program.setProcessEnvironment(environment);
    // A desktop menu starts programs in the home folder.
    program.setWorkingDirectory(scratch.path() + "/home");
    program.start("/bin/sh", {"-c", "exec " + command.first()});
    QVERIFY(program.waitForStarted(realServerWait));
    // The launcher replaces itself with the program: its window belongs to the same process.
    QVERIFY2(!waitForViewableWindows(program.processId(), realServerWait).isEmpty(),
             program.readAllStandardError().constData());
    QVERIFY(closeUntilFinished(program, realServerWait));
    QCOMPARE(program.exitCode(), 0);

    const QString data = scratch.path() + dataFolder;
    for (const char *name : {"picshelf.json", "App.log", "thumbs.bin"})
        QVERIFY2(QFileInfo::exists(data + "/" + name), name);
    QStringList strays;
    QDirIterator walk(scratch.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (!path.startsWith(data + "/"))
            strays.append(path);
    }
    QVERIFY2(strays.isEmpty(), qPrintable(strays.join(", ")));
}

// A GUI application: its own connection keeps the X server from resetting itself whenever the
// program under test has closed its last other connection, which refuses the next program.
QTEST_MAIN(InstalledX11Test)
#include "x11_installed.moc"
