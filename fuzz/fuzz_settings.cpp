// Any bytes as the settings file: loading must not fail loudly, and what we load must survive
// a save and a reload unchanged, as must the file we write.
#include "FuzzOutcome.h"
#include "app/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

QTemporaryDir *workDir = nullptr;

// Snapshot of the static Settings fields, so the state before and after a reload can be compared.
// A field missing here goes unchecked.
struct Values
{
    QPoint pos;
    QSize size;
    QStringList picturePaths;
    QString splitter;
    QString lastShowPath;
    int selectTab;
    int selectPixel;
    bool enableAllDirectory;

    static Values current()
    {
        // Filled by position, in member order; swapping the two ints, selectTab and selectPixel,
        // would still compile.
        return {Settings::pos, Settings::size, Settings::picturePaths, Settings::splitter,
                Settings::lastShowPath, Settings::selectTab, Settings::selectPixel,
                Settings::enableAllDirectory};
    }
    bool operator==(const Values &o) const
    {
        return pos == o.pos && size == o.size && picturePaths == o.picturePaths && splitter == o.splitter
            && lastShowPath == o.lastShowPath && selectTab == o.selectTab && selectPixel == o.selectPixel
            && enableAllDirectory == o.enableAllDirectory;
    }
    QByteArray summary() const
    {
        const QString numbers = QString("pos %1,%2 size %3x%4 tab %5 pixel %6 all %7")
                                    .arg(pos.x()).arg(pos.y()).arg(size.width()).arg(size.height())
                                    .arg(selectTab).arg(selectPixel).arg(enableAllDirectory);
        // The texts are joined with + rather than passed through arg(), so a "%1" inside a path
        // stays as it is.
        return (numbers + " paths [" + picturePaths.join("|") + "] splitter [" + splitter + "] last [" + lastShowPath
                + "]").toUtf8();
    }
};

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The application keeps a reference to *argc, which must therefore outlive it.
    new QCoreApplication(*argc, *argv);
    workDir = new QTemporaryDir;
    if (!workDir->isValid() || !QDir::setCurrent(workDir->path()))
        std::abort();
    std::atexit([] { delete workDir; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = settingsFileName();
    writeFileBytes(file, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    // Settings are static and outlast one call, so without the reset values from the previous
    // input could leak into this one.
    Settings::resetToStartValues();
    loadSettings();
    const Values loaded = Values::current();

    saveSettings();
    // The baseline is our own first save, not the input, whose bytes may be arbitrary.
    const QByteArray saved = fileBytes(file);
    Settings::resetToStartValues();
    Settings::selectPixel = -1;  // so a reload that keeps stale values is noticed
    loadSettings();
    if (!(Values::current() == loaded))
        __builtin_trap();

    // Saves the reloaded values; the bytes must equal the first save, so saving is stable after
    // one round.
    saveSettings();
    if (fileBytes(file) != saved)
        __builtin_trap();
    reportOutcome(loaded.summary());
    return 0;
}
