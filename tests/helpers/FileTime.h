#pragma once

class QDateTime;
class QString;

// Gives the file the modification time, as a write at that time would have left it.
void setModificationTime(const QString &path, const QDateTime &time);
