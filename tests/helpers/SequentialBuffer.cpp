/*
 * Serves a byte array as a device that cannot seek: each read moves one offset forward, through
 * the data and then through the optional zeros.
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

qint64 SequentialBuffer::bytesGiven() const
{
    return offset;
}

bool SequentialBuffer::isSequential() const
{
    return true;
}

qint64 SequentialBuffer::bytesAvailable() const
{
    // The base class adds what it has read ahead into its own buffer, which offset has already
    // passed.
    return end() - offset + QIODevice::bytesAvailable();
}

qint64 SequentialBuffer::end() const
{
    return data.size() + (endless ? endlessBytes : 0);
}

qint64 SequentialBuffer::readData(char *out, qint64 max)
{
    const qint64 count = qMin(max, end() - offset);
    // Negative once offset is beyond the data, hence the lower bound of 0. With 10 bytes, offset
    // 8, endless and max 5, 2 bytes come from data and 3 are zeros.
    const qint64 fromData = qBound(qint64(0), qint64(data.size()) - offset, count);
    if (fromData > 0)
        std::memcpy(out, data.constData() + offset, size_t(fromData));
    std::memset(out + fromData, 0, size_t(count - fromData));
    offset += count;
    return count;
}

qint64 SequentialBuffer::writeData(const char *, qint64)
{
    return -1;
}
