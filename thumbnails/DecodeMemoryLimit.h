#pragma once

#include <QtGlobal>

class DecodeMemoryLimitPrivate;

// Pixels that decodes running at the same moment may hold together. A decode takes its share
// before it starts and gives it back when done; one that does not fit waits until enough has
// been given back. A share larger than the whole limit is taken once nothing else is held, so
// a single picture always goes through. Any thread may call.
class DecodeMemoryLimit
{
public:
    explicit DecodeMemoryLimit(qint64 pixels);
    ~DecodeMemoryLimit();
    DecodeMemoryLimit(const DecodeMemoryLimit &) = delete;
    DecodeMemoryLimit &operator=(const DecodeMemoryLimit &) = delete;

    void acquire(qint64 pixels);
    void release(qint64 pixels);

    qint64 limit() const;
    // Also starts counting peak() again.
    void setLimit(qint64 pixels);
    // Pixels held now, the most held at once, and how many callers wait in acquire().
    qint64 held() const;
    qint64 peak() const;
    int waiting() const;

    // Holds a share for as long as it lives.
    class Share
    {
    public:
        Share(DecodeMemoryLimit &limit, qint64 pixels) : limit(limit), pixels(pixels) { limit.acquire(pixels); }
        ~Share() { limit.release(pixels); }
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;

    private:
        DecodeMemoryLimit &limit;
        qint64 pixels;
    };

private:
    DecodeMemoryLimitPrivate *d;
};
