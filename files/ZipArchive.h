#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Reading zip archives by path. Every call opens and closes the archive itself and keeps no
// state, so any thread may call them.

// Largest entry we ever write out, as declared by the archive and as actually decompressed.
constexpr qint64 maxExtractedEntryBytes = qint64(512) * 1024 * 1024;

// Most that one archive may write into temp/ in total, its cover included: a hundred times its
// own size, which no real album of pictures reaches. A folder of small, highly compressed
// archives therefore cannot fill the disk, however many of them there are.
qint64 archiveExtractionBudget(qint64 archiveBytes);

// One spelling per path: "./" components and repeated slashes dropped. A leading "/" stays, so
// an absolute name stays absolute; "./" alone gives an empty name.
QString normalisedEntryName(const QString &name);

// Entry names in archive order (folders end with "/"), normalised, each once; empty when the
// archive cannot be read.
QStringList zipEntryNames(const QString &archivePath);

// True for names that could escape the extraction folder: absolute, drive-lettered,
// with a ".." component (either separator), or holding a NUL character.
bool isUnsafeEntryName(const QString &name);

// The archive's cover: its first file entry in natural order, passing over folders,
// "__MACOSX" entries and unsafe names, when that entry is a picture; empty otherwise.
QString firstPictureEntry(const QStringList &entries);

// Writes the entry `name` (as zipEntryNames gives it) to `target` below "temp/" unless a file
// is already there.
// Refuses unsafe names, symbolic links, folder entries and entries larger than `byteLimit`
// (never more than maxExtractedEntryBytes); the data goes to a temporary file that is
// renamed only once complete. True when the target exists afterwards.
bool extractEntry(const QString &archivePath, const QString &name, const QString &target,
                  qint64 byteLimit = maxExtractedEntryBytes);
