#pragma once

#include <QString>

// Shows the file at path in the desktop's file manager, selected, through the freedesktop.org
// file manager interface (org.freedesktop.FileManager1.ShowItems on the session bus); where no
// file manager answers, or there is no session bus, opens its folder as the desktop opens
// folders. Returns at once; the GUI thread.
void showItemInFileManager(const QString &path);
