#include "thumbnails/DecoderWorker.h"

#include "files/ArchiveReader.h"
#include "thumbnails/DecoderChannel.h"
#include "thumbnails/FittedPictureReader.h"

#include <QByteArray>
#include <QFile>
#include <memory>
#include <sys/resource.h>

class DecoderWorkerPrivate
{
public:
    DecoderWorkerPrivate(int readFd, int writeFd, int cpuSeconds) : channel(readFd, writeFd), cpuSeconds(cpuSeconds) {}

    void allowCpuForOneRequest() const;
    bool open(const DecoderChannel::Message &request);
    bool read(const DecoderChannel::Message &request);
    bool list(const DecoderChannel::Message &request);
    bool extract(const DecoderChannel::Message &request);
    std::shared_ptr<void> holdShare(qint64 pixels);

    DecoderChannel channel;
    const int cpuSeconds;
    std::unique_ptr<FittedPictureReader> picture;
    // The last thumbnail sent: its pages stay in the pipe until the program's next request.
    QImage lent;
    // Pixels the program holds for the decode of this Read: a decode within them needs no Need.
    qint64 granted = 0;
    // A Go that did not come: the program is gone.
    bool lost = false;
};

// The kernel counts the process's CPU time for its whole life; the limit is moved on before
// each request so every picture gets the same allowance.
void DecoderWorkerPrivate::allowCpuForOneRequest() const
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = used + rlim_t(cpuSeconds) + 1;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CPU, &limit);
}

bool DecoderWorkerPrivate::open(const DecoderChannel::Message &request)
{
    QByteArray path;
    if (!channel.receivePayload(path, request.payloadBytes))
        return false;
    allowCpuForOneRequest();
    picture.reset(new FittedPictureReader(QFile::decodeName(path), [this](qint64 pixels) { return holdShare(pixels); }));
    const QSize size = picture->size();
    DecoderChannel::Message reply;
    reply.kind = DecoderChannel::Size;
    reply.values[0] = size.width();
    reply.values[1] = size.height();
    return channel.send(reply);
}

// The program holds the share for the decode, among those of every worker.
std::shared_ptr<void> DecoderWorkerPrivate::holdShare(qint64 pixels)
{
    if (pixels <= granted)
        return nullptr;
    DecoderChannel::Message need;
    need.kind = DecoderChannel::Need;
    need.values[0] = pixels;
    DecoderChannel::Message go;
    if (!channel.send(need) || !channel.receive(go) || go.kind != DecoderChannel::Go)
        lost = true;
    return nullptr;
}

bool DecoderWorkerPrivate::read(const DecoderChannel::Message &request)
{
    if (request.payloadBytes != 0 || !picture)
        return false;
    allowCpuForOneRequest();
    granted = request.values[1];
    bool refused = false;
    const QImage image = picture->read(int(request.values[0]), refused);
    // Let go of at once: the program reads a picture once, and sends no Close after a read.
    picture.reset();
    if (lost)
        return false;
    DecoderChannel::Message reply;
    reply.kind = DecoderChannel::Image;
    reply.values[0] = image.format();
    reply.values[1] = image.width();
    reply.values[2] = image.height();
    reply.values[3] = image.bytesPerLine();
    reply.values[4] = refused;
    lent = image;
    return channel.sendLent(reply, lent.constBits(), lent.isNull() ? 0 : quint64(lent.sizeInBytes()));
}

bool DecoderWorkerPrivate::list(const DecoderChannel::Message &request)
{
    QByteArray path;
    if (!channel.receivePayload(path, request.payloadBytes))
        return false;
    allowCpuForOneRequest();
    const ArchiveListing listing = listArchive(QFile::decodeName(path), request.values[0]);
    DecoderChannel::Message reply;
    reply.kind = DecoderChannel::Listing;
    reply.values[0] = listing.readable;
    reply.values[1] = listing.encrypted;
    const QByteArray entries = DecoderChannel::encodeEntries(listing.entries);
    return channel.send(reply, entries.constData(), quint64(entries.size()));
}

bool DecoderWorkerPrivate::extract(const DecoderChannel::Message &request)
{
    QByteArray payload;
    QString archivePath;
    QHash<QString, QString> targets;
    if (!channel.receivePayload(payload, request.payloadBytes) || !DecoderChannel::decodeTargets(payload, archivePath, targets))
        return false;
    allowCpuForOneRequest();
    qint64 bytesLeft = request.values[0];
    // Each target is reported once; after the last there is nothing to ask about.
    int entriesLeft = targets.size();
    extractEntries(archivePath, targets, bytesLeft, request.values[1], [&](const QString &name, bool exists) {
        DecoderChannel::Message entry;
        entry.kind = DecoderChannel::Entry;
        entry.values[0] = exists;
        const QByteArray encoded = name.toUtf8();
        if (!channel.send(entry, encoded.constData(), quint64(encoded.size()))) {
            lost = true;
            return false;
        }
        if (--entriesLeft == 0)
            return true;
        DecoderChannel::Message go;
        if (!channel.receive(go) || go.kind != DecoderChannel::Go || go.payloadBytes != 0) {
            lost = true;
            return false;
        }
        allowCpuForOneRequest();
        return go.values[0] != 0;
    });
    if (lost)
        return false;
    DecoderChannel::Message reply;
    reply.kind = DecoderChannel::Extracted;
    reply.values[0] = bytesLeft;
    return channel.send(reply);
}

DecoderWorker::DecoderWorker(int readFd, int writeFd, int cpuSeconds)
    : d(new DecoderWorkerPrivate(readFd, writeFd, cpuSeconds))
{
}

DecoderWorker::~DecoderWorker()
{
    delete d;
}

bool DecoderWorker::serve(unsigned sandboxParts)
{
    DecoderChannel::Message hello;
    hello.kind = DecoderChannel::Hello;
    hello.values[0] = sandboxParts;
    if (!d->channel.send(hello))
        return false;
    forever {
        DecoderChannel::Message request;
        if (!d->channel.receive(request))
            return true;
        // The program has read the last answer whole before asking again.
        d->lent = QImage();
        bool served = false;
        if (request.kind == DecoderChannel::Open)
            served = d->open(request);
        else if (request.kind == DecoderChannel::Read)
            served = d->read(request);
        else if (request.kind == DecoderChannel::List)
            served = d->list(request);
        else if (request.kind == DecoderChannel::Extract)
            served = d->extract(request);
        else if (request.kind == DecoderChannel::Close && request.payloadBytes == 0) {
            d->picture.reset();
            served = true;
        }
        if (!served)
            return false;
    }
}
