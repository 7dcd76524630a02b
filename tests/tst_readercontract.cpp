// What every one of our image readers (XYZ, PSD/PSB, DDS) owes to whoever reads through it,
// checked the same ways for each: every sample of tests/data/<format>/ is decoded from a file,
// from a device at an offset, from a stream and from a stream that never ends, its header is
// answered without consuming the device, Qt's lookup finds the reader by key and by content
// (the loadable module and the linked-in plugin), and every decoded picture equals the PNG
// beside its sample (<case>.png beside <case>.<suffix>). Every malformed file is refused.
#include "DdsFiles.h"
#include "HandlerDecode.h"
#include "MalformedImage.h"
#include "PixelDifference.h"
#include "PsdFiles.h"
#include "SequentialBuffer.h"
#include "XyzFiles.h"
#include "imageformats/dds/QDdsHandler.h"
#include "imageformats/psd/QPsdHandler.h"
#include "imageformats/xyz/QXyzHandler.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QtPlugin>
#include <QtTest>

#include <functional>
#include <memory>

// The linked-in plugins, registered only by the child that reads through them (see
// readsThroughLookup): this executable imports none, so that elsewhere only modules can read.
extern const QStaticPlugin qt_static_plugin_QXyzPlugin();
extern const QStaticPlugin qt_static_plugin_QPsdPlugin();
extern const QStaticPlugin qt_static_plugin_QDdsPlugin();

namespace {

struct Reader {
    // The folder of its samples under tests/data, and its key for Qt's lookup.
    QString format;
    QStringList suffixes;
    QString mimeType;
    QString module;
    const QStaticPlugin (*linkedIn)();
    std::function<std::unique_ptr<QImageIOHandler>()> makeHandler;
};

template <class Handler>
std::unique_ptr<QImageIOHandler> make()
{
    return std::make_unique<Handler>();
}

const QVector<Reader> &readers()
{
    static const QVector<Reader> all = {
        {"xyz", {"xyz"}, "image/x-xyz", "libqxyz.so", qt_static_plugin_QXyzPlugin, make<QXyzHandler>},
        {"psd", {"psd", "psb"}, "image/vnd.adobe.photoshop", "libqpsd.so", qt_static_plugin_QPsdPlugin, make<QPsdHandler>},
        {"dds", {"dds"}, "image/vnd-ms.dds", "libqdds.so", qt_static_plugin_QDdsPlugin, make<QDdsHandler>},
    };
    return all;
}

const char lookupVariable[] = "PICSHELF_CONTRACT_LOOKUP";
// A reader may take a stream in whole before decoding it (ours for PSD do, to seek in it),
// up to 512 MiB; by then it must have given up.
const qint64 streamCopyLimit = qint64(512 + 1) << 20;
// What comes before the picture in a device read at an offset: enough to look like a header.
const QByteArray before = QByteArray("DDS 8BPSXYZ1") + QByteArray(37, '\x11');

QString sampleFolder(const Reader &reader)
{
    return QStringLiteral(PICSHELF_TEST_DATA "/") + reader.format;
}

QStringList samplesOf(const Reader &reader)
{
    QStringList patterns;
    for (const QString &suffix : reader.suffixes)
        patterns.append("*." + suffix);
    return QDir(sampleFolder(reader)).entryList(patterns, QDir::Files, QDir::Name);
}

QString referenceOf(const QString &samplePath)
{
    const QFileInfo sample(samplePath);
    return sample.path() + "/" + sample.completeBaseName() + ".png";
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString pluginFolder()
{
    return QDir(qEnvironmentVariable("PICSHELF_BUILD_DIR") + "/plugins").absolutePath();
}

// One row a sample: the reader's place in readers(), the sample's path.
void addSampleRows()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("sample");
    for (int i = 0; i < readers().size(); ++i)
        for (const QString &name : samplesOf(readers()[i]))
            QTest::newRow(qPrintable(readers()[i].format + "/" + name)) << i << sampleFolder(readers()[i]) + "/" + name;
}

// The decoded picture equals the reference pixel for pixel. A reference that another
// program decoded may differ in rounding: its PNG then says by how much, in its text
// "Tolerance" (see the folder's README.md).
void verifyMatchesReference(const QImage &image, const QString &samplePath)
{
    const QImage reference(referenceOf(samplePath));
    QVERIFY2(!reference.isNull(), qPrintable(referenceOf(samplePath) + " is missing"));
    QVERIFY2(!image.isNull(), "nothing decoded");
    QCOMPARE(image.size(), reference.size());
    // An opaque picture carries no alpha channel (transparency shows in the pixels below).
    if (!reference.hasAlphaChannel())
        QVERIFY(!image.hasAlphaChannel());
    const PixelDifference difference = PixelDifference::between(image, reference);
    const int tolerance = reference.text("Tolerance").toInt();
    QVERIFY2(difference.largest <= tolerance, qPrintable(difference.describe()));
}

QImage readThrough(QImageIOHandler *handler, QIODevice *device)
{
    handler->setDevice(device);
    QImage image;
    if (!handler->read(&image))
        return QImage();
    return image;
}

} // namespace

Q_DECLARE_METATYPE(RefusedFrom)

class TestReaderContract : public QObject
{
    Q_OBJECT

private slots:
    void everySampleHasItsReference_data();
    void everySampleHasItsReference();
    void decodesFromFile_data() { addSampleRows(); }
    void decodesFromFile();
    void decodesFromDeviceOffset_data() { addSampleRows(); }
    void decodesFromDeviceOffset();
    void answersHeaderWithoutConsuming_data() { addSampleRows(); }
    void answersHeaderWithoutConsuming();
    void decodesFromStream_data() { addSampleRows(); }
    void decodesFromStream();
    void endlessStreamIsReadWithinBounds_data() { addSampleRows(); }
    void endlessStreamIsReadWithinBounds();
    void pluginAnswersByKeyAndByContent_data();
    void pluginAnswersByKeyAndByContent();
    void truncatedSamplesNeverDecodePastTheData_data() { addSampleRows(); }
    void truncatedSamplesNeverDecodePastTheData();
    void lookupFindsOurReaders_data();
    void lookupFindsOurReaders();
    void refusesMalformedFiles_data();
    void refusesMalformedFiles();
};

// What the child run of lookupFindsOurReaders checks, with one kind of reader for Qt to find.
class LookupThroughQt : public QObject
{
    Q_OBJECT
private slots:
    void readsThroughLookup_data() { addSampleRows(); }
    void readsThroughLookup();
};

void TestReaderContract::everySampleHasItsReference_data()
{
    QTest::addColumn<int>("reader");
    for (int i = 0; i < readers().size(); ++i)
        QTest::newRow(qPrintable(readers()[i].format)) << i;
}

// Samples and references come in pairs, each named in the folder's README.md.
void TestReaderContract::everySampleHasItsReference()
{
    QFETCH(int, reader);
    const QDir folder(sampleFolder(readers()[reader]));
    const QStringList samples = samplesOf(readers()[reader]);
    QVERIFY2(!samples.isEmpty(), qPrintable(folder.path() + " holds no sample"));
    const QByteArray readme = bytesOf(folder.filePath("README.md"));
    QVERIFY2(!readme.isEmpty(), qPrintable(folder.path() + "/README.md is missing"));
    QStringList references;
    for (const QString &sample : samples) {
        QVERIFY2(readme.contains(sample.toUtf8()), qPrintable("README.md does not say where " + sample + " comes from"));
        references.append(QFileInfo(referenceOf(folder.filePath(sample))).fileName());
        QVERIFY2(folder.exists(references.last()), qPrintable(sample + " has no " + references.last()));
    }
    for (const QString &png : folder.entryList({"*.png"}, QDir::Files))
        QVERIFY2(references.contains(png), qPrintable(png + " is the reference of no sample"));
}

void TestReaderContract::decodesFromFile()
{
    QFETCH(int, reader);
    QFETCH(QString, sample);
    QFile file(sample);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto handler = readers()[reader].makeHandler();
    verifyMatchesReference(readThrough(handler.get(), &file), sample);
}

// The picture starts where the device stands, not at its start.
void TestReaderContract::decodesFromDeviceOffset()
{
    QFETCH(int, reader);
    QFETCH(QString, sample);
    QBuffer buffer;
    buffer.setData(before + bytesOf(sample));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(buffer.seek(before.size()));
    const auto handler = readers()[reader].makeHandler();
    verifyMatchesReference(readThrough(handler.get(), &buffer), sample);
}

// Asking leaves the device where it was, so that the picture is still read whole afterwards.
void TestReaderContract::answersHeaderWithoutConsuming()
{
    QFETCH(int, reader);
    QFETCH(QString, sample);
    const qint64 start = before.size();
    QBuffer buffer;
    buffer.setData(before + bytesOf(sample));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(buffer.seek(start));
    const auto handler = readers()[reader].makeHandler();
    handler->setDevice(&buffer);
    QVERIFY(handler->canRead());
    QCOMPARE(buffer.pos(), start);
    QVERIFY(handler->supportsOption(QImageIOHandler::Size));
    QCOMPARE(handler->option(QImageIOHandler::Size).toSize(), QImage(referenceOf(sample)).size());
    QCOMPARE(buffer.pos(), start);
    QVERIFY(handler->canRead());
    QCOMPARE(buffer.pos(), start);
    verifyMatchesReference(readThrough(handler.get(), &buffer), sample);
}

// A stream cannot seek: the header is answered from what can be peeked, and the picture read
// in order.
void TestReaderContract::decodesFromStream()
{
    QFETCH(int, reader);
    QFETCH(QString, sample);
    SequentialBuffer stream;
    stream.setData(bytesOf(sample));
    QVERIFY(stream.open(QIODevice::ReadOnly));
    const auto handler = readers()[reader].makeHandler();
    handler->setDevice(&stream);
    QVERIFY(handler->canRead());
    QCOMPARE(handler->option(QImageIOHandler::Size).toSize(), QImage(referenceOf(sample)).size());
    verifyMatchesReference(readThrough(handler.get(), &stream), sample);
}

// Past the picture the stream goes on with zeros: the reader stops, having read a bounded
// amount, with the picture or without it (a reader that needs the stream's end gives up).
void TestReaderContract::endlessStreamIsReadWithinBounds()
{
    QFETCH(int, reader);
    QFETCH(QString, sample);
    SequentialBuffer stream;
    stream.setData(bytesOf(sample));
    stream.setEndless(true);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    const auto handler = readers()[reader].makeHandler();
    handler->setDevice(&stream);
    QImage image;
    const bool decoded = handler->read(&image);
    QVERIFY2(stream.bytesGiven() <= streamCopyLimit, qPrintable(QString::number(stream.bytesGiven()) + " bytes read"));
    if (decoded)
        verifyMatchesReference(image, sample);
    else
        QVERIFY(image.isNull());
}

void TestReaderContract::pluginAnswersByKeyAndByContent_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<bool>("module");
    for (int i = 0; i < readers().size(); ++i) {
        QTest::newRow(qPrintable(readers()[i].module)) << i << true;
        QTest::newRow(qPrintable(readers()[i].format + " linked in")) << i << false;
    }
}

// The plugin as Qt's lookup sees it: its metadata, then its answers for keys and devices.
void TestReaderContract::pluginAnswersByKeyAndByContent()
{
    QFETCH(int, reader);
    QFETCH(bool, module);
    const Reader &our = readers()[reader];
    const QString modulePath = pluginFolder() + "/imageformats/" + our.module;
    QPluginLoader loader(modulePath);
    const QJsonObject metaData = module ? loader.metaData() : our.linkedIn().metaData();
    QCOMPARE(metaData.value("IID").toString(), QString("org.qt-project.Qt.QImageIOHandlerFactoryInterface"));
    QCOMPARE(metaData.value("MetaData").toObject().value("Keys").toVariant().toStringList(), our.suffixes);
    QVERIFY(metaData.value("MetaData").toObject().value("MimeTypes").toVariant().toStringList().contains(our.mimeType));
    auto plugin = qobject_cast<QImageIOPlugin *>(module ? loader.instance() : our.linkedIn().instance());
    QVERIFY2(plugin, qPrintable(modulePath + ": " + loader.errorString()));

    const QImageIOPlugin::Capabilities canRead(QImageIOPlugin::CanRead);
    for (const QString &key : our.suffixes)
        QCOMPARE(plugin->capabilities(nullptr, key.toLatin1()), canRead);
    QCOMPARE(plugin->capabilities(nullptr, "png"), QImageIOPlugin::Capabilities());
    QCOMPARE(plugin->capabilities(nullptr, QByteArray()), QImageIOPlugin::Capabilities());

    QBuffer sample;
    sample.setData(bytesOf(sampleFolder(our) + "/" + samplesOf(our).value(0)));
    QCOMPARE(plugin->capabilities(&sample, QByteArray()), QImageIOPlugin::Capabilities());
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QCOMPARE(plugin->capabilities(&sample, QByteArray()), canRead);
    QCOMPARE(sample.pos(), qint64(0));
    QBuffer png;
    png.setData("\x89PNG\r\n\x1a\n....");
    QVERIFY(png.open(QIODevice::ReadOnly));
    QCOMPARE(plugin->capabilities(&png, QByteArray()), QImageIOPlugin::Capabilities());
    const std::unique_ptr<QImageIOHandler> handler(plugin->create(&sample, our.suffixes.first().toLatin1()));
    QVERIFY(handler);
    QVERIFY(handler->canRead());
}

// Every prefix of a sample, read from a buffer and from a stream, gives nothing or the whole
// picture: never a crash or colours from past the data.
void TestReaderContract::truncatedSamplesNeverDecodePastTheData()
{
    QFETCH(int, reader);
    QFETCH(QString, sample);
    const QByteArray whole = bytesOf(sample);
    const auto handler = readers()[reader].makeHandler();
    QBuffer complete;
    complete.setData(whole);
    QVERIFY(complete.open(QIODevice::ReadOnly));
    const QImage picture = readThrough(handler.get(), &complete);
    QVERIFY(!picture.isNull());
    // A step prime to the sizes of headers and rows, so that cuts fall everywhere.
    for (int size = 0; size < whole.size(); size += 7) {
        QBuffer part;
        part.setData(whole.left(size));
        QVERIFY(part.open(QIODevice::ReadOnly));
        SequentialBuffer stream;
        stream.setData(whole.left(size));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        for (QIODevice *device : {static_cast<QIODevice *>(&part), static_cast<QIODevice *>(&stream)}) {
            const QImage image = readThrough(handler.get(), device);
            QVERIFY2(image.isNull() || image == picture,
                     qPrintable(QStringLiteral("cut at %1, read from a %2").arg(size).arg(device->isSequential() ? "stream" : "buffer")));
        }
    }
}

void TestReaderContract::lookupFindsOurReaders_data()
{
    QTest::addColumn<QString>("lookup");
    QTest::newRow("loadable modules of build/plugins") << "modules";
    QTest::newRow("linked-in plugins") << "linked-in";
}

// Runs this executable again with only one kind of reader for Qt's lookup to find.
void TestReaderContract::lookupFindsOurReaders()
{
    QFETCH(QString, lookup);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(lookupVariable, lookup);
    if (lookup == "modules")
        environment.insert("QT_PLUGIN_PATH", pluginFolder());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"readsThroughLookup"});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : LookupThroughQt::readsThroughLookup("), output.constData());
    QVERIFY2(!output.contains("SKIP   : LookupThroughQt::readsThroughLookup("), output.constData());
}

// By key, through a file's name, and by content, through a device: Qt picks the reader, and
// what it reads is the reference.
void LookupThroughQt::readsThroughLookup()
{
    QFETCH(int, reader);
    QFETCH(QString, sample);
    const QString lookup = qEnvironmentVariable(lookupVariable);
    const Reader &our = readers()[reader];
    const QString modulePath = pluginFolder() + "/imageformats/" + our.module;
    if (lookup == "modules") {
        // The folders of QT_PLUGIN_PATH alone, so that no other reader stands in.
        QCoreApplication::setLibraryPaths(qEnvironmentVariable("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts));
    } else {
        // What Q_IMPORT_PLUGIN does at start, done here; no folder is searched.
        static const bool registered = [] {
            for (const Reader &each : readers())
                qRegisterStaticPluginFunction(each.linkedIn());
            QCoreApplication::setLibraryPaths({});
            return true;
        }();
        QVERIFY(registered);
    }
    for (const QString &key : our.suffixes)
        QVERIFY(QImageReader::supportedImageFormats().contains(key.toLatin1()));
    QVERIFY(QImageReader::supportedMimeTypes().contains(our.mimeType.toLatin1()));

    QImageReader byKey(sample, QFileInfo(sample).suffix().toLatin1());
    verifyMatchesReference(byKey.read(), sample);
    if (QTest::currentTestFailed())
        return;
    // Read by the module, or by the linked-in plugin with the module never loaded.
    QCOMPARE(QPluginLoader(modulePath).isLoaded(), lookup == "modules");

    QFile file(sample);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QImageReader byContent(&file);
    QVERIFY2(byContent.canRead(), qPrintable(byContent.errorString()));
    QVERIFY2(our.suffixes.contains(QString::fromLatin1(byContent.format())), byContent.format().constData());
    QCOMPARE(byContent.size(), QImage(referenceOf(sample)).size());
    QCOMPARE(file.pos(), qint64(0));
    verifyMatchesReference(byContent.read(), sample);
}

void TestReaderContract::refusesMalformedFiles_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<RefusedFrom>("from");
    const auto add = [](int reader, const char *name, const QByteArray &bytes,
                        RefusedFrom from = RefusedFrom::BufferAndStream) {
        QTest::newRow(qPrintable(readers()[reader].format + ": " + name)) << reader << bytes << from;
    };

    {
        using namespace XyzFiles;
        const int xyz = 0;
        const QByteArray good = file(2, 2, payload(4));
        const int n = 768 + 4;
        const QByteArray stream = deflated(payload(4));
        QByteArray damaged = good;
        damaged[12] = char(damaged[12] ^ 0xff);
        damaged[13] = char(damaged[13] ^ 0x55);
        // Each malformed file differs from one that is read by its fault alone.
        QVERIFY(!decodeWith<QXyzHandler>(good).isNull());
        add(xyz, "empty file", QByteArray());
        add(xyz, "three bytes", QByteArray("XYZ"));
        add(xyz, "ends inside width", header(2, 2).left(5));
        add(xyz, "ends inside height", header(2, 2).left(7));
        add(xyz, "signature XYZ2", header(2, 2, "XYZ2") + stream);
        add(xyz, "signature xyz1", header(2, 2, "xyz1") + stream);
        add(xyz, "ends right after header", header(2, 2));
        add(xyz, "damaged stream", damaged);
        add(xyz, "stream cut short", good.left(good.size() - 6));
        add(xyz, "not a zlib stream", header(2, 2) + QByteArray(40, '\x07'));
        add(xyz, "inflates one byte short", file(2, 2, payload(3)));
        add(xyz, "inflates to palette only", file(2, 2, payload(0)));
        add(xyz, "inflates one byte long", file(2, 2, payload(5)));
        add(xyz, "data of 2N", header(2, 2) + padded(stream, 2 * n));
        add(xyz, "data of 2N + 100", header(2, 2) + padded(stream, 2 * n + 100));
        add(xyz, "zero width, index bytes", file(0, 5, payload(1)));
        add(xyz, "65535 x 65535, no data", header(65535, 65535));
        add(xyz, "65535 x 65535, 4 bytes", header(65535, 65535) + "abcd");
        add(xyz, "65535 x 65535, short stream", file(65535, 65535, payload(4)));
        add(xyz, "65535 x 65535, cut stream", file(65535, 65535, payload(100000)).left(60));
    }

    {
        using namespace PsdFiles;
        const int psd = 1;
        const QVector<quint16> grays = {0, 128, 255, 10, 20, 30};
        const QVector<QVector<quint16>> rgb = {{255, 0, 0, 255, 0, 10}, {0, 255, 0, 255, 0, 20}, {0, 0, 255, 255, 0, 30}};
        Fixture plain = fixture(Rgb, 8, rgb);
        plain.compression = 1;
        const QByteArray rle = write(plain);
        plain.compression = 0;
        const QByteArray raw = write(plain);
        QVERIFY(!decodeWith<QPsdHandler>(rle).isNull());
        QVERIFY(!decodeWith<QPsdHandler>(raw).isNull());
        // Offsets: 4 version, 12 channels, 14 height, 18 width, 22 depth, 24 mode,
        // 26 colour mode length, 30 resources length, 34 layer length, 38 compression, 40 row table.
        add(psd, "bad signature", patched(rle, 0, "8BPX"));
        add(psd, "version 0", patched(rle, 4, big16(0)));
        add(psd, "version 3", patched(rle, 4, big16(3)));
        add(psd, "0 channels", patched(rle, 12, big16(0)));
        add(psd, "2 channels for rgb", patched(rle, 12, big16(2)));
        add(psd, "depth 32", patched(rle, 22, big16(32)));
        add(psd, "depth 1 for rgb", patched(rle, 22, big16(1)));
        add(psd, "depth 7", patched(rle, 22, big16(7)));
        add(psd, "mode 5", patched(rle, 24, big16(5)));
        add(psd, "mode 10", patched(rle, 24, big16(10)));
        add(psd, "zip compression", patched(rle, 38, big16(2)));
        add(psd, "zip with prediction", patched(rle, 38, big16(3)));
        add(psd, "compression 4", patched(rle, 38, big16(4)));
        add(psd, "zero width", patched(rle, 18, big32(0)));
        add(psd, "zero height", patched(rle, 14, big32(0)));
        add(psd, "psd width 30001", patched(raw, 18, big32(30001)));
        add(psd, "psd 30000 x 30000, tiny raw data", patched(patched(raw, 14, big32(30000)), 18, big32(30000)));
        add(psd, "psd 20000 x 20000, tiny rle data", patched(patched(rle, 14, big32(20000)), 18, big32(20000)));
        add(psd, "colour mode data past the end", patched(rle, 26, big32(0x7fffffff)));
        add(psd, "resources past the end", patched(rle, 30, big32(0xffffffff)));
        add(psd, "layer section past the end", patched(rle, 34, big32(0xfffffff0)));
        add(psd, "raw data cut short", raw.left(raw.size() - 1));
        add(psd, "rle data cut short", rle.left(rle.size() - 1));
        add(psd, "rle table cut short", rle.left(44));
        add(psd, "rle row count past the end", patched(rle, 40, big16(0xffff)));
        add(psd, "rle row count of one byte", patched(rle, 40, big16(1)));
        add(psd, "header only", rle.left(26));

        Fixture rows = fixture(Rgb, 8, rgb);
        rows.compression = 1;
        const QByteArray fine("\x02\x01\x02\x03", 4);
        rows.packedRows = {QByteArray("\x81\x07", 2), fine, fine, fine, fine, fine};
        add(psd, "rle repeat past the row", write(rows));
        rows.packedRows[0] = QByteArray("\x05" "abcdef", 7);
        add(psd, "rle literal past the row", write(rows));
        rows.packedRows[0] = QByteArray("\x00\x07", 2);
        add(psd, "rle row short", write(rows));
        rows.packedRows[0] = QByteArray("\x80\x80\x80\x80", 4);
        add(psd, "rle row of no-ops", write(rows));
        rows.packedRows[0] = QByteArray("\x05" "ab", 3);
        add(psd, "rle literal past the input", write(rows));

        Fixture indexed = fixture(Indexed, 8, {{0, 1, 2, 3, 4, 5}});
        indexed.colorModeData = QByteArray(10, '\0');
        add(psd, "indexed with short palette", write(indexed));
        add(psd, "indexed 16", write(fixture(Indexed, 16, {{0, 1, 2, 3, 4, 5}})));
        add(psd, "duotone 16", write(fixture(Duotone, 16, {grays})));
        add(psd, "cmyk with 3 channels", write(fixture(Cmyk, 8, {grays, grays, grays})));

        Fixture large = fixture(Rgb, 8, rgb);
        large.compression = 1;
        large.version = 2;
        const QByteArray psb = write(large);
        QVERIFY(!decodeWith<QPsdHandler>(psb).isNull());
        add(psd, "psb width 300001", patched(psb, 18, big32(300001)));
        add(psd, "psb 300000 x 300000 x 56 channels",
            patched(patched(patched(psb, 12, big16(56)), 14, big32(300000)), 18, big32(300000)));
        add(psd, "psb 30000 x 30000, tiny data", patched(patched(psb, 14, big32(30000)), 18, big32(30000)));
        add(psd, "psb layer section of 2^63", patched(psb, 34, QByteArray("\x80\0\0\0\0\0\0\0", 8)));
        add(psd, "psb rle row count past the end", patched(psb, 44, big32(0x7fffffff)));
    }

    {
        using namespace DdsFiles;
        const int dds = 2;
        Fixture plain = legacy(masks(32, 0xff0000, 0xff00, 0xff, 0), solidSurface(4, qRgb(1, 2, 3)), 4);
        plain.height = 4;
        const QByteArray good = write(plain);
        Fixture dxt1 = legacy(fourCc(code("DXT1")), QByteArray(4 * 8, '\x11'), 8);
        dxt1.height = 8;
        const QByteArray blocks = write(dxt1);
        Fixture dx10 = extended(28, QByteArray(4 * 4 * 4, '\x22'), 4);
        dx10.height = 4;
        const QByteArray extendedGood = write(dx10);
        QVERIFY(!decodeWith<QDdsHandler>(good).isNull());
        QVERIFY(!decodeWith<QDdsHandler>(blocks).isNull());
        QVERIFY(!decodeWith<QDdsHandler>(extendedGood).isNull());

        add(dds, "empty", QByteArray());
        add(dds, "bad magic", QByteArray("DDX ") + good.mid(4));
        add(dds, "header size 123", patched(good, 4, 123));
        add(dds, "header size 0", patched(good, 4, 0));
        add(dds, "pixel format size 0", patched(good, 76, 0));
        add(dds, "header only", good.left(128));
        add(dds, "header cut short", good.left(100));
        add(dds, "zero width", patched(good, 16, 0));
        add(dds, "zero height", patched(good, 12, 0));
        add(dds, "width 65536", patched(good, 16, 65536));
        add(dds, "height 2^32 - 1", patched(good, 12, 0xffffffff));
        add(dds, "65535 x 65535, tiny data", patched(patched(good, 16, 65535), 12, 65535));
        add(dds, "20000 x 20000, tiny data", patched(patched(good, 16, 20000), 12, 20000));
        add(dds, "65535 x 65535 blocks, tiny data", patched(patched(blocks, 16, 65535), 12, 65535));
        add(dds, "65535 x 65535 floats, tiny data",
            patched(patched(write(legacy(fourCc(116), QByteArray(64, '\0'), 2)), 16, 65535), 12, 65535));
        // A stream's length is unknown: there the first surface is shown without the surfaces
        // after it being read, so a file cut after its first surface is refused only where its
        // size tells.
        add(dds, "mipmap count past the data", patched(patched(good, 28, 3), 8, 0x21007), RefusedFrom::BufferOnly);
        add(dds, "mipmap count past 1 x 1", patched(patched(good, 28, 4), 8, 0x21007));
        add(dds, "mipmap count 2^32 - 1", patched(patched(good, 28, 0xffffffff), 8, 0x21007));
        add(dds, "unknown FourCC", patched(blocks, 84, code("XYZ1")));
        add(dds, "BC6H is not read", patched(extendedGood, 128, 95));
        add(dds, "SINT is not read", patched(extendedGood, 128, 32));
        add(dds, "unknown DXGI format", patched(extendedGood, 128, 200));
        add(dds, "DXGI format 0", patched(extendedGood, 128, 0));
        add(dds, "DX10 header cut short", extendedGood.left(140));
        add(dds, "array size 0", patched(extendedGood, 140, 0));
        add(dds, "array size 2^32 - 1", patched(extendedGood, 140, 0xffffffff), RefusedFrom::BufferOnly);
        add(dds, "mask past 24 bits", patched(patched(good, 88, 24), 92, 0xff000000));
        add(dds, "12 bits a pixel", patched(good, 88, 12));
        add(dds, "no masks", patched(patched(patched(good, 92, 0), 96, 0), 100, 0));
        add(dds, "split mask", patched(good, 92, 0x00ff00ff));
        add(dds, "mask past the pixel", patched(patched(good, 88, 16), 92, 0x10000));
        add(dds, "no format flags", patched(good, 80, 0));
        add(dds, "palette cut short", write(legacy({Palette8, 0, 8, {}}, palette().left(1000), 1)));
        add(dds, "palette of 16 bits", write(legacy({Palette8, 0, 16, {}}, palette() + "xx", 1)));
        add(dds, "data cut short", good.left(good.size() - 1));
        add(dds, "blocks cut short", blocks.left(blocks.size() - 1));
        add(dds, "cube map, not square", patched(patched(good, 112, CubeMap | AllFaces), 16, 2));
        add(dds, "cube map without faces", patched(good, 112, CubeMap));
        add(dds, "cube map faces past the data", patched(good, 112, CubeMap | AllFaces));
        add(dds, "cube map of 30000, 4 x 3 faces past 2^31 bytes",
            patched(patched(patched(good, 112, CubeMap | AllFaces), 16, 30000), 12, 30000));
        add(dds, "volume depth past the data", patched(patched(patched(good, 112, Volume), 24, 5), 8, 0x801007),
            RefusedFrom::BufferOnly);
        add(dds, "volume depth 65536", patched(patched(patched(good, 112, Volume), 24, 65536), 8, 0x801007));
    }
}

void TestReaderContract::refusesMalformedFiles()
{
    QFETCH(int, reader);
    QFETCH(QByteArray, bytes);
    QFETCH(RefusedFrom, from);
    const auto handler = readers()[reader].makeHandler();
    verifyRefused(bytes, handler.get(), from);
}

// The child run of lookupFindsOurReaders runs the lookup checks alone.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(lookupVariable)) {
        LookupThroughQt child;
        return QTest::qExec(&child, argc, argv);
    }
    TestReaderContract test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_readercontract.moc"
