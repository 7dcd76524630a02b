#include "AppTestRunner.h"
#include "ArchiveFiles.h"
#include "Fixtures.h"
#include "app/App.h"
#include "files/ArchiveExtraction.h"
#include "files/ArchiveReader.h"
#include "files/PictureFiles.h"
#include "thumbnails/DecodeMemoryLimit.h"
#include "thumbnails/DecoderPool.h"

#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QList<PackedEntry>)
Q_DECLARE_METATYPE(ArchiveOptions)

namespace {

PackedEntry file(const QString &name, const QByteArray &data)
{
    return PackedEntry{name, data, PackedEntry::File};
}

PackedEntry folder(const QString &name)
{
    return PackedEntry{name, QByteArray(), PackedEntry::Folder};
}

PackedEntry link(PackedEntry::Type type, const QString &name, const QString &target)
{
    return PackedEntry{name, target.toUtf8(), type};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file names the program gives each kind's comic books, beside the plain ones.
QString comicName(const QString &kind)
{
    static const QHash<QString, QString> comic{{"zip", "cbz"}, {"7z", "cb7"}, {"rar", "cbr"}, {"tar", "cbt"}};
    return comic.value(kind, kind);
}

// Every file, link and folder below the working directory outside archives/, and its bytes.
QStringList filesOnDisk(qint64 *bytes = nullptr)
{
    QStringList files;
    QDirIterator it(".", QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (path.startsWith("archives") || it.fileInfo().isDir())
            continue;
        files << path;
        if (bytes)
            *bytes += it.fileInfo().size();
    }
    files.sort();
    return files;
}

} // namespace

class TestArchiveKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyKindShowsItsCoverAndPictures_data();
    void everyKindShowsItsCoverAndPictures();
    void storedRar5IsReadAsUnrarWouldList();
    void hostileArchivesWriteOnlyInsideTemp_data();
    void hostileArchivesWriteOnlyInsideTemp();
    void rarSamplesAreSurvivedAndRefused_data();
    void rarSamplesAreSurvivedAndRefused();
    void solidArchiveDecodesNoFurtherThanItsBudget();

private:
    QString archive(const QString &name) const { return QDir::current().absoluteFilePath("archives/" + name); }
    QTemporaryDir outside;
    // Hostile archives are read as the program reads them: by a decoder worker.
    DecodeMemoryLimit decodeLimit{qint64(4096) * 4096};
    std::unique_ptr<DecoderPool> workers;
};

void TestArchiveKinds::initTestCase()
{
    QVERIFY(outside.isValid());
    QVERIFY(App::imageFormats().contains("png"));
    for (const char *tool : {"7z", "bsdtar", "tar"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    QVERIFY(!DecoderPool::defaultProgram().isEmpty());
    workers.reset(new DecoderPool(DecoderPool::defaultProgram(), 1, decodeLimit));
}

void TestArchiveKinds::init()
{
    QVERIFY(QDir("temp").removeRecursively());
    QVERIFY(QDir("archives").removeRecursively());
    QVERIFY(QDir().mkpath("archives"));
}

void TestArchiveKinds::everyKindShowsItsCoverAndPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<ArchiveOptions>("options");
    for (const QString &kind : packedKinds()) {
        QTest::addRow("%s", qPrintable(kind)) << kind << "book." + kind << ArchiveOptions();
        if (comicName(kind) != kind)
            QTest::addRow("%s as %s", qPrintable(kind), qPrintable(comicName(kind)))
                << kind << "Book." + comicName(kind).toUpper() << ArchiveOptions();
    }
    QTest::newRow("tgz") << "tar.gz" << "book.tgz" << ArchiveOptions();
    QTest::newRow("7z, solid") << "7z" << "book.cb7" << ArchiveOptions{true, QString(), false};
    // Named for another kind than it is, as comic books often are.
    QTest::newRow("rar named cbz") << "rar" << "book.cbz" << ArchiveOptions();
}

void TestArchiveKinds::everyKindShowsItsCoverAndPictures()
{
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QFETCH(ArchiveOptions, options);
    const QString path = archive(fileName);
    // In archive order the natural first comes third, after a text and a later page.
    const QList<PackedEntry> entries{file("10.png", pictureBytes(Qt::blue)), file("notes.txt", "text"),
                                     file("2.png", pictureBytes(Qt::red)), folder("img/"),
                                     file("img/1.png", pictureBytes(Qt::green))};
    const QString error = writeArchive(kind, path, entries, options);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(isArchiveFile(path));

    ArchiveExtraction extraction(path);
    QCOMPARE(extraction.cover(), QString("2.png"));
    QVERIFY(extraction.hasTile());
    const QString folderPath = "temp/" + fileName;
    QCOMPARE(extraction.coverTarget(), folderPath + "/2.png");
    QCOMPARE(readAll(folderPath + "/2.png"), pictureBytes(Qt::red));
    QCOMPARE(extraction.pictureEntries(), (QStringList{"2.png", "10.png", "img/1.png"}));

    QStringList reported;
    extraction.extractInOrder(extraction.pictureEntries(), [&](const QString &target) {
        reported << target;
        return true;
    });
    QCOMPARE(reported, (QStringList{folderPath + "/2.png", folderPath + "/10.png", folderPath + "/img/1.png"}));
    QCOMPARE(QImage(folderPath + "/10.png").pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(QImage(folderPath + "/img/1.png").pixelColor(0, 0), QColor(Qt::green));
    QCOMPARE(filesOnDisk(), (QStringList{folderPath + "/.picshelf-archive", folderPath + "/10.png",
                                         folderPath + "/2.png", folderPath + "/img/1.png"}));
}

// Our RAR writer checked against libarchive's own tool: the names in order, and the bytes back.
void TestArchiveKinds::storedRar5IsReadAsUnrarWouldList()
{
    const QString path = archive("check.rar");
    const QByteArray picture = pictureBytes(Qt::red);
    QVERIFY(writeArchive("rar", path, {folder("d/"), file("d/a.png", picture), file("b.txt", "hello")}).isEmpty());
    auto bsdtar = [](const QStringList &arguments) {
        QProcess process;
        process.start("bsdtar", arguments);
        return process.waitForFinished() && process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("failed");
    };
    QCOMPARE(bsdtar({"-tf", path}), QByteArray("d\nd/a.png\nb.txt\n"));
    QCOMPARE(bsdtar({"-xOf", path, "d/a.png"}), picture);
    QCOMPARE(bsdtar({"-xOf", path, "b.txt"}), QByteArray("hello"));
}

void TestArchiveKinds::hostileArchivesWriteOnlyInsideTemp_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<PackedEntry>>("entries");
    QTest::addColumn<ArchiveOptions>("options");
    // How the archive is spoilt after writing: "" none, "truncated" cut in half, "corrupt" every
    // 7th byte after the first 64 flipped.
    QTest::addColumn<QString>("spoil");
    // Below the extraction folder, in name order; for a spoilt archive, whatever is still whole.
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<bool>("tile");

    const PackedEntry ok = file("ok.png", pictureBytes(Qt::red));
    const QString outsidePicture = outside.filePath("evil.png");
    // Names no tool would take from a file system: tar kinds, zip and our RAR writer store them.
    const QStringList anyName{"zip", "rar", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst"};
    for (const QString &kind : anyName) {
        for (const QString &name : {QString("../evil.png"), QString("..\\..\\evil.png"), outsidePicture,
                                    QString("C:/evil.png"), QString("img/../../evil.png")}) {
            QTest::addRow("%s, %s", qPrintable(kind), qPrintable(name))
                << kind << QList<PackedEntry>{file(name, pictureBytes(Qt::blue)), ok} << ArchiveOptions() << ""
                << QStringList{"ok.png"} << true;
        }
    }
    // Links: to a file outside, to a folder outside (what a later entry would be written through),
    // and a hard link to a file of its own.
    for (const QString &kind : {"zip", "7z", "tar", "tar.gz", "tar.xz"}) {
        QTest::addRow("%s, symbolic link out", qPrintable(kind))
            << QString(kind) << QList<PackedEntry>{link(PackedEntry::Symlink, "a.png", outsidePicture), ok}
            << ArchiveOptions() << "" << QStringList{"ok.png"} << true;
    }
    for (const QString &kind : {"tar", "tar.gz", "tar.zst"}) {
        // The link comes first in natural order and is no picture: no cover.
        QTest::addRow("%s, link to a folder outside, then a file through it", qPrintable(kind))
            << QString(kind)
            << QList<PackedEntry>{link(PackedEntry::Symlink, "d", outside.path()), file("d/b.png", pictureBytes(Qt::blue)), ok}
            << ArchiveOptions() << "" << QStringList{"d/b.png", "ok.png"} << false;
        QTest::addRow("%s, hard link", qPrintable(kind))
            << QString(kind) << QList<PackedEntry>{ok, link(PackedEntry::Hardlink, "hard.png", "ok.png")}
            << ArchiveOptions() << "" << QStringList{"ok.png"} << true;
    }
    // Four megabytes of zeros named as a picture: a few kilobytes packed, far past a hundred
    // times that. Zip and 7-Zip list it for nothing and refuse to write it (an unreadable tile);
    // a compressed tar would have to decode it to pass it, so the listing stops (no tile).
    for (const QString &kind : {"zip", "7z", "tar.gz", "tar.bz2", "tar.xz", "tar.zst"}) {
        QTest::addRow("%s, bomb", qPrintable(kind)) << QString(kind) << QList<PackedEntry>{file("0.png", QByteArray(4 << 20, '\0'))}
                                        << ArchiveOptions() << "" << QStringList() << !kind.startsWith("tar");
    }
    const QList<PackedEntry> pages{file("1.png", pictureBytes(Qt::red, "PNG", 400, 300)),
                                   file("2.png", pictureBytes(Qt::green, "PNG", 400, 300))};
    for (const QString &kind : packedKinds()) {
        QTest::addRow("%s, truncated", qPrintable(kind)) << kind << pages << ArchiveOptions() << "truncated"
                                                         << QStringList() << false;
        QTest::addRow("%s, corrupt", qPrintable(kind)) << kind << pages << ArchiveOptions() << "corrupt"
                                                       << QStringList() << false;
    }
    QTest::newRow("7z, encrypted data") << "7z" << pages << ArchiveOptions{false, "secret", false} << ""
                                        << QStringList() << true;
    QTest::newRow("7z, encrypted names") << "7z" << pages << ArchiveOptions{true, "secret", true} << ""
                                         << QStringList() << true;
    QTest::newRow("zip, encrypted") << "zip" << pages << ArchiveOptions{false, "secret", false} << ""
                                    << QStringList() << true;
}

void TestArchiveKinds::hostileArchivesWriteOnlyInsideTemp()
{
    QFETCH(QString, kind);
    QFETCH(QList<PackedEntry>, entries);
    QFETCH(ArchiveOptions, options);
    QFETCH(QString, spoil);
    QFETCH(QStringList, written);
    QFETCH(bool, tile);

    const QString path = archive("hostile." + kind);
    const QString error = writeArchive(kind, path, entries, options);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (!spoil.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        if (spoil == "truncated")
            bytes.truncate(bytes.size() / 2);
        else
            for (int index = 64; index < bytes.size(); index += 7)
                bytes[index] = char(~bytes.at(index));
        QVERIFY(file.resize(0) && file.write(bytes) == bytes.size());
    }

    ArchiveExtraction extraction(path, {}, *workers);
    if (spoil.isEmpty())
        QCOMPARE(extraction.hasTile(), tile);
    if (extraction.hasTile())
        extraction.coverTarget();
    // Every entry the archive names, wanted: only the sound ones may land.
    QHash<QString, QString> targets;
    const QString folderPath = extraction.folder();
    for (const QString &name : archiveEntryNames(path) + extraction.pictureEntries())
        targets.insert(name, folderPath + "/" + name);
    qint64 bytesLeft = archiveExtractionBudget(QFileInfo(path).size());
    workers->extract(path, targets, bytesLeft, bytesLeft, {});
    extraction.extractInOrder(extraction.pictureEntries(), [](const QString &) { return true; });

    qint64 bytes = 0;
    if (!spoil.isEmpty()) {
        // Where the damage falls decides what can still be read; what is written is whole.
        for (const QString &path : filesOnDisk()) {
            if (path.endsWith("/.picshelf-archive"))
                continue;
            QVERIFY2(std::any_of(entries.cbegin(), entries.cend(), [&](const PackedEntry &entry) {
                         return path == folderPath + "/" + entry.name && readAll(path) == entry.data;
                     }), qPrintable(path));
        }
        QVERIFY(QDir(outside.path()).isEmpty());
        return;
    }
    QStringList expected{folderPath + "/.picshelf-archive"};
    for (const QString &name : written)
        expected << folderPath + "/" + name;
    QCOMPARE(filesOnDisk(&bytes), expected);
    QVERIFY(bytes <= archiveExtractionBudget(QFileInfo(path).size()) + 4096);
    QVERIFY(QDir(outside.path()).isEmpty());
    for (const QString &name : written)
        QVERIFY2(!QFileInfo(folderPath + "/" + name).isSymLink(), qPrintable(name));
}

void TestArchiveKinds::rarSamplesAreSurvivedAndRefused_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("RAR 4") << "rar.rar" << true << false << QStringList{"test.txt", "testdir/test.txt"};
    QTest::newRow("RAR 4, no end block") << "rar_noeof.rar" << true << false << QStringList{"test.txt"};
    QTest::newRow("RAR 4, best compression") << "rar_compress_best.rar" << true << false
                                             << QStringList{"LibarchiveAddingTest.html", "testdir/LibarchiveAddingTest.html",
                                                            "testdir/test.txt"};
    QTest::newRow("RAR 4, encrypted data") << "rar_encryption_data.rar" << true << true << QStringList();
    QTest::newRow("RAR 4, encrypted headers") << "rar_encryption_header.rar" << false << true << QStringList();
    QTest::newRow("RAR 4, invalid") << "rar_invalid1.rar" << false << false << QStringList();
    // Its one entry goes on in the volumes that are not there.
    QTest::newRow("RAR 4, first volume") << "rar_multivolume.volume1.rar" << false << false << QStringList();
    QTest::newRow("RAR 5, stored") << "rar5_stored.rar" << true << false << QStringList{"helloworld.txt"};
    QTest::newRow("RAR 5, compressed") << "rar5_compressed.rar" << true << false << QStringList{"test.bin"};
    QTest::newRow("RAR 5, solid") << "rar5_solid.rar" << true << false
                                  << QStringList{"test.bin", "test1.bin", "test2.bin", "test3.bin", "test4.bin",
                                                 "test5.bin", "test6.bin"};
    QTest::newRow("RAR 5, symbolic links") << "rar5_symlink.rar" << true << false << QStringList{"file.txt"};
    QTest::newRow("RAR 5, hard link") << "rar5_hardlink.rar" << true << false << QStringList{"file.txt"};
    // Debian 12's libarchive (3.6) does not tell RAR 5 encryption of data: the names are listed
    // and the encrypted entries (b, d) fail their checks, never written. Encrypted names are
    // told by the archive's first block.
    QTest::newRow("RAR 5, encrypted data") << "rar5_encrypted.rar" << true << false << QStringList{"a.txt", "c.txt"};
    QTest::newRow("RAR 5, encrypted names") << "rar5_encrypted_filenames.rar" << false << true << QStringList();
    QTest::newRow("RAR 5, truncated tables") << "rar5_truncated_huff.rar" << false << false << QStringList();
    QTest::newRow("RAR 5, first volume") << "rar5_multiarchive.volume1.rar" << true << false << QStringList();
}

void TestArchiveKinds::rarSamplesAreSurvivedAndRefused()
{
    QFETCH(QString, sample);
    QFETCH(bool, readable);
    QFETCH(bool, encrypted);
    QFETCH(QStringList, written);
    // A volume under the name of its set's first volume, which the program lists.
    static const QHash<QString, QString> setNames{{"rar_multivolume.volume1.rar", "rar_multivolume.part0001.rar"},
                                                  {"rar5_multiarchive.volume1.rar", "rar5_multiarchive.part01.rar"}};
    const QString path = archive(setNames.value(sample, sample));
    QVERIFY(isArchiveFile(path));
    QVERIFY(QFile::copy(QStringLiteral(PICSHELF_TEST_DATA "/rar/") + sample, path));

    const qint64 budget = archiveExtractionBudget(QFileInfo(path).size());
    const ArchiveListing listing = listArchive(path, budget);
    QCOMPARE(listing.readable, readable);
    QCOMPARE(listing.encrypted, encrypted);
    QCOMPARE(ArchiveExtraction(path).hasTile(), encrypted);

    QHash<QString, QString> targets;
    for (const ArchiveEntry &entry : listing.entries)
        targets.insert(entry.name, "temp/sample/" + entry.name);
    qint64 bytesLeft = budget;
    extractEntries(path, targets, bytesLeft, budget);
    QStringList expected;
    for (const QString &name : written)
        expected << "temp/sample/" + name;
    expected.sort();
    QCOMPARE(filesOnDisk(), expected);
    for (const QString &name : written)
        QCOMPARE(QFileInfo("temp/sample/" + name).size(), [&] {
            for (const ArchiveEntry &entry : listing.entries)
                if (entry.name == name)
                    return entry.size;
            return qint64(-1);
        }());
}

// A solid 7-Zip block whose first page is small, whose second is megabytes of zeros, and whose
// third lies beyond them: the listing decodes nothing, the cover is written, and opening the
// archive decodes no further than its budget: the zeros are refused by their declared size, the
// walk stops there, and the third page is reported failed without being decoded.
void TestArchiveKinds::solidArchiveDecodesNoFurtherThanItsBudget()
{
    const QString path = archive("solid.7z");
    QVERIFY(writeArchive("7z", path, {file("1.png", pictureBytes(Qt::red)), file("2.png", QByteArray(8 << 20, '\0')),
                                      file("3.png", pictureBytes(Qt::blue))},
                         ArchiveOptions{true, QString(), false})
                .isEmpty());
    const qint64 budget = archiveExtractionBudget(QFileInfo(path).size());
    QVERIFY(budget < (8 << 20));
    ArchiveExtraction extraction(path);
    QCOMPARE(extraction.coverTarget(), QString("temp/solid.7z/1.png"));
    QStringList reported;
    extraction.extractInOrder(extraction.pictureEntries(), [&](const QString &target) {
        reported << target + (QFileInfo::exists(target) ? "+" : "-");
        return true;
    });
    QCOMPARE(reported, (QStringList{"temp/solid.7z/1.png+", "temp/solid.7z/2.png-", "temp/solid.7z/3.png-"}));
    QCOMPARE(filesOnDisk(), (QStringList{"temp/solid.7z/.picshelf-archive", "temp/solid.7z/1.png"}));

    // Asked for the third page alone, the walk stops at the zeros before it as well.
    qint64 bytesLeft = budget;
    QStringList done;
    extractEntries(path, {{"3.png", "temp/s/3.png"}}, bytesLeft, budget, [&](const QString &name, bool) {
        done << name;
        return true;
    });
    QVERIFY(done.isEmpty());
    QVERIFY(!QFileInfo::exists("temp/s/3.png"));
}

PICSHELF_APP_TEST_MAIN(TestArchiveKinds)
#include "tst_archivekinds.moc"
