#include "files/FolderWalk.h"

#include "platform/NaturalOrder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QVector>

namespace {

struct Level
{
    QString folder;
    QStringList names;
    int next = 0;
};

bool openLevel(const QString &folder, bool subFolders, QSet<QString> &seen, Level &level)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || seen.contains(real))
        return false;
    seen.insert(real);
    QDir::Filters filters = QDir::Files;
    if (subFolders)
        filters |= QDir::Dirs | QDir::NoDotAndDotDot;
    level.folder = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    level.names = QDir(folder).entryList(filters, QDir::NoSort);
    sortNatural(level.names);
    level.next = 0;
    return true;
}

}

void walkFolderFiles(const QString &folder, bool subFolders,
                     const std::function<bool(const QFileInfo &file)> &visit)
{
    QSet<QString> seen;
    QVector<Level> stack(1);
    if (!openLevel(folder, subFolders, seen, stack.last()))
        return;
    // An explicit stack: a folder tree hundreds of levels deep must not exhaust the thread's stack.
    while (!stack.isEmpty()) {
        Level &level = stack.last();
        if (level.next >= level.names.size()) {
            stack.removeLast();
            continue;
        }
        const QString path = level.folder + QLatin1Char('/') + level.names.at(level.next++);
        const QFileInfo info(path);
        if (info.isDir()) {
            Level child;
            if (openLevel(path, subFolders, seen, child))
                stack.append(child);
            continue;
        }
        // Only regular files, links resolved: a link to a named pipe or a device passes the
        // listing's filter, and opening it would block or read without end.
        if (!info.isFile())
            continue;
        if (!visit(info))
            return;
    }
}

void forEachSubFolder(const QString &path, const QString &pattern,
                      const std::function<void(const QString &)> &callback)
{
    // Linux lists a folder in no useful order; people expect the names in natural order.
    for (const QString &folder : listSubFolders(path, pattern))
        callback(folder);
}

QStringList listSubFolders(const QString &path, const QString &pattern)
{
    QStringList folders;
    QDirIterator it(path, pattern.split(QLatin1Char(';')), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext())
        folders.append(it.next());
    sortNatural(folders);
    return folders;
}
