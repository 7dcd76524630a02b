#include "files/PictureFiles.h"

#include <QSet>

namespace {
QSet<QString> pictureFormats;

QString lowerSuffix(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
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

bool isZipFile(const QString &path)
{
    return lowerSuffix(path) == QLatin1String("zip");
}
