#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Archives of every kind the program reads, made at test time: zip with QuaZip, 7-Zip with 7z,
// tar and compressed tars with GNU tar, names no tool would store with bsdtar, and RAR 5 with
// our own writer of stored (uncompressed) archives.
struct PackedEntry
{
    enum Type { File, Folder, Symlink, Hardlink };

    QString name;
    QByteArray data;  // a link's target for Symlink and Hardlink
    Type type = File;
};

// The kinds writeArchive() makes: "zip", "7z", "rar", "tar", "tar.gz", "tar.bz2", "tar.xz",
// "tar.zst".
QStringList packedKinds();

struct ArchiveOptions
{
    bool solid = false;        // 7z: one solid block (otherwise one per file)
    QString password;          // 7z and zip: encrypt the data
    bool encryptHeaders = false;  // 7z: the names too
};

// Writes the entries in order as an archive of `kind` at path (any file name); empty when it
// worked, else what went wrong. Names may be anything for zip (unencrypted), "rar" and the tar
// kinds; 7z stores only names a file system has, and says so.
QString writeArchive(const QString &kind, const QString &path, const QList<PackedEntry> &entries,
                     const ArchiveOptions &options = ArchiveOptions());

