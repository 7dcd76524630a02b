/*
 * Decides which of two tiles comes first and which pass the name filter, and turns sort keys into
 * settings words and back. Ordering compares one pair of integers picked by the key.
 */
#include "files/PictureOrder.h"

PictureOrder::PictureOrder(Key key, bool descending, const QString &filter)
    : sortKey(key), reversed(descending), filterText(filter)
{
}

PictureOrder::Key PictureOrder::key() const
{
    return sortKey;
}

bool PictureOrder::descending() const
{
    return reversed;
}

QString PictureOrder::filter() const
{
    return filterText;
}

bool PictureOrder::before(const Entry &a, const Entry &b) const
{
    qint64 left = a.scanIndex;
    qint64 right = b.scanIndex;
    // Equal values skip both branches, leaving the scan indexes to decide.
    if (sortKey == Date && a.facts->modified != b.facts->modified) {
        left = a.facts->modified;
        right = b.facts->modified;
    } else if (sortKey == Size && a.facts->bytes != b.facts->bytes) {
        // An unset size is -1, so ascending order puts it before an empty file.
        left = a.facts->bytes;
        right = b.facts->bytes;
    }
    // Swapping the operands keeps the comparison strict, as sorting needs; negating it would put
    // equal entries before each other. Ties are reversed too.
    return reversed ? right < left : left < right;
}

bool PictureOrder::accepts(const PictureFacts &facts) const
{
    return filterText.isEmpty() || facts.name.contains(filterText, Qt::CaseInsensitive);
}

QString PictureOrder::keyName(Key key)
{
    switch (key) {
    case Date:
        return QStringLiteral("date");
    case Size:
        return QStringLiteral("size");
    case Name:
        break;
    }
    return QStringLiteral("name");
}

PictureOrder::Key PictureOrder::keyFromName(const QString &name)
{
    if (name == QLatin1String("date"))
        return Date;
    if (name == QLatin1String("size"))
        return Size;
    return Name;
}
