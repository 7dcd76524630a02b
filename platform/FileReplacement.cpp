#include "platform/FileReplacement.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// As many links as the kernel follows before it calls it a loop.
constexpr int maxLinkHops = 40;

// Where the links at `path` lead, whether or not a file is there yet: people keep their
// settings in a folder of their own and link them in. The path itself when it is no link;
// empty for a loop or an unreadable link.
QByteArray finalTarget(QByteArray path)
{
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat status;
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return QByteArray();
        target.truncate(int(length));
        // A relative link is read from the link's own folder.
        const int slash = path.lastIndexOf('/');
        if (!target.startsWith('/') && slash >= 0)
            target.prepend(path.left(slash + 1));
        path = target;
    }
    return QByteArray();
}

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// Opens a file of a new name beside `target`; -1 when none can be made.
int createBeside(const QByteArray &target, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A write may take fewer bytes than asked (a file-size limit, a signal); only an error or no
// progress at all ends it early.
bool writeAll(int fd, const QByteArray &contents, const FileReplacementCalls &calls)
{
    const char *next = contents.constData();
    qint64 left = contents.size();
    while (left > 0) {
        const ssize_t written = calls.write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

// The rename is only kept after a power cut once the folder's own entries are on disk. Not
// every file system syncs folders, and the new file is in place either way: no failure here.
void syncFolder(const QByteArray &folder, const FileReplacementCalls &calls)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    calls.fsync(fd);
    calls.close(fd);
}

}

bool replaceFileWhole(const QString &path, const QByteArray &contents, const FileReplacementCalls &calls)
{
    const QByteArray target = finalTarget(QFile::encodeName(path));
    if (target.isEmpty())
        return false;
    QByteArray name;
    const int fd = createBeside(target, name);
    if (fd < 0)
        return false;
    struct stat existing;
    bool done = ::stat(target.constData(), &existing) != 0 || ::fchmod(fd, existing.st_mode & 07777) == 0;
    done = done && writeAll(fd, contents, calls) && calls.fsync(fd) == 0;
    done = calls.close(fd) == 0 && done;
    done = done && calls.rename(name.constData(), target.constData()) == 0;
    if (!done) {
        ::unlink(name.constData());
        return false;
    }
    syncFolder(folderOf(target), calls);
    return true;
}
