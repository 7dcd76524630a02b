#include "QDdsPlugin.h"

#include "QDdsHandler.h"

QImageIOPlugin::Capabilities QDdsPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    // Asked by key alone (device may be null): this is how "dds" reaches the readable formats.
    if (format == "dds")
        return CanRead;
    if (!format.isEmpty())
        return {};
    if (device && device->isOpen() && device->isReadable() && QDdsHandler::canRead(device))
        return CanRead;
    return {};
}

QImageIOHandler* QDdsPlugin::create(QIODevice* device, const QByteArray& format) const
{
    QImageIOHandler* handler = new QDdsHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

// Each plugin keeps its own metadata object, so its moc output is compiled here.
#include "moc_QDdsPlugin.cpp"
