/*
 * Serves the merged picture one channel row at a time from data stored plane after plane. start()
 * must succeed first: it reads the compression code, finds where the data begins and gives each
 * channel its own offset and row counter. readRow() then seeks to that channel's offset, so a
 * caller may alternate between channels although their rows lie far apart. Packed rows go through
 * unpackBits, raw ones straight into the caller's buffer.
 */
#include "PsdChannelReader.h"

#include "PsdHeader.h"

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

enum Compression { Raw = 0, PackBits = 1 };

// Decodes one PackBits row; false when the row would run past either buffer or
// ends short. Bytes left over once the row is full are padding and ignored.
bool unpackBits(const uchar* in, quint64 inSize, uchar* out, quint64 outSize)
{
    quint64 i = 0;
    quint64 o = 0;
    while (o < outSize) {
        if (i >= inSize)
            return false;
        const int header = qint8(in[i++]);
        if (header >= 0) {
            const quint64 count = quint64(header) + 1;
            // The limits are written as subtractions, which cannot wrap because i and o never pass
            // their sizes.
            if (count > inSize - i || count > outSize - o)
                return false;
            std::memcpy(out + o, in + i, count);
            i += count;
            o += count;
        } else if (header != -128) {
            const quint64 count = quint64(1 - header);
            if (i >= inSize || count > outSize - o)
                return false;
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
    return true;
}

} // namespace

class PsdChannelReaderPrivate
{
public:
    QIODevice* device;
    // Held by reference, so the caller's header must outlive the reader.
    const PsdHeader& header;
    int channelsUsed;
    int compression = Raw;
    quint64 rowBytes;
    // Absolute device position; the values in nextOffset are relative to it.
    quint64 dataStart = 0;
    // PackBits: the packed size of every row of the channels used, channel by channel,
    // and where each channel's next row starts.
    std::vector<quint32> packedSizes;
    std::vector<quint64> nextOffset;
    std::vector<quint32> nextRow;
    QByteArray packed;

    PsdChannelReaderPrivate(QIODevice* device, const PsdHeader& header, int channelsUsed)
        : device(device), header(header), channelsUsed(channelsUsed), rowBytes(header.rowBytes())
    {
    }

    quint64 bytesLeft() const
    {
        const qint64 left = device->size() - device->pos();
        return left > 0 ? quint64(left) : 0;
    }

    bool readTable();
};

// Loads the row sizes of the channels used and turns them into a starting offset per channel,
// leaving the device at the first packed row.
bool PsdChannelReaderPrivate::readTable()
{
    const quint64 entryBytes = header.isLarge() ? 4 : 2;
    const quint64 rows = quint64(header.height);
    const quint64 tableBytes = quint64(header.channels) * rows * entryBytes;
    // Checked before reading, so the sizes allocated below are backed by data that is there.
    if (tableBytes > bytesLeft())
        return false;
    const quint64 usedEntries = quint64(channelsUsed) * rows;
    const QByteArray table = device->read(qint64(usedEntries * entryBytes));
    if (quint64(table.size()) != usedEntries * entryBytes)
        return false;
    // The table also lists channels that are not used, and the data follows all of it. With 5
    // channels, 3 used, 100 rows and 2-byte entries, 600 bytes are read and the data starts 400
    // bytes further on.
    dataStart = quint64(device->pos()) - usedEntries * entryBytes + tableBytes;

    // Every row needs at least two bytes per 128 bytes it unpacks to.
    const quint64 smallestRow = 2 * ((rowBytes + 127) / 128);
    packedSizes.resize(usedEntries);
    nextOffset.assign(channelsUsed, 0);
    nextRow.assign(channelsUsed, 0);
    quint64 total = 0;
    const char* entries = table.constData();
    for (quint64 i = 0; i < usedEntries; ++i) {
        const quint32 size = entryBytes == 4 ? qFromBigEndian<quint32>(entries + 4 * i)
                                             : qFromBigEndian<quint16>(entries + 2 * i);
        if (size < smallestRow)
            return false;
        packedSizes[i] = size;
        // At a channel's first row, total is the packed size of all channels before it; channel 0
        // keeps offset 0.
        if (i % rows == 0 && i > 0)
            nextOffset[i / rows] = total;
        total += size;
    }
    if (!device->seek(qint64(dataStart)))
        return false;
    // The device now stands at dataStart, so this compares the packed rows with what really
    // follows the table.
    return total <= bytesLeft();
}

PsdChannelReader::PsdChannelReader(QIODevice* device, const PsdHeader& header, int channelsUsed)
    : d(new PsdChannelReaderPrivate(device, header, channelsUsed))
{
}

PsdChannelReader::~PsdChannelReader()
{
    delete d;
}

bool PsdChannelReader::start()
{
    uchar code[2];
    if (d->device->read(reinterpret_cast<char*>(code), 2) != 2)
        return false;
    d->compression = qFromBigEndian<quint16>(code);
    if (d->compression == PackBits)
        return d->readTable();
    if (d->compression != Raw)
        return false;
    d->dataStart = quint64(d->device->pos());
    d->nextOffset.resize(d->channelsUsed);
    d->nextRow.assign(d->channelsUsed, 0);
    const quint64 planeBytes = d->rowBytes * d->header.height;
    for (int channel = 0; channel < d->channelsUsed; ++channel)
        d->nextOffset[channel] = quint64(channel) * planeBytes;
    return quint64(d->channelsUsed) * planeBytes <= d->bytesLeft();
}

bool PsdChannelReader::readRow(int channel, uchar* row)
{
    if (channel < 0 || channel >= d->channelsUsed || d->nextRow[channel] >= d->header.height)
        return false;
    // Other channels may have moved the device since this channel's last row, hence the seek on
    // each call.
    const quint64 offset = d->dataStart + d->nextOffset[channel];
    if (!d->device->seek(qint64(offset)))
        return false;
    if (d->compression == Raw) {
        // The counters move on before the read, so a row that fails is not offered again.
        d->nextOffset[channel] += d->rowBytes;
        ++d->nextRow[channel];
        return d->device->read(reinterpret_cast<char*>(row), qint64(d->rowBytes)) == qint64(d->rowBytes);
    }
    const quint32 packedSize = d->packedSizes[quint64(channel) * d->header.height + d->nextRow[channel]];
    d->nextOffset[channel] += packedSize;
    ++d->nextRow[channel];
    // Bytes past what a full row can use are padding; they are never read.
    const quint64 useful = qMin<quint64>(packedSize, 2 * d->rowBytes + 128);
    // The cap also keeps the buffer in proportion to the row, whatever 32-bit size the table
    // claims.
    d->packed.resize(int(useful));
    if (d->device->read(d->packed.data(), qint64(useful)) != qint64(useful))
        return false;
    return unpackBits(reinterpret_cast<const uchar*>(d->packed.constData()), useful, row, d->rowBytes);
}
