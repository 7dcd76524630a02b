#pragma once

#include "files/ArchiveReading.h"
#include "thumbnails/PictureSource.h"

#include <QString>
#include <memory>

class DecodeMemoryLimit;
class DecoderPoolPrivate;

// The decoder worker processes (picshelf-decoder) that read every picture's bytes for the
// program, so that a decoder that crashes, loops or eats memory costs one picture, never the
// program. Workers are started once, ahead of need, kept for the pool's life and reused; a
// caller gets one of its own for each picture, and a new one is started when all stay busy
// for a moment, so there are about as many as there are threads making thumbnails.
//
// A worker that crashes, passes its CPU time or wall-clock bound for one request, or its
// memory cap, is ended and replaced; its picture reads as refused, and one line names the file
// and what happened. Workers are sandboxed (DecoderSandbox) and die with the program.
// Archives are listed and extracted by the workers too (ArchiveReading): a fault there fails
// the archive's tile alike. Targets outside the extraction folder are never sent; the worker
// checks again, and its sandbox lets it write nowhere else. Where no worker can be started,
// pictures and archives are read in the program, with one line saying so.
// Any thread may call open(), list(), extract() and abandonBusy(); the returned source is used
// on one thread.
class DecoderPool : public ArchiveReading
{
public:
    struct Limits
    {
        // CPU time and wall-clock time one request may take, and the memory a worker may use.
        int cpuSeconds = 5;
        int wallSeconds = 30;
        qint64 memoryBytes = qint64(2) << 30;
    };

    // Decodes hold their shares of decodeLimit, whichever worker runs them; workers are
    // started from program, the first `workers` of them at once.
    DecoderPool(const QString &program, int workers, DecodeMemoryLimit &decodeLimit, const Limits &limits);
    DecoderPool(const QString &program, int workers, DecodeMemoryLimit &decodeLimit);
    // Ends every worker at once; waits only for callers whose worker it ended to let go.
    ~DecoderPool() override;
    DecoderPool(const DecoderPool &) = delete;
    DecoderPool &operator=(const DecoderPool &) = delete;

    // picshelf-decoder beside the running program (or where it is installed), else the one of
    // the build; empty when there is none.
    static QString defaultProgram();

    // The picture at path, read by a worker held for as long as the source lives.
    std::unique_ptr<PictureSource> open(const QString &path);
    ArchiveListing list(const QString &archivePath, qint64 workLimit) override;
    void extract(const QString &archivePath, const QHash<QString, QString> &targets, qint64 &bytesLeft,
                 qint64 workLimit, const EntryDone &done) override;

    // Ends the workers busy now (the program is closing): their pictures come back null,
    // recorded nowhere. Later pictures get new workers.
    void abandonBusy();

    // Process ids of the workers alive now (tests).
    QList<qint64> workerProcessIds() const;

private:
    friend class DecoderSession;
    DecoderPoolPrivate *d;
};
