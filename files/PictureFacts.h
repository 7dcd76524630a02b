#pragma once

#include <QMetaType>
#include <QString>

// What the folder scan learnt about one tile's file: enough to sort,
// filter and describe it without asking the file system again.
struct PictureFacts
{
    // The file's own name (an archive tile's is the archive's).
    QString name;
    qint64 bytes = -1;
    // Milliseconds since the epoch; -1 when unknown.
    qint64 modified = -1;
};
Q_DECLARE_METATYPE(PictureFacts)
