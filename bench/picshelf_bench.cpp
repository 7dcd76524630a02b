// Corpus generator and in-process measurements of the thumbnail road; bench/run drives it
// and puts its numbers beside those of outside thumbnailers.

#include "ArchiveFiles.h"
#include "PageTiles.h"
#include "files/ArchiveExtraction.h"
#include "files/ArchiveReading.h"
#include "app/App.h"
#include "thumbnails/DecoderPool.h"
#include "thumbnails/ImageThumbnailCache.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "app/Settings.h"
#include "thumbnails/ThumbnailPng.h"
#include "thumbnails/Thumbnailer.h"
#include "ui/UIFolderView.h"
#include "ui/UIThumnailView.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <QAction>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <libheif/heif.h>

namespace {

QTextStream out(stdout);

// Deterministic hash noise: the same corpus on every machine.
quint32 hash3(quint32 x, quint32 y, quint32 seed)
{
    quint32 h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise at (x, y) in lattice units, 0..1.
float valueNoise(float x, float y, quint32 seed)
{
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const float fx = x - x0;
    const float fy = y - y0;
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    auto at = [seed](int i, int j) { return float(hash3(quint32(i), quint32(j), seed) & 0xffff) / 65535.0f; };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// A photo-like picture: fractal landscape colours drawn small, enlarged smoothly, then fine
// texture and sensor grain at full size so the encoded file carries real detail.
QImage photoLike(QSize size, quint32 seed, int grain)
{
    const QSize small(qMax(size.width() / 8, 1), qMax(size.height() / 8, 1));
    QImage base(small, QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(base.scanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            float channel[3];
            for (int c = 0; c < 3; ++c) {
                float sum = 0, amplitude = 0.5f, frequency = 4.0f / small.width();
                for (int octave = 0; octave < 6; ++octave) {
                    sum += amplitude * valueNoise(x * frequency, y * frequency, seed * 7 + c * 131 + octave);
                    amplitude *= 0.5f;
                    frequency *= 2.0f;
                }
                channel[c] = sum;
            }
            const float sky = float(y) / small.height();
            line[x] = qRgb(int(255 * qBound(0.0f, channel[0] * 0.8f + 0.2f * sky, 1.0f)),
                           int(255 * qBound(0.0f, channel[1] * 0.9f + 0.1f * sky, 1.0f)),
                           int(255 * qBound(0.0f, channel[2] * 0.7f + 0.3f * (1 - sky), 1.0f)));
        }
    }
    QImage image = base.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 h = hash3(quint32(x), quint32(y), seed);
            // Texture that follows the landscape (stripes of grass, leaves) plus grain.
            const int texture = int((h >> 24) % 9) - 4 + ((x / 3 + y / 5) % 4 == 0 ? 6 : 0);
            auto shade = [&](int value, int shift) {
                const int noise = grain ? int((h >> shift) % (2 * grain + 1)) - grain : 0;
                return qBound(0, value + texture + noise, 255);
            };
            const QRgb p = line[x];
            line[x] = qRgb(shade(qRed(p), 0), shade(qGreen(p), 8), shade(qBlue(p), 16));
        }
    }
    return image;
}

bool writeIfMissing(const QString &path, QSize size, quint32 seed, int grain, const char *format, int quality)
{
    if (QFileInfo::exists(path))
        return true;
    QImageWriter writer(path + ".part", format);
    writer.setQuality(quality);
    if (!writer.write(photoLike(size, seed, grain)))
        return false;
    return QFile::rename(path + ".part", path);
}

int generate(const QString &root, int smallCount, int browseFolders, int browsePerFolder)
{
    QDir().mkpath(root + "/photos");
    QDir().mkpath(root + "/png");
    const QString smallFolder = QString("%1/small_%2").arg(root).arg(smallCount);
    QDir().mkpath(smallFolder);
    QDir().mkpath(root + "/zips");
    for (int k = 0; k < 40; ++k) {
        if (!writeIfMissing(QString("%1/photos/photo_%2.jpg").arg(root).arg(k, 3, 10, QChar('0')),
                            QSize(4000, 3000), 1000 + k, 6, "jpeg", 90))
            return 1;
    }
    for (int k = 0; k < 20; ++k) {
        if (!writeIfMissing(QString("%1/png/picture_%2.png").arg(root).arg(k, 3, 10, QChar('0')),
                            QSize(2000, 1500), 2000 + k, 2, "png", -1))
            return 1;
    }
    for (int k = 0; k < smallCount; ++k) {
        if (!writeIfMissing(QString("%1/small_%2.jpg").arg(smallFolder).arg(k, 5, 10, QChar('0')),
                            QSize(320, 240), 10000 + k, 4, "jpeg", 85))
            return 1;
    }
    const QString zipSources = root + "/zip-sources";
    QDir().mkpath(zipSources);
    for (int z = 0; z < 10; ++z) {
        const QString zipPath = QString("%1/zips/archive_%2.zip").arg(root).arg(z, 2, 10, QChar('0'));
        if (QFileInfo::exists(zipPath))
            continue;
        QStringList files;
        for (int k = 0; k < 30; ++k) {
            const QString file = QString("%1/z%2_%3.jpg").arg(zipSources).arg(z).arg(k, 2, 10, QChar('0'));
            if (!writeIfMissing(file, QSize(640, 480), 50000 + z * 100 + k, 4, "jpeg", 85))
                return 1;
            files << file;
        }
        if (!JlCompress::compressFiles(zipPath, files))
            return 1;
    }
    // Folders to browse one after the other: hard links to the photos, each its own path.
    for (int f = 0; f < browseFolders; ++f) {
        const QString folder = QString("%1/browse_%2/folder_%3").arg(root).arg(browsePerFolder).arg(f, 2, 10, QChar('0'));
        QDir().mkpath(folder);
        for (int k = 0; k < browsePerFolder; ++k) {
            const QString link = QString("%1/photo_%2.jpg").arg(folder).arg(k, 3, 10, QChar('0'));
            const QString source = QString("%1/photos/photo_%2.jpg").arg(root).arg((f * 7 + k) % 40, 3, 10, QChar('0'));
            if (!QFileInfo::exists(link) && ::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0)
                return 1;
        }
    }
    return 0;
}

// One folder of count hard links to the same 1000 x 750 photo: a large folder that costs almost
// no disk. Each link is its own path, so its own cache entry and its own tile. A file takes at
// most 65,000 links (ext4), so the links share copies of it, 10,000 links each.
int links(const QString &root, int count)
{
    const QString photo = root + "/one_1000x750.jpg";
    if (!writeIfMissing(photo, QSize(1000, 750), 777, 6, "jpeg", 90))
        return 1;
    const QString folder = QString("%1/links_%2").arg(root).arg(count);
    QDir().mkpath(folder);
    for (int k = 0; k < count; ++k) {
        const QString source = QString("%1/links_%2_source_%3.jpg").arg(root).arg(count).arg(k / 10000);
        if (!QFileInfo::exists(source) && !QFile::copy(photo, source))
            return 1;
        const QString link = QString("%1/photo_%2.jpg").arg(folder).arg(k, 5, 10, QChar('0'));
        if (!QFileInfo::exists(link) && ::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0)
            return 1;
    }
    return 0;
}

QStringList picturesIn(const QString &folder)
{
    QStringList paths;
    const QStringList names = QDir(folder).entryList({"*.jpg", "*.png", "*.heic"}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        paths << folder + "/" + name;
    return paths;
}

// This process and its children alive now (the decoder workers), as /proc names them.
QStringList processAndWorkers()
{
    QStringList processes{QStringLiteral("self")};
    const qint64 self = qint64(getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isProcess = false;
        entry.toLongLong(&isProcess);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!isProcess || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == self)
            processes << entry;
    }
    return processes;
}

// A memory figure of this process and its workers together, in MB: a field in kB of
// /proc/<pid>/<file>, summed ("status": "VmHWM:" each one's peak, "VmRSS:" now;
// "smaps_rollup": "Pss:", each shared page divided among the processes that map it).
double processMemoryMb(const QString &file, const QByteArray &field)
{
    double total = 0;
    for (const QString &process : processAndWorkers()) {
        QFile figures(QStringLiteral("/proc/") + process + QStringLiteral("/") + file);
        if (!figures.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : figures.readAll().split('\n')) {
            if (line.startsWith(field))
                total += line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return total;
}

double peakMemoryMb()
{
    return processMemoryMb(QStringLiteral("status"), "VmHWM:");
}

double residentMemoryMb()
{
    return processMemoryMb(QStringLiteral("status"), "VmRSS:");
}

// The highest sum of Pss of this process and its live workers while run() runs, sampled every
// 200 ms on a thread of its own, so a busy GUI thread delays no sample. Unlike the sum of
// VmHWM, it counts the libraries the workers share once in all.
double peakPssMbDuring(const std::function<void()> &run)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    double peak = 0;
    std::thread sampler([&] {
        std::unique_lock<std::mutex> locker(mutex);
        do {
            locker.unlock();
            const double pss = processMemoryMb(QStringLiteral("smaps_rollup"), "Pss:");
            locker.lock();
            peak = std::max(peak, pss);
        } while (!wake.wait_for(locker, std::chrono::milliseconds(200), [&done] { return done; }));
    });
    run();
    {
        std::lock_guard<std::mutex> locker(mutex);
        done = true;
    }
    wake.notify_one();
    sampler.join();
    return std::max(peak, processMemoryMb(QStringLiteral("smaps_rollup"), "Pss:"));
}

// Starts the peaks (VmHWM) again from what is resident now.
void resetPeakMemory()
{
    for (const QString &process : processAndWorkers()) {
        QFile refs(QStringLiteral("/proc/") + process + QStringLiteral("/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    }
}

// CPU time of the calling thread, to the nanosecond (getrusage counts in scheduler ticks).
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// CPU time of every thread of the process and of its decoder workers, alive or ended. Live
// workers are read through their CPU clocks, to the nanosecond: /proc's counts are whole
// scheduler ticks (10 ms), as much as a few small pictures cost.
double processCpuMs()
{
    const auto ms = [](const rusage &usage) {
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    rusage ended{};
    getrusage(RUSAGE_CHILDREN, &ended);
    double total = ms(self) + ms(ended);
    for (const QString &process : processAndWorkers().mid(1)) {
        clockid_t clock{};
        timespec used{};
        if (clock_getcpuclockid(pid_t(process.toLongLong()), &clock) == 0 && clock_gettime(clock, &used) == 0)
            total += used.tv_sec * 1e3 + used.tv_nsec / 1e6;
    }
    return total;
}

// Thumbnails alone: every picture through the cache, from an empty cache.
double thumbnailsAloneMs(const QStringList &paths)
{
    ImageThumbnailCache::clear();
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        if (ImageThumbnailCache::thumbnail(path).isNull())
            out << "unreadable: " << path << Qt::endl;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    ImageThumbnailCache::clear();
    return ms;
}

// Every measurement but a visit is a first visit: no pass may leave shared thumbnails for the
// next. Outside a visit the shared cache is the bench's own folder (see main).
void forgetSharedThumbnails()
{
    QDir(qEnvironmentVariable("XDG_CACHE_HOME") + "/thumbnails").removeRecursively();
}

int thumbs(const QStringList &folders, int containerWidth)
{
    ImageThumbnailCache::setContainerWidth(containerWidth, Settings::selectPixel);
    for (const QString &folder : folders) {
        const QStringList paths = picturesIn(folder);
        thumbnailsAloneMs(paths.mid(0, 2));  // warm the code and the file cache
        forgetSharedThumbnails();
        const double cpuBefore = threadCpuMs();
        const double processCpuBefore = processCpuMs();
        const double ms = thumbnailsAloneMs(paths);
        const double cpuMs = threadCpuMs() - cpuBefore;
        // Also every thread's and the decoder workers': the decoding happens there, and a
        // decoder may work on threads of its own (libheif's does).
        const double processCpu = processCpuMs() - processCpuBefore;
        out << "thumbs " << QFileInfo(folder).fileName() << " " << paths.size() << " " << ms / paths.size() << " "
            << cpuMs / paths.size() << " " << processCpu / paths.size() << Qt::endl;
    }
    return 0;
}

struct RoadResult
{
    double guiCpuMs = 0;
    double totalMs = 0;
    double firstTileMs = -1;
    double longestStallMs = 0;
    int tilesAtLongestStall = 0;
    int tiles = 0;
};

// Shows a folder in the real view and waits until every picture has its tile.
RoadResult showAndWait(const QString &folder, int expected)
{
    RoadResult result;
    UIThumnailView *view = MainWindow::thumbnailView();
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceBeat;
    QObject receiver;
    // Tiles are added in batches after their reports arrive: the road ends when the page
    // holds them all (the container's children are the tiles and its layout).
    QWidget *container = view->findChild<QWidget *>("scrollAreaWidgetContents");
    auto tilesShown = [container] { return container->children().size() - 1; };
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, &receiver, [&] {
        const int shown = tilesShown();
        const double gap = sinceBeat.nsecsElapsed() / 1e6;
        if (gap > result.longestStallMs) {
            result.longestStallMs = gap;
            result.tilesAtLongestStall = shown;
        }
        sinceBeat.restart();
        if (shown > 0 && result.firstTileMs < 0)
            result.firstTileMs = clock.nsecsElapsed() / 1e6;
        if (shown >= expected) {
            result.totalMs = clock.nsecsElapsed() / 1e6;
            heartbeat.stop();
            loop.quit();
        }
    });
    QTimer::singleShot(30 * 60 * 1000, &loop, &QEventLoop::quit);
    const double cpuBefore = threadCpuMs();
    clock.start();
    sinceBeat.start();
    heartbeat.start();
    showFolder(folder);
    loop.exec();
    heartbeat.stop();
    result.guiCpuMs = threadCpuMs() - cpuBefore;
    result.longestStallMs = qMax(result.longestStallMs, sinceBeat.nsecsElapsed() / 1e6);
    result.tiles = pageTiles(view).size();
    return result;
}

void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The window as a user would have it: the thumbnail view about a thousand pixels wide.
void openWindow(MainWindow &window)
{
    App::loadImageFormats();
    window.start();
    window.resize(1300, 900);
    window.show();
    if (auto *splitter = window.findChild<QSplitter *>())
        splitter->setSizes({280, 1020});
    settle();
}


// Scrolls the folder page from top to bottom, stepPixels a frame, and measures the GUI thread's
// CPU time in each 16 ms frame: the scroll itself, tiles letting thumbnails go and getting them
// back, painting.
struct ScrollResult
{
    int frames = 0;
    double worstFrameMs = 0;
    double p99FrameMs = 0;
    double medianFrameMs = 0;
    int framesOver16 = 0;
    // Index of the worst frame: 0 is the first step from the top.
    int worstFrame = 0;
};

ScrollResult scrollThrough(int stepPixels)
{
    constexpr qint64 frameNs = 16666667;
    auto *area = MainWindow::thumbnailView()->findChild<QScrollArea *>("scrollArea");
    QScrollBar *bar = area->verticalScrollBar();
    QVector<double> frameMs;
    settle();
    for (int value = 0;; value += stepPixels) {
        QElapsedTimer frame;
        frame.start();
        const double cpuBefore = threadCpuMs();
        bar->setValue(qMin(value, bar->maximum()));
        // Idle until the frame ends: the timer wakes the wait, so only real work costs CPU.
        QTimer frameEnd;
        frameEnd.setSingleShot(true);
        frameEnd.start(int(qMax<qint64>(0, frameNs - frame.nsecsElapsed()) / 1000000) + 1);
        while (frame.nsecsElapsed() < frameNs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        frameMs.append(threadCpuMs() - cpuBefore);
        if (value >= bar->maximum())
            break;
    }
    ScrollResult result;
    result.frames = frameMs.size();
    result.framesOver16 = int(std::count_if(frameMs.begin(), frameMs.end(), [](double ms) { return ms > 16.0; }));
    result.worstFrame = int(std::max_element(frameMs.begin(), frameMs.end()) - frameMs.begin());
    std::sort(frameMs.begin(), frameMs.end());
    result.worstFrameMs = frameMs.last();
    result.p99FrameMs = frameMs.at(qMin(frameMs.size() - 1, int(frameMs.size() * 0.99)));
    result.medianFrameMs = frameMs.at(frameMs.size() / 2);
    return result;
}

// The whole road on `threads` thumbnail threads (0: the machine's own count); with
// scrollStep > 0 the full page is then scrolled through.
int road(const QString &folder, int selectPixel, int threads, int scrollStep)
{
    if (threads > 0)
        Thumbnailer::setDefaultThreadCount(threads);
    Settings::selectPixel = selectPixel;
    MainWindow window(nullptr);
    openWindow(window);
    const int width = MainWindow::thumbnailView()->contentWidth();
    const QStringList paths = picturesIn(folder);
    // Each archive gives one cover tile.
    const int archives = QDir(folder).entryList({"*.zip"}, QDir::Files).size();
    // Alone is measured on one thread, and only where it does not dominate the run.
    const bool measureAlone = paths.size() <= 2000;
    if (measureAlone)
        thumbnailsAloneMs(paths.mid(0, 2));
    forgetSharedThumbnails();
    // The road comes first, as a user's first folder does. Had a pass just freed its thumbnails,
    // the road would take their memory back or fresh pages depending on how soon the system had
    // taken it: a virtual machine may hand pages free for two seconds back to its host (ours
    // does), and touching them again then costs the host's faults.
    const double cpuBefore = processCpuMs();
    const RoadResult result = showAndWait(folder, paths.size() + archives);
    const double cpuMs = processCpuMs() - cpuBefore;
    const double roadPeakMb = peakMemoryMb();
    const ScrollResult scrolled = scrollStep > 0 ? scrollThrough(scrollStep) : ScrollResult();
    const double scrollPeakMb = peakMemoryMb();
    forgetSharedThumbnails();
    const double aloneMs = measureAlone && !paths.isEmpty() ? thumbnailsAloneMs(paths) : 0;
    out << "road " << QFileInfo(folder).fileName() << " pictures " << paths.size() + archives << " tiles " << result.tiles
        << " threads " << Thumbnailer::defaultThreadCount()
        << " width " << width << " alone_ms " << aloneMs << " total_ms " << result.totalMs << " cpu_ms " << cpuMs
        << " first_tile_ms " << result.firstTileMs << " stall_ms " << result.longestStallMs
        << " stall_at_tile " << result.tilesAtLongestStall
        << " gui_cpu_ms_per_tile " << result.guiCpuMs / qMax(result.tiles, 1)
        << " budget_mb " << ImageThumbnailCache::budgetBytes() / (1 << 20)
        << " peak_mb " << roadPeakMb << Qt::endl;
    if (scrollStep > 0)
        out << "scroll " << QFileInfo(folder).fileName() << " tiles " << result.tiles << " step_px " << scrollStep
            << " frames " << scrolled.frames << " median_ms " << scrolled.medianFrameMs << " p99_ms "
            << scrolled.p99FrameMs << " worst_ms " << scrolled.worstFrameMs << " worst_frame " << scrolled.worstFrame << " over_16 " << scrolled.framesOver16
            << " peak_mb " << scrollPeakMb << Qt::endl;
    emit window.onCloseWindow();
    return result.tiles == paths.size() + archives ? 0 : 1;
}

// A large folder filled as a user would: every second the resident memory, the cache's share
// and the thumbnails handed out by the thumbnail threads but not yet shown as tiles. Stops early
// (and fails) when resident memory passes capMb, so a fault cannot exhaust a shared machine.
// With guiBusyPercent > 0 the GUI thread is kept busy that share of every 20 ms besides: it
// stands in for the work of a page so large that the GUI thread falls behind the thumbnail
// threads, which on a machine shared with others' builds otherwise takes hours to reach.
int fill(const QString &folder, int selectPixel, double capMb, int guiBusyPercent)
{
    Settings::selectPixel = selectPixel;
    MainWindow window(nullptr);
    openWindow(window);
    UIThumnailView *view = MainWindow::thumbnailView();
    auto *thumbnailer = view->findChild<Thumbnailer *>();
    QWidget *container = view->findChild<QWidget *>("scrollAreaWidgetContents");
    const int expected = picturesIn(folder).size();
    std::atomic<int> handedOut{0};
    QObject::connect(thumbnailer, &Thumbnailer::thumbnailReady, thumbnailer, [&handedOut] { ++handedOut; },
                     Qt::DirectConnection);
    QEventLoop loop;
    QElapsedTimer clock;
    QObject receiver;
    int shown = 0;
    int mostInFlight = 0;
    bool capped = false;
    QTimer sampler;
    sampler.setInterval(1000);
    QObject::connect(&sampler, &QTimer::timeout, &receiver, [&] {
        shown = container->children().size() - 1;
        const int inFlight = handedOut - shown;
        mostInFlight = qMax(mostInFlight, inFlight);
        const double rss = residentMemoryMb();
        out << "sample s " << clock.elapsed() / 1000 << " tiles " << shown << " handed_out " << handedOut
            << " in_flight " << inFlight << " rss_mb " << qRound(rss) << " cache_mb "
            << ImageThumbnailCache::usedBytes() / (1 << 20) << Qt::endl;
        capped = rss > capMb;
        if (shown >= expected || capped)
            loop.quit();
    });
    QTimer::singleShot(60 * 60 * 1000, &loop, &QEventLoop::quit);
    QTimer busy;
    busy.setInterval(20);
    QObject::connect(&busy, &QTimer::timeout, &receiver, [guiBusyPercent] {
        const double until = threadCpuMs() + 20.0 * guiBusyPercent / 100;
        while (threadCpuMs() < until) {
        }
    });
    if (guiBusyPercent > 0)
        busy.start();
    const double cpuBefore = processCpuMs();
    clock.start();
    sampler.start();
    const double peakPss = peakPssMbDuring([&] {
        showFolder(folder);
        loop.exec();
    });
    sampler.stop();
    const double budgetMb = ImageThumbnailCache::budgetBytes() / double(1 << 20);
    out << "fill " << QFileInfo(folder).fileName() << " pictures " << expected << " tiles " << shown
        << " width " << view->contentWidth() << " gui_busy_percent " << guiBusyPercent << " total_s " << clock.elapsed() / 1000.0
        << " cpu_s " << (processCpuMs() - cpuBefore) / 1000 << " most_in_flight " << mostInFlight
        << " budget_mb " << budgetMb << " peak_mb " << peakMemoryMb()
        << " peak_over_budget_mb " << peakMemoryMb() - budgetMb << " peak_pss_mb " << peakPss
        << " peak_pss_over_budget_mb " << peakPss - budgetMb << (capped ? " STOPPED_AT_CAP" : "") << Qt::endl;
    emit window.onCloseWindow();
    return shown == expected ? 0 : 1;
}

// Whether every tile of the folder page that the viewport shows has its picture.
bool visibleTilesShown()
{
    auto *area = MainWindow::thumbnailView()->findChild<QScrollArea *>("scrollArea");
    // In the page widget's coordinates: on a page taller than a widget can be, the scroll bar's
    // value counts from the top of the whole page.
    const int top = -area->widget()->y();
    const int bottom = top + area->viewport()->height();
    for (PictureBox *tile : pageTiles(MainWindow::thumbnailView())) {
        if (tile->geometry().bottom() >= top && tile->y() < bottom && tile->pixmap()->isNull())
            return false;
    }
    return true;
}

// Milliseconds until every visible tile shows its picture; -1 if that takes over a minute.
double waitForVisibleTiles()
{
    QElapsedTimer clock;
    clock.start();
    while (!visibleTilesShown()) {
        if (clock.elapsed() > 60000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return clock.nsecsElapsed() / 1e6;
}

// After the whole road: the scroll bar dragged from top to bottom in dragFrames frames of
// 16.7 ms (resident memory sampled each frame and for ten seconds after) and the time from the
// drag's last frame until the end shows its pictures; then `jumps` jumps from the top, once it
// shows its pictures, to the end, timed the same way. Before the drag and each jump the cache
// lets its thumbnails go, as it has on a page far larger than it holds: every tile passed or
// reached needs its thumbnail made again.
int drag(const QString &folder, int selectPixel, int dragFrames, int jumps)
{
    Settings::selectPixel = selectPixel;
    MainWindow window(nullptr);
    openWindow(window);
    const int expected = picturesIn(folder).size();
    const RoadResult result = showAndWait(folder, expected);
    const double fillPeak = peakMemoryMb();
    settle();
    auto *area = MainWindow::thumbnailView()->findChild<QScrollArea *>("scrollArea");
    QScrollBar *bar = area->verticalScrollBar();
    resetPeakMemory();
    const double before = residentMemoryMb();
    double mostDuring = before;
    auto frame = [&mostDuring] {
        QElapsedTimer clock;
        clock.start();
        while (clock.nsecsElapsed() < 16666667)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        mostDuring = qMax(mostDuring, residentMemoryMb());
    };
    ImageThumbnailCache::clear();
    for (int step = 1; step <= dragFrames; ++step) {
        bar->setValue(int(qint64(bar->maximum()) * step / dragFrames));
        frame();
    }
    const double dragEndMs = waitForVisibleTiles();
    const double peakDuring = peakMemoryMb();
    double mostAfter = 0;
    for (int step = 0; step < 600; ++step) {
        frame();
        mostAfter = qMax(mostAfter, residentMemoryMb());
    }
    const double settledAfter = residentMemoryMb();
    QVector<double> jumpMs;
    for (int jump = 0; jump < jumps; ++jump) {
        bar->setValue(0);
        waitForVisibleTiles();
        settle();
        ImageThumbnailCache::clear();
        bar->setValue(bar->maximum());
        jumpMs.append(waitForVisibleTiles());
    }
    // The end of the page shows the last tile.
    const auto *last = pageTiles(MainWindow::thumbnailView()).last();
    const bool lastTileShown = area->viewport()->rect().contains(last->mapTo(area->viewport(), last->rect().bottomRight()))
        && !last->pixmap()->isNull();
    std::sort(jumpMs.begin(), jumpMs.end());
    const double budgetMb = ImageThumbnailCache::budgetBytes() / double(1 << 20);
    out << "drag " << QFileInfo(folder).fileName() << " tiles " << result.tiles << " frames " << dragFrames
        << " budget_mb " << budgetMb << " fill_peak_mb " << fillPeak << " rss_before_mb " << before
        << " drag_end_to_full_screen_ms " << dragEndMs << " peak_during_mb " << peakDuring << " most_after_mb " << mostAfter << " after_10s_mb " << settledAfter
        << " peak_mb " << peakMemoryMb() << " peak_over_budget_mb " << peakMemoryMb() - budgetMb
        << " jumps " << jumps << " jump_median_ms " << (jumpMs.isEmpty() ? 0 : jumpMs.at(jumpMs.size() / 2))
        << " jump_worst_ms " << (jumpMs.isEmpty() ? 0 : jumpMs.last()) << " last_tile_shown " << lastTileShown << Qt::endl;
    emit window.onCloseWindow();
    return result.tiles == expected ? 0 : 1;
}

// What the page itself costs a tile: count tiles handed to the real view (one shared 984 x 738
// pixmap, so the thumbnails cost nothing), resident memory before and after.
int tiles(int count)
{
    Settings::selectPixel = 3;
    MainWindow window(nullptr);
    openWindow(window);
    UIThumnailView *view = MainWindow::thumbnailView();
    QWidget *container = view->findChild<QWidget *>("scrollAreaWidgetContents");
    QPixmap pixmap(984, 738);
    pixmap.fill(Qt::darkGreen);
    settle();
    const double before = residentMemoryMb();
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < count; ++k) {
        emit view->imageLoaded(QString(), QString("/nowhere/photo_%1.jpg").arg(k, 5, 10, QChar('0')), QImage(), pixmap);
        if (k % 100 == 99)
            QCoreApplication::processEvents();
    }
    while (container->children().size() - 1 < count && clock.elapsed() < 30 * 60 * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    settle();
    const double after = residentMemoryMb();
    const int shown = container->children().size() - 1;
    auto *area = view->findChild<QScrollArea *>("scrollArea");
    const int pageHeight = area->verticalScrollBar()->maximum() + area->viewport()->height();
    // Another folder chosen: the page lets its tiles go on the GUI thread.
    QElapsedTimer clearing;
    clearing.start();
    showFolder(QDir::currentPath());
    const double clearMs = clearing.nsecsElapsed() / 1e6;
    out << "tiles " << shown << " seconds " << clock.elapsed() / 1000.0 << " rss_before_mb "
        << before << " rss_after_mb " << after << " kb_per_tile " << (after - before) * 1024 / qMax(count, 1)
        << " page_height " << pageHeight << " clear_ms " << clearMs << Qt::endl;
    emit window.onCloseWindow();
    return 0;
}

// One visit of a folder by the program as a user starts it (the real view, every thumbnail
// thread), with the shared thumbnail cache as earlier runs left it: run twice with the same
// XDG_CACHE_HOME for a first and a second visit. Wall and process CPU time (all threads)
// from the folder's choice until every tile is shown.
int visit(const QString &folder, int selectPixel)
{
    Settings::selectPixel = selectPixel;
    MainWindow window(nullptr);
    openWindow(window);
    const int pictures = picturesIn(folder).size();
    const double cpuBefore = processCpuMs();
    const RoadResult result = showAndWait(folder, pictures);
    const double cpuMs = processCpuMs() - cpuBefore;
    out << "visit " << QFileInfo(folder).fileName() << " pictures " << pictures << " tiles " << result.tiles
        << " threads " << Thumbnailer::defaultThreadCount() << " total_ms " << result.totalMs << " cpu_ms " << cpuMs
        << " gui_cpu_ms " << result.guiCpuMs << " stall_ms " << result.longestStallMs << " peak_mb " << peakMemoryMb()
        << Qt::endl;
    emit window.onCloseWindow();
    return result.tiles == pictures ? 0 : 1;
}

// The shared thumbnails in folder (as a visit left them) written again and read back by our own
// PNG code, each `rounds` times: bytes over the raw RGB pixels, and CPU per write and per read.
int png(const QString &folder, int rounds)
{
    const QStringList names = QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name);
    qint64 rawBytes = 0;
    qint64 fileBytes = 0;
    double writeMs = 0;
    double readMs = 0;
    const auto any = [](const QSize &) { return true; };
    for (const QString &name : names) {
        QFile stored(folder + "/" + name);
        if (!stored.open(QIODevice::ReadOnly))
            return 1;
        const QImage image = readThumbnailPng(stored, any).image.copy();
        QByteArray bytes;
        for (int round = 0; round < rounds; ++round) {
            bytes.clear();
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            const double before = threadCpuMs();
            writeThumbnailPng(out, image, {{"Thumb::URI", "file:///bench.jpg"}});
            writeMs += threadCpuMs() - before;
        }
        for (int round = 0; round < rounds; ++round) {
            QBuffer in(&bytes);
            in.open(QIODevice::ReadOnly);
            const double before = threadCpuMs();
            if (readThumbnailPng(in, any).image.isNull())
                return 1;
            readMs += threadCpuMs() - before;
        }
        rawBytes += qint64(image.width()) * image.height() * (image.hasAlphaChannel() ? 4 : 3);
        fileBytes += bytes.size();
    }
    const int count = qMax(names.size(), 1);
    out << "png thumbnails " << names.size() << " bytes_per_thumbnail " << fileBytes / count << " of_raw "
        << double(fileBytes) / qMax<qint64>(rawBytes, 1) << " write_ms " << writeMs / (count * rounds) << " read_ms "
        << readMs / (count * rounds) << Qt::endl;
    return 0;
}

int browse(const QString &root, int selectPixel, qint64 budgetMb)
{
    if (budgetMb > 0)
        ImageThumbnailCache::setBudgetBytes(budgetMb << 20);
    Settings::selectPixel = selectPixel;
    MainWindow window(nullptr);
    openWindow(window);
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    double totalMs = 0;
    double stallMs = 0;
    int pictures = 0;
    for (const QString &name : folders) {
        const QString folder = root + "/" + name;
        const int count = picturesIn(folder).size();
        const RoadResult result = showAndWait(folder, count);
        totalMs += result.totalMs;
        stallMs = qMax(stallMs, result.longestStallMs);
        pictures += count;
    }
    // Back to the folder before the last: it is still in the cache.
    const QString recent = root + "/" + folders.at(folders.size() - 2);
    const RoadResult again = showAndWait(recent, picturesIn(recent).size());
    out << "browse folders " << folders.size() << " pictures " << pictures << " width "
        << MainWindow::thumbnailView()->contentWidth() << " total_ms " << totalMs << " stall_ms " << stallMs
        << " revisit_ms_per_picture " << again.totalMs / qMax(again.tiles, 1)
        << " budget_mb " << ImageThumbnailCache::budgetBytes() / (1 << 20)
        << " used_mb " << ImageThumbnailCache::usedBytes() / (1 << 20) << " peak_mb " << peakMemoryMb() << Qt::endl;
    emit window.onCloseWindow();
    return 0;
}

// A zip whose one entry, a "picture" of `megabytes` MiB of noise, is stored as it is: its
// extraction is a long write, as for a large cover.
bool writeLargeCoverZip(const QString &path, int megabytes)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo("000.jpg"), nullptr, 0, 0))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int block = 0; block < megabytes; ++block) {
        for (int k = 0; k < chunk.size(); k += 4) {
            const quint32 noise = hash3(quint32(k), quint32(block), 77);
            memcpy(chunk.data() + k, &noise, 4);
        }
        if (entry.write(chunk) != chunk.size())
            return false;
    }
    entry.close();
    zip.close();
    return entry.getZipError() == 0 && zip.getZipError() == 0;
}

// Another folder is chosen while the folder scan extracts a large archive cover, `rounds`
// times, each with an archive not extracted before. The longest the GUI thread goes without
// running its event loop, from the choice until the other folder's tiles are all shown.
int switchWhileExtracting(const QString &root, int coverMb, int rounds)
{
    const QString other = root + "/other";
    QDir().mkpath(other);
    for (int k = 0; k < 20; ++k) {
        if (!writeIfMissing(QString("%1/small_%2.jpg").arg(other).arg(k, 2, 10, QChar('0')), QSize(320, 240),
                            30000 + k, 4, "jpeg", 85))
            return 1;
    }
    const QString source = root + "/large-cover.zip";
    if (!QFileInfo::exists(source) && !writeLargeCoverZip(source, coverMb))
        return 1;
    MainWindow window(nullptr);
    openWindow(window);
    UIThumnailView *view = MainWindow::thumbnailView();
    auto tilesShown = [view] { return pageTiles(view).size(); };
    // Once before the rounds, so that they measure the switch, not the first tiles ever shown.
    showFolder(other);
    QElapsedTimer warmUp;
    warmUp.start();
    while (tilesShown() < 20 && warmUp.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    double longestMs = 0;
    QVector<double> perRound;
    // The GUI thread's CPU time in each round: on a busy machine a stall longer than it was
    // spent waiting for a core, not working or waiting for the scan.
    QVector<double> cpuPerRound;
    for (int round = 0; round < rounds; ++round) {
        const QString name = QString("large_%1.zip").arg(round);
        const QString folder = QString("%1/round_%2").arg(root).arg(round);
        QDir().mkpath(folder);
        QFile::remove(folder + "/" + name);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(folder + "/" + name).constData()) != 0)
            return 1;
        QDir("temp/" + name).removeRecursively();
        showFolder(folder);
        // The extraction is under way once its partial file has some bytes.
        QElapsedTimer waited;
        waited.start();
        auto extracting = [&name] {
            for (const QFileInfo &file : QDir("temp/" + name).entryInfoList(QDir::Files | QDir::Hidden))
                if (file.fileName() != ".picshelf-archive" && file.size() > 0)
                    return true;
            return false;
        };
        while (!extracting() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

        double roundMs = 0;
        QElapsedTimer sinceBeat;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            roundMs = qMax(roundMs, sinceBeat.nsecsElapsed() / 1e6);
            sinceBeat.restart();
        });
        const double cpuBefore = threadCpuMs();
        sinceBeat.start();
        heartbeat.start();
        showFolder(other);
        while (tilesShown() < 20 && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        heartbeat.stop();
        roundMs = qMax(roundMs, sinceBeat.nsecsElapsed() / 1e6);
        perRound.append(roundMs);
        cpuPerRound.append(threadCpuMs() - cpuBefore);
        longestMs = qMax(longestMs, roundMs);
        if (tilesShown() != 20)
            return 1;
        // The abandoned extraction ends in the background before the next round starts.
        while (!QFileInfo::exists("temp/" + name + "/000.jpg") && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    auto listed = [](const QVector<double> &values) {
        QStringList texts;
        for (double value : values)
            texts << QString::number(value, 'f', 1);
        return texts.join(',');
    };
    out << "switch cover_mb " << coverMb << " rounds " << rounds << " longest_stall_ms " << longestMs
        << " stall_ms_per_round " << listed(perRound) << " gui_cpu_ms_per_round " << listed(cpuPerRound) << Qt::endl;
    emit window.onCloseWindow();
    return 0;
}

// What this process and its decoder workers alive now have asked read() for.
qint64 bytesRead()
{
    qint64 total = 0;
    for (const QString &process : processAndWorkers()) {
        QFile io(QStringLiteral("/proc/") + process + QStringLiteral("/io"));
        if (!io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                total += line.mid(6).trimmed().toLongLong();
        }
    }
    return total;
}

// A photo-like 1200 x 1700 JPEG page, about 600 KB, different for every number.
QByteArray comicPage(int number)
{
    QImage image(1200, 1700, QImage::Format_RGB32);
    quint32 seed = quint32(number) * 2654435761u + 1;
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 27);
            row[x] = qRgb((x / 5 + grain) & 255, (y / 7 + grain) & 255, ((x + y) / 9 + number * 20) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QList<PackedEntry> comicPages(int count)
{
    QList<PackedEntry> entries;
    for (int page = 0; page < count; ++page)
        entries.append(PackedEntry{QString("page%1.jpg").arg(page + 1, 4, 10, QChar('0')), comicPage(page)});
    return entries;
}

// Writes the folder whole or not at all, so an interrupted run makes it again.
bool writeFolderOnce(const QString &folder, const std::function<QString(const QString &part)> &write)
{
    if (QDir(folder).exists())
        return true;
    QDir(folder + ".part").removeRecursively();
    QDir().mkpath(folder + ".part");
    const QString error = write(folder + ".part");
    if (!error.isEmpty()) {
        out << error << Qt::endl;
        return false;
    }
    return QDir().rename(folder + ".part", folder);
}

// ROOT/<kind>/ of `books` comic books of `pages` pages (cb7 as one solid block, as 7z makes it
// by default; cbr as stored RAR 5), and ROOT/large-cb7/ and ROOT/large-cbr/ with one book of
// `largePages` pages each, all different; made once.
int makeArchiveCorpus(const QString &root, int books, int pages, int largePages)
{
    const QList<PackedEntry> entries = comicPages(pages);
    const QList<QPair<QString, QString>> kinds{{"cbz", "zip"}, {"cbr", "rar"}, {"cb7", "7z"}, {"cbt", "tar"},
                                               {"tar.gz", "tar.gz"}, {"tar.bz2", "tar.bz2"}, {"tar.xz", "tar.xz"},
                                               {"tar.zst", "tar.zst"}};
    for (const auto &kind : kinds) {
        const bool made = writeFolderOnce(root + "/" + kind.first, [&](const QString &part) {
            const QString first = part + "/book001." + kind.first;
            const QString error = writeArchive(kind.second, first, entries, ArchiveOptions{true, QString(), false});
            for (int book = 2; book <= books && error.isEmpty(); ++book)
                QFile::copy(first, part + QString("/book%1.").arg(book, 3, 10, QChar('0')) + kind.first);
            return error;
        });
        if (!made)
            return 1;
    }
    QList<PackedEntry> many;
    for (const char *kind : {"cb7", "cbr"}) {
        const bool made = writeFolderOnce(root + "/large-" + kind, [&](const QString &part) {
            if (many.isEmpty())
                many = comicPages(largePages);
            return writeArchive(QString(kind) == "cb7" ? "7z" : "rar", part + "/large." + kind, many,
                                ArchiveOptions{true, QString(), false});
        });
        if (!made)
            return 1;
    }
    return 0;
}

// The cover of every archive of each folder under ROOT, each kind on its own: the listing
// and the cover's extraction (ArchiveExtraction), read in the program and by a decoder worker,
// temp/ emptied before each, files in the page cache (read once before). Time and bytes read
// per archive (the worker's included), peak memory of the program and its worker.
int archiveCovers(const QString &root, int books, int pages, int largePages)
{
    if (makeArchiveCorpus(root, books, pages, largePages) != 0)
        return 1;
    App::loadImageFormats();
    DecoderPool workers(DecoderPool::defaultProgram(), 1, ImageThumbnailCache::decodeMemoryLimit());
    // Started and greeted before anything is counted.
    workers.list(QDir(root + "/cbz").entryInfoList(QDir::Files).value(0).filePath(), 0);
    out << "| kind | read by | archives | MB each | cover ms each | KB read each | peak MB |\n|---|---|---|---|---|---|---|"
        << Qt::endl;
    for (const QString &kind : {"cbz", "cbr", "cb7", "cbt", "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "large-cb7", "large-cbr"}) {
        for (ArchiveReading *reading : {&ArchiveReading::inProcess(), static_cast<ArchiveReading *>(&workers)}) {
            const QDir folder(root + "/" + kind);
            const QFileInfoList archives = folder.entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo &archive : archives) {
                QFile file(archive.filePath());
                file.open(QIODevice::ReadOnly);
                while (!file.read(1 << 20).isEmpty()) {
                }
            }
            // Emptied, not removed: the worker's sandbox lets it write into this one folder.
            QDir temp("temp");
            for (const QFileInfo &entry : temp.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath());
            resetPeakMemory();
            const qint64 before = bytesRead();
            QElapsedTimer timer;
            timer.start();
            int failed = 0;
            double megabytes = 0;
            for (const QFileInfo &archive : archives) {
                ArchiveExtraction extraction(archive.filePath(), {}, *reading);
                failed += !QFileInfo::exists(extraction.coverTarget());
                megabytes += archive.size() / 1048576.0;
            }
            const double ms = timer.nsecsElapsed() / 1e6;
            const qint64 read = bytesRead() - before;
            const int count = qMax(archives.size(), 1);
            out << "| " << kind << " | " << (reading == &workers ? "worker" : "program") << " | " << archives.size()
                << (failed ? QString(" (%1 failed)").arg(failed) : QString())
                << " | " << QString::number(megabytes / count, 'f', 1) << " | " << QString::number(ms / count, 'f', 2)
                << " | " << QString::number(read / 1024.0 / count, 'f', 0) << " | "
                << QString::number(peakMemoryMb(), 'f', 0) << " |" << Qt::endl;
        }
    }
    return 0;
}

// A folder of count small pictures (160 x 120, tiles as wide as the "160 pixel" column's), each
// file of its own size and date: what sorting and filtering a page of that many tiles needs,
// without the decoding of photos.
bool writeArrangeFolder(const QString &folder, int count)
{
    if (QDir(folder).entryList(QDir::Files).size() == count)
        return true;
    QDir().mkpath(folder);
    QByteArray picture;
    {
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(&buffer, "PNG");
    }
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    for (int k = 0; k < count; ++k) {
        QFile file(QString("%1/photo_%2.png").arg(folder).arg(k, 5, 10, QChar('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Bytes after the picture's end: sizes and dates in another order than the names.
        file.write(picture + QByteArray(int((quint64(k) * 7919) % 4096), '\0'));
        file.setFileTime(base.addSecs(qint64((quint64(k) * 104729) % quint64(count)) * 60),
                         QFileDevice::FileModificationTime);
    }
    return true;
}

// A page of count tiles (the whole road: scan, thumbnails, tiles), then each sort, filter and
// names change as the page bar makes it: the time until the new page is laid out and painted
// (shown_ms), then until every tile in view shows its thumbnail again (thumbnails_ms: tiles
// that had let theirs go get them back from memory or the thumbnail threads, as after a jump of
// the scroll bar), and resident memory.
int arrange(const QString &folder, int count)
{
    if (!writeArrangeFolder(folder, count))
        return 1;
    Settings::selectPixel = 0;
    MainWindow window(nullptr);
    openWindow(window);
    const RoadResult result = showAndWait(folder, count);
    settle();
    UIThumnailView *view = MainWindow::thumbnailView();
    auto *area = view->findChild<QScrollArea *>("scrollArea");
    auto *menu = window.findChild<QMenu *>("sort_menu");
    auto *filter = window.findChild<QLineEdit *>("filter_edit");
    auto entry = [menu](const QString &text) {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return static_cast<QAction *>(nullptr);
    };
    // The page scrolled into its middle, where a person would have a tile in view.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    settle();
    const double before = residentMemoryMb();
    out << "arrange tiles " << result.tiles << " fill_ms " << result.totalMs << " rss_mb " << before << Qt::endl;
    const QList<QPair<QString, std::function<void()>>> changes{
        {"sort date", [&] { entry("Date Modified")->trigger(); }},
        {"descending", [&] { entry("Descending")->trigger(); }},
        {"sort size", [&] { entry("Size")->trigger(); }},
        {"ascending", [&] { entry("Ascending")->trigger(); }},
        {"sort name", [&] { entry("Name")->trigger(); }},
        {"filter 7 (a third)", [&] { filter->setText("7"); }},
        {"filter 4242 (a few)", [&] { filter->setText("4242"); }},
        {"filter cleared", [&] { filter->clear(); }},
        {"names on", [&] { entry("Names Under Tiles")->trigger(); }},
        {"names off", [&] { entry("Names Under Tiles")->trigger(); }},
    };
    // Every tile in view shows a thumbnail.
    auto thumbnailsInView = [view, area] {
        const QRect seen = area->viewport()->rect();
        for (PictureBox *tile : pageTiles(view)) {
            if (tile->isVisible() && seen.intersects(QRect(tile->mapTo(area->viewport(), QPoint()), tile->size()))
                && tile->isReleased())
                return false;
        }
        return true;
    };
    double worst = 0;
    for (const auto &change : changes) {
        QElapsedTimer clock;
        clock.start();
        change.second();
        // Laid out and painted: what the person sees next.
        area->viewport()->repaint();
        const double shownMs = clock.nsecsElapsed() / 1e6;
        while (!thumbnailsInView() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double thumbnailsMs = clock.nsecsElapsed() / 1e6;
        worst = std::max(worst, shownMs);
        settle();
        out << "arrange change " << change.first << " shown_ms " << shownMs << " thumbnails_ms " << thumbnailsMs
            << " rss_mb " << residentMemoryMb() << Qt::endl;
    }
    out << "arrange worst_shown_ms " << worst << " rss_before_mb " << before << " rss_after_mb " << residentMemoryMb()
        << " peak_mb " << peakMemoryMb() << Qt::endl;
    emit window.onCloseWindow();
    return result.tiles == count ? 0 : 1;
}

int usage()
{
    out << "picshelf_bench generate ROOT SMALL_COUNT BROWSE_FOLDERS PER_FOLDER\n"
           "picshelf_bench thumbs CONTAINER_WIDTH SELECT_PIXEL FOLDER...\n"
           "XDG_CACHE_HOME=DIR picshelf_bench visit FOLDER SELECT_PIXEL\n"
           "picshelf_bench road FOLDER SELECT_PIXEL [THREADS [SCROLL_STEP_PX]]\n"
           "picshelf_bench browse ROOT SELECT_PIXEL BUDGET_MB\n"
           "picshelf_bench switch ROOT COVER_MB ROUNDS\n"
           "picshelf_bench png FOLDER_OF_THUMBNAILS ROUNDS\n"
           "picshelf_bench links ROOT COUNT\n"
           "picshelf_bench tiles COUNT\n"
           "picshelf_bench fill FOLDER SELECT_PIXEL RSS_CAP_MB [GUI_BUSY_PERCENT [THREADS]]\n"
           "picshelf_bench drag FOLDER SELECT_PIXEL DRAG_FRAMES JUMPS\n"
           "picshelf_bench archives ROOT BOOKS PAGES LARGE_PAGES\n"
           "picshelf_bench arrange FOLDER COUNT\n";
    return 2;
}

}

// The floor of a HEIC tile from its stored thumbnail: libheif alone, each file parsed and its
// first thumbnail decoded, in this process, nothing scaled or written.
int heifFloor(const QStringList &folders)
{
    for (const QString &folder : folders) {
        for (const QString &path : picturesIn(folder)) {
            heif_context *context = heif_context_alloc();
            heif_image_handle *primary = nullptr;
            heif_image_handle *thumbnail = nullptr;
            heif_image *decoded = nullptr;
            heif_item_id id = 0;
            if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok
                && heif_context_get_primary_image_handle(context, &primary).code == heif_error_Ok
                && heif_image_handle_get_list_of_thumbnail_IDs(primary, &id, 1) == 1
                && heif_image_handle_get_thumbnail(primary, id, &thumbnail).code == heif_error_Ok)
                heif_decode_image(thumbnail, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
            if (!decoded)
                out << "no thumbnail decoded: " << path << Qt::endl;
            heif_image_release(decoded);
            heif_image_handle_release(thumbnail);
            heif_image_handle_release(primary);
            heif_context_free(context);
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    // App keeps its settings and log in the working directory: use a fresh one, and take the
    // folders named on the command line relative to where we were started.
    const QDir started = QDir::current();
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    // A visit uses the caller's shared thumbnail cache (run it twice for a second visit); the
    // rest use one of their own, never the user's.
    if (argc < 2 || qstrcmp(argv[1], "visit") != 0)
        qputenv("XDG_CACHE_HOME", QFile::encodeName(workDir.path() + "/cache"));
    // The fill's thread count, before the program's start sets up a decoder worker for each.
    if (argc == 7 && qstrcmp(argv[1], "fill") == 0)
        Thumbnailer::setDefaultThreadCount(std::atoi(argv[6]));
    App app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    auto absolute = [&started](const QString &path) { return started.absoluteFilePath(path); };
    if (mode == "generate" && args.size() == 5)
        return generate(absolute(args[1]), args[2].toInt(), args[3].toInt(), args[4].toInt());
    if (mode == "thumbs" && args.size() >= 4) {
        Settings::selectPixel = args[2].toInt();
        QStringList folders;
        for (const QString &folder : args.mid(3))
            folders << absolute(folder);
        return thumbs(folders, args[1].toInt());
    }
    if (mode == "heif-floor" && args.size() >= 2) {
        QStringList folders;
        for (const QString &folder : args.mid(1))
            folders << absolute(folder);
        heif_init(nullptr);
        const int code = heifFloor(folders);
        heif_deinit();
        return code;
    }
    if (mode == "visit" && args.size() == 3)
        return visit(absolute(args[1]), args[2].toInt());
    if (mode == "road" && args.size() >= 3 && args.size() <= 5)
        return road(absolute(args[1]), args[2].toInt(), args.value(3).toInt(), args.value(4).toInt());
    if (mode == "png" && args.size() == 3)
        return png(absolute(args[1]), args[2].toInt());
    if (mode == "browse" && args.size() == 4)
        return browse(absolute(args[1]), args[2].toInt(), args[3].toLongLong());
    if (mode == "switch" && args.size() == 4)
        return switchWhileExtracting(absolute(args[1]), args[2].toInt(), args[3].toInt());
    if (mode == "tiles" && args.size() == 2)
        return tiles(args[1].toInt());
    if (mode == "links" && args.size() == 3)
        return links(absolute(args[1]), args[2].toInt());
    if (mode == "fill" && args.size() >= 4 && args.size() <= 6)
        return fill(absolute(args[1]), args[2].toInt(), args[3].toDouble(), args.value(4).toInt());
    if (mode == "archives" && args.size() == 5)
        return archiveCovers(absolute(args[1]), args[2].toInt(), args[3].toInt(), args[4].toInt());
    if (mode == "arrange" && args.size() == 3)
        return arrange(absolute(args[1]), args[2].toInt());
    if (mode == "drag" && args.size() == 5)
        return drag(absolute(args[1]), args[2].toInt(), args[3].toInt(), args[4].toInt());
    return usage();
}
