#pragma once

#include <QByteArray>
#include <QString>

bool isFile(const QString &path);
QByteArray readFile(const QString &path);
QString readTextFile(const QString &path, int encoding);
