#pragma once

#include "files/ArchiveReader.h"

// Where an archive's bytes are read. This base reads them in the calling process
// (ArchiveReader); the program hands its decoder workers' pool instead, which reads them in a
// sandboxed worker process (DecoderPool). Both keep ArchiveReader's rules; any thread may call.
class ArchiveReading
{
public:
    virtual ~ArchiveReading();

    // As listArchive.
    virtual ArchiveListing list(const QString &archivePath, qint64 workLimit);
    // As extractEntries.
    virtual void extract(const QString &archivePath, const QHash<QString, QString> &targets, qint64 &bytesLeft,
                         qint64 workLimit, const EntryDone &done);

    // Reads in the calling process.
    static ArchiveReading &inProcess();
};
