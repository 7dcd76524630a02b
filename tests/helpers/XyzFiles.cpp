/*
 * Builds XYZ picture files in memory, well formed or deliberately not: file joins header and
 * deflated, while a test can combine the parts itself to vary one.
 */
#include "XyzFiles.h"

#include <zlib.h>

namespace XyzFiles {

QByteArray deflated(const QByteArray &payload)
{
    // compressBound is the worst case, so the buffer suffices; compress then stores the real
    // length in size.
    uLongf size = compressBound(uLong(payload.size()));
    QByteArray out(int(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(payload.constData()),
             uLong(payload.size()));
    out.resize(int(size));
    return out;
}

QByteArray header(quint16 width, quint16 height, const char *signature)
{
    QByteArray bytes(signature, 4);
    bytes.append(char(width & 0xff)).append(char(width >> 8));
    bytes.append(char(height & 0xff)).append(char(height >> 8));
    return bytes;
}

QByteArray payload(int indexCount, char index)
{
    QByteArray bytes(768, '\0');
    bytes[3] = char(255);
    bytes[6] = 10;
    bytes[7] = 20;
    bytes[8] = 30;
    return bytes + QByteArray(indexCount, index);
}

QByteArray file(quint16 width, quint16 height, const QByteArray &inflated)
{
    return header(width, height) + deflated(inflated);
}

QByteArray padded(QByteArray bytes, int size)
{
    // A size below the present length adds nothing and cuts nothing.
    bytes.append(QByteArray(size - bytes.size(), '\x5a'));
    return bytes;
}

} // namespace XyzFiles
