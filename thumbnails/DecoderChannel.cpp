/*
 * Carries framed messages over a pair of descriptors, a fixed header followed by its payload, and
 * packs entry lists and target maps into such payloads. Sending goes through writeFully(), which
 * copies the bytes or lends their pages; receiving goes through readFully(), which loops until the
 * exact count has arrived. A caller takes the header with receive() first, then must read or skip
 * exactly payloadBytes, or the next header is read from the middle of a payload. The decoders
 * refuse bytes that do not match what the encoders write.
 */
#include "thumbnails/DecoderChannel.h"

#include <QDataStream>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// A path or a thumbnail: anything larger is a broken or hostile message.
constexpr quint64 maxPayloadBytes = quint64(1) << 32;
// A path, or the names of an archive's entries.
constexpr quint64 maxTextBytes = quint64(256) << 20;
}

class DecoderChannelPrivate
{
public:
    bool readFully(void *data, quint64 bytes, const DecoderChannel::KeepWaiting &keepWaiting) const;
    bool writeFully(DecoderChannel::Message &message, const void *payload, quint64 payloadBytes, bool lent);

    int readFd;
    int writeFd;
    // The header of the last lent message, which stays in the pipe by reference with its payload.
    DecoderChannel::Message lentHeader;
};

bool DecoderChannelPrivate::readFully(void *data, quint64 bytes, const DecoderChannel::KeepWaiting &keepWaiting) const
{
    char *at = static_cast<char *>(data);
    while (bytes > 0) {
        const ssize_t got = ::read(readFd, at, bytes);
        if (got < 0 && errno == EINTR)
            continue;
        // A read end that does not block (the program's): wait in slices, asking keepWaiting.
        if (got < 0 && errno == EAGAIN) {
            pollfd ready{readFd, POLLIN, 0};
            // Without a keepWaiting the poll has no time limit, so it cannot return 0 and the
            // empty function below is never called.
            const int polled = ::poll(&ready, 1, keepWaiting ? DecoderChannel::waitSliceMs : -1);
            if (polled < 0 && errno != EINTR)
                return false;
            if (polled == 0 && !keepWaiting())
                return false;
            // Data, a hang-up or an interrupted poll all lead back to read(), which tells them
            // apart.
            continue;
        }
        // Zero means the other side closed its end, even when part of the data had already
        // arrived.
        if (got <= 0)
            return false;
        at += got;
        bytes -= quint64(got);
    }
    return true;
}

// Header and payload go in one call, so the other side wakes once. Lent, the pages go into the
// pipe by reference; where the kernel refuses that (not a pipe, or a kernel without it) the
// rest is copied after all.
bool DecoderChannelPrivate::writeFully(DecoderChannel::Message &message, const void *payload, quint64 payloadBytes,
                                       bool lent)
{
    message.payloadBytes = payloadBytes;
    // The pipe refers to the header's own memory, and the caller's message is gone once the send
    // returns, so a copy that lives as long as the channel is lent.
    if (lent)
        lentHeader = message;
    DecoderChannel::Message &header = lent ? lentHeader : message;
    iovec parts[2] = {{&header, sizeof(header)}, {const_cast<void *>(payload), std::size_t(payloadBytes)}};
    iovec *part = parts;
    // An empty payload must not count as a part: once the header was out, writing zero bytes would
    // return 0 and be taken for a failure.
    int count = payloadBytes > 0 ? 2 : 1;
    while (count > 0) {
        const ssize_t written = lent ? ::vmsplice(writeFd, part, std::size_t(count), 0) : ::writev(writeFd, part, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (lent && written < 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM)) {
            lent = false;
            continue;
        }
        if (written <= 0)
            return false;
        // Steps over what was written, which may end inside a part: of a 56-byte header and 100
        // bytes of payload, 80 written finish the header and leave 76 bytes, starting at payload
        // byte 24.
        for (std::size_t left = std::size_t(written); left > 0 && count > 0;) {
            const std::size_t taken = qMin(left, part->iov_len);
            part->iov_base = static_cast<char *>(part->iov_base) + taken;
            part->iov_len -= taken;
            left -= taken;
            if (part->iov_len == 0) {
                ++part;
                --count;
            }
        }
    }
    return true;
}

DecoderChannel::DecoderChannel(int readFd, int writeFd) : d(new DecoderChannelPrivate{readFd, writeFd})
{
}

DecoderChannel::~DecoderChannel()
{
    delete d;
}

bool DecoderChannel::send(Message message, const void *payload, quint64 payloadBytes)
{
    return d->writeFully(message, payload, payloadBytes, false);
}

bool DecoderChannel::sendLent(Message message, const void *payload, quint64 payloadBytes)
{
    return d->writeFully(message, payload, payloadBytes, true);
}

bool DecoderChannel::receive(Message &message, const KeepWaiting &keepWaiting)
{
    if (!d->readFully(&message, sizeof(message), keepWaiting))
        return false;
    // Checked before a caller sizes anything by the header. A refused message leaves its payload
    // in the pipe, so the channel is out of step afterwards.
    return message.kind >= Hello && message.kind <= Extracted && message.payloadBytes <= maxPayloadBytes;
}

bool DecoderChannel::receivePayload(void *data, quint64 bytes, const KeepWaiting &keepWaiting)
{
    return d->readFully(data, bytes, keepWaiting);
}

bool DecoderChannel::receivePayload(QByteArray &data, quint64 bytes, const KeepWaiting &keepWaiting)
{
    // Also keeps the cast to int below in range.
    if (bytes > maxTextBytes)
        return false;
    data = QByteArray(int(bytes), Qt::Uninitialized);
    return d->readFully(data.data(), bytes, keepWaiting);
}

bool DecoderChannel::skipPayload(quint64 bytes, const KeepWaiting &keepWaiting)
{
    char scrap[4096];
    while (bytes > 0) {
        const quint64 part = qMin<quint64>(bytes, sizeof(scrap));
        if (!d->readFully(scrap, part, keepWaiting))
            return false;
        bytes -= part;
    }
    return true;
}

QByteArray DecoderChannel::encodeEntries(const QVector<ArchiveEntry> &entries)
{
    // The field order here must match decodeEntries(). Neither side sets a stream version, so both
    // rely on the same QDataStream default.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(entries.size());
    for (const ArchiveEntry &entry : entries)
        out << entry.name << qint32(entry.type) << entry.size << entry.encrypted;
    return bytes;
}

bool DecoderChannel::decodeEntries(const QByteArray &bytes, QVector<ArchiveEntry> &entries)
{
    QDataStream in(bytes);
    quint32 count = 0;
    in >> count;
    entries.clear();
    // Each entry takes at least a few bytes: a count beyond that is a lie.
    if (count > quint32(bytes.size()))
        return false;
    for (quint32 index = 0; index < count && in.status() == QDataStream::Ok; ++index) {
        ArchiveEntry entry;
        qint32 type = 0;
        in >> entry.name >> type >> entry.size >> entry.encrypted;
        // Checked while still a plain number, before it becomes the enum. Entries read so far stay
        // in the list, so a caller must ignore it on false.
        if (type < ArchiveEntry::File || type > ArchiveEntry::Special)
            return false;
        entry.type = ArchiveEntry::Type(type);
        entries.append(entry);
    }
    // Bytes left over after the last entry make the payload malformed too.
    return in.status() == QDataStream::Ok && in.atEnd();
}

QByteArray DecoderChannel::encodeTargets(const QString &archivePath, const QHash<QString, QString> &targets)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << archivePath << quint32(targets.size());
    for (auto target = targets.cbegin(); target != targets.cend(); ++target)
        out << target.key() << target.value();
    return bytes;
}

bool DecoderChannel::decodeTargets(const QByteArray &bytes, QString &archivePath, QHash<QString, QString> &targets)
{
    QDataStream in(bytes);
    quint32 count = 0;
    in >> archivePath >> count;
    targets.clear();
    // Each pair takes at least 8 bytes, a 4-byte length for each string, so a count above the byte
    // count cannot be true.
    if (count > quint32(bytes.size()))
        return false;
    for (quint32 index = 0; index < count && in.status() == QDataStream::Ok; ++index) {
        QString name, target;
        in >> name >> target;
        // A name sent twice keeps its later target.
        targets.insert(name, target);
    }
    return in.status() == QDataStream::Ok && in.atEnd();
}
