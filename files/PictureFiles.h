#pragma once

#include <QString>
#include <QStringList>

// The lower-cased suffixes of the picture formats the program reads. Set on the GUI thread at
// start, before any folder is scanned; read from the scans' threads.
void setPictureFormats(const QStringList &formats);

// Looks at the lower-cased text after the path's last "." (the whole path when it has none).
bool isPictureFile(const QString &path);

// The kind of archive the path names, by its lower-cased ending: "zip", "cbz", "rar", "cbr",
// "7z", "cb7", "tar", "cbt", "tar.gz", "tgz", "tar.bz2", "tbz2", "tar.xz", "txz", "tar.zst" or
// "tzst", the text the archive's badge shows; empty for any other file, and for the second and
// later volumes of a multi-volume RAR set ("name.part2.rar"), whose first volume stands for it.
QString archiveKind(const QString &path);
bool isArchiveFile(const QString &path);
