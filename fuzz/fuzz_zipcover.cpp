// Any bytes as an archive (read as every kind is, whatever its name) in a folder we browse:
// listing it, choosing its cover and
// extracting every entry must never fail loudly nor write anything outside temp/. The input
// is also read as a list of entry names, one a line, for the name check on its own.
#include "FuzzOutcome.h"
#include "files/ArchiveExtraction.h"
#include "files/ArchiveReader.h"
#include "files/PictureFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

QTemporaryDir *workDir = nullptr;
QString archivePath;  // outside the program's working directory, as a browsed folder is
QString programDir;   // the working directory, holding temp/

// A name the check lets through stays inside the extraction folder on the text, with
// either separator, as the path is finally formed.
void checkNameStaysInside(const QString &name)
{
    if (isUnsafeEntryName(name))
        return;
    const QString folder = QStringLiteral("/x/temp/a.zip");
    for (const QString &form : {name, QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))}) {
        const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + form);
        if (joined != folder && !joined.startsWith(folder + QLatin1Char('/')))
            __builtin_trap();
    }
}

// Everything below the working folder must be the archive itself or lie in temp/.
void checkNothingOutsideTemp()
{
    const QString temp = programDir + QStringLiteral("/temp");
    QDirIterator it(workDir->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == archivePath || path == programDir || path == QFileInfo(archivePath).path())
            continue;
        if (path != temp && !path.startsWith(temp + QLatin1Char('/')))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    workDir = new QTemporaryDir;
    if (!workDir->isValid())
        std::abort();
    programDir = workDir->path() + QStringLiteral("/run");
    archivePath = workDir->path() + QStringLiteral("/pictures/album.zip");
    if (!QDir().mkpath(programDir) || !QDir().mkpath(QFileInfo(archivePath).path()) || !QDir::setCurrent(programDir))
        std::abort();
    new QGuiApplication(*argc, *argv);
    QStringList formats;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        formats.append(QString::fromLatin1(format));
    setPictureFormats(formats);
    std::atexit([] { delete workDir; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &line : bytes.split('\n'))
        checkNameStaysInside(QString::fromUtf8(line));

    QFile file(archivePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();

    const QStringList entries = archiveEntryNames(archivePath);
    const QString cover = firstPictureEntry(entries);
    if (!cover.isEmpty()
        && (!entries.contains(cover) || isUnsafeEntryName(cover) || cover.endsWith(QLatin1Char('/'))
            || cover.contains(QStringLiteral("__MACOSX")) || !isPictureFile(cover)))
        __builtin_trap();

    const QString folder = ArchiveExtraction(archivePath).folder();
    int extracted = 0;
    for (int k = 0; k < entries.size() && k < 32; ++k) {
        const QString &name = entries.at(k);
        checkNameStaysInside(name);
        const QString target = folder + QLatin1Char('/') + name;
        const bool written = extractEntry(archivePath, name, target);
        extracted += written;
        if (written && (isUnsafeEntryName(name) || !QFileInfo(target).isFile()
                        || QFileInfo(target).size() > maxExtractedEntryBytes))
            __builtin_trap();
    }
    checkNothingOutsideTemp();
    reportOutcome(QString("%1 entries, %2 extracted, cover [").arg(entries.size()).arg(extracted).toUtf8() + cover.toUtf8() + "]");
    QDir(programDir + QStringLiteral("/temp")).removeRecursively();
    return 0;
}
