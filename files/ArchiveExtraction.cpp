#include "files/ArchiveExtraction.h"

#include "platform/FileReplacement.h"
#include "platform/NaturalOrder.h"
#include "files/PictureFiles.h"
#include "files/ArchiveReader.h"
#include "files/ArchiveReading.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <mutex>

namespace {

// Inside each extraction folder: which archive, in which state, filled it. Hidden, so a page's
// folder scan never lists it, and no picture entry can have its name.
const char recordName[] = ".picshelf-archive";

// Where an unreadable tile points: hidden, and no picture entry can have its name.
const char unreadableName[] = ".unreadable";

// Longest file name the file systems we run on accept, in bytes.
constexpr int maxNameBytes = 255;

QString recordPath(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(recordName);
}

QByteArray readRecord(const QString &folder)
{
    QFile file(recordPath(folder));
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

QByteArray recordedArchivePath(const QByteArray &record)
{
    return record.left(record.indexOf('\n'));
}

// The archive's path, size and modification time: a folder filled under another stamp is stale.
QByteArray stampOf(const QFileInfo &archive, const QString &path)
{
    return path.toUtf8() + '\n' + QByteArray::number(archive.size()) + '\n'
        + QByteArray::number(archive.lastModified().toMSecsSinceEpoch()) + '\n';
}

// The archive's file name followed by a short hash of its path, shortened where it must be so
// the folder name stays within the limit.
QString hashedFolderName(const QString &fileName, const QString &path)
{
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    QString name = fileName;
    while (!name.isEmpty() && name.toUtf8().size() + 1 + hash.size() > maxNameBytes)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return name + QLatin1Char('-') + hash;
}

// Empties the folder (a link there is removed, never followed) and records the new owner.
void resetFolder(const QString &folder, const QByteArray &stamp, const ArchiveExtraction::ForgetBelow &forgetBelow)
{
    const QFileInfo existing(folder);
    if (existing.isSymLink() || existing.isFile())
        QFile::remove(folder);
    else if (existing.isDir())
        QDir(folder).removeRecursively();
    if (forgetBelow)
        forgetBelow(folder);
    if (!QDir().mkpath(folder))
        return;
    // Written whole or not at all: a record cut short by a full disk would name another owner.
    replaceFileWhole(recordPath(folder), stamp);
}

// Claims are made on the folder scan's thread and the worker's; one at a time. A standard
// mutex, so ThreadSanitizer sees the lock.
std::mutex claimMutex;

QString claimFolder(const QString &archivePath, const ArchiveExtraction::ForgetBelow &forgetBelow)
{
    const QFileInfo archive(archivePath);
    const QString canonical = archive.canonicalFilePath();
    const QString path = canonical.isEmpty() ? archive.absoluteFilePath() : canonical;
    const QByteArray stamp = stampOf(archive, path);
    const QString byName = QStringLiteral("temp/") + archive.fileName();

    std::lock_guard<std::mutex> locker(claimMutex);
    const QByteArray owner = readRecord(byName);
    if (owner == stamp)
        return byName;
    // The folder of this name is ours unless another archive of the name has it.
    if (owner.isEmpty() || recordedArchivePath(owner) == path.toUtf8()) {
        resetFolder(byName, stamp, forgetBelow);
        return byName;
    }
    const QString byPath = QStringLiteral("temp/") + hashedFolderName(archive.fileName(), path);
    if (readRecord(byPath) != stamp)
        resetFolder(byPath, stamp, forgetBelow);
    return byPath;
}

} // namespace

class ArchiveExtractionPrivate
{
public:
    QString archivePath;
    ArchiveExtraction::ForgetBelow forgetBelow;
    ArchiveReading *reading = nullptr;
    // Every entry's name, in natural order, and the cover among them.
    QStringList entries;
    QString cover;
    bool encrypted = false;
    bool readerFailed = false;
    QString folder;
    qint64 bytesLeft = 0;
    qint64 workLimit = 0;
};

ArchiveExtraction::ArchiveExtraction(const QString &archivePath, ForgetBelow forgetBelow)
    : ArchiveExtraction(archivePath, std::move(forgetBelow), ArchiveReading::inProcess())
{
}

ArchiveExtraction::ArchiveExtraction(const QString &archivePath, ForgetBelow forgetBelow, ArchiveReading &reading)
    : d(new ArchiveExtractionPrivate)
{
    d->archivePath = archivePath;
    d->forgetBelow = std::move(forgetBelow);
    d->reading = &reading;
    d->bytesLeft = archiveExtractionBudget(QFileInfo(archivePath).size());
    d->workLimit = d->bytesLeft;
    const ArchiveListing listing = reading.list(archivePath, d->workLimit);
    d->encrypted = listing.encrypted;
    d->readerFailed = listing.readerFailed;
    // Links and special files stay: one that comes first is the cover, and is refused.
    d->entries = entryNames(listing);
    sortNatural(d->entries);
    d->cover = firstPictureEntry(d->entries);
}

ArchiveExtraction::~ArchiveExtraction()
{
    delete d;
}

QString ArchiveExtraction::cover() const
{
    return d->cover;
}

bool ArchiveExtraction::hasTile() const
{
    return d->encrypted || d->readerFailed || !cover().isEmpty();
}

QString ArchiveExtraction::coverTarget()
{
    const QString name = d->readerFailed ? QString() : cover();
    return name.isEmpty() ? folder() + QLatin1Char('/') + QLatin1String(unreadableName) : extract(name);
}

QString ArchiveExtraction::folder()
{
    if (d->folder.isEmpty())
        d->folder = claimFolder(d->archivePath, d->forgetBelow);
    return d->folder;
}

QStringList ArchiveExtraction::pictureEntries()
{
    const QString prefix = folder() + QLatin1Char('/');
    QStringList shown;
    for (const QString &name : qAsConst(d->entries)) {
        const QString target = prefix + name;
        if (!target.contains(QLatin1String("__MACOSX")) && isPictureFile(target) && !isUnsafeEntryName(name))
            shown.append(name);
    }
    return shown;
}

QString ArchiveExtraction::extract(const QString &name)
{
    const QString target = folder() + QLatin1Char('/') + name;
    extractInOrder({name}, [](const QString &) { return true; });
    return target;
}

void ArchiveExtraction::extractInOrder(const QStringList &names, const std::function<bool(const QString &target)> &report)
{
    const QString prefix = folder() + QLatin1Char('/');
    QVector<bool> done(names.size(), false);
    QHash<QString, int> indexOf;
    QHash<QString, QString> missing;
    for (int index = 0; index < names.size(); ++index) {
        const QString target = prefix + names.at(index);
        // The names come from the archive's reader: one that would lead outside the folder is
        // done as failed, never asked for. Files kept from an earlier opening count too, so
        // every opening writes the same files.
        if (isUnsafeEntryName(names.at(index)) || !isBelowArchiveExtractionFolder(target)) {
            done[index] = true;
        } else if (QFileInfo::exists(target)) {
            d->bytesLeft -= QFileInfo(target).size();
            done[index] = true;
        } else {
            missing.insert(names.at(index), target);
            indexOf.insert(names.at(index), index);
        }
    }
    int next = 0;
    auto reportDone = [&] {
        for (; next < names.size() && done.at(next); ++next) {
            if (!report(prefix + names.at(next)))
                return false;
        }
        return true;
    };
    if (!reportDone())
        return;
    bool stopped = false;
    d->reading->extract(d->archivePath, missing, d->bytesLeft, d->workLimit, [&](const QString &name, bool) {
        const auto index = indexOf.constFind(name);
        if (index == indexOf.constEnd())
            return true;
        done[index.value()] = true;
        stopped = !reportDone();
        return !stopped;
    });
    if (stopped)
        return;
    // Those the pass never reached (beyond the work limit, or unreadable) are done as failed.
    done.fill(true);
    reportDone();
}
