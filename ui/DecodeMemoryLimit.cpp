/*
 * Makes threads wait until the pixels they ask for fit under a shared limit. What acquire() adds
 * to the held sum, release() must give back with the same number; one mutex guards all the
 * counters.
 */
#include "DecodeMemoryLimit.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

class DecodeMemoryLimitPrivate
{
public:
    explicit DecodeMemoryLimitPrivate(qint64 limit) : limit(limit) {}

    // With a limit of 100 and 60 held, 40 fits and 41 waits. When nothing is held any amount
    // passes, or a request above the limit would wait forever.
    bool fits(qint64 pixels) const { return held == 0 || held + pixels <= limit; }

    mutable QMutex mutex;
    QWaitCondition released;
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
    QMutexLocker locker(&d->mutex);
    ++d->waiting;
    while (!d->fits(pixels))
        d->released.wait(&d->mutex);
    --d->waiting;
    d->held += pixels;
    d->peak = qMax(d->peak, d->held);
}

void DecodeMemoryLimit::release(qint64 pixels)
{
    QMutexLocker locker(&d->mutex);
    d->held -= pixels;
    // Wakes all, since the waiters ask for different amounts and one woken alone might not fit.
    d->released.wakeAll();
}

qint64 DecodeMemoryLimit::limit() const
{
    QMutexLocker locker(&d->mutex);
    return d->limit;
}

void DecodeMemoryLimit::setLimit(qint64 pixels)
{
    QMutexLocker locker(&d->mutex);
    d->limit = pixels;
    d->peak = d->held;
    d->released.wakeAll();
}

qint64 DecodeMemoryLimit::held() const
{
    QMutexLocker locker(&d->mutex);
    return d->held;
}

qint64 DecodeMemoryLimit::peak() const
{
    QMutexLocker locker(&d->mutex);
    return d->peak;
}

int DecodeMemoryLimit::waiting() const
{
    QMutexLocker locker(&d->mutex);
    return d->waiting;
}
