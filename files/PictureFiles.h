#pragma once

#include <QString>

// Both look at the lower-cased text after the path's last "." (the whole path when it has none).
bool isPictureFile(const QString &path);
bool isZipFile(const QString &path);
