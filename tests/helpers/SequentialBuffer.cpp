/*
 * Serves the stored bytes once from a moving offset, then zeros if endless, otherwise nothing
 * more.
 */
#include "SequentialBuffer.h"

#include <cstring>

void SequentialBuffer::setData(const QByteArray &bytes)
{
    data = bytes;
}

void SequentialBuffer::setEndless(bool on)
{
    endless = on;
}

bool SequentialBuffer::isSequential() const
{
    return true;
}

qint64 SequentialBuffer::bytesAvailable() const
{
    // The base class adds what it has already buffered but not yet handed out.
    return (endless ? 1 << 20 : data.size() - offset) + QIODevice::bytesAvailable();
}

qint64 SequentialBuffer::readData(char *out, qint64 max)
{
    if (offset >= data.size() && endless) {
        std::memset(out, 0, size_t(max));
        return max;
    }
    // Past the end of the data this count is 0.
    const qint64 count = qMin(max, qint64(data.size()) - offset);
    std::memcpy(out, data.constData() + offset, size_t(count));
    offset += count;
    return count;
}

qint64 SequentialBuffer::writeData(const char *, qint64)
{
    return -1;
}
