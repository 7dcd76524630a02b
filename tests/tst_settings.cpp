/*
 * Checks how the settings pass through their JSON file: reading with fallbacks, writing the exact
 * text, and failing to write without harming what is there. The settings are static members of
 * Settings, so the tests share them; init() sets them back before each row and enters the
 * temporary folder, as the file name is relative. A test puts a file in place or sets members,
 * calls loadSettings() or saveSettings(), and compares members or bytes. The saving tests on
 * awkward places also collect warnings in a shared list, and UnwritablePlace makes a folder refuse
 * writes until the row ends.
 */
#include "FileSizeLimit.h"
#include "app/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <memory>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// At file level because a Qt message handler is a plain function pointer and can't capture a local
// list. Tests clear it just before the save they watch.
QStringList warnings;
void collectWarnings(QtMsgType, const QMessageLogContext &, const QString &message)
{
    warnings.append(message);
}

// Replaces whatever the file held; the text reaches the disk when `file` closes on return. A
// failed QVERIFY here leaves only this helper, with the failure already recorded for the running
// test.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that can't be opened gives the same empty array as an empty file, so compare the result
// with text that isn't empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a symbolic link says, as written; empty for anything else.
QString linkText(const QString &path)
{
    char text[PATH_MAX];
    // readlink() adds no terminating zero, so the length it returns is what bounds the text below.
    // It fails with -1 on a regular file, which ends as the empty string.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return length > 0 ? QFile::decodeName(QByteArray(text, int(length))) : QString();
}

// Follows links, so it tells the mode of the file at their end. The mask drops the file type bits,
// which lets callers compare with plain values such as 0640; -1 means there is nothing to ask
// about.
int modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden shows temporary files with a leading dot, and System shows dangling links, which QDir
    // otherwise leaves out. Without both, a leftover could go unseen in the before and after
    // comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// As the calling thread's effective rights see it (access() would ask with root's full set).
bool writable(const QString &path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

// Sets the calling thread's effective right to pass over file permissions (root's, held by
// default); lowering and raising it again within one's own permitted set needs no privilege.
bool setPermissionOverride(bool on)
{
    // Version 3 spreads the capability bits over two 32-bit blocks, hence the array, and the 0
    // names the calling thread. Reading the present sets first keeps the other rights unchanged
    // when they are written back.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const __u32 override = 1u << CAP_DAC_OVERRIDE;
    // Raising takes the bit from the permitted set, so for a thread that was never allowed it this
    // adds nothing and capset() still succeeds. Lowering clears the effective bit alone and leaves
    // the permitted one, which is what makes raising it again possible.
    data[0].effective = on ? data[0].effective | (data[0].permitted & override) : data[0].effective & ~override;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A folder that refuses writes the ways a user's disk does; all undone when it goes.
class UnwritablePlace
{
public:
    explicit UnwritablePlace(const QString &folder) : folder(folder) {}
    ~UnwritablePlace();

    // Mounts a small file system over the folder and enters it; false where mounting is not allowed.
    bool mountSmallTmpfs();
    // Writes a filler file until no room is left.
    bool fillUp();
    // Takes away the write permission, and where that does not bind (root) the calling thread's
    // right to pass over it, as long as the place lasts.
    bool makeReadOnly(const QString &path);
    // Writes past `bytes` into any file fail from now on.
    bool limitFileSizes(rlim_t bytes);

private:
    QString folder;
    bool mounted = false;
    // Paths with the permissions they had before makeReadOnly() changed them, for the destructor
    // to put back.
    QList<QPair<QString, QFile::Permissions>> permissions;
    // Set only when this object lowered the right itself, so the destructor doesn't raise it for a
    // thread that ran without it.
    bool overrideDropped = false;
    std::unique_ptr<FileSizeLimit> sizeLimit;
};

// Lifts the limits on the process and thread before touching files again. It runs on early returns
// from a failed QVERIFY too, so one failing row doesn't leave the next ones without rights or
// room.
UnwritablePlace::~UnwritablePlace()
{
    sizeLimit.reset();
    if (overrideDropped)
        setPermissionOverride(true);
    for (const auto &saved : qAsConst(permissions))
        QFile::setPermissions(saved.first, saved.second);
    if (mounted) {
        // Steps out to the parent folder first, so the working directory isn't left inside the
        // detached file system. MNT_DETACH takes the mount out of the tree even if something in it
        // is still in use.
        QDir::setCurrent(QFileInfo(folder).path());
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
}

bool UnwritablePlace::mountSmallTmpfs()
{
    // The result is kept apart from that of entering the folder, so the destructor unmounts even
    // if setCurrent() fails.
    mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
    // Entering again is needed although the path is the same: a working directory chosen before
    // the mount still means the covered folder, and relative names would miss the new file system.
    return mounted && QDir::setCurrent(folder);
}

// Works in the current folder, so mountSmallTmpfs() must have succeeded first. Unbuffered writing
// makes the lack of room show at write() itself and not at a later flush.
bool UnwritablePlace::fillUp()
{
    QFile filler("filler");
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    // The 64 KiB mount holds at most 16 blocks of 4096 bytes, so the loop ends early there. The
    // bound of 1000 blocks, about 4 MB, stops it with false if the place turns out to have no such
    // limit.
    for (int k = 0; k < 1000; ++k) {
        // A short write counts as full as well, since write() may store part of a block before
        // room runs out.
        if (filler.write(block) != block.size())
            return true;
    }
    return false;
}

// Judges success by asking whether the path is still writable, not by what setPermissions()
// returns, because root can write despite the cleared bits.
bool UnwritablePlace::makeReadOnly(const QString &path)
{
    const QFile::Permissions before = QFile::permissions(path);
    permissions.append({path, before});
    QFile::setPermissions(path, before & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
    // The order matters: for an ordinary user the path is already unwritable here, so the right is
    // left alone and nothing has to be restored.
    if (writable(path) && setPermissionOverride(false))
        overrideDropped = true;
    return !writable(path);
}

bool UnwritablePlace::limitFileSizes(rlim_t bytes)
{
    // The limit lasts as long as this object holds it; the destructor drops it before anything
    // else.
    sizeLimit.reset(new FileSizeLimit(bytes));
    return sizeLimit->active();
}
}

class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readsEachValueWithItsFallback_data();
    void readsEachValueWithItsFallback();
    void unusableFileKeepsStartValues_data();
    void unusableFileKeepsStartValues();
    void readsThePageMembersOfNewerFilesOnly_data();
    void readsThePageMembersOfNewerFilesOnly();
    void writesEveryMemberInTheIndentedForm();
    void writeThenReadGivesTheSameValues();
    void unwritableFileIsLoggedAndLeftAlone_data();
    void unwritableFileIsLoggedAndLeftAlone();
    void linkedFileIsWrittenThroughItsLinks_data();
    void linkedFileIsWrittenThroughItsLinks();

private:
    // One folder for the whole run, which is why init() has to clear away what the row before left
    // in it.
    QTemporaryDir dir;
};

// Runs before each data row. It goes back to the shared folder because some tests move into a
// folder of their own that is deleted when they end.
void SettingsTest::init()
{
    QVERIFY(dir.isValid());
    QDir::setCurrent(dir.path());
    // The name may be taken by a file or by a folder, depending on the last row. remove() deals
    // with the one and rmdir() with the other; usually there is nothing to delete, so the results
    // are ignored.
    QFile::remove(settingsFileName());
    QDir().rmdir(settingsFileName());
    Settings::resetToStartValues();
}

// A file that can be read gives fallbacks even when its content is no JSON object: size becomes
// 100 by 100. That differs from the start size of 800 by 600, which stays only when the file is
// unusable, as unusableFileKeepsStartValues() checks.
void SettingsTest::readsEachValueWithItsFallback_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<bool>("allDirectories");

    QTest::newRow("empty object") << QByteArray("{}") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("not json") << QByteArray("pos=1") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("top-level array") << QByteArray("[1,2]") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("plain values") << QByteArray(R"({"pos":"120 80","size":"640 480","picturePaths":["/a","/b"],"selectPixel":3,"enableAllDirectory":true})")
                                  << QPoint(120, 80) << QSize(640, 480) << QStringList{"/a", "/b"} << 3 << true;
    QTest::newRow("negative pos") << QByteArray(R"({"pos":"-8 -8"})") << QPoint(-8, -8) << QSize(100, 100) << QStringList() << 0 << false;
    // A pair must be exactly two parts with one blank between them. Three numbers, two blanks or a
    // single number give the fallback for the whole pair, not a partly filled one.
    QTest::newRow("three numbers") << QByteArray(R"({"pos":"1 2 3","size":"1 2 3"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("two blanks") << QByteArray(R"({"pos":"1  2"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("one number") << QByteArray(R"({"size":"300"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    // Two parts that aren't numbers pass as a pair, and each becomes 0. So size is 0 by 0 here,
    // not the fallback of 100 by 100.
    QTest::newRow("words") << QByteArray(R"({"pos":"a b","size":"x y"})") << QPoint(0, 0) << QSize(0, 0) << QStringList() << 0 << false;
    QTest::newRow("null pair") << QByteArray(R"({"size":null})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("pair as number") << QByteArray(R"({"pos":5})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    // Numbers aren't rounded: 2.5 falls back to 0, while 2.0 in the next row is whole and gives 2.
    // 3000000000 is above the largest 32-bit int, 2147483647, and falls back too.
    QTest::newRow("fractional index") << QByteArray(R"({"selectPixel":2.5})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("whole float index") << QByteArray(R"({"selectPixel":2.0})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 2 << false;
    QTest::newRow("out of int range") << QByteArray(R"({"selectPixel":3000000000})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("index kept unchecked") << QByteArray(R"({"selectPixel":-7})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << -7 << false;
    QTest::newRow("bool as text") << QByteArray(R"({"enableAllDirectory":"true"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    // An entry that isn't text stays as an empty string, so the list keeps its length and the
    // later entries their positions.
    QTest::newRow("path and number") << QByteArray(R"({"picturePaths":["/p",7]})") << QPoint(0, 0) << QSize(100, 100) << QStringList{"/p", ""} << 0 << false;
    QTest::newRow("paths not an array") << QByteArray(R"({"picturePaths":"/p"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
}

void SettingsTest::readsEachValueWithItsFallback()
{
    QFETCH(QByteArray, json);
    // Values that differ from the fallbacks, so a member missing from the file must be actively
    // set. If loading merely skipped it, "stale", 1 or true would remain and the row would fail.
    Settings::picturePaths = QStringList{"stale"};
    Settings::selectPixel = 1;
    Settings::enableAllDirectory = true;
    writeText(settingsFileName(), json);
    loadSettings();
    QTEST(Settings::pos, "pos");
    QTEST(Settings::size, "size");
    QTEST(Settings::picturePaths, "paths");
    QTEST(Settings::selectPixel, "selectPixel");
    QTEST(Settings::enableAllDirectory, "allDirectories");
    // No row contains these two members, so both must end at their fallbacks whatever else the
    // file says.
    QCOMPARE(Settings::selectTab, 0);
    QCOMPARE(Settings::splitter, QString());
}

void SettingsTest::unusableFileKeepsStartValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file") << "none";
    // Zero bytes count as no file at all, unlike "{}", which is read and brings the fallbacks.
    QTest::newRow("empty file") << "empty";
    QTest::newRow("folder of that name") << "folder";
}

void SettingsTest::unusableFileKeepsStartValues()
{
    QFETCH(QString, kind);
    if (kind == "empty")
        writeText(settingsFileName(), QByteArray());
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(settingsFileName()));
    // 1 differs from the fallback 0 that loading a readable file would set, so finding it
    // unchanged below shows that no member was touched.
    Settings::selectTab = 1;
    bool called = false;
    // The callback must not run at all on failure, since a call with an empty object would
    // overwrite the members with fallbacks.
    QVERIFY(!readJsonFile(settingsFileName(), [&](const QJsonObject &) { called = true; }));
    QVERIFY(!called);
    loadSettings();
    QCOMPARE(Settings::size, QSize(800, 600));
    QCOMPARE(Settings::selectTab, 1);
}

void SettingsTest::readsThePageMembersOfNewerFilesOnly_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("sortOrder");
    QTest::addColumn<bool>("sortDescending");
    QTest::addColumn<bool>("showNames");
    QTest::addColumn<int>("selectPixel");
    // The other members must still be read when the three newer ones are missing; selectPixel
    // coming out as 2 shows it.
    QTest::newRow("older file without them")
        << QByteArray(R"({"pos":"1 2","size":"300 200","picturePaths":[],"splitter":"","lastShowPath":"/p","selectTab":0,"selectPixel":2,"enableAllDirectory":false})")
        << "name" << false << false << 2;
    QTest::newRow("all three") << QByteArray(R"({"sortOrder":"date","sortDescending":true,"showNames":true})") << "date"
                               << true << true << 0;
    QTest::newRow("size") << QByteArray(R"({"sortOrder":"size"})") << "size" << false << false << 0;
    // A wrong type is not converted: the number 2 gives "name" and the text "true" gives false.
    // The same holds in the next row, where 1 doesn't turn into true.
    QTest::newRow("order as number") << QByteArray(R"({"sortOrder":2,"showNames":"true"})") << "name" << false << false << 0;
    QTest::newRow("flags as numbers") << QByteArray(R"({"sortDescending":1,"showNames":0})") << "name" << false << false << 0;
}

void SettingsTest::readsThePageMembersOfNewerFilesOnly()
{
    QFETCH(QByteArray, json);
    // Set to the opposite of the fallbacks for the same reason as in
    // readsEachValueWithItsFallback().
    Settings::sortOrder = "stale";
    Settings::sortDescending = true;
    Settings::showNames = true;
    writeText(settingsFileName(), json);
    loadSettings();
    QTEST(Settings::sortOrder, "sortOrder");
    QTEST(Settings::sortDescending, "sortDescending");
    QTEST(Settings::showNames, "showNames");
    QTEST(Settings::selectPixel, "selectPixel");
}

// Compares the whole file byte for byte, so adding, renaming or reformatting a member has to be
// matched in the expected text.
void SettingsTest::writesEveryMemberInTheIndentedForm()
{
    Settings::pos = QPoint(-8, 12);
    Settings::size = QSize(1024, 768);
    Settings::picturePaths = QStringList{"/x/y"};
    Settings::splitter = "00ff";
    Settings::lastShowPath = "/x/y";
    Settings::selectTab = 1;
    Settings::selectPixel = 2;
    Settings::enableAllDirectory = true;
    Settings::sortOrder = "size";
    Settings::sortDescending = true;
    Settings::showNames = true;
    saveSettings();

    QFile file(settingsFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The members stand in alphabetical order because QJsonObject keeps its keys sorted, not in
    // the order they were set above. Points and sizes are one string of two numbers, such as "-8
    // 12".
    const QByteArray expected =
        "{\n"
        "    \"enableAllDirectory\": true,\n"
        "    \"lastShowPath\": \"/x/y\",\n"
        "    \"picturePaths\": [\n"
        "        \"/x/y\"\n"
        "    ],\n"
        "    \"pos\": \"-8 12\",\n"
        "    \"selectPixel\": 2,\n"
        "    \"selectTab\": 1,\n"
        "    \"showNames\": true,\n"
        "    \"size\": \"1024 768\",\n"
        "    \"sortDescending\": true,\n"
        "    \"sortOrder\": \"size\",\n"
        "    \"splitter\": \"00ff\"\n"
        "}\n";
    QCOMPARE(text, expected);
}

void SettingsTest::writeThenReadGivesTheSameValues()
{
    Settings::pos = QPoint(5, 6);
    Settings::size = QSize(700, 500);
    // The repeated path must come back in its place: the list is neither sorted nor stripped of
    // duplicates.
    Settings::picturePaths = QStringList{"/a b", "/c", "/a b"};
    Settings::splitter = "abcdef";
    Settings::lastShowPath = "/c";
    Settings::selectTab = 1;
    Settings::selectPixel = 3;
    Settings::enableAllDirectory = true;
    Settings::sortOrder = "date";
    Settings::sortDescending = true;
    Settings::showNames = true;
    saveSettings();
    // Without this reset the comparisons below would pass on the values still in memory, even if
    // nothing had been saved or loaded.
    Settings::resetToStartValues();
    loadSettings();
    QCOMPARE(Settings::pos, QPoint(5, 6));
    QCOMPARE(Settings::size, QSize(700, 500));
    QCOMPARE(Settings::picturePaths, (QStringList{"/a b", "/c", "/a b"}));
    QCOMPARE(Settings::splitter, QString("abcdef"));
    QCOMPARE(Settings::lastShowPath, QString("/c"));
    QCOMPARE(Settings::selectTab, 1);
    QCOMPARE(Settings::selectPixel, 3);
    QCOMPARE(Settings::enableAllDirectory, true);
    QCOMPARE(Settings::sortOrder, QString("date"));
    QCOMPARE(Settings::sortDescending, true);
    QCOMPARE(Settings::showNames, true);
}

void SettingsTest::unwritableFileIsLoggedAndLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder in its place") << "folder";
    QTest::newRow("read-only file") << "read-only file";
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("link to a full device") << "link to /dev/full";
    // A full disk as any user can make one: the file may not grow past 2 KiB.
    QTest::newRow("full disk: file size limit") << "file size limit";
    QTest::newRow("full file system") << "full tmpfs";
}

// Sets up one way of failing, saves, and then expects three things: the old content or link is
// unchanged, no extra file is left behind, and exactly one warning was given.
void SettingsTest::unwritableFileIsLoggedAndLeftAlone()
{
    QFETCH(QString, kind);
    const QByteArray old = R"({"picturePaths": ["/kept"], "size": "640 480"})";
    // About 5 KB of favourites: more than the old file, so emptying it first frees too little
    // room, and less than what a buffered writer keeps until its last flush.
    for (int k = 0; k < 120; ++k)
        Settings::picturePaths.append(QString("/photos/%1/a favourite folder").arg(k));
    QTemporaryDir row(dir.filePath("place-XXXXXX"));
    QVERIFY(QDir::setCurrent(row.path()));
    const QString name = settingsFileName();
    // Declared after `row` so that it is destroyed first: the mount must be gone and the
    // permissions back before QTemporaryDir deletes the folder.
    UnwritablePlace place(row.path());
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(name));
    } else if (kind == "link to /dev/full") {
        QVERIFY(QFile::link("/dev/full", name));
    } else if (kind == "full tmpfs") {
        if (!place.mountSmallTmpfs())
            QSKIP("no permission to mount a file system here; the file size limit row stands in");
        // Written after mounting, since the mount would hide a file made earlier, and before
        // filling up, since afterwards there would be no room for it.
        writeText(name, old);
        QVERIFY(place.fillUp());
    } else {
        // The old file has to exist before the restrictions are applied, as each of them could
        // keep this write from succeeding.
        writeText(name, old);
        if (kind == "read-only file")
            QVERIFY(place.makeReadOnly(name));
        if (kind == "read-only folder")
            QVERIFY(place.makeReadOnly(QDir::currentPath()));
        // The old text is well under 2048 bytes and stays readable as it is, while the roughly 5
        // KB of new settings can't fit.
        if (kind == "file size limit")
            QVERIFY(place.limitFileSizes(2048));
    }
    // Taken after the setup, so that the filler file and the link count as already there.
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    warnings.clear();
    // Nothing between installing and restoring the handler may return early, or later messages
    // would keep going to the list. That is why the checks wait until the previous handler is
    // back.
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    saveSettings();
    qInstallMessageHandler(previous);

    if (kind == "folder")
        QVERIFY(QFileInfo(name).isDir());
    else if (kind == "link to /dev/full")
        QCOMPARE(QFileInfo(name).symLinkTarget(), QString("/dev/full"));
    else
        QCOMPARE(readFile(name), old);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
    QCOMPARE(warnings, QStringList{"Couldn't open save.json"});
}

using Links = QList<QPair<QString, QString>>;

// Dotfiles kept in a folder of their own and linked in. Each link is a name and what it says,
// "@" standing for the test's folder; the file is where the links end.
void SettingsTest::linkedFileIsWrittenThroughItsLinks_data()
{
    QTest::addColumn<Links>("links");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("written");
    const QString settings = settingsFileName();
    QTest::newRow("relative link into another folder")
        << Links{{settings, "dotfiles/" + settings}} << "dotfiles/" + settings << true << true;
    QTest::newRow("absolute link") << Links{{settings, "@/dotfiles/" + settings}} << "dotfiles/" + settings << true << true;
    // The second link is read from its own folder, not the first one's.
    QTest::newRow("link to a link") << Links{{settings, "dotfiles/current.json"}, {"dotfiles/current.json", settings}}
                                    << "dotfiles/" + settings << true << true;
    // Saving creates the file at the end of the link, as long as its folder exists. In the next
    // row the folder is missing, so the save must fail and not create it.
    QTest::newRow("dangling link") << Links{{settings, "dotfiles/" + settings}} << "dotfiles/" + settings << false << true;
    QTest::newRow("dangling link into a missing folder")
        << Links{{settings, "gone/" + settings}} << "gone/" + settings << false << false;
    // Here the links have no end, so the expected file is the settings name itself, which counts
    // as not existing while the loop stands.
    QTest::newRow("links in a loop") << Links{{settings, "other.json"}, {"other.json", settings}} << settings << false
                                     << false;
}

void SettingsTest::linkedFileIsWrittenThroughItsLinks()
{
    QFETCH(Links, links);
    QFETCH(QString, file);
    QFETCH(bool, fileExists);
    QFETCH(bool, written);
    QTemporaryDir row(dir.filePath("links-XXXXXX"));
    QVERIFY(QDir::setCurrent(row.path()));
    QVERIFY(QDir().mkdir("dotfiles"));
    const QByteArray old = R"({"picturePaths": ["/kept"]})";
    if (fileExists) {
        writeText(file, old);
        // This is mode 0640, chosen to differ from the 0644 that a new file gets under the common
        // umask 022. A save that put a fresh file in place without copying the mode would be
        // noticed.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    for (auto &link : links) {
        // Changes the fetched copy, so the comparison after saving uses the text that was really
        // written into the link.
        link.second.replace("@", row.path());
        // symlink() stores the text as given and doesn't need the target to exist, which the
        // relative, dangling and looping rows depend on.
        QCOMPARE(::symlink(QFile::encodeName(link.second).constData(), QFile::encodeName(link.first).constData()), 0);
    }
    const QStringList before = entriesOf(".");
    const QStringList dotfilesBefore = entriesOf("dotfiles");

    Settings::picturePaths = QStringList{"/new"};
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    saveSettings();
    qInstallMessageHandler(previous);

    // The links must still be links with the same text; a save that renamed a new file over the
    // settings name would replace the first of them.
    for (const auto &link : qAsConst(links))
        QCOMPARE(linkText(link.first), link.second);
    QCOMPARE(entriesOf("."), before);
    if (written) {
        QCOMPARE(warnings, QStringList());
        const QJsonObject saved = QJsonDocument::fromJson(readFile(file)).object();
        QCOMPARE(saved.value("picturePaths").toVariant().toStringList(), QStringList{"/new"});
        QStringList dotfilesAfter = dotfilesBefore;
        if (fileExists) {
            QCOMPARE(modeOf(file), 0640);
        } else {
            // The umask can only be read by setting it, so it is put to 0 and restored at once.
            // With 022 the mode expected of a new file is 0666 & ~022 = 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            QCOMPARE(modeOf(file), int(0666 & ~mask));
            // The created file is the one change allowed in the folder. Sorting puts its name
            // where the sorted listing will have it.
            dotfilesAfter << QFileInfo(file).fileName();
            dotfilesAfter.sort();
        }
        QCOMPARE(entriesOf("dotfiles"), dotfilesAfter);
    } else {
        QCOMPARE(warnings, QStringList{"Couldn't open save.json"});
        // exists() follows links, so it is false both for the missing folder and for the loop,
        // even though the links themselves are there.
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(entriesOf("dotfiles"), dotfilesBefore);
    }
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
