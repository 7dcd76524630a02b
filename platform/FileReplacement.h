#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `contents`, whole or not at all: the bytes go to a new file
// beside it, every write is checked, the file is synced, and only then renamed over the old
// one. Any failure removes the new file and leaves the old one as it was. An existing file's
// permissions carry over; a new one gets the usual ones (0666 less the umask).
bool replaceFileWhole(const QString &path, const QByteArray &contents);
