#include "FileFunctions.h"

#include <QFile>
#include <QFileInfo>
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
