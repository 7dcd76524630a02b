#pragma once

#include <QString>
#include <QStringList>

// The lower-cased suffixes of the picture formats the program reads. Set on the GUI thread at
// start, before any folder is scanned; read from the scans' threads.
void setPictureFormats(const QStringList &formats);

// Both look at the lower-cased text after the path's last "." (the whole path when it has none).
bool isPictureFile(const QString &path);
bool isZipFile(const QString &path);
