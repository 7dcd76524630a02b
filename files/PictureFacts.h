#pragma once

#include <QMetaType>
#include <QSize>
#include <QString>

// What the folder scan learnt about one tile's file, and its decode the picture's size: enough
// to sort, filter and describe it without asking the file system again.
struct PictureFacts
{
    // The file's own name (an archive tile's is the archive's).
    QString name;
    qint64 bytes = -1;
    // Milliseconds since the epoch; -1 when unknown.
    qint64 modified = -1;
    // The picture's own size, upright, as its thumbnail was made; invalid when unknown (an
    // unreadable picture, an archive tile).
    QSize pixels;
};
Q_DECLARE_METATYPE(PictureFacts)
