#pragma once

#include "files/PictureFacts.h"

#include <QString>

// The order and the filter of a page of tiles. Name order is the order the folder scan meets
// the files (natural name order, sub-folders where their names fall), so it needs no string
// comparison: each entry carries its place in that order. Date and size fall back to it for
// ties, so every order is total and the same files always come out the same way.
class PictureOrder
{
public:
    enum Key { Name, Date, Size };

    struct Entry
    {
        // Place in the scan's order.
        int scanIndex;
        const PictureFacts *facts;
    };

    PictureOrder() = default;
    PictureOrder(Key key, bool descending, const QString &filter);

    Key key() const;
    bool descending() const;
    QString filter() const;

    // True when a comes before b on the page.
    bool before(const Entry &a, const Entry &b) const;
    // The file's name holds the filter text, letter case aside; an empty filter takes all.
    bool accepts(const PictureFacts &facts) const;

    // The settings' words for the keys ("name", "date", "size"); unknown words give Name.
    static QString keyName(Key key);
    static Key keyFromName(const QString &name);

private:
    Key sortKey = Name;
    bool reversed = false;
    QString filterText;
};
