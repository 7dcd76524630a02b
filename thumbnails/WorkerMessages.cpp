/*
 * Collects what is written to one pipe and logs it line by line from a reader thread. The
 * constructor makes that pipe and a second one used only to end the thread, which sleeps in poll()
 * on both. The read buffer and line counters belong to the reader thread alone, so they need no
 * lock.
 */
#include "thumbnails/WorkerMessages.h"

#include <QByteArray>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Lines logged at most in one second, and the longest line kept whole.
constexpr int linesPerSecond = 20;
constexpr int longestLine = 1000;

}

class WorkerMessagesPrivate
{
public:
    void readLoop();
    void logLine(const QByteArray &line);

    // All four stay -1 unless both pipes could be made.
    int readEnd = -1;
    int writeEnd = -1;
    // Written to once, to end the reading.
    int stopRead = -1;
    int stopWrite = -1;
    // The bytes since the last newline, kept until a later read completes the line.
    QByteArray partial;
    std::chrono::steady_clock::time_point secondStarted;
    int linesThisSecond = 0;
    std::thread reader;
};

void WorkerMessagesPrivate::readLoop()
{
    char buffer[4096];
    for (;;) {
        pollfd ready[2] = {{readEnd, POLLIN, 0}, {stopRead, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the messages, so a stop wins even while output keeps coming.
        if (ready[1].revents)
            return;
        const ssize_t got = ::read(readEnd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        partial.append(buffer, int(got));
        int newline;
        while ((newline = partial.indexOf('\n')) >= 0) {
            logLine(partial.left(newline));
            partial.remove(0, newline + 1);
        }
        // Keeps output without newlines from growing the buffer without end: 1500 such bytes are
        // logged cut to 1000, and what follows starts a new line.
        if (partial.size() > longestLine) {
            logLine(partial);
            partial.clear();
        }
    }
}

void WorkerMessagesPrivate::logLine(const QByteArray &line)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - secondStarted >= std::chrono::seconds(1)) {
        secondStarted = now;
        linesThisSecond = 0;
    }
    ++linesThisSecond;
    // True for the 21st line of a second only, so the notice appears once. Blank lines count too.
    if (linesThisSecond == linesPerSecond + 1)
        qWarning("picshelf-decoder: more messages this second, dropped");
    if (linesThisSecond > linesPerSecond || line.trimmed().isEmpty())
        return;
    qWarning("picshelf-decoder: %s", line.left(longestLine).constData());
}

WorkerMessages::WorkerMessages() : d(new WorkerMessagesPrivate)
{
    int messages[2];
    int stop[2];
    if (::pipe2(messages, O_CLOEXEC) != 0)
        return;
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(messages[0]);
        ::close(messages[1]);
        return;
    }
    d->readEnd = messages[0];
    d->writeEnd = messages[1];
    d->stopRead = stop[0];
    d->stopWrite = stop[1];
    // Started last, when the descriptors it polls are in place.
    d->reader = std::thread([this] { d->readLoop(); });
}

WorkerMessages::~WorkerMessages()
{
    if (d->reader.joinable()) {
        const char stop = 0;
        while (::write(d->stopWrite, &stop, 1) < 0 && errno == EINTR) {
        }
        // Joined before the descriptors are closed and d is deleted, as the thread uses both.
        d->reader.join();
    }
    for (int fd : {d->readEnd, d->writeEnd, d->stopRead, d->stopWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
    delete d;
}

int WorkerMessages::writeEnd() const
{
    return d->writeEnd;
}
