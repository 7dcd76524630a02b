#pragma once

#include <QString>
#include <QStringList>

// File-name order as people expect it: runs of digits compare by their numeric value
// (any length), other characters without regard to case. Names that are equal that way
// are ordered by fewer leading zeros first, then by their exact text, so only identical
// strings compare equal and the order is total.
// Returns a negative number, 0 or a positive number like QString::compare.
int naturalCompare(const QString &a, const QString &b);

void sortNatural(QStringList &names);
