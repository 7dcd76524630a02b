#pragma once

#include <QStringList>

// The files a process holds open, as /proc names their targets.
QStringList openFilesOf(qint64 pid);
