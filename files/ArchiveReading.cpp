/*
 * Forwards both virtual calls unchanged to the free archive functions, so the base class does its
 * reading on the caller's thread.
 */
#include "files/ArchiveReading.h"

ArchiveReading::~ArchiveReading() = default;

ArchiveListing ArchiveReading::list(const QString &archivePath, qint64 workLimit)
{
    return listArchive(archivePath, workLimit);
}

void ArchiveReading::extract(const QString &archivePath, const QHash<QString, QString> &targets, qint64 &bytesLeft,
                             qint64 workLimit, const EntryDone &done)
{
    extractEntries(archivePath, targets, bytesLeft, workLimit, done);
}

ArchiveReading &ArchiveReading::inProcess()
{
    // Built on first use, once even if threads race.
    static ArchiveReading reading;
    return reading;
}
