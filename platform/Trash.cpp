#include "platform/Trash.h"

#include "platform/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Qt 5.15 records the original path as it is; the freedesktop.org trash wants it escaped as in
// URLs, and the desktop's file managers unescape it, so a name holding "%" would come back as
// another.
void escapeRecordedPath(const QString &record, const QString &path)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    for (QByteArray &line : lines) {
        if (line.startsWith("Path="))
            line = "Path=" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/");
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    replaceFileWhole(record, lines.join('\n') + '\n');
}

}

bool moveFileToTrash(const QString &path)
{
    // Qt 5.15 cannot set up the home trash in a data folder that does not exist, and then
    // reports success after moving the file into "files/" of the working directory; the
    // folder is made first (for its owner only, as the desktop makes it).
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QFileInfo::exists(dataHome) && QDir().mkpath(dataHome))
        QFile::setPermissions(dataHome, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QDir::isAbsolutePath(inTrash)) {
        const QFileInfo trashed(inTrash);
        escapeRecordedPath(trashed.absolutePath() + QStringLiteral("/../info/") + trashed.fileName()
                               + QStringLiteral(".trashinfo"), path);
        return true;
    }
    // Where the data folder could not be made either: the file goes back, and what Qt made
    // beside it (the record and the two folders, when it made them) goes.
    const QFileInfo moved(inTrash);
    QFile::rename(inTrash, path);
    const QDir trash(QDir::cleanPath(moved.absolutePath() + QStringLiteral("/..")));
    QFile::remove(trash.absoluteFilePath(QStringLiteral("info/") + moved.fileName() + QStringLiteral(".trashinfo")));
    for (const char *folder : {"files", "info"})
        QDir(trash).rmdir(QLatin1String(folder));
    return false;
}
