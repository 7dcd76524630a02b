#include "QPsdPlugin.h"

#include "QPsdHandler.h"

QImageIOPlugin::Capabilities QPsdPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    // Asked by key alone (device may be null): this is how the keys reach the readable formats.
    if (format == "psd" || format == "psb")
        return CanRead;
    if (!format.isEmpty())
        return {};
    if (device && device->isOpen() && device->isReadable() && QPsdHandler::canRead(device))
        return CanRead;
    return {};
}

QImageIOHandler* QPsdPlugin::create(QIODevice* device, const QByteArray& format) const
{
    QImageIOHandler* handler = new QPsdHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

// Each plugin keeps its own metadata object, so its moc output is compiled here.
#include "moc_QPsdPlugin.cpp"
