#include "files/ZipArchive.h"

#include "platform/NaturalOrder.h"
#include "files/PictureFiles.h"

#include <JlCompress.h>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <limits>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QString extractionRoot()
{
    return QDir::cleanPath(QDir::currentPath() + QStringLiteral("/temp")) + QLatin1Char('/');
}

// The path check on the text, before anything touches the disk.
bool isBelowExtractionRoot(const QString &absolutePath)
{
    const QString root = extractionRoot();
    return absolutePath.size() > root.size() && absolutePath.startsWith(root);
}

// The same check on the disk: the folder's nearest existing ancestor must resolve below the
// root, so a symbolic link inside "temp" can never lead the folders we create outside it.
bool folderResolvesBelowExtractionRoot(const QString &folder)
{
    const QString root = QFileInfo(extractionRoot()).canonicalFilePath();
    QString existing = folder;
    while (!QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    return !root.isEmpty() && (resolved == root || resolved.startsWith(root + QLatin1Char('/')));
}

// Copies at most `limit` bytes; more data than that means the entry lied about its size.
bool copyAtMost(QIODevice &from, QIODevice &to, qint64 limit)
{
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 count = from.read(buffer.data(), buffer.size());
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        copied += count;
        if (copied > limit || to.write(buffer.constData(), count) != count)
            return false;
    }
}

// Decompresses the current entry of `zip` into a temporary file beside `target` and renames
// it to `target` once complete and checked, so no truncated picture is ever left behind.
bool writeCurrentEntry(QuaZip &zip, qint64 limit, const QString &target)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    // Named apart from the target: a target name near the 255-byte limit leaves no room to add to it.
    QTemporaryFile part(QFileInfo(target).absolutePath() + QStringLiteral("/.part-XXXXXX"));
    if (!part.open())
        return false;
    if (!copyAtMost(entry, part, limit) || !part.flush())
        return false;
    entry.close();  // checks the CRC
    if (entry.getZipError() != UNZ_OK)
        return false;
    part.setAutoRemove(false);
    if (!part.rename(target)) {  // refuses to replace a file that appeared meanwhile
        part.remove();
        return false;
    }
    return true;
}

// Makes the entry whose name, normalised, is `name` the current one. The quick search by the
// stored name sees at most 255 bytes of it, so longer names and other spellings take the walk.
bool goToEntry(QuaZip &zip, const QString &name)
{
    if (zip.setCurrentFile(name))
        return true;
    QuaZipFileInfo64 info;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (zip.getCurrentFileInfo(&info) && normalisedEntryName(info.name) == name)
            return true;
    }
    return false;
}

} // namespace

QString normalisedEntryName(const QString &name)
{
    const bool absolute = name.startsWith(QLatin1Char('/'));
    const bool folder = name.endsWith(QLatin1Char('/'));
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty())
        return absolute ? QStringLiteral("/") : QString();
    return (absolute ? QStringLiteral("/") : QString()) + parts.join(QLatin1Char('/'))
        + (folder ? QStringLiteral("/") : QString());
}

QStringList zipEntryNames(const QString &archivePath)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &stored : JlCompress::getFileList(archivePath)) {
        const QString name = normalisedEntryName(stored);
        // "./" names nothing; a name the archive really left empty is kept as it is.
        if (name.isEmpty() && !stored.isEmpty())
            continue;
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

bool isUnsafeEntryName(const QString &name)
{
    if (name.contains(QChar(0)))
        return true;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    if (name.size() >= 2 && isAsciiLetter(name.at(0)) && name.at(1) == QLatin1Char(':'))
        return true;
    const QStringList components = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return components.contains(QStringLiteral(".."));
}

QString firstPictureEntry(const QStringList &entries)
{
    QStringList sorted = entries;
    sortNatural(sorted);
    for (const QString &name : qAsConst(sorted)) {
        if (name.isEmpty())
            return QString();
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (name.contains(QStringLiteral("__MACOSX")) || isUnsafeEntryName(name))
            continue;
        return isPictureFile(name) ? name : QString();
    }
    return QString();
}

qint64 archiveExtractionBudget(qint64 archiveBytes)
{
    const qint64 ratio = 100;
    return qBound(qint64(0), archiveBytes, std::numeric_limits<qint64>::max() / ratio) * ratio;
}

bool extractEntry(const QString &archivePath, const QString &name, const QString &target, qint64 byteLimit)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || isUnsafeEntryName(name))
        return false;
    const QString absoluteTarget = QDir::cleanPath(QDir::current().absoluteFilePath(target));
    if (!isBelowExtractionRoot(absoluteTarget))
        return false;
    if (QFileInfo::exists(absoluteTarget))
        return true;

    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip) || !goToEntry(zip, name))
        return false;
    QuaZipFileInfo64 info;
    const qint64 limit = qBound(qint64(0), byteLimit, maxExtractedEntryBytes);
    if (!zip.getCurrentFileInfo(&info) || info.isSymbolicLink() || info.uncompressedSize > quint64(limit))
        return false;

    const QString folder = QFileInfo(absoluteTarget).absolutePath();
    if (!QDir().mkpath(extractionRoot()) || !folderResolvesBelowExtractionRoot(folder) || !QDir().mkpath(folder))
        return false;
    return writeCurrentEntry(zip, qint64(info.uncompressedSize), absoluteTarget) || QFileInfo::exists(absoluteTarget);
}
