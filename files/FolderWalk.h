#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>

// Walks the non-hidden regular files (links resolved) of folder in natural name order, entering each non-hidden
// sub-folder where its name falls when subFolders is set (depth first, each real folder once,
// so a symbolic-link loop ends). visit gets each file as the walk already looked at it (its
// filePath() is the folder, "/" and the rest of the path), and returns false to stop the walk.
void walkFolderFiles(const QString &folder, bool subFolders,
                     const std::function<bool(const QFileInfo &file)> &visit);

// The immediate, non-hidden sub-folders of path whose names match pattern (";"-separated
// wildcards) in natural name order.
QStringList listSubFolders(const QString &path, const QString &pattern);
void forEachSubFolder(const QString &path, const QString &pattern,
                      const std::function<void(const QString &)> &callback);
