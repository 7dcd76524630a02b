/*
 * Checks how archives are recognised, listed, given a cover picture and extracted below temp. Most
 * tests build a zip with writeZip, sometimes falsify its headers with declareUncompressedSize, and
 * then call either the free functions, which take an explicit target, or ArchiveExtraction, which
 * picks its own folder. Results are judged by return values and often by filesOnDisk, which shows
 * stray files as well as expected ones. All paths hang on the working directory: init() removes
 * temp before each run, while the archives stay and are overwritten.
 */
#include "FileTime.h"
#include "AppTestRunner.h"
#include "app/App.h"
#include "files/ArchiveExtraction.h"
#include "FileSizeLimit.h"
#include "files/PictureFiles.h"
#include "files/ArchiveReader.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <limits>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

struct ZipEntry
{
    QString name;
    QByteArray data;
    // Zero leaves the attributes as QuaZip sets them. Otherwise it is a full Unix mode, file type
    // included, as in 0120777 for a symbolic link.
    quint32 unixMode = 0;
};

bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QuaZip zip(path);
    // mdCreate replaces an archive already at the path, which lets tests and data rows use the
    // same name again.
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes.
        if (entry.unixMode)
            info.externalAttr = entry.unixMode << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.data) != entry.data.size())
            return false;
        // Closing writes out the rest of the compressed data, so the error is asked for only
        // afterwards. The same goes for the archive below, whose central directory is written on
        // close.
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// A small picture of one colour, so that a single pixel tells which archive a file came from. Some
// tests store these bytes under a .jpg name, which is fine where only the bytes are compared.
QByteArray pngBytes(QColor color)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing it with real picture data fails as
    // it should.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and link below the working directory except our archives, relative paths.
QStringList filesOnDisk()
{
    QStringList files;
    // System brings in dangling links and Hidden brings in dot files, so neither a stray link nor
    // a hidden leftover escapes the list.
    QDirIterator it(".", QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Turns "./archives/x.zip" into "archives/x.zip"; the prefix test below would not match
        // otherwise.
        const QString path = QDir::cleanPath(it.next());
        if (!path.startsWith("archives/"))
            files << path;
    }
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
}

// Rewrites the uncompressed size that the only entry of the archive at path declares, in both
// its local and its central header; false if the archive is not laid out as expected.
bool declareUncompressedSize(const QString &path, quint32 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // The central header is searched from the end, because the same four bytes could turn up by
    // chance in the compressed data.
    const int local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
    const int central = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
    // The uncompressed size is at offset 22 of a local header and 24 of a central one. Requiring
    // both to agree beforehand rejects a false match, and also an archive that leaves the local
    // field at zero.
    if (local != 0 || central <= 0
        || qFromLittleEndian<quint32>(bytes.constData() + local + 22)
               != qFromLittleEndian<quint32>(bytes.constData() + central + 24))
        return false;
    qToLittleEndian<quint32>(size, bytes.data() + local + 22);
    qToLittleEndian<quint32>(size, bytes.data() + central + 24);
    // The length has not changed, so writing from the start replaces the whole file.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

class TestZipArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pictureAndArchiveSuffixes_data();
    void pictureAndArchiveSuffixes();
    void unsafeNames_data();
    void unsafeNames();
    void coverChoice_data();
    void coverChoice();
    void entryNamesInArchiveOrder();
    void normalisedNames_data();
    void normalisedNames();
    void entriesOfTwoSpellingsAreListedAndExtractedOnce();
    void unreadableArchivesListNothing_data();
    void unreadableArchivesListNothing();
    void sameNamedArchivesGetFoldersOfTheirOwn_data();
    void sameNamedArchivesGetFoldersOfTheirOwn();
    void changedArchiveIsExtractedAgain();
    void folderRecordIsWholeOrAbsentOnAFullDisk();
    void longEntryNamesExtract_data();
    void longEntryNamesExtract();
    void coverCountsAgainstTheBudget_data();
    void coverCountsAgainstTheBudget();
    void extractsIntoTempCreatingFolders();
    void existingTargetIsNotRewritten();
    void unsafeNamesAreNeverWritten_data();
    void unsafeNamesAreNeverWritten();
    void targetsOutsideTempAreRefused_data();
    void targetsOutsideTempAreRefused();
    void linkInsideTempCannotLeadOutside();
    void symbolicLinkEntryIsNotExtracted();
    void entryLargerThanItClaimsLeavesNothing();
    void declaredBombCostsNoDisk();
    void byteLimitRefusesLargerEntries();
    void archiveBudgetGrowsWithTheArchive_data();
    void archiveBudgetGrowsWithTheArchive();

private:
    // Absolute, and below archives/, which filesOnDisk() leaves out.
    QString archive(const QString &name) const { return QDir::current().absoluteFilePath("archives/" + name); }
    QString archiveIn(const QString &folder, const QString &name) const;

    // A real, writable folder away from the working directory. A write that slipped out would
    // succeed here and be noticed, so no test may leave anything in it.
    QTemporaryDir outside;
};

// Lets two archives have the same file name in different folders. The folder is made here because
// writeZip does not create any.
QString TestZipArchive::archiveIn(const QString &folder, const QString &name) const
{
    const QString path = archive(folder + "/" + name);
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

void TestZipArchive::initTestCase()
{
    QVERIFY(QDir().mkpath("archives"));
    QVERIFY(outside.isValid());
    // Without PNG support many tests would fail in confusing ways. A failure here keeps Qt Test
    // from running them at all.
    QVERIFY(App::imageFormats().contains("png"));
}

void TestZipArchive::init()
{
    // Runs before every test function and every data row. A temp that does not exist counts as
    // removed, so the first run passes too.
    QVERIFY(QDir("temp").removeRecursively());
}

void TestZipArchive::pictureAndArchiveSuffixes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("kind");

    QTest::newRow("jpg") << "/p/a.jpg" << true << "";
    QTest::newRow("capital JPG") << "/p/a.JPG" << true << "";
    QTest::newRow("png in a dotted folder") << "/p.d/a.Png" << true << "";
    QTest::newRow("xyz reader") << "a.xyz" << true << "";
    QTest::newRow("psd reader") << "a.psd" << true << "";
    QTest::newRow("zip") << "/p/a.zip" << false << "zip";
    QTest::newRow("capital ZIP") << "/p/a.ZIP" << false << "zip";
    QTest::newRow("comic zip") << "/p/a.cbz" << false << "cbz";
    QTest::newRow("rar") << "/p/a.rar" << false << "rar";
    QTest::newRow("comic rar") << "/p/a.CBR" << false << "cbr";
    QTest::newRow("7z") << "/p/a.7z" << false << "7z";
    QTest::newRow("comic 7z") << "/p/a.cb7" << false << "cb7";
    QTest::newRow("tar") << "/p/a.tar" << false << "tar";
    QTest::newRow("comic tar") << "/p/a.cbt" << false << "cbt";
    // The kind is the lower-case suffix, and the compressed tars keep both parts of theirs. A .gz
    // without .tar before it is no archive.
    QTest::newRow("tar.gz") << "/p/a.tar.gz" << false << "tar.gz";
    QTest::newRow("capital TAR.GZ") << "/p/a.TAR.GZ" << false << "tar.gz";
    QTest::newRow("tgz") << "/p/a.tgz" << false << "tgz";
    QTest::newRow("tar.bz2") << "/p/a.tar.bz2" << false << "tar.bz2";
    QTest::newRow("tbz2") << "/p/a.tbz2" << false << "tbz2";
    QTest::newRow("tar.xz") << "/p/a.tar.xz" << false << "tar.xz";
    QTest::newRow("txz") << "/p/a.txz" << false << "txz";
    QTest::newRow("tar.zst") << "/p/a.tar.zst" << false << "tar.zst";
    QTest::newRow("tzst") << "/p/a.tzst" << false << "tzst";
    QTest::newRow("gz alone is no archive") << "/p/a.gz" << false << "";
    QTest::newRow("tar in the folder only") << "/p.tar/a.gz" << false << "";
    QTest::newRow("first RAR volume") << "/p/a.part1.rar" << false << "rar";
    QTest::newRow("first RAR volume, zeros") << "/p/a.part001.cbr" << false << "cbr";
    // Of a RAR set in several volumes only the first counts as an archive, so the set appears
    // once. The number is read by value: part001 is the first, part10 is not.
    QTest::newRow("later RAR volume") << "/p/a.part2.rar" << false << "";
    QTest::newRow("later RAR volume, zeros") << "/p/a.Part02.RAR" << false << "";
    QTest::newRow("tenth RAR volume") << "/p/a.part10.rar" << false << "";
    // No dot stands before "part2", so it is the file's own name and not a volume number.
    QTest::newRow("part in the name only") << "/p/part2.rar" << false << "rar";
    QTest::newRow("picture then text") << "a.jpg.txt" << false << "";
    QTest::newRow("dot in the folder only") << "/p/x.jpg/file" << false << "";
    QTest::newRow("no dot: the whole path counts") << "jpg" << true << "";
    QTest::newRow("no dot, a real name") << "/p/photo" << false << "";
    QTest::newRow("ends with a dot") << "a." << false << "";
    QTest::newRow("zip entry folder") << "img/" << false << "";
}

void TestZipArchive::pictureAndArchiveSuffixes()
{
    QFETCH(QString, path);
    QFETCH(bool, picture);
    QFETCH(QString, kind);
    QCOMPARE(isPictureFile(path), picture);
    QCOMPARE(archiveKind(path), kind);
    QCOMPARE(isArchiveFile(path), !kind.isEmpty());
}

void TestZipArchive::unsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsafe");

    QTest::newRow("plain") << "a.jpg" << false;
    QTest::newRow("inner folder") << "img/a.jpg" << false;
    // Only a component that is exactly ".." climbs; dots that are part of a longer name are
    // harmless.
    QTest::newRow("dots inside a name") << "a..b.jpg" << false;
    QTest::newRow("name starting with dots") << "..a.jpg" << false;
    QTest::newRow("three dots") << ".../a.jpg" << false;
    QTest::newRow("current folder") << "./a.jpg" << false;
    QTest::newRow("doubled slash") << "a//b.jpg" << false;
    QTest::newRow("colon later") << "img/a:b.jpg" << false;
    // A drive is one letter and a colon at the very start. A digit there, or a colon further in,
    // is an ordinary name.
    QTest::newRow("digit and colon") << "1:/a.jpg" << false;
    QTest::newRow("absolute") << "/etc/a.jpg" << true;
    // Backslashes count as separators on every platform, since an archive may have been made on
    // another one.
    QTest::newRow("backslash absolute") << "\\windows\\a.jpg" << true;
    QTest::newRow("network share") << "\\\\server\\share\\a.jpg" << true;
    QTest::newRow("drive letter") << "C:/a.jpg" << true;
    QTest::newRow("drive-relative") << "c:a.jpg" << true;
    QTest::newRow("parent first") << "../a.jpg" << true;
    QTest::newRow("parent deep") << "img/../../a.jpg" << true;
    QTest::newRow("parent last") << "img/.." << true;
    QTest::newRow("backslash parent") << "..\\a.jpg" << true;
    QTest::newRow("mixed separators") << "img\\..\\..\\a.jpg" << true;
    // Functions that take C strings would stop at the NUL and see just "a.jpg". The name is put
    // together from parts because a plain literal would be cut at the same place.
    QTest::newRow("NUL inside") << QString("a.jpg") + QChar(0) + "x" << true;
}

void TestZipArchive::unsafeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, unsafe);
    QCOMPARE(isUnsafeEntryName(name), unsafe);
}

void TestZipArchive::coverChoice_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("cover");

    // The names are walked in sorted order and the first real file decides. Here that is
    // readme.txt, so there is no cover, although a picture follows.
    QTest::newRow("readme first: no cover") << QStringList{"z.jpg", "readme.txt"} << "";
    QTest::newRow("folder entry passed over") << QStringList{"img/", "img/001.jpg"} << "img/001.jpg";
    // Digits compare as numbers: 2 comes before 10, where plain text order would put "10.jpg"
    // first.
    QTest::newRow("numbers by value") << QStringList{"10.jpg", "2.jpg"} << "2.jpg";
    QTest::newRow("capital suffix") << QStringList{"b.png", "A.JPG"} << "A.JPG";
    QTest::newRow("mac pair") << QStringList{"__MACOSX/._001.jpg", "001.jpg"} << "001.jpg";
    QTest::newRow("mac entries sort first") << QStringList{"a.jpg", "__MACOSX/", "__MACOSX/._a.jpg"} << "a.jpg";
    // Only the exact spelling __MACOSX marks the entries to pass over, so this file is an ordinary
    // picture.
    QTest::newRow("mac name is case-sensitive") << QStringList{"__macosx.jpg", "b.jpg"} << "__macosx.jpg";
    QTest::newRow("parent entry passed over") << QStringList{"b.jpg", "../../x.jpg"} << "b.jpg";
    QTest::newRow("absolute entry passed over") << QStringList{"b.jpg", "/x.jpg"} << "b.jpg";
    QTest::newRow("drive entry passed over") << QStringList{"d.jpg", "C:/x.jpg"} << "d.jpg";
    QTest::newRow("empty list") << QStringList{} << "";
    // The empty name sorts first and stops the search. It is not passed over like a folder or an
    // unsafe name.
    QTest::newRow("empty name ends the walk") << QStringList{"a.jpg", ""} << "";
    QTest::newRow("only folders") << QStringList{"a/", "b/"} << "";
    QTest::newRow("first file in a folder is text") << QStringList{"pics/a.jpg", "notes/readme.txt"} << "";
}

void TestZipArchive::coverChoice()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, cover);
    QCOMPARE(firstPictureEntry(entries), cover);
}

void TestZipArchive::entryNamesInArchiveOrder()
{
    const QString path = archive("order.zip");
    // The names are neither sorted nor filtered in the listing: the folder entry and the text file
    // stay, and sorting is left to the choice of the cover.
    QVERIFY(writeZip(path, {{"b.jpg", pngBytes(Qt::red)}, {"img/", {}}, {"img/10.jpg", "x"}, {"a.txt", "y"}}));
    QCOMPARE(archiveEntryNames(path), (QStringList{"b.jpg", "img/", "img/10.jpg", "a.txt"}));
}

void TestZipArchive::normalisedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("plain") << "a.jpg" << "a.jpg";
    QTest::newRow("current folder") << "./a.jpg" << "a.jpg";
    QTest::newRow("doubled slash") << "img//a.jpg" << "img/a.jpg";
    // Empty and "." components are dropped wherever they stand: ".//img/././/a.jpg" leaves just
    // img and a.jpg.
    QTest::newRow("both, twice") << ".//img/././/a.jpg" << "img/a.jpg";
    QTest::newRow("folder entry") << "img//" << "img/";
    // Nothing is left of an entry that names only the current folder.
    QTest::newRow("current folder alone") << "./" << "";
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("dots inside a name") << "a..b/.c.jpg" << "a..b/.c.jpg";
    QTest::newRow("absolute stays absolute") << "//etc/./a.jpg" << "/etc/a.jpg";
    // ".." is kept and not resolved, so that isUnsafeEntryName can still refuse the result.
    QTest::newRow("parent stays") << "./../a.jpg" << "../a.jpg";
    // The drive comes to the front only through normalising, so a name has to be judged in its
    // normalised form.
    QTest::newRow("drive stays") << "./C:/a.jpg" << "C:/a.jpg";
}

void TestZipArchive::normalisedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, normalised);
    QCOMPARE(normalisedEntryName(name), normalised);
    // Never the other way round: an unsafe name stays unsafe.
    if (isUnsafeEntryName(name))
        QVERIFY(isUnsafeEntryName(normalised));
}

void TestZipArchive::entriesOfTwoSpellingsAreListedAndExtractedOnce()
{
    const QString path = archive("spellings.zip");
    const QByteArray first = pngBytes(Qt::red);
    const QByteArray inner = pngBytes(Qt::blue);
    // Five stored entries come down to two names: "./" vanishes, and the two spellings of each
    // picture fall together.
    QVERIFY(writeZip(path, {{"./", {}}, {"./1.png", first}, {"img//2.png", inner}, {"1.png", first},
                            {"img/./2.png", inner}}));
    QCOMPARE(archiveEntryNames(path), (QStringList{"1.png", "img/2.png"}));
    ArchiveExtraction extraction(path);
    QCOMPARE(extraction.pictureEntries(), (QStringList{"1.png", "img/2.png"}));
    // The normalised name is asked for, though the archive stores it only as "img//2.png" and
    // "img/./2.png". Extraction has to normalise stored names before it compares them.
    QCOMPARE(readAll(extraction.extract("img/2.png")), inner);
    QCOMPARE(readAll(extraction.extract("1.png")), first);
    // ArchiveExtraction also leaves a record of the archive that owns the folder, hence the third
    // file.
    QCOMPARE(filesOnDisk(), (QStringList{"temp/spellings.zip/.picshelf-archive", "temp/spellings.zip/1.png",
                                         "temp/spellings.zip/img/2.png"}));
}

void TestZipArchive::longEntryNamesExtract_data()
{
    QTest::addColumn<QString>("name");
    const QChar kanji(0x5199); // three bytes in UTF-8
    QTest::newRow("82 kanji, 250 bytes") << QString(82, kanji) + ".png";
    // 83 * 3 + 6 = 255 bytes, the longest file name common file systems take. A temporary name
    // made by adding to the target's would no longer fit.
    QTest::newRow("kanji, 255 bytes") << QString(83, kanji) + "ab.png";
    QTest::newRow("latin, 255 bytes") << QString(251, 'x') + ".png";
    // The limit holds for each part of a path, so the folder in front does not count towards the
    // 255 bytes.
    QTest::newRow("long name in a folder") << "img/" + QString(251, 'y') + ".png";
}

void TestZipArchive::longEntryNamesExtract()
{
    QFETCH(QString, name);
    const QString path = archive("long.zip");
    const QByteArray picture = pngBytes(Qt::red);
    QVERIFY(writeZip(path, {{name, picture}}));
    QCOMPARE(ArchiveExtraction(path).cover(), name);
    const QString target = "temp/long.zip/" + name;
    QVERIFY(extractEntry(path, name, target));
    QCOMPARE(readAll(target), picture);
    // No owner's record is in the list: asking for the cover alone writes nothing to disk.
    QCOMPARE(filesOnDisk(), QStringList{target});
}

void TestZipArchive::coverCountsAgainstTheBudget_data()
{
    QTest::addColumn<QByteArray>("cover");
    QTest::addColumn<bool>("written");
    QTest::newRow("a picture") << pngBytes(Qt::red) << true;
    // A megabyte of zeros packs into about a kilobyte: a hundred times that is far too little.
    QTest::newRow("packed zeros") << QByteArray(1024 * 1024, '\0') << false;
}

void TestZipArchive::coverCountsAgainstTheBudget()
{
    QFETCH(QByteArray, cover);
    QFETCH(bool, written);
    const QString path = archive("cover.zip");
    QVERIFY(writeZip(path, {{"0.png", cover}}));
    // Makes sure the zeros really exceed the budget of a hundred times the archive's size;
    // otherwise the second row would prove nothing.
    QVERIFY(QFileInfo(path).size() * 100 < 1024 * 1024);
    ArchiveExtraction extraction(path);
    QCOMPARE(extraction.cover(), QString("0.png"));
    // The target path comes back even when the entry is refused, so a caller learns the outcome
    // from whether the file exists.
    const QString target = extraction.extract(extraction.cover());
    QCOMPARE(target, QString("temp/cover.zip/0.png"));
    QCOMPARE(QFileInfo::exists(target), written);
}

void TestZipArchive::unreadableArchivesListNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray noise(4096, Qt::Uninitialized);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    QTest::newRow("random bytes") << noise;
    QTest::newRow("zip signature then noise") << QByteArray("PK\x03\x04") + noise;
    QTest::newRow("empty file") << QByteArray();
}

void TestZipArchive::unreadableArchivesListNothing()
{
    QFETCH(QByteArray, content);
    const QString path = archive("noise.zip");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(archiveEntryNames(path).isEmpty());
    QVERIFY(!extractEntry(path, "a.jpg", "temp/noise.zip/a.jpg"));
    // A missing archive looks the same to the caller as an unreadable one: an empty list.
    QVERIFY(archiveEntryNames(archive("missing.zip")).isEmpty());
    QVERIFY(filesOnDisk().isEmpty());
}

void TestZipArchive::sameNamedArchivesGetFoldersOfTheirOwn_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("short") << "trip.zip";
    QTest::newRow("capital suffix") << "Trip.ZIP";
    // 255 bytes: the hashed folder name must give way to stay within the limit.
    QTest::newRow("longest name") << QString(83, QChar(0x5199)) + "a.zip";
}

void TestZipArchive::folderRecordIsWholeOrAbsentOnAFullDisk()
{
    const QString path = archive("full.zip");
    QVERIFY(writeZip(path, {{"1.png", pngBytes(Qt::red)}}));
    QString folder;
    {
        // No file may grow past 16 bytes, fewer than the record of the folder's owner.
        FileSizeLimit fullDisk(16);
        QVERIFY(fullDisk.active());
        ArchiveExtraction extraction(path);
        folder = extraction.folder();
    }
    // Failing to write the record does not cost the archive its folder. Both extractions get
    // temp/full.zip, with and without the limit.
    QCOMPARE(folder, QString("temp/full.zip"));
    QVERIFY(!QFileInfo::exists(folder + "/.picshelf-archive"));
    // A record cut short would name another archive, which would keep the folder from its own.
    ArchiveExtraction again(path);
    QCOMPARE(again.folder(), folder);
}

void TestZipArchive::sameNamedArchivesGetFoldersOfTheirOwn()
{
    QFETCH(QString, fileName);
    const QString first = archiveIn("a", fileName);
    const QString second = archiveIn("b", fileName);
    QVERIFY(writeZip(first, {{"1.png", pngBytes(Qt::red)}}));
    QVERIFY(writeZip(second, {{"1.png", pngBytes(Qt::green)}}));

    // The order matters: the archive that comes first takes the plain folder name, and the second
    // has to find another.
    ArchiveExtraction firstExtraction(first);
    QCOMPARE(firstExtraction.folder(), "temp/" + fileName);
    QCOMPARE(firstExtraction.extract("1.png"), "temp/" + fileName + "/1.png");
    ArchiveExtraction secondExtraction(second);
    const QString secondFolder = secondExtraction.folder();
    QVERIFY2(secondFolder.startsWith("temp/") && secondFolder != "temp/" + fileName, qPrintable(secondFolder));
    // Measured in UTF-8 bytes, as file systems do. A kanji is one QChar but three bytes.
    QVERIFY(QFileInfo(secondFolder).fileName().toUtf8().size() <= 255);
    // Both archives hold an entry 1.png, so the colour shows whose file it is. In a shared folder
    // the existing red file would be kept and the second archive would show the wrong picture.
    QCOMPARE(QImage(secondExtraction.extract("1.png")).pixelColor(0, 0), QColor(Qt::green));
    QCOMPARE(QImage("temp/" + fileName + "/1.png").pixelColor(0, 0), QColor(Qt::red));

    // Each keeps its folder on later visits, in either order.
    QCOMPARE(ArchiveExtraction(second).folder(), secondFolder);
    QCOMPARE(ArchiveExtraction(first).folder(), "temp/" + fileName);
    QCOMPARE(QImage(ArchiveExtraction(second).extract("1.png")).pixelColor(0, 0), QColor(Qt::green));
    QCOMPARE(QImage(ArchiveExtraction(first).extract("1.png")).pixelColor(0, 0), QColor(Qt::red));
}

void TestZipArchive::changedArchiveIsExtractedAgain()
{
    const QString path = archive("changing.zip");
    QVERIFY(writeZip(path, {{"1.png", pngBytes(Qt::red)}, {"2.png", pngBytes(Qt::blue)}}));
    {
        ArchiveExtraction extraction(path);
        for (const QString &name : extraction.pictureEntries())
            extraction.extract(name);
    }
    QCOMPARE(QImage("temp/changing.zip/2.png").pixelColor(0, 0), QColor(Qt::blue));
    const qint64 size = QFileInfo(path).size();
    // Taken so that the next visit, with the archive unchanged, can be shown to leave the
    // extracted file alone.
    const QDateTime written = QFileInfo("temp/changing.zip/1.png").lastModified();
    QCOMPARE(ArchiveExtraction(path).folder(), QString("temp/changing.zip"));
    QCOMPARE(QFileInfo("temp/changing.zip/1.png").lastModified(), written);

    // Replaced in place by an archive of the same size: only the modification time tells.
    QVERIFY(writeZip(path, {{"1.png", pngBytes(Qt::blue)}, {"3.png", pngBytes(Qt::red)}}));
    // Set an hour ahead because both archives may be written within one tick of the file system's
    // clock and would then look alike.
    setModificationTime(path, written.addSecs(3600));
    QCOMPARE(QFileInfo(path).size(), size);
    ArchiveExtraction extraction(path);
    QCOMPARE(extraction.folder(), QString("temp/changing.zip"));
    // The new archive has no 2.png, so the folder must have been emptied and not just written
    // over.
    QVERIFY(!QFileInfo::exists("temp/changing.zip/2.png"));
    // Had the old 1.png stayed, it would still be red, because extraction leaves an existing
    // target as it is.
    QCOMPARE(QImage(extraction.extract("1.png")).pixelColor(0, 0), QColor(Qt::blue));
}

void TestZipArchive::extractsIntoTempCreatingFolders()
{
    const QString path = archive("trip.zip");
    const QByteArray picture = pngBytes(Qt::blue);
    QVERIFY(writeZip(path, {{"img/", {}}, {"img/001.jpg", picture}}));

    const QString cover = firstPictureEntry(archiveEntryNames(path));
    QCOMPARE(cover, QString("img/001.jpg"));
    const QString target = "temp/trip.zip/" + cover;
    // init() has removed temp, so extractEntry has to create temp, trip.zip and img on the way.
    QVERIFY(extractEntry(path, cover, target));
    QCOMPARE(readAll("temp/trip.zip/img/001.jpg"), picture);
    // No temporary file is left beside it.
    QCOMPARE(filesOnDisk(), QStringList{"temp/trip.zip/img/001.jpg"});
    // Folder entries are not files to write.
    QVERIFY(!extractEntry(path, "img/", "temp/trip.zip/img/"));
    QVERIFY(!extractEntry(path, "absent.jpg", "temp/trip.zip/absent.jpg"));
    QCOMPARE(filesOnDisk(), QStringList{"temp/trip.zip/img/001.jpg"});
}

void TestZipArchive::existingTargetIsNotRewritten()
{
    const QString path = archive("lazy.zip");
    QVERIFY(writeZip(path, {{"a.jpg", pngBytes(Qt::green)}}));
    QVERIFY(QDir().mkpath("temp/lazy.zip"));
    QFile existing("temp/lazy.zip/a.jpg");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // Text that is not in the archive, so any rewriting would show. The time set below, an hour
    // back, would likewise give away a replaced file.
    existing.write("extracted before");
    existing.close();
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    setModificationTime(existing.fileName(), old);

    // An existing target counts as success: the result says that the file is there, not that it
    // was written just now.
    QVERIFY(extractEntry(path, "a.jpg", "temp/lazy.zip/a.jpg"));
    QCOMPARE(readAll("temp/lazy.zip/a.jpg"), QByteArray("extracted before"));
    // Compared in whole seconds, as a file system may not keep the milliseconds.
    QCOMPARE(QFileInfo("temp/lazy.zip/a.jpg").lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    QCOMPARE(filesOnDisk(), QStringList{"temp/lazy.zip/a.jpg"});
}

void TestZipArchive::unsafeNamesAreNeverWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parents") << "../../evil.jpg";
    QTest::newRow("backslash parents") << "..\\..\\evil.jpg";
    // Points into a folder that exists and can be written to, so a refusal cannot come from a
    // missing path.
    QTest::newRow("absolute") << outside.filePath("evil.jpg");
    QTest::newRow("drive letter") << "C:/evil.jpg";
}

void TestZipArchive::unsafeNamesAreNeverWritten()
{
    QFETCH(QString, name);
    const QString path = archive("evil.zip");
    QVERIFY(writeZip(path, {{name, pngBytes(Qt::red)}}));
    // The name as listed (libarchive turns a zip's backslashes into slashes) stays unsafe.
    const QStringList listed = archiveEntryNames(path);
    QCOMPARE(listed.size(), 1);
    QVERIFY(isUnsafeEntryName(listed.first()));
    QVERIFY(firstPictureEntry(listed).isEmpty());

    // For the first row the target is temp/evil.zip/../../evil.jpg, which comes down to evil.jpg
    // in the working directory. filesOnDisk() would list it there.
    QVERIFY(!extractEntry(path, listed.first(), "temp/evil.zip/" + listed.first()));
    QVERIFY(filesOnDisk().isEmpty());
    QVERIFY(QDir(outside.path()).isEmpty());
}

void TestZipArchive::targetsOutsideTempAreRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("beside temp") << "elsewhere/a.jpg";
    // Starts with "temp/" as text but means a.jpg beside it, so the path must be cleaned before it
    // is compared.
    QTest::newRow("up out of temp") << "temp/../a.jpg";
    QTest::newRow("temp itself") << "temp";
    // Shares its first four letters with temp; comparing prefixes without the slash would let it
    // through.
    QTest::newRow("look-alike folder") << "temporary/a.jpg";
    QTest::newRow("absolute elsewhere") << outside.filePath("a.jpg");
}

void TestZipArchive::targetsOutsideTempAreRefused()
{
    QFETCH(QString, target);
    const QString path = archive("plain.zip");
    QVERIFY(writeZip(path, {{"a.jpg", pngBytes(Qt::red)}}));
    QVERIFY(!extractEntry(path, "a.jpg", target));
    QVERIFY(filesOnDisk().isEmpty());
    QVERIFY(QDir(outside.path()).isEmpty());
}

void TestZipArchive::linkInsideTempCannotLeadOutside()
{
    const QString path = archive("linked.zip");
    QVERIFY(writeZip(path, {{"img/a.jpg", pngBytes(Qt::red)}}));
    QVERIFY(QDir().mkpath("temp"));
    // The target below looks fine as text, since every part of it is under temp. Only following
    // the link shows that it ends up in the other folder.
    QVERIFY(QFile::link(outside.path(), "temp/linked.zip"));

    QVERIFY(!extractEntry(path, "img/a.jpg", "temp/linked.zip/img/a.jpg"));
    QVERIFY(QDir(outside.path()).isEmpty());
}

void TestZipArchive::symbolicLinkEntryIsNotExtracted()
{
    const QString path = archive("symlink.zip");
    // In a zip, a symbolic link is an entry whose mode says link (0120000) and whose data is the
    // path it points to.
    QVERIFY(writeZip(path, {{"link.jpg", outside.filePath("x").toUtf8(), 0120777}, {"b.jpg", pngBytes(Qt::red)}}));
    QVERIFY(!extractEntry(path, "link.jpg", "temp/symlink.zip/link.jpg"));
    QVERIFY(!QFileInfo("temp/symlink.zip/link.jpg").exists());
    // exists() follows links and is false for a dangling one, and this link would point to a file
    // that is not there. isSymLink() looks at the link itself.
    QVERIFY(!QFileInfo("temp/symlink.zip/link.jpg").isSymLink());
    QVERIFY(filesOnDisk().isEmpty());
    // The other entries of the same archive still extract.
    QVERIFY(extractEntry(path, "b.jpg", "temp/symlink.zip/b.jpg"));
}

void TestZipArchive::entryLargerThanItClaimsLeavesNothing()
{
    const QString path = archive("liar.zip");
    QByteArray data(256 * 1024, Qt::Uninitialized);
    for (int k = 0; k < data.size(); ++k)
        data[k] = char(k * 7 % 251);
    QVERIFY(writeZip(path, {{"liar.jpg", data}}));
    // The entry now claims 1000 bytes but holds 262144. Whatever was written before that came to
    // light must be gone again.
    QVERIFY(declareUncompressedSize(path, 1000));

    QVERIFY(!extractEntry(path, "liar.jpg", "temp/liar.zip/liar.jpg"));
    QVERIFY(filesOnDisk().isEmpty());
}

void TestZipArchive::declaredBombCostsNoDisk()
{
    // A small entry whose headers claim one byte more than the cap. Read as far as its data goes
    // it would extract (the CRC is checked only once the declared size is reached), so only the
    // declared size can refuse it, before anything is written.
    const QString path = archive("bomb.zip");
    const QByteArray data(64 * 1024, '\0');
    QVERIFY(writeZip(path, {{"bomb.jpg", data}}));
    // The header field has 32 bits, so this works only while the cap stays below 4 GiB; a larger
    // value would wrap to a small size.
    QVERIFY(declareUncompressedSize(path, quint32(maxExtractedEntryBytes + 1)));
    // Listing needs only the names, so a refused entry still appears in it.
    QCOMPARE(archiveEntryNames(path), QStringList{"bomb.jpg"});

    QVERIFY(!extractEntry(path, "bomb.jpg", "temp/bomb.zip/bomb.jpg"));
    QVERIFY(filesOnDisk().isEmpty());
}

void TestZipArchive::byteLimitRefusesLargerEntries()
{
    const QString path = archive("limit.zip");
    const QByteArray picture = pngBytes(Qt::red);
    QVERIFY(writeZip(path, {{"a.png", picture}, {"b.png", picture}}));

    // The limit is inclusive: one byte below the picture's size refuses it, and the exact size
    // below lets it through.
    QVERIFY(!extractEntry(path, "a.png", "temp/limit.zip/a.png", picture.size() - 1));
    // A negative limit allows nothing; it does not stand for "no limit".
    QVERIFY(!extractEntry(path, "a.png", "temp/limit.zip/a.png", -5));
    QVERIFY(filesOnDisk().isEmpty());
    QVERIFY(extractEntry(path, "b.png", "temp/limit.zip/b.png", picture.size()));
    QCOMPARE(readAll("temp/limit.zip/b.png"), picture);
}

void TestZipArchive::archiveBudgetGrowsWithTheArchive_data()
{
    const qint64 mib = 1024 * 1024;
    QTest::addColumn<qint64>("archiveBytes");
    QTest::addColumn<qint64>("budget");
    // An unknown size gives no budget at all. The qint64 casts and LL suffixes are needed because
    // Qt Test wants each value to have exactly its column's type.
    QTest::newRow("unknown size") << qint64(-1) << qint64(0);
    QTest::newRow("empty") << qint64(0) << qint64(0);
    // A hundred times the archive's size: 1024 bytes allow 102400.
    QTest::newRow("small bomb") << 1024LL << 100 * 1024LL;
    QTest::newRow("album") << 300 * mib << 30000 * mib;
    // The size is capped at max / 100 before it is multiplied, giving 9223372036854775800, just
    // below the largest qint64.
    QTest::newRow("no overflow") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() / 100 * 100;
}

void TestZipArchive::archiveBudgetGrowsWithTheArchive()
{
    QFETCH(qint64, archiveBytes);
    QFETCH(qint64, budget);
    QCOMPARE(archiveExtractionBudget(archiveBytes), budget);
}

PICSHELF_APP_TEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
