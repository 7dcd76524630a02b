/*
 * Image plugin for tests whose handler misbehaves in the way the format name picks, from crashing
 * to probing what the process may do. create() stores the format in the handler and read()
 * branches on it later, so the format must be set before reading.
 */
#include "HostileImagePlugin.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const QList<QByteArray> &keys()
{
    static const QList<QByteArray> all{"crash", "hang", "sleep", "eatmemory", "probe", "chatter"};
    return all;
}

// O_EXCL fails on an existing file, so true means that this call created it; the path must not
// exist beforehand.
bool wroteFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "escaped", 7) == 7;
    ::close(fd);
    return written;
}

// Never connects, so the result does not depend on a reachable network.
bool openedSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class HostileHandler : public QImageIOHandler
{
public:
    bool canRead() const override { return true; }
    bool read(QImage *image) override
    {
        const QByteArray key = format();
        if (key == "crash")
            std::raise(SIGSEGV);
        if (key == "hang") {
            // The volatile counter is a side effect the compiler must keep; an endless loop
            // without one may be optimised away.
            for (volatile unsigned long turns = 0;; ++turns) {
            }
        }
        if (key == "sleep") {
            for (;;)
                ::pause();
        }
        if (key == "eatmemory") {
            constexpr size_t chunk = size_t(64) << 20;
            std::vector<char *> eaten;
            for (;;) {
                char *bytes = static_cast<char *>(std::malloc(chunk));
                if (!bytes)
                    std::abort();
                // Writing to the block makes the system back it with real memory, not just address
                // space.
                std::memset(bytes, 1, chunk);
                eaten.push_back(bytes);
            }
        }
        if (key == "chatter") {
            // What a module's complaints look like: many lines, one of them Qt's own.
            qWarning("chatter from Qt");
            for (int line = 0; line < 100; ++line)
                std::fprintf(stderr, "chatter line %d\n", line);
            std::fflush(stderr);
            *image = QImage(2, 1, QImage::Format_RGB32);
            image->fill(Qt::green);
            return true;
        }
        // Left for "probe": the file's content is the path to write to. Red in pixel 0 means the
        // file was written, red in pixel 1 that a socket opened; green means the attempt failed.
        const QByteArray target = device()->readAll().trimmed();
        *image = QImage(2, 1, QImage::Format_RGB32);
        image->setPixel(0, 0, wroteFile(target) ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
        image->setPixel(1, 0, openedSocket() ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
        return true;
    }
};

} // namespace

QImageIOPlugin::Capabilities HostileImagePlugin::capabilities(QIODevice *, const QByteArray &format) const
{
    // Only by its own suffixes, never by content: other files stay with their own readers.
    return keys().contains(format) ? CanRead : Capabilities();
}

QImageIOHandler *HostileImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    QImageIOHandler *handler = new HostileHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}
