// The loadable image-format modules, as any Qt 5 program finds them through
// QT_PLUGIN_PATH. This executable imports no static plugin on purpose: whatever
// reads XYZ or PSD here comes from build/plugins/imageformats.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QPluginLoader>
#include <QProcess>
#include <QtTest>

#include "Fixtures.h"

namespace {

// Tells the child process from the parent. It keeps each of the two process tests to its own side,
// so the child never starts another child.
const char childMode[] = "PICSHELF_PLUGIN_CHILD";

// Falls back to the folder above the executable when the build folder is unset or empty. The
// result is absolute because it is also handed to the child as a search path.
QString pluginFolder()
{
    const QByteArray buildDir = qgetenv("PICSHELF_BUILD_DIR");
    const QString base = buildDir.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : QString::fromLocal8Bit(buildDir);
    return QDir(base + "/plugins").absolutePath();
}

} // namespace

class TestImagePlugins : public QObject
{
    Q_OBJECT

private slots:
    void modulesCarryTheirKeys_data();
    void modulesCarryTheirKeys();
    void programFindsModulesThroughPluginPath();
    void readsThroughModulesOnly();
};

void TestImagePlugins::modulesCarryTheirKeys_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("sample");
    QTest::newRow("xyz") << "libqxyz.so" << QStringList{"xyz"} << xyzFile();
    QTest::newRow("psd") << "libqpsd.so" << QStringList{"psd", "psb"} << rawPsd(1, 1, 1, 1, {QByteArray(1, char(77))});
    // Four bytes of signature are the whole sample, so the module has to recognise the format from
    // those alone.
    QTest::newRow("dds") << "libqdds.so" << QStringList{"dds"} << QByteArray("DDS ");
}

void TestImagePlugins::modulesCarryTheirKeys()
{
    QFETCH(QString, file);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, sample);
    const QString path = pluginFolder() + "/imageformats/" + file;
    QVERIFY2(QFile::exists(path), qPrintable(path + " is missing: build the whole project first"));
    QPluginLoader loader(path);
    // The metadata is read from the file without loading the module; instance() below is what
    // loads it.
    const QJsonObject metaData = loader.metaData().value("MetaData").toObject();
    QCOMPARE(loader.metaData().value("IID").toString(), QString("org.qt-project.Qt.QImageIOHandlerFactoryInterface"));
    QCOMPARE(metaData.value("Keys").toVariant().toStringList(), keys);
    QVERIFY(!metaData.value("MimeTypes").toArray().isEmpty());
    // A failed load gives a null instance, the cast passes the null on, and the loader's error
    // text becomes the failure message.
    auto plugin = qobject_cast<QImageIOPlugin*>(loader.instance());
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    // Without a device the answer rests on the format name alone. Comparing for equality also
    // rules out a module that claims writing.
    for (const QString& key : keys)
        QCOMPARE(plugin->capabilities(nullptr, key.toLatin1()), QImageIOPlugin::Capabilities(QImageIOPlugin::CanRead));
    QBuffer buffer(&sample);
    buffer.open(QIODevice::ReadOnly);
    // The reverse case: no format name, so the module must decide from the content.
    QCOMPARE(plugin->capabilities(&buffer, QByteArray()), QImageIOPlugin::Capabilities(QImageIOPlugin::CanRead));
}

// Runs this executable again, seeing only the modules folder, and lets it read both formats.
void TestImagePlugins::programFindsModulesThroughPluginPath()
{
    if (qEnvironmentVariableIsSet(childMode))
        QSKIP("runs in the parent only");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited value, so the child sees this folder only.
    environment.insert("QT_PLUGIN_PATH", pluginFolder());
    environment.insert(childMode, "1");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Naming one test function keeps the child from running the others.
    child.start(QCoreApplication::applicationFilePath(), {"readsThroughModulesOnly"});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // A skipped test also exits with 0, so the PASS line is needed to prove that the reading
    // really ran.
    QVERIFY2(output.contains("PASS   : TestImagePlugins::readsThroughModulesOnly()"), output.constData());
}

void TestImagePlugins::readsThroughModulesOnly()
{
    if (!qEnvironmentVariableIsSet(childMode))
        QSKIP("runs in the child started by programFindsModulesThroughPluginPath");
    // Search the folders of QT_PLUGIN_PATH alone, so no other reader can stand in.
    const QStringList searched = qEnvironmentVariable("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts);
    QVERIFY(!searched.isEmpty());
    QCoreApplication::setLibraryPaths(searched);
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QVERIFY(formats.contains("xyz"));
    QVERIFY(formats.contains("psd"));
    QVERIFY(formats.contains("psb"));

    QImage xyz;
    // No format is named here, so the reader has to be found by content; the PSD and PSB reads
    // below name theirs.
    QVERIFY(xyz.loadFromData(xyzFile()));
    QCOMPARE(xyz.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(xyz.pixel(1, 0), qRgb(0, 0, 0));
    // Version 1 is read as "psd" and version 2 as "psb", so both keys of the one module are used.
    for (quint16 version : {1, 2}) {
        QImage psd;
        QVERIFY(psd.loadFromData(rawPsd(version, 1, 1, 1, {QByteArray(1, char(77))}), version == 1 ? "psd" : "psb"));
        QCOMPARE(psd.pixel(0, 0), qRgb(77, 77, 77));
    }
}

// The tests need an application object for the executable's path, but no display.
QTEST_GUILESS_MAIN(TestImagePlugins)
#include "tst_imageplugins.moc"
