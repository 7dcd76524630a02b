// Inside the program our own readers decode PSD/PSB, DDS and XYZ, whatever other modules name
// those formats and in whatever order their folders are searched: Qt takes the first module that
// names a format, and modules from plugin folders come before the readers linked into a program.
// Two such modules stand in here: Debian's kimageformat-plugins (its PSD module shows a grey and
// alpha PSD with white corners and refuses multichannel files), and a decoy that names all four
// formats and reads every file as one magenta pixel.
#include "Fixtures.h"
#include "thumbnails/ImageThumbnailCache.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

const char orderVariable[] = "PICSHELF_MODULE_ORDER";

QString decoyFolder()
{
    return QStringLiteral(PICSHELF_DECOY_PLUGINS);
}

// A 1 x 1 DDS of 32-bit pixels with alpha, holding opaque red.
QByteArray ddsRedPixel()
{
    QByteArray header(124, '\0');
    const auto put = [&](int offset, quint32 value) { qToLittleEndian<quint32>(value, header.data() + offset); };
    put(0, 124);
    put(4, 0x100f);
    put(8, 1);
    put(12, 1);
    put(72, 32);
    put(76, 0x41);
    put(84, 32);
    put(88, 0xff0000);
    put(92, 0xff00);
    put(96, 0xff);
    put(100, 0xff000000);
    put(104, 0x1000);
    return QByteArray("DDS ") + header + QByteArray::fromHex("0000ffff");
}

// 8 x 8 grey 100 with transparent corners, matted with white as Photoshop stores it.
QByteArray greyAlphaPsd()
{
    QByteArray grey(64, char(100));
    QByteArray alpha(64, char(255));
    for (int corner : {0, 7, 56, 63}) {
        grey[corner] = char(255);
        alpha[corner] = 0;
    }
    return rawPsd(1, 1, 8, 8, {grey, alpha});
}

} // namespace

class TestOwnReaders : public QObject
{
    Q_OBJECT

private slots:
    void ownReadersWinWhateverElseIsInstalled_data();
    void ownReadersWinWhateverElseIsInstalled();
    void readsWithOwnReaders();
};

void TestOwnReaders::ownReadersWinWhateverElseIsInstalled_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("Qt's folder with kimageformat-plugins only") << "qt";
    QTest::newRow("decoy folder searched first") << "decoy-first";
    QTest::newRow("decoy folder searched last") << "decoy-last";
}

// Runs this executable again with the plugin folders in the row's order.
void TestOwnReaders::ownReadersWinWhateverElseIsInstalled()
{
    QFETCH(QString, order);
    if (qEnvironmentVariableIsSet(orderVariable))
        QSKIP("runs in the parent only");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(orderVariable, order);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"readsWithOwnReaders"});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : TestOwnReaders::readsWithOwnReaders()"), output.constData());
}

void TestOwnReaders::readsWithOwnReaders()
{
    const QString order = qEnvironmentVariable(orderVariable);
    if (order.isEmpty())
        QSKIP("runs in the child started by ownReadersWinWhateverElseIsInstalled");
    const QString qtFolder = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    QStringList folders{qtFolder};
    if (order == "decoy-first")
        folders.prepend(decoyFolder());
    else if (order == "decoy-last")
        folders.append(decoyFolder());
    QCoreApplication::setLibraryPaths(folders);
    // Debian's module is there, and names PSD.
    QVERIFY2(QImageReader::supportedImageFormats().contains("pdd"), "kimageformat-plugins is not installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString greyAlpha = dir.filePath("grey_alpha.psd");
    const QString multichannel = dir.filePath("multichannel.psd");
    const QString psb = dir.filePath("grey.psb");
    const QString dds = dir.filePath("red.dds");
    const QString xyz = dir.filePath("red_black.xyz");
    writeBytes(greyAlpha, greyAlphaPsd());
    writeBytes(multichannel, rawPsd(1, 7, 8, 8, {QByteArray(64, char(255)), QByteArray(64, char(255)), QByteArray(64, char(0))}));
    writeBytes(psb, rawPsd(2, 1, 1, 1, {QByteArray(1, char(77))}));
    writeBytes(dds, ddsRedPixel());
    writeBytes(xyz, xyzFile());

    // What Qt's own choice reads: the other module's picture.
    const QImage viaQt(greyAlpha);
    QVERIFY(viaQt.isNull() || viaQt.pixelColor(0, 0).alpha() == 255);
    if (order != "qt")
        QCOMPARE(QImage(xyz).pixelColor(0, 0), QColor(Qt::magenta));

    ImageThumbnailCache cache;
    ImageThumbnailCache::setContainerWidth(1000, 0);
    const auto tile = [](const QString &path) { return ImageThumbnailCache::thumbnail(path).toImage(); };
    const QImage grey = tile(greyAlpha);
    QCOMPARE(grey.size(), QSize(8, 8));
    QCOMPARE(grey.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(grey.pixelColor(7, 7).alpha(), 0);
    QCOMPARE(grey.pixelColor(4, 4), QColor(100, 100, 100));
    // Three inks, the third full: white paper under no ink, then blue-free yellow.
    const QImage inks = tile(multichannel);
    QCOMPARE(inks.size(), QSize(8, 8));
    QCOMPARE(inks.pixelColor(4, 4), QColor(255, 255, 0));
    QCOMPARE(tile(psb).pixelColor(0, 0), QColor(77, 77, 77));
    QCOMPARE(tile(dds).pixelColor(0, 0), QColor(Qt::red));
    const QImage palette = tile(xyz);
    QCOMPARE(palette.size(), QSize(2, 1));
    QCOMPARE(palette.pixelColor(0, 0), QColor(Qt::red));
}

QTEST_MAIN(TestOwnReaders)
#include "tst_ownreaders.moc"
