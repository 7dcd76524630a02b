#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Walks the non-hidden regular files (links resolved) of folder in natural name order, entering each non-hidden
// sub-folder where its name falls when subFolders is set (depth first, each real folder once,
// so a symbolic-link loop ends). visit returns false to stop the walk.
void walkFolderFiles(const QString &folder, bool subFolders,
                     const std::function<bool(const QString &filePath)> &visit);

// The immediate, non-hidden sub-folders of path whose names match pattern (";"-separated
// wildcards) in natural name order.
QStringList listSubFolders(const QString &path, const QString &pattern);
void forEachSubFolder(const QString &path, const QString &pattern,
                      const std::function<void(const QString &)> &callback);
