#include "platform/FileReplacement.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
bool writeAll(int fd, const QByteArray &contents)
{
    const char *next = contents.constData();
    qint64 left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

}

bool replaceFileWhole(const QString &path, const QByteArray &contents)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray name;
    const int fd = createBeside(target, name);
    if (fd < 0)
        return false;
    struct stat existing;
    bool done = ::stat(target.constData(), &existing) != 0 || ::fchmod(fd, existing.st_mode & 07777) == 0;
    done = done && writeAll(fd, contents) && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && std::rename(name.constData(), target.constData()) == 0;
    if (!done)
        ::unlink(name.constData());
    return done;
}
