#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <functional>

// Reading the archives the program shows (zip, RAR 4 and 5, 7-Zip, tar, plain or compressed
// with gzip, bzip2, xz or zstd) through libarchive, by path, whatever the file is named. Every
// call opens and closes the archive itself and keeps no state, so any thread may call them;
// they read nothing but the archive and write nothing but the targets they are given.

// Largest entry we ever write out, as declared by the archive and as actually decompressed.
constexpr qint64 maxExtractedEntryBytes = qint64(512) * 1024 * 1024;

// Most that one archive may write into temp/ in total, its cover included: a hundred times its
// own size, which no real album of pictures reaches. A folder of small, highly compressed
// archives therefore cannot fill the disk, however many of them there are. Reading through an
// archive once (its headers, or as far as the entries wanted) may decode as much and no more.
qint64 archiveExtractionBudget(qint64 archiveBytes);

// Where archives are extracted: "temp" in the working directory, as an absolute path.
QString archiveExtractionFolder();

// Whether target (relative to the working directory, or absolute) names a place strictly
// below archiveExtractionFolder(), by its text alone ("..", "." and repeated slashes resolved).
bool isBelowArchiveExtractionFolder(const QString &target);

// One spelling per path: "./" components and repeated slashes dropped. A leading "/" stays, so
// an absolute name stays absolute; "./" alone gives an empty name.
QString normalisedEntryName(const QString &name);

// True for names that could escape the extraction folder: absolute, drive-lettered,
// with a ".." component (either separator), or holding a NUL character.
bool isUnsafeEntryName(const QString &name);

// The archive's cover: its first file entry in natural order, passing over folders,
// "__MACOSX" entries and unsafe names, when that entry is a picture; empty otherwise.
QString firstPictureEntry(const QStringList &entries);

struct ArchiveEntry
{
    // Links and special files (devices, pipes, sockets) are never written.
    enum Type { File, Folder, Link, Special };

    QString name;  // normalised; a folder's ends with "/"
    Type type = File;
    qint64 size = -1;  // uncompressed, as the header declares it; -1 when it does not say
    bool encrypted = false;
};

struct ArchiveListing
{
    // The headers were read to the end within the work limit.
    bool readable = false;
    // Reading it crashed its reader or ran past its time: shown as an unreadable tile.
    bool readerFailed = false;
    // Some header or data is encrypted: the archive is shown as unreadable, never asked about.
    bool encrypted = false;
    // In archive order, each name once.
    QVector<ArchiveEntry> entries;
};

// Reads every header. Passing an entry costs its declared size against workLimit where the
// format decodes what it passes (a solid RAR, a compressed tar; not zip, 7-Zip or a plain tar);
// the listing stops, unreadable, beyond it.
ArchiveListing listArchive(const QString &archivePath, qint64 workLimit);

// The names of listArchive within the archive's own budget; empty when it cannot be read.
QStringList archiveEntryNames(const QString &archivePath);
// The names of a listing, in its order; none when it could not be read.
QStringList entryNames(const ArchiveListing &listing);

// Told, in archive order, that a wanted entry is done and whether its target exists now;
// returning false ends the pass.
using EntryDone = std::function<bool(const QString &name, bool exists)>;

// Writes the wanted entries (name as listArchive gives it, to its target below "temp/") in one
// pass through the archive, each unless a file is already at its target. Refuses unsafe names,
// links, special files, folders, encrypted entries and entries larger than what is left of
// bytesLeft or maxExtractedEntryBytes (as declared, and while writing); a written entry's size
// is taken off bytesLeft. The data goes to a temporary file that is renamed only once complete
// and checked. The pass ends when every wanted entry is done, at the archive's end or first
// unreadable header, or once its work passes workLimit; entries not reached are not reported.
void extractEntries(const QString &archivePath, const QHash<QString, QString> &targets, qint64 &bytesLeft,
                    qint64 workLimit, const EntryDone &done = {});

// One entry, within the archive's own work budget; true when the target exists afterwards.
bool extractEntry(const QString &archivePath, const QString &name, const QString &target,
                  qint64 byteLimit = maxExtractedEntryBytes);
