/*
 * Resolves each link in the process's /proc descriptor folder; a folder that is not there gives an
 * empty list.
 */
#include "OpenFiles.h"

#include <QDir>
#include <QFileInfo>

QStringList openFilesOf(qint64 pid)
{
    QStringList targets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    // System keeps links whose target is no ordinary file, such as sockets and pipes.
    for (const QString &fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        targets << QFileInfo(folder + QLatin1Char('/') + fd).symLinkTarget();
    return targets;
}
