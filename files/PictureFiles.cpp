#include "PictureFiles.h"

#include "App.h"

namespace {
QString lowerSuffix(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
}
}

bool isPictureFile(const QString &path)
{
    return App::imageFormats().contains(lowerSuffix(path));
}

bool isZipFile(const QString &path)
{
    return lowerSuffix(path) == QLatin1String("zip");
}
