/*
 * Offers the PSD handler to Qt's plugin loader, which asks for capabilities and then has create()
 * make a handler.
 */
#pragma once

#include <QImageIOPlugin>

class QPsdPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "psd.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
