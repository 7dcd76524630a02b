/*
 * Claims a few format names and answers each read with the same pixel, without ever looking at the
 * device.
 */
#include "DecoyImagePlugin.h"

#include <QImage>

namespace {

class DecoyHandler : public QImageIOHandler
{
public:
    bool canRead() const override { return true; }
    bool read(QImage *image) override
    {
        *image = QImage(1, 1, QImage::Format_RGB32);
        image->fill(Qt::magenta);
        return true;
    }
};

} // namespace

QImageIOPlugin::Capabilities DecoyImagePlugin::capabilities(QIODevice *, const QByteArray &format) const
{
    // Names match exactly, in lower case; an empty format, as when Qt probes by content, gets no
    // capabilities.
    static const QList<QByteArray> keys{"psd", "psb", "dds", "xyz"};
    return keys.contains(format) ? CanRead : Capabilities();
}

QImageIOHandler *DecoyImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    // The caller owns the handler, which borrows the device and does not delete it.
    QImageIOHandler *handler = new DecoyHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}
