#pragma once

#include <QByteArray>
#include <QString>

bool isFile(const QString &path);
QByteArray readFile(const QString &path);
QString readTextFile(const QString &path, int encoding);
// The user's pictures folder (xdg-user-dirs), when it exists and is not the home folder itself;
// empty otherwise.
QString picturesFolder();
