#pragma once

#include <QImageIOPlugin>

// A module that names every format our own readers read and reads anything as one magenta
// pixel: a stand-in for any other module that names the same formats.
class DecoyImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "decoy.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
