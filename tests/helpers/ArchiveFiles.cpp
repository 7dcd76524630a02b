/*
 * Packs a list of in-memory entries into an archive on disk, with the writer chosen by kind.
 * Unencrypted zip and rar are built straight from the entries, so no file system limits their
 * names. The other kinds first lay the entries out in a temporary folder, where names it cannot
 * hold are swapped for placeholders, and then run tar, bsdtar or 7z there. The list of names on
 * disk runs parallel to the entries, index by index, and tells the later steps which ones were
 * renamed. Failures come back as text, and an empty string means success.
 */
#include "ArchiveFiles.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02. The
// loop tests at its end so that 0 still yields one byte.
QByteArray vint(quint64 value)
{
    QByteArray bytes;
    do {
        char byte = char(value & 0x7f);
        value >>= 7;
        if (value)
            byte = char(byte | 0x80);
        bytes.append(byte);
    } while (value);
    return bytes;
}

QByteArray little32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

quint32 crcOf(const QByteArray &bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

// One block: its CRC32, then its size and the fields from the type on (no extra area), then
// its data area, which file headers always declare, if only as empty.
QByteArray rar5Block(quint64 type, const QByteArray &fields, const QByteArray *data = nullptr)
{
    QByteArray body = vint(type) + vint(data ? 0x0002 : 0);
    if (data)
        body += vint(quint64(data->size()));
    body += fields;
    // The CRC covers the size field too, but neither itself nor the data area. For the end block
    // the body is 05 00 00, so the CRC is taken over 03 05 00 00.
    const QByteArray header = vint(quint64(body.size())) + body;
    return little32(crcOf(header)) + header + (data ? *data : QByteArray());
}

// Returns an empty string on success, else the program's name and what it printed on either
// channel. A program that cannot start, or is still running after two minutes, counts as failed.
QString run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
    return QString();
}

// Whole path components are compared with "..", so "a..b" may be staged while "a/../b" may not.
bool isStageable(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// The entries as files of a folder, under their own names where a file system can hold them
// and as "entry<N>" otherwise; returns the names on disk, in order.
QStringList stage(const QString &folder, const QList<PackedEntry> &entries)
{
    QStringList names;
    QStringList links;
    for (int index = 0; index < entries.size(); ++index) {
        const PackedEntry &entry = entries.at(index);
        QString name = entry.name;
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        // Never written through a link staged before it.
        const bool belowLink = std::any_of(links.cbegin(), links.cend(), [&](const QString &link) {
            // The added slash keeps a link "a" from catching "ab"; "a/b" and anything deeper
            // counts as below it.
            return name.startsWith(link + QLatin1Char('/'));
        });
        if (!isStageable(name) || belowLink)
            name = QStringLiteral("entry%1").arg(index);
        // Recorded after any renaming, because later entries are checked against the name the link
        // has on disk.
        if (entry.type == PackedEntry::Symlink)
            links << name;
        const QString path = folder + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        switch (entry.type) {
        case PackedEntry::Folder:
            QDir().mkpath(path);
            break;
        case PackedEntry::Symlink:
            QFile::link(QString::fromUtf8(entry.data), path);
            break;
        // The data must be the on-disk name of an entry staged earlier, since link() needs an
        // existing target.
        case PackedEntry::Hardlink:
            ::link(QFile::encodeName(folder + QLatin1Char('/') + QString::fromUtf8(entry.data)).constData(),
                   QFile::encodeName(path).constData());
            break;
        case PackedEntry::File: {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(entry.data);
            break;
        }
        }
        names.append(name);
    }
    return names;
}

QString writeZip(const QString &path, const QList<PackedEntry> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return QStringLiteral("cannot create ") + path;
    for (const PackedEntry &entry : entries) {
        // A zip marks a folder by the slash at the end of its name, so one is added where the
        // entry lacks it.
        QuaZipNewInfo info(entry.type == PackedEntry::Folder && !entry.name.endsWith(QLatin1Char('/'))
                               ? entry.name + QLatin1Char('/') : entry.name);
        // The upper 16 bits hold the Unix mode, here a symbolic link with all permissions; the
        // link's target is written below as the entry's content.
        if (entry.type == PackedEntry::Symlink)
            info.externalAttr = quint32(0120777) << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.data) != entry.data.size())
            return QStringLiteral("cannot write ") + entry.name;
        file.close();
    }
    zip.close();
    // The central directory is written on closing, so an archive can still fail here after all its
    // entries went in.
    return zip.getZipError() == UNZ_OK ? QString() : QStringLiteral("cannot close ") + path;
}

// GNU tar for names a file system holds; bsdtar, renaming the staged files, for the rest.
QString writeTar(const QString &kind, const QString &path, const QString &folder, const QList<PackedEntry> &entries,
                 const QStringList &staged)
{
    // A tar kind added to packedKinds() needs a row here too, or it would be packed uncompressed
    // without an error.
    static const QHash<QString, QString> compression{{"tar", ""}, {"tar.gz", "-z"}, {"tar.bz2", "-j"},
                                                     {"tar.xz", "-J"}, {"tar.zst", "--zstd"}};
    bool renamed = false;
    QStringList renames;
    for (int index = 0; index < entries.size(); ++index) {
        // One differing name sends the whole archive to bsdtar. A folder given as "dir/" is
        // enough, as it was staged as "dir".
        if (staged.at(index) == entries.at(index).name)
            continue;
        renamed = true;
        QString replacement = entries.at(index).name;
        // In a replacement, "&" stands for the matched text and a backslash escapes, so both are
        // escaped: "a&b" becomes "a\&b". Backslashes go first, or the ones added for "&" would be
        // doubled.
        replacement.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('&'), QStringLiteral("\\&"));
        // An entry "../x" at index 2 gives "|^entry2$|../x|". Both arguments go in through one
        // arg() call, so a "%2" inside a name is not filled in again.
        renames << QStringLiteral("-s") << QStringLiteral("|^%1$|%2|").arg(staged.at(index), replacement);
    }
    QStringList arguments;
    if (!compression.value(kind).isEmpty())
        arguments << compression.value(kind);
    // Each entry is named on the command line, so recursion is off to keep files below a listed
    // folder from being stored twice. The "--" lets names start with a dash.
    if (!renamed)
        return run(QStringLiteral("tar"), arguments + QStringList{"--no-recursion", "-cf", path, "--"} + staged, folder);
    // Here -n turns recursion off, and -P keeps leading slashes that bsdtar would otherwise strip.
    return run(QStringLiteral("bsdtar"), arguments + QStringList{"-n", "-P"} + renames + QStringList{"-cf", path} + staged,
               folder);
}

// A RAR 5 archive of stored entries (files and folders), written from the published format.
QByteArray storedRar5(const QList<PackedEntry> &entries)
{
    // The length is given because the signature ends in a zero byte, which would otherwise be
    // taken for the string's end.
    QByteArray bytes("Rar!\x1a\x07\x01\x00", 8);
    bytes += rar5Block(1, vint(0));  // main header: no archive flags
    for (const PackedEntry &entry : entries) {
        const bool folder = entry.type == PackedEntry::Folder;
        QString name = entry.name;
        while (folder && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        const QByteArray utf8 = name.toUtf8();
        // File flags: a folder, or a file with its data's CRC32.
        QByteArray fields = vint(folder ? 0x0001 : 0x0004) + vint(folder ? 0 : quint64(entry.data.size()));
        fields += vint(folder ? 040755 : 0100644);  // attributes: a Unix mode
        if (!folder)
            fields += little32(crcOf(entry.data));
        fields += vint(0);  // compression: version 0, stored
        fields += vint(1);  // host: Unix
        // The length counts UTF-8 bytes, not characters: "é" counts as 2.
        fields += vint(quint64(utf8.size())) + utf8;
        bytes += rar5Block(2, fields, &entry.data);
    }
    bytes += rar5Block(5, vint(0));  // end of archive: the last volume
    return bytes;
}

} // namespace

QStringList packedKinds()
{
    return {"zip", "7z", "rar", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst"};
}

QString writeArchive(const QString &kind, const QString &path, const QList<PackedEntry> &entries,
                     const ArchiveOptions &options)
{
    QDir().mkpath(QFileInfo(path).path());
    // 7z's "a" command adds to an archive that already exists, so an old file would leave its
    // entries in the new one.
    QFile::remove(path);
    // The tools run inside the staging folder, where a relative path would point to the wrong
    // place.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (kind == QLatin1String("rar")) {
        QFile file(path);
        const QByteArray bytes = storedRar5(entries);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? QString()
                                                                                    : QStringLiteral("cannot write ") + path;
    }
    // QuaZip writes the plain zips; one with a password falls through to 7z below.
    if (kind == QLatin1String("zip") && options.password.isEmpty())
        return writeZip(absolute, entries);
    QTemporaryDir folder;
    if (!folder.isValid())
        return QStringLiteral("no staging folder");
    const QStringList staged = stage(folder.path(), entries);
    if (kind.startsWith(QLatin1String("tar")))
        return writeTar(kind, absolute, folder.path(), entries, staged);
    if (kind == QLatin1String("7z") || kind == QLatin1String("zip")) {
        // Folders come with the files below them; given as well, 7z would add those twice.
        QStringList files;
        for (int index = 0; index < entries.size(); ++index) {
            // A staged name that is no prefix of the entry's own was replaced: "dir/" staged as
            // "dir" passes, "../x" staged as "entry0" does not. An empty folder passes as well,
            // but leaves nothing in the archive.
            if (!entries.at(index).name.startsWith(staged.at(index)))
                return QStringLiteral("7z stores only names a file system holds");
            if (entries.at(index).type != PackedEntry::Folder)
                files << staged.at(index);
        }
        // With -snl symbolic links are stored as links instead of the files they point to.
        QStringList arguments{"a", "-bd", "-snl", "-t" + kind};
        if (kind == QLatin1String("7z"))
            arguments << (options.solid ? QStringLiteral("-ms=on") : QStringLiteral("-ms=off"));
        if (!options.password.isEmpty())
            arguments << "-p" + options.password;
        // This switch belongs to the 7z format, so encryptHeaders must stay off for a zip.
        if (options.encryptHeaders)
            arguments << QStringLiteral("-mhe=on");
        return run(QStringLiteral("7z"), arguments + QStringList{absolute, "--"} + files, folder.path());
    }
    return QStringLiteral("no writer for ") + kind;
}
