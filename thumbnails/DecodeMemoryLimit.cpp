/*
 * Keeps a count of the pixels held by running decodes, with all state behind one mutex: acquire()
 * sleeps until fits() agrees, and release() and setLimit() wake the sleepers to test again.
 */
#include "thumbnails/DecodeMemoryLimit.h"

#include <condition_variable>
#include <mutex>

class DecodeMemoryLimitPrivate
{
public:
    explicit DecodeMemoryLimitPrivate(qint64 limit) : limit(limit) {}

    // With a limit of 100 and 80 held, 30 more must wait (110 > 100); with nothing held, even 500
    // passes.
    bool fits(qint64 pixels) const { return held == 0 || held + pixels <= limit; }

    // Standard mutexes, which ThreadSanitizer sees, unlike Qt's.
    mutable std::mutex mutex;
    std::condition_variable released;
    qint64 limit;
    qint64 held = 0;
    qint64 peak = 0;
    int waiting = 0;
};

DecodeMemoryLimit::DecodeMemoryLimit(qint64 pixels)
    : d(new DecodeMemoryLimitPrivate(pixels))
{
}

DecodeMemoryLimit::~DecodeMemoryLimit()
{
    delete d;
}

void DecodeMemoryLimit::acquire(qint64 pixels)
{
    std::unique_lock<std::mutex> locker(d->mutex);
    ++d->waiting;
    while (!d->fits(pixels))
        d->released.wait(locker);
    --d->waiting;
    d->held += pixels;
    d->peak = qMax(d->peak, d->held);
}

void DecodeMemoryLimit::release(qint64 pixels)
{
    std::unique_lock<std::mutex> locker(d->mutex);
    d->held -= pixels;
    // Wakes all, since waiters want different amounts: a single one woken might still not fit
    // while another would.
    d->released.notify_all();
}

qint64 DecodeMemoryLimit::limit() const
{
    std::unique_lock<std::mutex> locker(d->mutex);
    return d->limit;
}

void DecodeMemoryLimit::setLimit(qint64 pixels)
{
    std::unique_lock<std::mutex> locker(d->mutex);
    d->limit = pixels;
    // Shares already taken stay held, so the new peak starts from them, not from zero.
    d->peak = d->held;
    d->released.notify_all();
}

qint64 DecodeMemoryLimit::held() const
{
    std::unique_lock<std::mutex> locker(d->mutex);
    return d->held;
}

qint64 DecodeMemoryLimit::peak() const
{
    std::unique_lock<std::mutex> locker(d->mutex);
    return d->peak;
}

int DecodeMemoryLimit::waiting() const
{
    std::unique_lock<std::mutex> locker(d->mutex);
    return d->waiting;
}
