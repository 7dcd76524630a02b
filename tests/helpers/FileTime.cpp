/*
 * Stamps an existing file with a chosen modification time; a failure is recorded against the
 * running test.
 */
#include "FileTime.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

void setModificationTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY2(file.setFileTime(time, QFileDevice::FileModificationTime), qPrintable(path));
}
