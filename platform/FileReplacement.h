#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <unistd.h>

// The calls a replacement makes once its new file exists, each of which may fail: the real
// ones unless a test hands in others.
struct FileReplacementCalls
{
    ssize_t (*write)(int fd, const void *data, size_t length) = ::write;
    int (*fsync)(int fd) = ::fsync;
    int (*close)(int fd) = ::close;
    int (*rename)(const char *from, const char *to) = std::rename;
};

// Replaces the file at `path` with `contents`, whole or not at all: the bytes go to a new file
// beside it, every write is checked, the file is synced, and only then renamed over the old
// one, and the folder is synced so that the new name outlives a power cut. Any failure removes
// the new file and leaves the old one as it was. An existing file's permissions carry over; a
// new one gets the usual ones (0666 less the umask). A symbolic link at `path` stays: the file
// it leads to is replaced (or created, where the link dangles into a folder that exists).
bool replaceFileWhole(const QString &path, const QByteArray &contents, const FileReplacementCalls &calls = {});
