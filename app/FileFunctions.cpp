/*
 * Tests for files, reads them whole and finds the pictures folder. Both readers return an empty
 * result for a missing file as well as for an empty one.
 */
#include "app/FileFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString readTextFile(const QString &path, int encoding)
{
    if (!isFile(path))
        return QString();
    QFile file(path);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&file);
    if (encoding == 1 || encoding == 2)
        stream.setCodec("UTF-8");
    return stream.readAll();
}

QString picturesFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QFileInfo info(folder);
    // Canonical paths resolve links, so a pictures folder that is a link to the home folder is
    // refused too.
    if (folder.isEmpty() || !info.isDir() || info.canonicalFilePath() == QFileInfo(QDir::homePath()).canonicalFilePath())
        return QString();
    return QDir::cleanPath(info.absoluteFilePath());
}
