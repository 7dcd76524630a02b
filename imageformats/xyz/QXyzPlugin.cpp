#include "QXyzPlugin.h"

#include "QXyzHandler.h"

QImageIOPlugin::Capabilities QXyzPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    // Asked by key alone (device may be null): this is how "xyz" reaches the readable formats.
    if (format == "xyz")
        return CanRead;
    if (!format.isEmpty())
        return {};
    if (device && device->isOpen() && device->isReadable() && QXyzHandler::canRead(device))
        return CanRead;
    return {};
}

QImageIOHandler* QXyzPlugin::create(QIODevice* device, const QByteArray& format) const
{
    QImageIOHandler* handler = new QXyzHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

// Each plugin keeps its own metadata object, so its moc output is compiled here.
#include "moc_QXyzPlugin.cpp"
