#include "thumbnails/SharedThumbnailStore.h"

#include "thumbnails/PictureSource.h"
#include "thumbnails/ThumbnailPng.h"
#include "thumbnails/ThumbnailScaling.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

struct StandardSize
{
    int edge;
    const char *folder;
};
constexpr StandardSize standardSizes[] = {{128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};

// Per version, so a release that reads more pictures tries the failed ones again.
const QString failureFolder = QStringLiteral("fail/picshelf-" PICSHELF_VERSION);
// What a write killed halfway leaves: the thumbnail's name and QTemporaryFile's six characters.
const QRegularExpression leftoverName(QStringLiteral("^[0-9a-f]{32}\\.png\\.[A-Za-z0-9]{6}$"));
constexpr qint64 leftoverAgeSeconds = 24 * 60 * 60;
const QByteArray software = QByteArrayLiteral("picshelf");

// What every thumbnail of one picture is keyed and checked by.
struct PictureKey
{
    QString uri;
    QString fileName;
    qint64 mtime = 0;
    qint64 bytes = 0;
};

// One thumbnail asked for, with the picture's size as its header gives it.
struct Request
{
    const QString &path;
    int width;
    const SharedThumbnailStore::FitRule &fit;
    PictureSource &source;
    bool storedIsStale;
    QSize pictureSize;
    QSize needed;
};

// True when the shorter side of stored is that of picture scaled to stored's longer side, give
// or take the pixel any program may round away.
bool hasShapeOf(const QSize &stored, const QSize &picture)
{
    const qint64 crossDifference = qint64(stored.height()) * picture.width() - qint64(stored.width()) * picture.height();
    return qAbs(crossDifference) <= qMax(picture.width(), picture.height());
}

// The smallest standard size whose thumbnail holds `needed`, when the picture is larger than
// that size (a smaller picture is its own thumbnail and is not worth storing); none otherwise.
const StandardSize *standardSizeFor(const QSize &pictureSize, const QSize &needed)
{
    if (!pictureSize.isValid() || !needed.isValid())
        return nullptr;
    const int neededEdge = qMax(needed.width(), needed.height());
    for (const StandardSize &size : standardSizes) {
        if (size.edge >= neededEdge)
            return qMax(pictureSize.width(), pictureSize.height()) > size.edge ? &size : nullptr;
    }
    return nullptr;
}

// A folder that may not exist yet, resolved as far as it exists, so a picture's canonical
// path can be compared with it.
QString resolvedFolder(const QString &folder)
{
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QDir::rootPath()) {
        rest = QLatin1Char('/') + QFileInfo(existing).fileName() + rest;
        existing = QFileInfo(existing).absolutePath();
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + rest);
}

// Creates a missing folder, and the missing folders above it, for their owner only, as the
// cache folders must be; folders that exist keep whatever their owner gave them.
bool ensurePrivateFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder || !ensurePrivateFolder(parent))
        return false;
    // Another thread may have made it meanwhile.
    if (!QDir().mkdir(folder))
        return QFileInfo(folder).isDir();
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The file URI thumbnails are keyed by, escaped as the desktop's own file managers escape
// paths, so our names agree with theirs.
QString fileUri(const QString &absolutePath)
{
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolutePath, "/!$&'()*+,=:@"));
}

// Removes what killed writes left in folder more than a day ago; a write in progress is younger.
void removeLeftovers(const QString &folder)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-leftoverAgeSeconds);
    QDirIterator it(folder, {QStringLiteral("*.png.??????")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        if (leftoverName.match(it.fileName()).hasMatch() && it.fileInfo().lastModified() < before)
            QFile::remove(it.filePath());
    }
}

// The URI of an absolute path and the name it gives the picture's thumbnails.
void nameKey(PictureKey &key, const QString &absolutePath)
{
    key.uri = fileUri(absolutePath);
    key.fileName = QString::fromLatin1(QCryptographicHash::hash(key.uri.toLatin1(), QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
}

bool isThumbnailOf(const QHash<QString, QString> &texts, const PictureKey &key)
{
    bool mtimeOk = false;
    if (texts.value(QStringLiteral("Thumb::URI")) != key.uri
        || texts.value(QStringLiteral("Thumb::MTime")).toLongLong(&mtimeOk) != key.mtime || !mtimeOk)
        return false;
    // Not required, but a picture rewritten within the same second usually changes its size.
    const QString bytes = texts.value(QStringLiteral("Thumb::Size"));
    return bytes.isEmpty() || bytes.toLongLong() == key.bytes;
}

PngTexts keyTexts(const PictureKey &key)
{
    return {{"Thumb::URI", key.uri.toLatin1()},
            {"Thumb::MTime", QByteArray::number(key.mtime)},
            {"Thumb::Size", QByteArray::number(key.bytes)},
            {"Software", software}};
}

}

class SharedThumbnailStorePrivate
{
public:
    bool keyFor(const QString &path, PictureKey &key) const;
    QStringList keptFolders() const;
    bool isExcluded(const QString &absolutePath, const QString &canonicalPath) const;
    QString filePath(const QString &folder, const PictureKey &key) const;
    QImage load(const PictureKey &key, const StandardSize &size, const Request &request) const;
    QImage throughStandardSize(const PictureKey &key, const Request &request, const StandardSize &size) const;
    QImage loadUnsized(const PictureKey &key, const Request &request) const;
    QImage readAndRecord(const PictureKey &key, const Request &request, int width) const;
    bool hasFailed(const PictureKey &key) const;
    QImage readStored(const QString &folder, const PictureKey &key, const PngSizeCheck &accept) const;
    void recordFailure(const PictureKey &key) const;
    void write(const QString &folder, const PictureKey &key, const QImage &image, const PngTexts &texts) const;
    void warnNotWritable() const;
    void removeLeftoversOnce(const QString &folder) const;

    QString root;
    // Folders whose pictures are left alone, each as written and as resolved, with a final "/".
    QStringList excludedPrefixes;
    mutable std::atomic<bool> warned{false};
    // Folders already rid of leftovers in this run.
    mutable std::mutex sweptMutex;
    mutable QSet<QString> swept;
};

bool SharedThumbnailStorePrivate::keyFor(const QString &path, PictureKey &key) const
{
    const QFileInfo info(path);
    const QString absolutePath = QDir::cleanPath(info.absoluteFilePath());
    const QString canonicalPath = info.canonicalFilePath();
    if (canonicalPath.isEmpty() || !info.isFile() || isExcluded(absolutePath, canonicalPath))
        return false;
    nameKey(key, absolutePath);
    key.mtime = info.lastModified().toSecsSinceEpoch();
    key.bytes = info.size();
    return true;
}

// Every folder that may hold a file of a picture.
QStringList SharedThumbnailStorePrivate::keptFolders() const
{
    QStringList folders{failureFolder};
    for (const StandardSize &size : standardSizes)
        folders.append(QLatin1String(size.folder));
    return folders;
}

bool SharedThumbnailStorePrivate::isExcluded(const QString &absolutePath, const QString &canonicalPath) const
{
    for (const QString &prefix : excludedPrefixes) {
        if (absolutePath.startsWith(prefix) || canonicalPath.startsWith(prefix))
            return true;
    }
    return false;
}

QString SharedThumbnailStorePrivate::filePath(const QString &folder, const PictureKey &key) const
{
    return root + QLatin1Char('/') + folder + QLatin1Char('/') + key.fileName;
}

QImage SharedThumbnailStorePrivate::load(const PictureKey &key, const StandardSize &size, const Request &request) const
{
    // Checked before decoding, which also keeps a bogus file from claiming a huge picture: only
    // a thumbnail of this standard size that covers the tile and has the picture's shape (not
    // cropped; shared thumbnails and our pictures are both upright) is any use.
    const auto fits = [&](const QSize &stored) {
        if (!stored.isValid() || stored.width() > size.edge || stored.height() > size.edge)
            return false;
        return stored.width() >= request.needed.width() && stored.height() >= request.needed.height()
            && hasShapeOf(stored, request.pictureSize);
    };
    return readStored(QLatin1String(size.folder), key, fits);
}

QImage SharedThumbnailStorePrivate::throughStandardSize(const PictureKey &key, const Request &request,
                                                        const StandardSize &size) const
{
    QImage image = request.storedIsStale ? QImage() : load(key, size, request);
    if (image.isNull()) {
        const int storedWidth = request.pictureSize.scaled(size.edge, size.edge, Qt::KeepAspectRatio).width();
        image = readAndRecord(key, request, storedWidth);
        if (image.isNull())
            return image;
        // A reader whose picture is not what its header said gets no shared thumbnail.
        if (image.size() != request.fit(request.pictureSize, storedWidth))
            return readAndRecord(key, request, request.width);
        write(QLatin1String(size.folder), key, image,
              keyTexts(key) + PngTexts{{"Thumb::Image::Width", QByteArray::number(request.pictureSize.width())},
                                       {"Thumb::Image::Height", QByteArray::number(request.pictureSize.height())}});
    }
    return scaledThumbnail(image, request.needed);
}

// A picture our readers cannot size may still have another program's thumbnail, taken as the
// picture's shape: the smallest standard size that may hold the tile first.
QImage SharedThumbnailStorePrivate::loadUnsized(const PictureKey &key, const Request &request) const
{
    for (const StandardSize &size : standardSizes) {
        if (size.edge < request.width)
            continue;
        const auto fits = [&size](const QSize &stored) {
            return stored.isValid() && stored.width() <= size.edge && stored.height() <= size.edge;
        };
        const QImage image = readStored(QLatin1String(size.folder), key, fits);
        if (!image.isNull())
            return scaledThumbnail(image, request.fit(image.size(), request.width));
    }
    return QImage();
}

// Reads the picture and records a failure of the picture itself; a read error or a memory
// limit may pass, so it is tried again on the next visit.
QImage SharedThumbnailStorePrivate::readAndRecord(const PictureKey &key, const Request &request, int width) const
{
    bool refused = false;
    const QImage image = request.source.read(width, refused);
    if (image.isNull() && refused)
        recordFailure(key);
    return image;
}

bool SharedThumbnailStorePrivate::hasFailed(const PictureKey &key) const
{
    // A failure record is a tiny PNG; anything larger is not ours to decode.
    const auto tiny = [](const QSize &marker) { return marker.isValid() && marker.width() <= 16 && marker.height() <= 16; };
    return !readStored(failureFolder, key, tiny).isNull();
}

// The picture's file in folder, read only when accept agrees with its size; null when it is
// missing, damaged, or keyed to another picture or another version of it.
QImage SharedThumbnailStorePrivate::readStored(const QString &folder, const PictureKey &key,
                                               const PngSizeCheck &accept) const
{
    QFile file(filePath(folder, key));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QImage();
    const ThumbnailPngContent stored = readThumbnailPng(file, accept);
    return isThumbnailOf(stored.texts, key) ? stored.image : QImage();
}

void SharedThumbnailStorePrivate::recordFailure(const PictureKey &key) const
{
    QImage marker(1, 1, QImage::Format_ARGB32);
    marker.fill(Qt::transparent);
    write(failureFolder, key, marker, keyTexts(key));
}

void SharedThumbnailStorePrivate::write(const QString &folder, const PictureKey &key, const QImage &image,
                                        const PngTexts &texts) const
{
    const QString target = root + QLatin1Char('/') + folder;
    if (!ensurePrivateFolder(target)) {
        warnNotWritable();
        return;
    }
    removeLeftoversOnce(target);
    // Written whole under a temporary name (created for its owner only) and renamed over the
    // old one, so other programs never read half a file. Not synced: a cache may lose a file.
    const QString finalName = target + QLatin1Char('/') + key.fileName;
    QTemporaryFile file(finalName + QStringLiteral(".XXXXXX"));
    if (!file.open() || !writeThumbnailPng(file, image, texts) || !file.flush()) {
        warnNotWritable();
        return;
    }
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(finalName).constData()) == 0)
        file.setAutoRemove(false);
    else
        warnNotWritable();
}

void SharedThumbnailStorePrivate::warnNotWritable() const
{
    if (!warned.exchange(true))
        qWarning("Shared thumbnails are not kept: %s is not writable", qUtf8Printable(root));
}

void SharedThumbnailStorePrivate::removeLeftoversOnce(const QString &folder) const
{
    {
        std::lock_guard<std::mutex> locker(sweptMutex);
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    removeLeftovers(folder);
}

SharedThumbnailStore::SharedThumbnailStore(const QString &cacheHome, const QString &excludedFolder)
    : d(new SharedThumbnailStorePrivate)
{
    d->root = QDir::cleanPath(cacheHome + QStringLiteral("/thumbnails"));
    for (const QString &folder : {excludedFolder, d->root}) {
        const QString written = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
        const QString resolved = resolvedFolder(folder) + QLatin1Char('/');
        d->excludedPrefixes << written;
        if (resolved != written)
            d->excludedPrefixes << resolved;
    }
}

SharedThumbnailStore::~SharedThumbnailStore()
{
    delete d;
}

QString SharedThumbnailStore::defaultCacheHome()
{
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.cache");
}

void SharedThumbnailStore::moved(const QString &from, const QString &to) const
{
    PictureKey key;
    if (!d->keyFor(to, key)) {
        removed(from);
        return;
    }
    // A rename keeps the modification time and the size: only the URI, and the name it
    // gives, change.
    PictureKey old = key;
    nameKey(old, QDir::cleanPath(QFileInfo(from).absoluteFilePath()));
    const auto any = [](const QSize &stored) { return stored.isValid(); };
    for (const QString &folder : d->keptFolders()) {
        const QString oldFile = d->filePath(folder, old);
        QFile file(oldFile);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const ThumbnailPngContent stored = readThumbnailPng(file, any);
        file.close();
        if (!stored.image.isNull() && isThumbnailOf(stored.texts, old)) {
            // Whatever else the maker wrote stays as it wrote it.
            PngTexts texts{{"Thumb::URI", key.uri.toLatin1()}};
            for (auto text = stored.texts.cbegin(); text != stored.texts.cend(); ++text) {
                if (text.key() != QLatin1String("Thumb::URI"))
                    texts.append({text.key().toUtf8(), text.value().toUtf8()});
            }
            d->write(folder, key, stored.image, texts);
        }
        QFile::remove(oldFile);
    }
}

void SharedThumbnailStore::removed(const QString &path) const
{
    PictureKey key;
    nameKey(key, QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (const QString &folder : d->keptFolders())
        QFile::remove(d->filePath(folder, key));
}

QImage SharedThumbnailStore::thumbnail(const QString &path, int width, const FitRule &fit, PictureSource &source,
                                       bool storedIsStale, QSize *pictureSize) const
{
    PictureKey key;
    if (!d->keyFor(path, key)) {
        bool refused = false;
        QImage image = source.read(width, refused);
        if (pictureSize)
            *pictureSize = image.isNull() ? QSize() : source.size();
        return image;
    }
    Request request{path, width, fit, source, storedIsStale, QSize(), QSize()};
    // A picture that failed is not even sized; another program's thumbnail of it may still do.
    if (!storedIsStale && d->hasFailed(key))
        return d->loadUnsized(key, request);
    // From the header only (upright, by the reader the picture is then read with).
    request.pictureSize = source.size();
    if (pictureSize)
        *pictureSize = request.pictureSize;
    if (request.pictureSize.isValid())
        request.needed = fit(request.pictureSize, width);
    if (!request.pictureSize.isValid() && !storedIsStale) {
        const QImage other = d->loadUnsized(key, request);
        if (!other.isNull())
            return other;
    }
    const StandardSize *size = standardSizeFor(request.pictureSize, request.needed);
    return size ? d->throughStandardSize(key, request, *size) : d->readAndRecord(key, request, width);
}
