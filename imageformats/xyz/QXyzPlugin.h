/*
 * Gives Qt's image plugin loader its entry to the XYZ reader: capabilities answers first, create
 * then builds the handler.
 */
#pragma once

#include <QImageIOPlugin>

class QXyzPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "xyz.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
