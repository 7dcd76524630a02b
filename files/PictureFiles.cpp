/*
 * Classifies paths by their ending alone, without opening the file. Pictures are looked up in a
 * replaceable set, which is empty until it is set; archives are matched against fixed lists,
 * compound endings before simple ones.
 */
#include "files/PictureFiles.h"

#include <QRegularExpression>
#include <QSet>

namespace {
QSet<QString> pictureFormats;

QString lowerSuffix(const QString &path)
{
    // Without a dot lastIndexOf gives -1, so mid(0) keeps the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
}

// Two-part endings first, so "a.tar.gz" is a "tar.gz", never a "gz".
const char *const compoundKinds[] = {"tar.gz", "tar.bz2", "tar.xz", "tar.zst"};
const char *const simpleKinds[] = {"zip", "cbz", "rar", "cbr", "7z", "cb7", "tar", "cbt",
                                   "tgz", "tbz2", "txz", "tzst"};

bool isLaterRarVolume(const QString &lowerPath)
{
    // Leading zeros stay out of the capture: "a.part01.rar" gives "1" and counts as the first
    // volume, "a.part10.rar" gives "10" and is a later one.
    static const QRegularExpression volume(QStringLiteral("\\.part0*([0-9]+)\\.(rar|cbr)$"));
    const QRegularExpressionMatch match = volume.match(lowerPath);
    return match.hasMatch() && match.captured(1) != QLatin1String("1");
}
}

void setPictureFormats(const QStringList &formats)
{
    pictureFormats = QSet<QString>(formats.begin(), formats.end());
}

bool isPictureFile(const QString &path)
{
    return pictureFormats.contains(lowerSuffix(path));
}

QString archiveKind(const QString &path)
{
    const QString lower = path.toLower();
    for (const char *kind : compoundKinds) {
        // The dot must match too, so "mytar.gz" is not a "tar.gz".
        if (lower.endsWith(QLatin1Char('.') + QLatin1String(kind)))
            return QLatin1String(kind);
    }
    const QString suffix = lowerSuffix(path);
    for (const char *kind : simpleKinds) {
        if (suffix == QLatin1String(kind))
            return isLaterRarVolume(lower) ? QString() : suffix;
    }
    return QString();
}

bool isArchiveFile(const QString &path)
{
    return !archiveKind(path).isEmpty();
}
