#pragma once

#include <QImageIOPlugin>

// A module whose decoders misbehave as a broken or hostile one would, each under a key of its
// own (the file suffix): "crash" crashes, "hang" loops on the CPU, "sleep" waits for ever,
// "eatmemory" takes memory until it gets no more, and "probe" tries to write the file its
// content names and to open a socket, then reads as a 2 x 1 picture: each pixel green where
// the attempt was refused, red where it went through.
class HostileImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "hostile.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
