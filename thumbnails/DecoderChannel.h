#pragma once

#include "files/ArchiveReader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <functional>

class DecoderChannelPrivate;

// The messages between the program and one decoder worker, over two pipes. Each message is a
// fixed header, then payloadBytes of payload (a path, a thumbnail's pixels):
//   worker -> program  Hello   once, after start-up: values[0] the sandbox parts in force
//   program -> worker  Open    payload a file path;            answered by Size (width, height)
//   program -> worker  Read    values[0] the width to fit, values[1] the pixels the program
//                              already holds for the decode; answered by Image, after a Need
//                              if the decode is to hold more
//   worker -> program  Need    values[0] pixels a decode is about to hold; answered by Go
//   worker -> program  Image   values: format, width, height, bytes per line, refused; payload
//                              the pixels (none for a null image); the worker has let go of
//                              the picture (another Read needs another Open)
//   program -> worker  Close   the picture opened is done with, unread; not answered
//   program -> worker  List    values[0] the work limit; payload an archive's path; answered
//                              by Listing: values readable, encrypted; payload the entries
//   program -> worker  Extract values bytes left, work limit; payload the archive's path and
//                              the entries' targets below temp/; answered by an Entry (values[0]
//                              whether its target exists now; payload its name) for each entry
//                              done, each but the last target's answered by Go (values[0] 0
//                              ends the pass), then by Extracted (values[0] the bytes left)
// Only thumbnails cross, and their pixels go into the pipe by reference (sendLent), so the
// pipe costs one copy, as shared memory would. Does not own the descriptors. One thread at a
// time.
class DecoderChannel
{
public:
    enum Kind : quint32 { Hello = 1, Open, Size, Read, Need, Go, Image, Close, List, Listing, Extract, Entry, Extracted };
    struct Message
    {
        quint32 kind = 0;
        quint32 reserved = 0;
        qint64 values[5] = {};
        quint64 payloadBytes = 0;
    };
    // Called whenever a receive has waited a while for the other side; false gives up. Only a
    // read end that does not block (O_NONBLOCK) waits in such slices.
    using KeepWaiting = std::function<bool()>;

    DecoderChannel(int readFd, int writeFd);
    ~DecoderChannel();
    DecoderChannel(const DecoderChannel &) = delete;
    DecoderChannel &operator=(const DecoderChannel &) = delete;

    // How long a receive waits before asking keepWaiting again.
    static constexpr int waitSliceMs = 100;

    bool send(Message message, const void *payload = nullptr, quint64 payloadBytes = 0);
    // As send, but the payload's pages are handed to the pipe instead of copied into it: the
    // caller keeps them unchanged until the other side has read them (its next message).
    bool sendLent(Message message, const void *payload, quint64 payloadBytes);
    // False when the other side is gone, the message is malformed or keepWaiting gave up.
    bool receive(Message &message, const KeepWaiting &keepWaiting = KeepWaiting());
    // The payload of the message just received, into data.
    bool receivePayload(void *data, quint64 bytes, const KeepWaiting &keepWaiting = KeepWaiting());
    // The payload of the message just received, of paths and names (at most 256 MiB).
    bool receivePayload(QByteArray &data, quint64 bytes, const KeepWaiting &keepWaiting = KeepWaiting());
    // Reads and drops a payload nobody wants.
    bool skipPayload(quint64 bytes, const KeepWaiting &keepWaiting = KeepWaiting());

    // The payloads of Listing and Extract. Decoding checks the bytes as it goes: false for
    // anything malformed.
    static QByteArray encodeEntries(const QVector<ArchiveEntry> &entries);
    static bool decodeEntries(const QByteArray &bytes, QVector<ArchiveEntry> &entries);
    static QByteArray encodeTargets(const QString &archivePath, const QHash<QString, QString> &targets);
    static bool decodeTargets(const QByteArray &bytes, QString &archivePath, QHash<QString, QString> &targets);

private:
    DecoderChannelPrivate *d;
};
