#pragma once

#include <QString>
#include <functional>

// Walks the non-hidden regular files (links resolved) of folder in natural name order, entering each non-hidden
// sub-folder where its name falls when subFolders is set (depth first, each real folder once,
// so a symbolic-link loop ends). visit returns false to stop the walk.
void walkFolderFiles(const QString &folder, bool subFolders,
                     const std::function<bool(const QString &filePath)> &visit);
