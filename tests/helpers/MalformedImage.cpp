/*
 * Feeds the bytes to the reader from memory and checks that it fails without changing a green
 * one-pixel image.
 */
#include "MalformedImage.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageIOHandler>
#include <QtTest>

void verifyRefused(const QByteArray &bytes, QImageIOHandler *handler)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    handler->setDevice(&buffer);
    QImage untouched(1, 1, QImage::Format_RGB32);
    untouched.fill(Qt::green);
    QVERIFY(!handler->read(&untouched));
    QCOMPARE(untouched.pixel(0, 0), QColor(Qt::green).rgb());
    // The buffer ends with this function, the handler does not.
    handler->setDevice(nullptr);
}
