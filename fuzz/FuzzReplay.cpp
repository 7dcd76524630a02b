// A plain program in place of libFuzzer: feeds every file of the folders (or files) given on
// the command line, in name order, through the target's entry function once. A failed check in
// the target stops the program, so a test run that replays the seeds sees it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Defined only by the targets that set something up first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

QStringList inputFiles(int argc, char **argv)
{
    QStringList files;
    for (int k = 1; k < argc; ++k) {
        const QFileInfo given(QFile::decodeName(argv[k]));
        if (!given.isDir()) {
            files.append(given.absoluteFilePath());
            continue;
        }
        const QDir folder(given.absoluteFilePath());
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
            files.append(folder.filePath(name));
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    // Read before the target's set-up, which may change the working directory.
    const QStringList files = inputFiles(argc, argv);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: %s corpus-folder-or-file...\n", argv[0]);
        return 2;
    }
    QList<QByteArray> inputs;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        inputs.append(file.readAll());
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (int k = 0; k < files.size(); ++k) {
        std::fprintf(stderr, "%s\n", qPrintable(files.at(k)));
        const QByteArray &bytes = inputs.at(k);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
    std::fprintf(stderr, "%d inputs replayed\n", int(files.size()));
    return 0;
}
