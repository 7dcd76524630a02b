#include "files/ArchiveReader.h"

#include "platform/NaturalOrder.h"
#include "files/PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <archive.h>
#include <archive_entry.h>
#include <limits>
#include <memory>

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QString extractionRoot()
{
    return archiveExtractionFolder() + QLatin1Char('/');
}

// The same check on the disk: the folder's nearest existing ancestor must resolve below the
// root, so a symbolic link inside "temp" can never lead the folders we create outside it.
bool folderResolvesBelowExtractionRoot(const QString &folder)
{
    const QString root = QFileInfo(extractionRoot()).canonicalFilePath();
    QString existing = folder;
    while (!QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    return !root.isEmpty() && (resolved == root || resolved.startsWith(root + QLatin1Char('/')));
}

struct ArchiveFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// The formats we show, whatever the file's name says (comic books are often named for another
// kind than they are). Only libarchive's own decoders: a filter it would run as an outside
// program (ARCHIVE_WARN) refuses the archive, so reading never starts a process. No passphrase
// is ever set, so encrypted data fails instead of asking.
Archive openArchive(const QString &path)
{
    Archive a(archive_read_new());
    if (!a)
        return Archive();
    int (*const support[])(archive *) = {
        archive_read_support_format_zip, archive_read_support_format_rar, archive_read_support_format_rar5,
        archive_read_support_format_7zip, archive_read_support_format_tar, archive_read_support_filter_gzip,
        archive_read_support_filter_bzip2, archive_read_support_filter_xz, archive_read_support_filter_zstd,
    };
    for (auto add : support) {
        if (add(a.get()) != ARCHIVE_OK)
            return Archive();
    }
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK)
        return Archive();
    return a;
}

ArchiveEntry describe(archive_entry *header)
{
    ArchiveEntry entry;
    const char *utf8 = archive_entry_pathname_utf8(header);
    const char *stored = utf8 ? utf8 : archive_entry_pathname(header);
    entry.name = normalisedEntryName(stored ? QString::fromUtf8(stored) : QString());
    if (archive_entry_hardlink(header) || archive_entry_symlink(header)) {
        entry.type = ArchiveEntry::Link;
    } else {
        switch (archive_entry_filetype(header)) {
        case AE_IFREG: entry.type = ArchiveEntry::File; break;
        case AE_IFDIR: entry.type = ArchiveEntry::Folder; break;
        case AE_IFLNK: entry.type = ArchiveEntry::Link; break;
        default: entry.type = ArchiveEntry::Special; break;
        }
    }
    // Some formats (7-Zip) name folders without the slash.
    if (entry.type == ArchiveEntry::Folder && !entry.name.isEmpty() && !entry.name.endsWith(QLatin1Char('/')))
        entry.name += QLatin1Char('/');
    if (archive_entry_size_is_set(header))
        entry.size = archive_entry_size(header);
    entry.encrypted = archive_entry_is_encrypted(header);
    return entry;
}

// What a visitor did with an entry: left it to the walk, read its data itself (and counted
// the work), or ended the walk.
enum class Visit { Pass, Read, Stop };
using Visitor = std::function<Visit(archive *a, const ArchiveEntry &entry, qint64 &work)>;

// Reads the data of the current entry to its end, counting it in decoded and handing each
// piece to take, when given; false when it cannot be read, decodes past limit, or take refuses.
bool readEntryData(archive *a, qint64 &decoded, qint64 limit, const std::function<bool(const char *, qint64)> &take)
{
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const la_ssize_t count = archive_read_data(a, buffer.data(), size_t(buffer.size()));
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        decoded += count;
        if (decoded > limit || (take && !take(buffer.constData(), count)))
            return false;
    }
}

// What a walk reads: only the headers, or data as well.
enum class Walk { Headers, Data };

// Zip entries are found through the central directory and an uncompressed tar's are laid end
// to end, so libarchive passes them by seeking and decodes nothing. 7-Zip keeps every header
// at the end, so a walk of the headers alone decodes nothing either; reading an entry decodes
// its solid block up to it, what the walk passed included. Any other kind may have to decode
// what it passes (a solid RAR, a compressed stream).
bool passesForNothing(archive *a, Walk walk)
{
    const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_ZIP || (format == ARCHIVE_FORMAT_7ZIP && walk == Walk::Headers)
        || (format == ARCHIVE_FORMAT_TAR && archive_filter_count(a) == 1 && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE);
}

// Debian 12's libarchive (3.6) stops at a RAR 5 archive whose names are encrypted without
// saying why. Its first block after the signature is then the archive encryption header (type
// 4): the block's CRC32, then its size and type as variable-length integers.
bool hasEncryptedRar5Headers(const QString &path)
{
    static const QByteArray signature("Rar!\x1a\x07\x01\x00", 8);
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(32) : QByteArray();
    if (!head.startsWith(signature))
        return false;
    int at = signature.size() + 4;
    auto readVint = [&](quint64 &value) {
        value = 0;
        for (int shift = 0; at < head.size() && shift < 64; shift += 7) {
            const quint8 byte = quint8(head.at(at++));
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    };
    quint64 size = 0;
    quint64 type = 0;
    return readVint(size) && readVint(type) && type == 4;
}

// Walks the headers in archive order. An entry the visitor passes costs its declared size
// (libarchive skips it, decoding it where the format must) or, undeclared, what reading it
// decodes. True when the walk reached the end or the visitor ended it; false for an archive
// that cannot be opened, an unreadable header, or work past workLimit.
bool walkArchive(const QString &path, Walk walk, qint64 workLimit, const Visitor &visit, bool *encrypted = nullptr)
{
    Archive a = openArchive(path);
    if (!a)
        return false;
    qint64 work = 0;
    bool complete = false;
    for (;;) {
        archive_entry *header = nullptr;
        const int status = archive_read_next_header(a.get(), &header);
        if (status == ARCHIVE_EOF) {
            complete = true;
            break;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            break;
        const ArchiveEntry entry = describe(header);
        const Visit visited = visit(a.get(), entry, work);
        if (visited == Visit::Stop) {
            complete = true;
            break;
        }
        if (visited == Visit::Pass && !passesForNothing(a.get(), walk)) {
            if (entry.size >= 0)
                work += entry.size;
            else if (!readEntryData(a.get(), work, workLimit, {}))
                break;
        }
        if (work > workLimit)
            break;
    }
    if (encrypted)
        *encrypted = archive_read_has_encrypted_entries(a.get()) > 0;
    return complete;
}

// Decompresses the current entry into a temporary file beside `target` and renames it to
// `target` once complete and checked, so no truncated picture is ever left behind: an entry
// whose declared size is known must give exactly that many bytes (one cut short at the end of
// a volume gives fewer).
bool writeCurrentEntry(archive *a, qint64 declared, qint64 limit, const QString &target, qint64 &decoded)
{
    // Named apart from the target: a target name near the 255-byte limit leaves no room to add to it.
    QTemporaryFile part(QFileInfo(target).absolutePath() + QStringLiteral("/.part-XXXXXX"));
    if (!part.open())
        return false;
    // More data than limit means the entry lied about its size.
    if (!readEntryData(a, decoded, limit, [&part](const char *data, qint64 count) { return part.write(data, count) == count; }))
        return false;
    if ((declared >= 0 && decoded != declared) || !part.flush())
        return false;
    part.setAutoRemove(false);
    if (!part.rename(target)) {  // refuses to replace a file that appeared meanwhile
        part.remove();
        return false;
    }
    return true;
}

bool isWritable(const ArchiveEntry &entry)
{
    return entry.type == ArchiveEntry::File && !entry.encrypted && !entry.name.isEmpty()
        && !entry.name.endsWith(QLatin1Char('/')) && !isUnsafeEntryName(entry.name);
}

// The current entry to target, within byteLimit; true when the target exists afterwards.
bool writeEntry(archive *a, const ArchiveEntry &entry, const QString &target, qint64 byteLimit, qint64 &decoded)
{
    if (!isWritable(entry))
        return false;
    if (!isBelowArchiveExtractionFolder(target))
        return false;
    const QString absoluteTarget = QDir::cleanPath(QDir::current().absoluteFilePath(target));
    if (QFileInfo::exists(absoluteTarget))
        return true;
    const qint64 limit = qBound(qint64(0), byteLimit, maxExtractedEntryBytes);
    if (entry.size > limit)
        return false;
    const QString folder = QFileInfo(absoluteTarget).absolutePath();
    if (!QDir().mkpath(extractionRoot()) || !folderResolvesBelowExtractionRoot(folder) || !QDir().mkpath(folder))
        return false;
    return writeCurrentEntry(a, entry.size, entry.size >= 0 ? entry.size : limit, absoluteTarget, decoded)
        || QFileInfo::exists(absoluteTarget);
}

} // namespace

QString archiveExtractionFolder()
{
    return QDir::cleanPath(QDir::currentPath() + QStringLiteral("/temp"));
}

// The path check on the text, before anything touches the disk.
bool isBelowArchiveExtractionFolder(const QString &target)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(target));
    const QString root = extractionRoot();
    return absolute.size() > root.size() && absolute.startsWith(root);
}

QString normalisedEntryName(const QString &name)
{
    const bool absolute = name.startsWith(QLatin1Char('/'));
    const bool folder = name.endsWith(QLatin1Char('/'));
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty())
        return absolute ? QStringLiteral("/") : QString();
    return (absolute ? QStringLiteral("/") : QString()) + parts.join(QLatin1Char('/'))
        + (folder ? QStringLiteral("/") : QString());
}

bool isUnsafeEntryName(const QString &name)
{
    if (name.contains(QChar(0)))
        return true;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    if (name.size() >= 2 && isAsciiLetter(name.at(0)) && name.at(1) == QLatin1Char(':'))
        return true;
    const QStringList components = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return components.contains(QStringLiteral(".."));
}

QString firstPictureEntry(const QStringList &entries)
{
    QStringList sorted = entries;
    sortNatural(sorted);
    for (const QString &name : qAsConst(sorted)) {
        if (name.isEmpty())
            return QString();
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (name.contains(QStringLiteral("__MACOSX")) || isUnsafeEntryName(name))
            continue;
        return isPictureFile(name) ? name : QString();
    }
    return QString();
}

qint64 archiveExtractionBudget(qint64 archiveBytes)
{
    const qint64 ratio = 100;
    return qBound(qint64(0), archiveBytes, std::numeric_limits<qint64>::max() / ratio) * ratio;
}

ArchiveListing listArchive(const QString &archivePath, qint64 workLimit)
{
    ArchiveListing listing;
    QSet<QString> seen;
    listing.readable = walkArchive(
        archivePath, Walk::Headers, workLimit,
        [&](archive *, const ArchiveEntry &entry, qint64 &) {
            // "./" names nothing; a file whose name the archive really left empty is kept.
            const bool nameless = entry.type == ArchiveEntry::Folder && entry.name.isEmpty();
            if (!nameless && !seen.contains(entry.name)) {
                seen.insert(entry.name);
                listing.entries.append(entry);
            }
            return Visit::Pass;
        },
        &listing.encrypted);
    listing.encrypted = listing.encrypted
        || std::any_of(listing.entries.cbegin(), listing.entries.cend(),
                       [](const ArchiveEntry &entry) { return entry.encrypted; })
        || (!listing.readable && hasEncryptedRar5Headers(archivePath));
    return listing;
}

QStringList archiveEntryNames(const QString &archivePath)
{
    return entryNames(listArchive(archivePath, archiveExtractionBudget(QFileInfo(archivePath).size())));
}

QStringList entryNames(const ArchiveListing &listing)
{
    QStringList names;
    if (listing.readable) {
        for (const ArchiveEntry &entry : listing.entries)
            names.append(entry.name);
    }
    return names;
}

void extractEntries(const QString &archivePath, const QHash<QString, QString> &targets, qint64 &bytesLeft,
                    qint64 workLimit, const EntryDone &done)
{
    if (targets.isEmpty())
        return;
    QSet<QString> handled;
    walkArchive(archivePath, Walk::Data, workLimit, [&](archive *a, const ArchiveEntry &entry, qint64 &work) {
        const auto wanted = targets.constFind(entry.name);
        if (wanted == targets.constEnd() || handled.contains(entry.name))
            return Visit::Pass;
        handled.insert(entry.name);
        qint64 decoded = 0;
        const bool exists = writeEntry(a, entry, wanted.value(), bytesLeft, decoded);
        // What reading it left behind is passed over by the walk all the same.
        work += qMax(decoded, entry.size);
        if (exists)
            bytesLeft -= QFileInfo(wanted.value()).size();
        if (done && !done(entry.name, exists))
            return Visit::Stop;
        return handled.size() == targets.size() ? Visit::Stop : Visit::Read;
    });
}

bool extractEntry(const QString &archivePath, const QString &name, const QString &target, qint64 byteLimit)
{
    bool exists = false;
    extractEntries(archivePath, {{name, target}}, byteLimit, archiveExtractionBudget(QFileInfo(archivePath).size()),
                   [&exists](const QString &, bool written) {
                       exists = written;
                       return true;
                   });
    return exists;
}
