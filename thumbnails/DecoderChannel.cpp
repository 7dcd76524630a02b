#include "thumbnails/DecoderChannel.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {
// A path or a thumbnail: anything larger is a broken or hostile message.
constexpr quint64 maxPayloadBytes = quint64(1) << 32;
}

class DecoderChannelPrivate
{
public:
    bool readFully(void *data, quint64 bytes, const DecoderChannel::KeepWaiting &keepWaiting) const;
    bool writeFully(const void *data, quint64 bytes) const;

    int readFd;
    int writeFd;
};

bool DecoderChannelPrivate::readFully(void *data, quint64 bytes, const DecoderChannel::KeepWaiting &keepWaiting) const
{
    char *at = static_cast<char *>(data);
    while (bytes > 0) {
        if (keepWaiting) {
            pollfd ready{readFd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, DecoderChannel::waitSliceMs);
            if (polled < 0 && errno != EINTR)
                return false;
            if (polled == 0) {
                if (!keepWaiting())
                    return false;
                continue;
            }
            if (polled < 0)
                continue;
        }
        const ssize_t got = ::read(readFd, at, bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        bytes -= quint64(got);
    }
    return true;
}

bool DecoderChannelPrivate::writeFully(const void *data, quint64 bytes) const
{
    const char *at = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t written = ::write(writeFd, at, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        bytes -= quint64(written);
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
    message.payloadBytes = payloadBytes;
    return d->writeFully(&message, sizeof(message)) && d->writeFully(payload, payloadBytes);
}

bool DecoderChannel::receive(Message &message, const KeepWaiting &keepWaiting)
{
    if (!d->readFully(&message, sizeof(message), keepWaiting))
        return false;
    return message.kind >= Hello && message.kind <= Close && message.payloadBytes <= maxPayloadBytes;
}

bool DecoderChannel::receivePayload(void *data, quint64 bytes, const KeepWaiting &keepWaiting)
{
    return d->readFully(data, bytes, keepWaiting);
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
