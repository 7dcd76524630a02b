#pragma once

#include <QString>

// Moves the file at path to the desktop's trash (the freedesktop.org trash on Linux), with its
// record of where it came from; false when it stays where it is.
bool moveFileToTrash(const QString &path);
