/*
 * Hands the bytes to an image handler and fails the current test if it reads them or changes the
 * image it was given. The same handler object goes through a seekable QBuffer first and a
 * sequential stream second.
 */
#include "MalformedImage.h"

#include "SequentialBuffer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageIOHandler>
#include <QtTest>

namespace {

void verifyRefusedFrom(QIODevice *device, QImageIOHandler *handler)
{
    QVERIFY(device->open(QIODevice::ReadOnly));
    handler->setDevice(device);
    QImage untouched(1, 1, QImage::Format_RGB32);
    untouched.fill(Qt::green);
    const bool read = handler->read(&untouched);
    // The device is a local of the caller and the handler outlives it, so the handler lets go
    // before a check can return early.
    handler->setDevice(nullptr);
    QVERIFY2(!read, device->isSequential() ? "read from a stream" : "read from a buffer");
    QCOMPARE(untouched.pixel(0, 0), QColor(Qt::green).rgb());
}

} // namespace

void verifyRefused(const QByteArray &bytes, QImageIOHandler *handler, RefusedFrom from)
{
    QBuffer buffer;
    buffer.setData(bytes);
    verifyRefusedFrom(&buffer, handler);
    // QVERIFY returns only from the function it stands in, so a failure in verifyRefusedFrom has
    // to be looked for here.
    if (QTest::currentTestFailed() || from == RefusedFrom::BufferOnly)
        return;
    SequentialBuffer stream;
    stream.setData(bytes);
    verifyRefusedFrom(&stream, handler);
}
