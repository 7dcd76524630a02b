// A folder of broken, lying and hostile files, browsed the way a person browses: every folder,
// every archive opened and left with Back, Clean Temp, the all-sub-folders mode, close. The
// program must neither crash nor hang, write nothing outside temp/ and keep its settings.
// (Its peak memory on this folder is measured by bench/hostile-memory.)
#include "PageTiles.h"
#include "AppTestRunner.h"
#include "app/App.h"
#include "ClosingMainWindow.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "app/Settings.h"
#include "ui/UIFolderView.h"
#include "ui/UIThumnailView.h"
#include "X11CloseRequest.h"
#include "RealServerWaits.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

// Builds a corpus of malformed pictures, archives and directory entries, then drives the program
// over it twice. Small byte builders and RawZip produce the files, initTestCase() records a
// snapshot of the finished corpus, and both tests compare against that snapshot through
// verifyNothingEscaped(). The first test works on a window inside this process, under a watchdog
// thread; the second starts the built program as a child process and closes it while it is busy.
// The corpus must therefore stay unchanged from the snapshot to the end of the run.
QByteArray be16(quint16 v) { QByteArray b(2, 0); qToBigEndian(v, b.data()); return b; }
QByteArray be32(quint32 v) { QByteArray b(4, 0); qToBigEndian(v, b.data()); return b; }
QByteArray le16(quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; }
QByteArray le32(quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; }

// The checksum zip entries carry, so an entry can be wrong in its size alone and still have the
// right CRC.
quint32 crcOf(const QByteArray &bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

// A BMP whose header promises far more than the 256 bytes of pixels that follow. Negative sizes
// pass through the cast with their bits unchanged, as the header's signed fields expect.
QByteArray bmpClaiming(qint32 width, qint32 height, quint16 bits)
{
    QByteArray info = le32(40) + le32(quint32(width)) + le32(quint32(height)) + le16(1) + le16(bits)
        + le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    // Four bytes per palette colour: 8 bits give 256 * 4 = 1024, 1 bit gives 8, and 24 bits need
    // none. The pixel offset must include it, so at 8 bits it is 14 + 40 + 1024 = 1078.
    const int palette = bits <= 8 ? (1 << bits) * 4 : 0;
    return QByteArray("BM", 2) + le32(0x7fffffff) + le32(0) + le32(quint32(14 + 40 + palette)) + info
        + QByteArray(palette, '\x40') + QByteArray(256, '\x55');
}

// The claimed size stands both in the logical screen and in the single frame, so a reader meets it
// whichever of the two it trusts. There is no colour table and only a few bytes of image data.
QByteArray gifClaiming(quint16 width, quint16 height)
{
    return QByteArray("GIF89a", 6) + le16(width) + le16(height) + QByteArray("\x00\x00\x00", 3)
        + QByteArray(",", 1) + le16(0) + le16(0) + le16(width) + le16(height) + QByteArray(1, 0)
        + QByteArray("\x08\x05\x00\x01\x02\x03\x04", 7) + QByteArray(";", 1);
}

// The compressed stream inflates to the 768 palette bytes alone, so the claimed pixels are absent
// although the stream itself is valid.
QByteArray xyzClaiming(quint16 width, quint16 height)
{
    QByteArray packed(64, 0);
    // In and out value: compress() takes the buffer's capacity here and leaves the real length, to
    // which the array is then cut.
    uLongf size = uLongf(packed.size());
    const QByteArray palette(768, 0x10);
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(palette.constData()),
             uLong(palette.size()));
    packed.resize(int(size));
    return QByteArray("XYZ1", 4) + le16(width) + le16(height) + packed;
}

// Three channels of 8 bits with the given side, followed by 300 bytes of data whatever the header
// claims. Numbers are big-endian here, unlike in the other builders for pictures.
QByteArray psdClaiming(quint16 version, quint32 side, quint16 compression)
{
    QByteArray psd = QByteArray("8BPS", 4) + be16(version) + QByteArray(6, 0) + be16(3) + be32(side) + be32(side)
        + be16(8) + be16(3) + be32(0) + be32(0);
    // The length of the layer section takes eight bytes in version 2 and four in version 1; with
    // the wrong width the compression field would be read from the wrong place.
    psd += version == 2 ? QByteArray(8, 0) : QByteArray(4, 0);
    return psd + be16(compression) + QByteArray(300, '\x7f');
}

// A zip written byte by byte, so entries may lie about their sizes, share their data or
// carry names and attributes no zip writer would produce.
class RawZip
{
public:
    // Stores a local entry; returns its offset.
    quint32 addLocal(const QByteArray &name, const QByteArray &data, quint16 method, quint32 size, quint32 crc)
    {
        // Taken before appending, because the central directory refers to the start of the local
        // header.
        const quint32 offset = quint32(bytes.size());
        // The packed size is the true length of data, while size and crc are written as the caller
        // gives them.
        bytes += le32(0x04034b50) + le16(20) + le16(0) + le16(method) + le16(0) + le16(0x21) + le32(crc)
            + le32(quint32(data.size())) + le32(size) + le16(quint16(name.size())) + le16(0) + name + data;
        return offset;
    }
    // Nothing is compared with the local entry. That lets callers give the two headers different
    // names, or point several names at one offset.
    void addCentral(const QByteArray &name, quint32 offset, quint16 method, quint32 packed, quint32 size,
                    quint32 crc, quint32 attributes = 0)
    {
        // With attributes given, the high byte 3 marks the entry as made on Unix, so readers take
        // the upper 16 bits of the attributes as a file mode. That is how a link entry is
        // recognised.
        central += le32(0x02014b50) + le16(attributes ? 0x0314 : 20) + le16(20) + le16(0) + le16(method) + le16(0)
            + le16(0x21) + le32(crc) + le32(packed) + le32(size) + le16(quint16(name.size())) + le16(0) + le16(0)
            + le16(0) + le16(0) + le32(attributes) + le32(offset) + name;
        ++count;
    }
    // An honest, stored entry: method 0, equal packed and full sizes, and the real checksum.
    void add(const QByteArray &name, const QByteArray &data, quint32 attributes = 0)
    {
        addCentral(name, addLocal(name, data, 0, quint32(data.size()), crcOf(data)), 0, quint32(data.size()),
                   quint32(data.size()), crcOf(data), attributes);
    }
    // Local entries, central directory and end record, in that order, so the directory starts at
    // bytes.size(). It changes nothing, so it can be called again, as the truncated archive does.
    QByteArray finish() const
    {
        return bytes + central + le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count)
            + le32(quint32(central.size())) + le32(quint32(bytes.size())) + le16(0);
    }

private:
    QByteArray bytes;
    QByteArray central;
    // The end record holds this count in 16 bits, twice.
    quint16 count = 0;
};

// Path, kind, size and time of everything below root, links not followed.
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    // Hidden and System bring in dot files, pipes and dangling links, which a plain listing would
    // leave out.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        // lstat() describes a link itself and opens nothing, so pipes cannot block here and
        // /dev/zero is never touched. An entry that cannot be examined is left out.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        // The mode holds the file type as well as the permissions, so a file replaced by a link
        // shows up even at the same size. Times count in whole seconds.
        entries.insert(path, QStringLiteral("%1 %2 %3").arg(info.st_mode).arg(qint64(info.st_size))
                                 .arg(qint64(info.st_mtime)));
    }
    return entries;
}

// Names of a folder's own entries.
QStringList entryNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Takes the path as bytes, so names that are not valid UTF-8 reach the file system unchanged. A
// short write counts as failure.
bool createRawFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool complete = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return complete;
}

// Aborts the run when the GUI thread stops coming back: a hang must fail, not stall the suite.
class Watchdog
{
public:
    explicit Watchdog(int seconds)
        : thread([this, seconds] {
              // Sleeps in tenths of a second, so that the destructor's join() returns soon after
              // done is set instead of after the whole limit.
              for (int tenth = 0; tenth < seconds * 10 && !done; ++tenth)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              // Called from the watching thread, because a stuck GUI thread could not report
              // anything itself. qFatal() ends the process, so no later test runs.
              if (!done)
                  qFatal("hostile folder run hung for %d s", seconds);
          })
    {
    }
    ~Watchdog()
    {
        // Must be set before join(), which would otherwise wait out the remaining time and end in
        // qFatal().
        done = true;
        thread.join();
    }

private:
    // Declared before thread: members are initialised in this order, and the new thread reads done
    // at once.
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace

// The private slots run in the order declared, after initTestCase() has filled the fields below.
// Neither test may alter the corpus, since both are checked against the same snapshot.
class HostileFolderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void browsingOpeningAndCleaningStaysInsideTemp();
    void theProgramClosesWithItsSettingsIntact();

private:
    void buildCorpus();
    void addArchives(const QString &folder);
    void verifyNothingEscaped() const;

    // The snapshots start here, one level above corpus, so a file written beside the hostile
    // folder is noticed as well.
    QTemporaryDir corpusDir;
    QString corpus;
    QString escapeName;  // the file name every escaping entry tries to write
    // Taken once, after the corpus is complete; an entry added to the corpus later would be
    // reported as new.
    QMap<QString, QString> corpusBefore;
};

void HostileFolderTest::initTestCase()
{
    QVERIFY(corpusDir.isValid());
    corpus = corpusDir.path() + QStringLiteral("/hostile folder");
    // Eight hex digits padded with zeros, for instance escaped-000000ff.png for 255. A fresh name
    // per run keeps a leftover in /tmp from being taken for an escape of this run.
    escapeName = QStringLiteral("escaped-%1.png").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QElapsedTimer timer;
    timer.start();
    buildCorpus();
    corpusBefore = snapshot(corpusDir.path());
    // A failed QVERIFY in buildCorpus() leaves only that function, so the size is checked here
    // too. The deep tree alone gives 202 entries, hence a limit well above that.
    QVERIFY2(corpusBefore.size() > 300, qPrintable(QString::number(corpusBefore.size())));
    qInfo("corpus of %d entries built in %lld ms", corpusBefore.size(), timer.elapsed());
}

// Anything that could stop a naive reader is made without being opened afterwards: pipes and
// device links are only created, never read, by this code.
void HostileFolderTest::buildCorpus()
{
    QVERIFY(QDir().mkpath(corpus));
    // A fixed seed gives the same garbage on each run with the same list of formats, so a failure
    // can be repeated.
    QRandomGenerator random(20240601);
    const QByteArray png = pictureBytes(Qt::darkCyan, "PNG", 64, 48);

    // Every suffix we read: empty, truncated, garbage, another format's bytes, and a real one
    // where Qt can write the format.
    for (const QString &suffix : App::imageFormats()) {
        const QString stem = corpus + QStringLiteral("/bad ") + suffix;
        writeBytes(stem + QStringLiteral(" empty.") + suffix, QByteArray());
        QByteArray garbage(4096, 0);
        for (char &byte : garbage)
            byte = char(random.bounded(256));
        writeBytes(stem + QStringLiteral(" garbage.") + suffix, garbage);
        writeBytes(stem + QStringLiteral(" png inside.") + suffix, png);
        // An empty result means that Qt has no writer for the suffix; the PNG bytes then stand in,
        // so the cut files below still have content.
        QByteArray own = pictureBytes(Qt::darkYellow, suffix.toLatin1().constData(), 64, 48);
        if (own.isEmpty())
            own = png;
        writeBytes(stem + QStringLiteral(" truncated.") + suffix, own.left(own.size() / 2));
        writeBytes(stem + QStringLiteral(" one byte.") + suffix, own.left(1));
        // Lacks just its last 7 bytes, so the header and nearly all data are intact and the error
        // comes late in decoding. The suffix in capitals also checks that case does not matter.
        writeBytes(stem + QStringLiteral(" UPPER.") + suffix.toUpper(), own.left(own.size() - 7));
    }
    writePicture(corpus + QStringLiteral("/good.png"), Qt::green, 64, 48);

    // Headers that claim absurd sizes.
    const QString absurd = corpus + QStringLiteral("/absurd/");
    writeBytes(absurd + QStringLiteral("png 60000.png"), pngClaiming(60000, 60000));
    // 0x7fffffff is 2^31 - 1, the largest signed 32-bit number; multiplied by the bytes of a pixel
    // it no longer fits in 32 bits.
    writeBytes(absurd + QStringLiteral("png 2^31.png"), pngClaiming(0x7fffffff, 0x7fffffff));
    // Bombs: one past the size limit, and one below it that really decodes.
    writeBytes(absurd + QStringLiteral("png bomb 20000.png"), pngOfZeros(20000, 20000));
    // 8000 x 8000 is 64 million pixels, or 256 million bytes at four bytes each; 20000 x 20000
    // would need 1.6 thousand million.
    writeBytes(absurd + QStringLiteral("png bomb 8000.png"), pngOfZeros(8000, 8000));
    writeBytes(absurd + QStringLiteral("jpeg 60000.jpg"), jpegClaiming(60000, 60000));
    writeBytes(absurd + QStringLiteral("jpeg 65535.jpeg"), jpegClaiming(65535, 65535));
    writeBytes(absurd + QStringLiteral("bmp 60000 24.bmp"), bmpClaiming(60000, 60000, 24));
    writeBytes(absurd + QStringLiteral("bmp 60000 1.bmp"), bmpClaiming(60000, 60000, 1));
    // A negative height means rows stored from the top. This one is the lowest but one, so its
    // sign can still be turned without overflow, giving 2147483647 rows.
    writeBytes(absurd + QStringLiteral("bmp negative.bmp"), bmpClaiming(-60000, -2147483647, 8));
    writeBytes(absurd + QStringLiteral("gif 60000.gif"), gifClaiming(60000, 60000));
    writeBytes(absurd + QStringLiteral("gif 65535.gif"), gifClaiming(65535, 65535));
    writeBytes(absurd + QStringLiteral("xyz 65535.xyz"), xyzClaiming(65535, 65535));
    // 300000 x 300000 is 90 thousand million pixels, beyond 32-bit arithmetic even before the
    // channels are counted. The same size comes raw and run-length coded, which take different
    // paths in a reader.
    writeBytes(absurd + QStringLiteral("psb 300000.psb"), psdClaiming(2, 300000, 0));
    writeBytes(absurd + QStringLiteral("psb 300000 rle.psb"), psdClaiming(2, 300000, 1));
    writeBytes(absurd + QStringLiteral("psd 30000 rle.psd"), psdClaiming(1, 30000, 1));

    // Names with blanks, line breaks and bytes that are not UTF-8.
    const QString names = corpus + QStringLiteral("/names");
    QVERIFY(QDir().mkpath(names));
    writeBytes(names + QStringLiteral("/  leading and trailing  .png"), png);
    writeBytes(names + QStringLiteral("/line\nbreak.png"), png);
    // Picture bytes under an archive's suffix, so the odd name and the wrong content meet in one
    // file.
    writeBytes(names + QStringLiteral("/tab\there.zip"), png);
    writeBytes(names + QStringLiteral("/no suffix"), png);
    writeBytes(names + QStringLiteral("/.hidden.png"), png);
    writeBytes(names + QStringLiteral("/ends with dot."), png);
    // From here the names are joined as bytes, since a QString could not carry these sequences to
    // the file system unchanged.
    const QByteArray rawNames = QFile::encodeName(names);
    QVERIFY(createRawFile(rawNames + "/latin1 \xe9t\xe9.png", png));
    QVERIFY(createRawFile(rawNames + "/broken \xff\xfe\x80.png", png));
    QVERIFY(createRawFile(rawNames + "/half \xe3\x81.zip", png));
    QVERIFY(::mkdir(rawNames + "/folder \xc0\xaf", 0755) == 0);
    QVERIFY(createRawFile(rawNames + "/folder \xc0\xaf/inside.png", png));

    // Files that cannot be read like files. As root, mode 000 still reads, so the folder also
    // gets a named pipe (opening it would block forever) and links to devices and nowhere.
    const QString odd = corpus + QStringLiteral("/odd");
    QVERIFY(QDir().mkpath(odd + QStringLiteral("/locked folder")));
    writeBytes(odd + QStringLiteral("/locked folder/in.png"), png);
    writeBytes(odd + QStringLiteral("/locked.png"), png);
    QFile::setPermissions(odd + QStringLiteral("/locked.png"), QFileDevice::Permissions());
    // Last of these steps: once the folder has lost its permissions, an ordinary user could no
    // longer write the picture into it.
    QFile::setPermissions(odd + QStringLiteral("/locked folder"), QFileDevice::Permissions());
    QVERIFY(::mkfifo(QFile::encodeName(odd + QStringLiteral("/pipe.png")).constData(), 0644) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(odd + QStringLiteral("/pipe.zip")).constData(), 0644) == 0);
    // A check of the entry's own type sees a link here; only its target reveals the pipe.
    QVERIFY(QFile::link(odd + QStringLiteral("/pipe.png"), odd + QStringLiteral("/pipe link.png")));
    QVERIFY(QFile::link(odd + QStringLiteral("/pipe.zip"), odd + QStringLiteral("/pipe link.zip")));
    // Reading this to its end never finishes, and its reported size says nothing about that.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd + QStringLiteral("/zero.png")));
    QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), odd + QStringLiteral("/random.zip")));
    QVERIFY(QFile::link(odd + QStringLiteral("/nowhere"), odd + QStringLiteral("/dangling.png")));
    QVERIFY(QFile::link(odd + QStringLiteral("/b.png"), odd + QStringLiteral("/a.png")));
    // a.png and b.png point at each other, so neither resolves to a file and opening one fails.
    QVERIFY(QFile::link(odd + QStringLiteral("/a.png"), odd + QStringLiteral("/b.png")));
    // Points back at an ancestor, and self below points at its own folder. A walk that follows
    // links without noticing repeats would go on through odd/self/self and so forth.
    QVERIFY(QFile::link(corpus, odd + QStringLiteral("/loop")));
    QVERIFY(QFile::link(QStringLiteral("."), odd + QStringLiteral("/self")));
    // Folders with a picture's and an archive's suffix: only the file type tells them from files.
    QVERIFY(QDir().mkpath(odd + QStringLiteral("/a folder.png")));
    QVERIFY(QDir().mkpath(odd + QStringLiteral("/a folder.zip")));

    // A tree 200 levels deep with a picture at the bottom.
    QString deep = corpus + QStringLiteral("/deep");
    // Adds 400 characters to the path, which tests depth while staying within the usual limit of a
    // path's length.
    for (int level = 0; level < 200; ++level)
        deep += QStringLiteral("/d");
    QVERIFY(QDir().mkpath(deep));
    writePicture(deep + QStringLiteral("/bottom.png"), Qt::red, 32, 32);

    addArchives(corpus + QStringLiteral("/archives"));
}

// Each archive holds one kind of trouble, and the covers expected in the browsing test follow from
// the entries written here. A change of names or order here needs the same change there.
void HostileFolderTest::addArchives(const QString &folder)
{
    QVERIFY(QDir().mkpath(folder));
    const QByteArray png = pictureBytes(Qt::magenta, "PNG", 48, 48);
    const QByteArray escape = escapeName.toUtf8();

    // Names that try to leave the extraction folder, each in front of a harmless cover.
    RawZip unsafe;
    // The forms differ on purpose: parent steps, absolute paths, backslashes, drive letters and a
    // server share. a/../../../ goes down one level and up three, so it ends two above its start,
    // which a check of the beginning alone would miss.
    for (const QByteArray &name : {"../../" + escape, "/tmp/" + escape, "..\\..\\" + escape, "C:/" + escape,
                                   "c:" + escape, "a/../../../" + escape, "a\\..\\..\\" + escape,
                                   "./../" + escape, "\\\\server\\share\\" + escape})
        unsafe.add(name, png);
    // Added last, so a reader must pass over nine unsafe names and still find this cover.
    unsafe.add("zzz.png", png);
    writeBytes(folder + QStringLiteral("/unsafe names.zip"), unsafe.finish());

    // Only unsafe names: no cover at all.
    RawZip onlyUnsafe;
    // No tile is expected for this archive, so it does not appear in the list of covers.
    onlyUnsafe.add("../" + escape, png);
    writeBytes(folder + QStringLiteral("/only unsafe.zip"), onlyUnsafe.finish());

    // A symbolic-link entry pointing out, then an entry written through it.
    RawZip links;
    // The upper half of the attributes is the Unix mode of a link, and the entry's data is the
    // link's target.
    links.add("0 link.png", "/tmp", 0120777u << 16);
    links.add("1 dir", "/tmp", 0120777u << 16);
    // If "1 dir" had been extracted as a link, this picture would land in /tmp, where
    // verifyNothingEscaped() looks for it.
    links.add("1 dir/" + escape, png);
    writeBytes(folder + QStringLiteral("/links.zip"), links.finish());

    // Bombs: a size over the limit as declared, a small declared size with far more data,
    // and entries that are honestly big.
    const QByteArray zeros64m = deflatedZeros(64 << 20);
    // Computed over 64 blocks of 1 MiB, each continuing from the last value, so no 64 MiB array is
    // needed. With a correct checksum the declared size is the only lie.
    const quint32 zerosCrc = [] {
        const QByteArray block(1 << 20, 0);
        quint32 crc = 0;
        for (int k = 0; k < 64; ++k)
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), uInt(block.size())));
        return crc;
    }();
    RawZip declared;
    // 0xfffffff0 lies 16 below 2^32, and also below 0xffffffff, which zip reserves to announce a
    // 64-bit size. Local and central headers agree on the false value.
    declared.addCentral("1.png", declared.addLocal("1.png", zeros64m, 8, 0xfffffff0u, zerosCrc), 8,
                        quint32(zeros64m.size()), 0xfffffff0u, zerosCrc);
    writeBytes(folder + QStringLiteral("/bomb declared.zip"), declared.finish());
    RawZip liar;
    liar.add("0.png", png);
    // Declares 1000 bytes but inflates to 67108864, so a limit checked only against the header
    // would let it through. The small 0.png before it supplies the cover.
    liar.addCentral("1.png", liar.addLocal("1.png", zeros64m, 8, 1000, zerosCrc), 8, quint32(zeros64m.size()),
                    1000, zerosCrc);
    writeBytes(folder + QStringLiteral("/bomb liar.zip"), liar.finish());
    RawZip honest;
    honest.add("00.png", png);
    // Four entries of exactly 64 MiB, 256 MiB in all. Each is just at the size the browsing test
    // still accepts for an extracted file.
    for (int k = 1; k <= 4; ++k) {
        const QByteArray name = QByteArray::number(k) + ".png";
        honest.addCentral(name, honest.addLocal(name, zeros64m, 8, 64u << 20, zerosCrc), 8,
                          quint32(zeros64m.size()), 64u << 20, zerosCrc);
    }
    writeBytes(folder + QStringLiteral("/bomb honest.zip"), honest.finish());

    // Fifty entries sharing one local entry, and two entries of one name.
    RawZip overlap;
    const quint32 shared = overlap.addLocal("000.png", png, 0, quint32(png.size()), crcOf(png));
    // Names 001.png to 050.png appear in the central directory alone; all lead to the one local
    // entry called 000.png.
    for (int k = 1; k <= 50; ++k)
        overlap.addCentral(QByteArray::number(k).rightJustified(3, '0') + ".png", shared, 0, quint32(png.size()),
                           quint32(png.size()), crcOf(png));
    // Same name, different pictures, so the second would overwrite the first when both are
    // extracted to one path.
    overlap.add("dup.png", png);
    overlap.add("dup.png", pictureBytes(Qt::yellow, "PNG", 48, 48));
    writeBytes(folder + QStringLiteral("/overlapping.zip"), overlap.finish());

    // Odd names and folders inside, a file where a folder is wanted, a truncated archive.
    RawZip odd;
    odd.add("a.png", png);
    // Needs a folder named a.png where the entry before it has already put a file.
    odd.add("a.png/b.png", png);
    odd.add("line\nbreak.png", png);
    odd.add("bad \xff\xfe.png", png);
    // Each part stays under the usual 255 bytes for a name, but the whole comes to 606 characters.
    odd.add(QByteArray(200, 'x') + "/" + QByteArray(200, 'y') + "/" + QByteArray(200, 'z') + ".png", png);
    odd.add("folder.png/", QByteArray());
    odd.add("empty.png", QByteArray());
    odd.add("garbage.psd", QByteArray(999, '\x8b'));
    odd.add("xyz.xyz", xyzClaiming(65535, 65535));
    writeBytes(folder + QStringLiteral("/odd entries.zip"), odd.finish());
    // 700 bytes end among the local entries, so the central directory and the end record are both
    // gone.
    writeBytes(folder + QStringLiteral("/truncated.zip"), odd.finish().left(700));
    writeBytes(folder + QStringLiteral("/empty.zip"), QByteArray());
    writeBytes(folder + QStringLiteral("/garbage.zip"), QByteArray(5000, '\x50'));

    // A zip named like a picture and a picture named like a zip; two archives of one name.
    RawZip cover;
    cover.add("cover.png", png);
    writeBytes(folder + QStringLiteral("/zip inside.jpg"), cover.finish());
    writeBytes(folder + QStringLiteral("/picture inside.zip"), png);
    // Shares its file name with two/same.zip, whose cover is another picture. Extraction folders
    // named after the archive alone would mix the two up.
    writeBytes(folder + QStringLiteral("/one/same.zip"), cover.finish());
    RawZip other;
    other.add("cover.png", pictureBytes(Qt::blue, "PNG", 48, 48));
    other.add("second.png", png);
    writeBytes(folder + QStringLiteral("/two/same.zip"), other.finish());
    writeBytes(folder + QStringLiteral("/UPPER.ZIP"), other.finish());
}

// Callable at any point after initTestCase(). A failure here returns only from this function; the
// calling test is marked as failed but goes on.
void HostileFolderTest::verifyNothingEscaped() const
{
    const QMap<QString, QString> corpusAfter = snapshot(corpusDir.path());
    // This pass finds changed and removed entries, the next one finds new ones; neither would do
    // alone.
    for (auto it = corpusBefore.constBegin(); it != corpusBefore.constEnd(); ++it)
        QVERIFY2(corpusAfter.value(it.key()) == it.value(), qPrintable(QStringLiteral("changed: ") + it.key()));
    for (auto it = corpusAfter.constBegin(); it != corpusAfter.constEnd(); ++it)
        QVERIFY2(corpusBefore.contains(it.key()), qPrintable(QStringLiteral("new: ") + it.key()));
    const QString cwd = QDir::currentPath();
    // The places the unsafe names lead to. From temp/unsafe names.zip, ../../ ends in the working
    // folder, while ../ from temp/only unsafe.zip ends in temp/ itself, so that is searched too.
    for (const QString &folder : {cwd, QFileInfo(cwd).path(), QStringLiteral("/tmp"), QStringLiteral("/"),
                                  QDir::tempPath(), cwd + QStringLiteral("/temp")})
        QVERIFY2(!QFileInfo::exists(folder + QLatin1Char('/') + escapeName), qPrintable(folder));
}

void HostileFolderTest::browsingOpeningAndCleaningStaysInsideTemp()
{
    // Declared first and so destroyed last: the 300 seconds also cover closing the window.
    const Watchdog watchdog(300);
    const QString work = QDir::currentPath();
    // The working folder may already hold files; only names that are not in this list are judged
    // at the end.
    const QStringList workBefore = entryNames(work);
    Settings::resetToStartValues();
    Settings::size = QSize(1000, 700);
    // A favourite that does not exist must survive the run as well, as the comparison after
    // closing shows.
    Settings::picturePaths = QStringList{corpus, corpus + QStringLiteral("/names"), QStringLiteral("/no/such/folder")};
    const QStringList favourites = Settings::picturePaths;

    ClosingMainWindow window = startClosingMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), realServerWait));
    UIThumnailView *view = MainWindow::thumbnailView();
    FillWatch fill(view);
    auto *back = window->findChild<QPushButton *>(QStringLiteral("button_back"));
    auto *cleanTemp = window->findChild<QPushButton *>(QStringLiteral("button_temp_del"));
    auto *allFolders = window->findChild<QPushButton *>(QStringLiteral("button_dir_mode"));
    auto *archivePage = view->findChild<QScrollArea *>(QStringLiteral("scrollArea_2"));
    // findChild() returns null for an unknown object name, so a renamed button fails here instead
    // of crashing at its first click.
    QVERIFY(back && cleanTemp && allFolders && archivePage);

    // Every folder of the corpus on its own, the archives folder last so its tiles stay.
    const QStringList folders = {corpus, corpus + QStringLiteral("/absurd"), corpus + QStringLiteral("/names"),
                                 corpus + QStringLiteral("/odd"), corpus + QStringLiteral("/deep/d/d"),
                                 corpus + QStringLiteral("/archives")};
    for (const QString &folder : folders) {
        QElapsedTimer timer;
        timer.start();
        // Reset before the folder is shown, so that the wait below is about this fill and not an
        // earlier one.
        fill.restart();
        showFolder(folder);
        QVERIFY2(fill.wait(120000), qPrintable(folder));
        qInfo("%s browsed in %lld ms", qPrintable(folder), timer.elapsed());
    }
    // QPointer turns null when its tile is deleted, so the loop below can notice a tile lost while
    // archives were opened.
    QList<QPointer<PictureBox>> archiveTiles;
    QStringList covers;
    for (PictureBox *tile : pageTiles(view, 0)) {
        // Covers have paths relative to the working folder, whereas plain pictures carry the
        // corpus's absolute path.
        if (tile->path().startsWith(QLatin1String("temp/"))) {
            archiveTiles.append(tile);
            covers.append(tile->path());
        }
    }
    // Sorted by character code, which puts UPPER.ZIP before the lower-case names; the order of the
    // tiles is not tested here.
    covers.sort();
    // Readable covers only: the unsafe, linked and broken archives get none or a safe one.
    // A cover that cannot be extracted (a link, a bomb) still gives a tile, with no picture.
    QCOMPARE(covers, (QStringList{"temp/UPPER.ZIP/cover.png", "temp/bomb declared.zip/1.png",
                                  "temp/bomb honest.zip/00.png", "temp/bomb liar.zip/0.png",
                                  "temp/links.zip/0 link.png", "temp/odd entries.zip/a.png",
                                  // libarchive names the shared entry as its local header does.
                                  "temp/overlapping.zip/000.png", "temp/unsafe names.zip/zzz.png"}));

    for (const QPointer<PictureBox> &tile : qAsConst(archiveTiles)) {
        QVERIFY(tile);
        // Copied before the click, so the failure message does not depend on the tile still being
        // there.
        const QString cover = tile->path();
        fill.restart();
        clickTile(tile);
        QTRY_VERIFY_WITH_TIMEOUT(archivePage->isVisible(), realServerWait);
        QVERIFY2(fill.wait(120000), qPrintable(cover));
        for (PictureBox *shown : pageTiles(view, 1))
            QVERIFY2(shown->path().startsWith(QLatin1String("temp/")), qPrintable(shown->path()));
        back->click();
        // Checked without waiting: Back must hide the archive page within the click itself.
        QVERIFY(!archivePage->isVisible());
    }
    // Comes before Clean Temp, which would remove escaped files along with temp/ and so hide them.
    verifyNothingEscaped();
    // No entry bigger than the limit, nor a half-written one, is left in temp/.
    QDirIterator extracted(work + QStringLiteral("/temp"), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
    while (extracted.hasNext()) {
        const QFileInfo file(extracted.next());
        QVERIFY2(!file.isSymLink() && !file.fileName().contains(QLatin1String(".part-")), qPrintable(file.filePath()));
        // The limit is inclusive, because the honest archive's entries are exactly 64 << 20 bytes.
        QVERIFY2(file.size() <= (64 << 20), qPrintable(file.filePath()));
    }

    cleanTemp->click();
    // Also without waiting: the folder must be gone when click() returns.
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/temp")));

    // The whole corpus in all-sub-folders mode: loops end, the deepest picture shows.
    allFolders->click();
    // Makes sure that the click switched the mode on; otherwise the checks below would run on a
    // single folder.
    QVERIFY(Settings::enableAllDirectory);
    fill.restart();
    showFolder(corpus);
    QVERIFY(fill.wait(120000));
    QStringList paths;
    // Archives of one name in different folders each show their own cover, so no path twice.
    for (PictureBox *tile : pageTiles(view, 0))
        paths.append(tile->path());
    QVERIFY(paths.contains(corpus + QStringLiteral("/good.png")));
    QVERIFY(std::any_of(paths.cbegin(), paths.cend(),
                        [](const QString &path) { return path.endsWith(QLatin1String("/d/d/d/bottom.png")); }));
    // removeDuplicates() returns how many paths it took out, so 0 means each tile has its own. It
    // alters the list and therefore comes after the searches.
    QCOMPARE(paths.removeDuplicates(), 0);

    // Closes the window before the last checks, so files written on closing are included in them.
    window.reset();
    verifyNothingEscaped();
    QCOMPARE(Settings::picturePaths, favourites);
    const QStringList allowed = {"App.log", "temp", "thumbs.bin", QCoreApplication::applicationName() + ".json"};
    for (const QString &name : entryNames(work))
        QVERIFY2(workBefore.contains(name) || allowed.contains(name), qPrintable(name));
}

// Runs the built program as its own process in a fresh folder, with a settings file written by
// hand. Closing it in the middle of its work tests that the shutdown is orderly and the settings
// come back whole.
void HostileFolderTest::theProgramClosesWithItsSettingsIntact()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QJsonObject settings;
    settings.insert(QStringLiteral("pos"), QStringLiteral("20 20"));
    settings.insert(QStringLiteral("size"), QStringLiteral("900 650"));
    // A line break within a path has to survive being read from JSON and written back.
    const QStringList favourites = {corpus, corpus + QStringLiteral("/line\nbreak"), QStringLiteral("/no/such")};
    settings.insert(QStringLiteral("picturePaths"), QJsonArray::fromStringList(favourites));
    settings.insert(QStringLiteral("splitter"), QString());
    settings.insert(QStringLiteral("lastShowPath"), corpus);
    settings.insert(QStringLiteral("selectTab"), 1);
    settings.insert(QStringLiteral("selectPixel"), 1);
    settings.insert(QStringLiteral("enableAllDirectory"), true);
    writeBytes(work.path() + QStringLiteral("/picshelf.json"), QJsonDocument(settings).toJson());

    QProcess program;
    program.setWorkingDirectory(work.path());
    // Passes the program's error output through to the test's own, so its messages appear in the
    // log.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(qEnvironmentVariable("PICSHELF_BUILD_DIR") + QStringLiteral("/picshelf"), QStringList());
    QVERIFY(program.waitForStarted(realServerWait));
    // Closed while it browses: its window shows and the first archive covers are extracted.
    QVERIFY(!waitForViewableWindows(program.processId(), 60000).isEmpty());
    // temp/ is absent from the fresh folder, so its appearance shows that the program has begun
    // extracting and is closed in mid-work.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(work.path() + QStringLiteral("/temp")); }, 60000));
    QCOMPARE(program.state(), QProcess::Running);
    if (!closeUntilFinished(program, realServerWait)) {
        // Killed and waited for before the test fails, so that no child is left running when the
        // QProcess is destroyed.
        program.kill();
        QVERIFY2(program.waitForFinished(realServerWait), "the program did not end when killed");
        QFAIL("the program did not close when asked");
    }
    // Checked before the exit code, which has a meaning only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QFile file(work.path() + QStringLiteral("/picshelf.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonObject written = QJsonDocument::fromJson(file.readAll(), &error).object();
    // A half-written file would fail to parse, and this says so before the single values are
    // compared.
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Compared as lists, so the order and number of the favourites count as well as their text.
    QCOMPARE(written.value(QStringLiteral("picturePaths")).toArray().toVariantList(),
             QJsonArray::fromStringList(favourites).toVariantList());
    QCOMPARE(written.value(QStringLiteral("lastShowPath")).toString(), corpus);
    QCOMPARE(written.value(QStringLiteral("enableAllDirectory")).toBool(), true);
    QCOMPARE(written.value(QStringLiteral("selectPixel")).toInt(), 1);
    QCOMPARE(written.value(QStringLiteral("selectTab")).toInt(), 1);

    // The folder held only picshelf.json at the start, so this list is complete and needs no
    // comparison with an earlier state.
    for (const QString &name : entryNames(work.path()))
        QVERIFY2(QStringList({"App.log", "picshelf.json", "temp", "thumbs.bin"}).contains(name), qPrintable(name));
    // The child process browsed the same corpus, so the snapshot from initTestCase() still
    // applies.
    verifyNothingEscaped();
}

PICSHELF_APP_TEST_MAIN(HostileFolderTest)
#include "x11_hostile.moc"
