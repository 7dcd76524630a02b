/*
 * Builds PSD and PSB bytes in memory from a Fixture: the header, three sections each led by its
 * length, the compression word, then the rows of one whole channel after another. Numbers are
 * big-endian. Fields are written as given, without checking them against each other, so a test can
 * describe a broken file as well as a sound one.
 */
#include "PsdFiles.h"

#include <QtEndian>

namespace PsdFiles {

namespace {

// The size of T is the width of the field in the file, so callers name T instead of leaving it to
// be deduced.
template <typename T>
void appendBig(QByteArray *out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out->append(bytes, int(sizeof(T)));
}

quint64 rowBytes(const Fixture &f)
{
    // Rounds up to whole bytes: 3 pixels of depth 1 take (3 + 7) / 8 = 1 byte, of depth 16 (48 +
    // 7) / 8 = 6.
    return (quint64(f.width) * f.depth + 7) / 8;
}

QByteArray channelRow(const Fixture &f, int channel, quint32 y)
{
    QByteArray row(int(rowBytes(f)), '\0');
    const QVector<quint16> &samples = f.channels[channel];
    for (quint32 x = 0; x < f.width; ++x) {
        // value() gives 0 past the end, so a channel with too few samples is filled up with zeros.
        const quint16 value = samples.value(int(y * f.width + x));
        if (f.depth == 1) {
            // The leftmost pixel is the highest bit: samples 1, 0, 1 make 0x80 | 0x20 = 0xA0.
            if (value)
                row[int(x / 8)] = char(row[int(x / 8)] | (0x80 >> (x % 8)));
        } else if (f.depth == 8) {
            row[int(x)] = char(value);
        } else {
            row[int(2 * x)] = char(value >> 8);
            row[int(2 * x + 1)] = char(value & 0xff);
        }
    }
    return row;
}

} // namespace

Fixture fixture(quint16 mode, quint16 depth, const QVector<QVector<quint16>> &channels)
{
    Fixture f;
    f.mode = mode;
    f.depth = depth;
    f.channels = channels;
    return f;
}

// A count byte of 1 - n repeats the next byte n times; n - 1 announces n literal bytes. Both stop
// at 128, which keeps the count within a signed byte. The row A A A B C becomes FE A, then 01 B C.
QByteArray packBits(const QByteArray &row)
{
    QByteArray out;
    int i = 0;
    while (i < row.size()) {
        int run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out.append(char(1 - run)).append(row[i]);
            i += run;
            continue;
        }
        int literal = 1;
        // Stops before a byte that equals its successor, so that the next round codes the pair as
        // a run.
        while (i + literal < row.size() && literal < 128
               && !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1]))
            ++literal;
        out.append(char(literal - 1)).append(row.mid(i, literal));
        i += literal;
    }
    return out;
}

QByteArray write(const Fixture &f)
{
    const bool large = f.version == 2;
    QByteArray out("8BPS");
    appendBig<quint16>(&out, f.version);
    out.append(6, '\0');
    // declaredChannels lets the header claim another count than the channels really written.
    appendBig<quint16>(&out, quint16(f.declaredChannels >= 0 ? f.declaredChannels : f.channels.size()));
    appendBig<quint32>(&out, f.height);
    appendBig<quint32>(&out, f.width);
    appendBig<quint16>(&out, f.depth);
    appendBig<quint16>(&out, f.mode);
    appendBig<quint32>(&out, quint32(f.colorModeData.size()));
    out.append(f.colorModeData);
    appendBig<quint32>(&out, quint32(f.resources.size()));
    out.append(f.resources);
    // Version 2 widens this section's length to eight bytes; the two before it stay at four.
    if (large)
        appendBig<quint64>(&out, quint64(f.layerSection.size()));
    else
        appendBig<quint32>(&out, quint32(f.layerSection.size()));
    out.append(f.layerSection);
    appendBig<quint16>(&out, f.compression);

    QVector<QByteArray> rows;
    for (int c = 0; c < f.channels.size(); ++c)
        for (quint32 y = 0; y < f.height; ++y)
            rows.append(channelRow(f, c, y));
    // Compression values other than 1 are all followed by raw rows, whatever the value says.
    if (f.compression != 1) {
        for (const QByteArray &row : rows)
            out.append(row);
        return out;
    }
    QVector<QByteArray> packed = f.packedRows;
    if (packed.isEmpty())
        for (const QByteArray &row : rows)
            packed.append(packBits(row));
    // The lengths of all rows of all channels form one table ahead of the packed data.
    for (const QByteArray &row : packed) {
        if (large)
            appendBig<quint32>(&out, quint32(row.size()));
        else
            appendBig<quint16>(&out, quint16(row.size()));
    }
    for (const QByteArray &row : packed)
        out.append(row);
    return out;
}

// The length of 2 covers just the count. It is the inner length: write() puts the length of the
// whole section before it, which is 4 + 2 = 6 for a PSD.
QByteArray layerSection(qint16 count, bool large)
{
    QByteArray section;
    if (large)
        appendBig<quint64>(&section, 2);
    else
        appendBig<quint32>(&section, 2);
    appendBig<qint16>(&section, count);
    return section;
}

QByteArray resourceBlock(quint16 id, const QByteArray &data)
{
    QByteArray block("8BIM");
    appendBig<quint16>(&block, id);
    // An empty name: its zero length byte and one byte to make it even.
    block.append(2, '\0');
    appendBig<quint32>(&block, quint32(data.size()));
    block.append(data);
    // The padding is not counted in the length: 3 data bytes are declared as 3 and stored as 4.
    if (data.size() % 2)
        block.append('\0');
    return block;
}

QByteArray big16(quint16 value)
{
    QByteArray out;
    appendBig<quint16>(&out, value);
    return out;
}

QByteArray big32(quint32 value)
{
    QByteArray out;
    appendBig<quint32>(&out, value);
    return out;
}

QByteArray patched(QByteArray bytes, int offset, const QByteArray &with)
{
    // As many bytes are taken out as put in, so a patch that ends within the bytes moves nothing
    // behind it.
    bytes.replace(offset, with.size(), with);
    return bytes;
}

} // namespace PsdFiles
