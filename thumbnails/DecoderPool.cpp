#include "thumbnails/DecoderPool.h"

#include "files/ArchiveReader.h"
#include "platform/BackgroundThread.h"
#include "thumbnails/DecodeMemoryLimit.h"
#include "thumbnails/DecoderChannel.h"
#include "thumbnails/DecoderSandbox.h"
#include "thumbnails/FittedPictureReader.h"
#include "thumbnails/HugePageImage.h"
#include "thumbnails/WorkerMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QByteArrayList>
#include <QList>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Pixels a decode may hold without asking: a 1000 x 1000 picture, or a photo decoded at an eighth.
constexpr qint64 grantedDecodePixels = qint64(1) << 20;

// What ended a worker's request, besides a clean answer.
enum class Fault { None, Ended, WallTime, Memory, Abandoned, NotStarted };

// Which folder a path names: a worker's sandbox lets it write below the extraction folder it
// found at its start, which the user may have removed and a later extraction made anew.
struct FolderIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity &other) const { return device == other.device && inode == other.inode; }
};

FolderIdentity extractionFolderIdentity()
{
    struct stat status{};
    if (::lstat(QFile::encodeName(archiveExtractionFolder()).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return FolderIdentity();
    return FolderIdentity{status.st_dev, status.st_ino};
}

struct Worker
{
    ~Worker()
    {
        ::close(toWorker);
        ::close(fromWorker);
    }

    pid_t pid = -1;
    int toWorker = -1;
    int fromWorker = -1;
    bool greeted = false;
    FolderIdentity extractionFolder;
    std::atomic<bool> abandoned{false};
    // Waited for: its process id may be another process's now. Guarded by the pool's mutex.
    bool reaped = false;
};

// Called with the pool's mutex held, so no one signals a process id that was reaped meanwhile.
void endWorker(Worker &worker)
{
    if (worker.reaped)
        return;
    ::kill(worker.pid, SIGKILL);
    while (::waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    worker.reaped = true;
}

void signalWorker(Worker &worker)
{
    if (!worker.reaped)
        ::kill(worker.pid, SIGKILL);
}

// A descriptor moved above the few that the worker's start rearranges (0 to 4), close-on-exec.
int movedUp(int fd)
{
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

bool makePipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    ends[0] = movedUp(ends[0]);
    ends[1] = movedUp(ends[1]);
    return ends[0] >= 0 && ends[1] >= 0;
}

qint64 residentBytes(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/statm", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    long long size = 0, resident = 0;
    if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
        return 0;
    return qint64(resident) * ::sysconf(_SC_PAGESIZE);
}

QString installedProgram(const QString &folder)
{
    const QString program = folder + QStringLiteral("/picshelf-decoder");
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

}

class DecoderPoolPrivate
{
public:
    DecoderPoolPrivate(const QString &program, DecodeMemoryLimit &decodeLimit, const DecoderPool::Limits &limits)
        : program(program), decodeLimit(decodeLimit), limits(limits)
    {
    }

    void spawnLoop();
    std::shared_ptr<Worker> spawn() const;
    // A worker of its own for the caller; none when the pool closes, or when no worker can
    // start (then noWorkers).
    std::shared_ptr<Worker> take(bool &noWorkers);
    void giveBack(const std::shared_ptr<Worker> &worker, bool healthy);
    void noteSandbox(quint32 parts);
    void noteCannotStart(const char *why);

    // First, so that it outlives every worker that writes into it.
    WorkerMessages messages;
    const QString program;
    DecodeMemoryLimit &decodeLimit;
    const DecoderPool::Limits limits;
    // The environment the workers get, taken when the pool is made: the process's own may
    // be changed by another thread (setenv moves it) while a worker starts.
    QByteArrayList environment;
    std::vector<char *> environmentPointers;

    // Standard mutexes, which ThreadSanitizer sees, unlike Qt's.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Worker>> idle;
    std::vector<std::shared_ptr<Worker>> busy;
    // Workers asked of the spawner, being started by it, and callers waiting for a worker.
    int wanted = 0;
    int spawning = 0;
    int takers = 0;
    bool closing = false;
    bool cannotStart = false;
    // The extraction folder did not exist before the pool made it.
    bool madeExtractionFolder = false;
    std::atomic<bool> sandboxNoted{false};
    // Started once, for the pool's life: a worker dies with the thread that started it.
    std::thread spawner;
};

// Reads one picture, or lists or extracts one archive, through one worker; see DecoderPool.
class DecoderSession : public PictureSource
{
public:
    DecoderSession(DecoderPoolPrivate *pool, const QString &path) : pool(pool), path(path) {}
    ~DecoderSession() override;

    QSize size() override;
    QImage read(int width, bool &refused) override;
    ArchiveListing list(qint64 workLimit);
    void extract(const QHash<QString, QString> &targets, qint64 &bytesLeft, qint64 workLimit, const EntryDone &done);

private:
    // A worker greeted, the program's own process (none can start), or none (the pool closes,
    // or the worker failed: fault says which).
    enum class Road { Worker, InProcess, None };
    Road connect(bool extracting);
    bool begin();
    bool openPicture();
    bool greet();
    DecoderChannel::KeepWaiting bounded();
    void fail();
    QImage noPixels(bool &refused) const;
    void restartClock() { started = std::chrono::steady_clock::now(); }

    DecoderPoolPrivate *const pool;
    const QString path;
    bool begun = false;
    std::shared_ptr<Worker> worker;
    std::unique_ptr<DecoderChannel> channel;
    // Where no worker can start.
    std::unique_ptr<FittedPictureReader> inProcess;
    QSize pictureSize;
    // The worker has the picture open: it lets go of it after a read, or on Close.
    bool pictureOpen = false;
    Fault fault = Fault::None;
    std::chrono::steady_clock::time_point started;
    std::unique_ptr<DecodeMemoryLimit::Share> share;
};

DecoderSession::~DecoderSession()
{
    share.reset();
    if (!worker)
        return;
    // The worker lets go of the file (a card can be taken out) before it serves another.
    DecoderChannel::Message close;
    close.kind = DecoderChannel::Close;
    pool->giveBack(worker, fault == Fault::None && (!pictureOpen || channel->send(close)));
}

DecoderSession::Road DecoderSession::connect(bool extracting)
{
    forever {
        bool noWorkers = false;
        worker = pool->take(noWorkers);
        if (noWorkers)
            return Road::InProcess;
        if (!worker) {
            fault = Fault::Abandoned;
            return Road::None;
        }
        channel.reset(new DecoderChannel(worker->fromWorker, worker->toWorker));
        if (!worker->greeted && !greet())
            return fault == Fault::NotStarted ? Road::InProcess : Road::None;
        if (!extracting || worker->extractionFolder == extractionFolderIdentity())
            return Road::Worker;
        // It can write into no folder, or into one removed since: a worker started now is let
        // into the one there is.
        pool->giveBack(worker, false);
        worker.reset();
    }
}

bool DecoderSession::begin()
{
    if (begun)
        return fault == Fault::None;
    begun = true;
    const Road road = connect(false);
    if (road == Road::None || fault != Fault::None)
        return false;
    if (road == Road::InProcess) {
        inProcess.reset(new FittedPictureReader(path, pool->decodeLimit));
        return true;
    }
    return openPicture();
}

bool DecoderSession::openPicture()
{
    restartClock();
    DecoderChannel::Message open;
    open.kind = DecoderChannel::Open;
    const QByteArray encoded = QFile::encodeName(path);
    DecoderChannel::Message size;
    if (!channel->send(open, encoded.constData(), quint64(encoded.size())) || !channel->receive(size, bounded())
        || size.kind != DecoderChannel::Size || size.payloadBytes != 0) {
        fail();
        return false;
    }
    pictureSize = QSize(int(size.values[0]), int(size.values[1]));
    pictureOpen = true;
    return true;
}

bool DecoderSession::greet()
{
    restartClock();
    DecoderChannel::Message hello;
    if (channel->receive(hello, bounded()) && hello.kind == DecoderChannel::Hello && hello.payloadBytes == 0) {
        worker->greeted = true;
        pool->noteSandbox(quint32(hello.values[0]));
        return true;
    }
    // Not the picture's doing: nothing of it was sent yet.
    if (fault == Fault::None)
        fault = Fault::NotStarted;
    fail();
    return false;
}

// Gives up on a worker past its wall-clock bound or memory cap, or one the pool abandoned.
DecoderChannel::KeepWaiting DecoderSession::bounded()
{
    return [this] {
        if (worker->abandoned) {
            fault = Fault::Abandoned;
            return false;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(pool->limits.wallSeconds)) {
            fault = Fault::WallTime;
            return false;
        }
        if (residentBytes(worker->pid) > pool->limits.memoryBytes) {
            fault = Fault::Memory;
            return false;
        }
        return true;
    };
}

// Ends the worker, learns how it ended and says so once; a new one takes its place.
void DecoderSession::fail()
{
    share.reset();
    if (worker->abandoned)
        fault = Fault::Abandoned;
    else if (fault == Fault::None)
        fault = Fault::Ended;
    // Learnt while the process id is still held by the ended worker, then let go of.
    ::kill(worker->pid, SIGKILL);
    siginfo_t ending{};
    while (::waitid(P_PID, id_t(worker->pid), &ending, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> locker(pool->mutex);
        endWorker(*worker);
    }
    const bool signalled = ending.si_code == CLD_KILLED || ending.si_code == CLD_DUMPED;
    const QByteArray name = QFile::encodeName(path);
    switch (fault) {
    case Fault::WallTime:
        qWarning("Decoder worker took more than %d s on %s: shown as unreadable", pool->limits.wallSeconds, name.constData());
        break;
    case Fault::Memory:
        qWarning("Decoder worker passed its memory cap of %lld MB on %s: shown as unreadable",
                 pool->limits.memoryBytes >> 20, name.constData());
        break;
    case Fault::Ended:
        if (signalled && ending.si_status == SIGXCPU)
            qWarning("Decoder worker ran past %d s of CPU time on %s: shown as unreadable", pool->limits.cpuSeconds,
                     name.constData());
        else if (signalled)
            qWarning("Decoder worker crashed (%s) on %s: shown as unreadable", strsignal(ending.si_status), name.constData());
        else
            qWarning("Decoder worker ended (exit code %d) on %s: shown as unreadable", ending.si_status, name.constData());
        break;
    case Fault::NotStarted:
        pool->noteCannotStart("they end as they start");
        break;
    case Fault::None:
    case Fault::Abandoned:
        break;
    }
    std::lock_guard<std::mutex> locker(pool->mutex);
    if (!pool->closing && fault != Fault::Abandoned && fault != Fault::NotStarted) {
        ++pool->wanted;
        pool->changed.notify_all();
    }
}

QSize DecoderSession::size()
{
    if (!begin())
        return QSize();
    return inProcess ? inProcess->size() : pictureSize;
}

// A worker that failed on this picture: the picture is at fault. One ended for the close: it is not.
QImage DecoderSession::noPixels(bool &refused) const
{
    refused = fault != Fault::Abandoned;
    return QImage();
}

QImage DecoderSession::read(int width, bool &refused)
{
    refused = false;
    if (!begin()) {
        // A worker that never started: the program reads the picture itself.
        if (fault == Fault::NotStarted) {
            inProcess.reset(new FittedPictureReader(path, pool->decodeLimit));
            return inProcess->read(width, refused);
        }
        return noPixels(refused);
    }
    if (inProcess)
        return inProcess->read(width, refused);
    // Read once already: the worker let go of it.
    if (!pictureOpen && !openPicture()) {
        return noPixels(refused);
    }
    restartClock();
    // A small decode goes without asking for its share: it is held here from the start. No
    // decode holds more pixels than the picture has.
    const qint64 granted = pictureSize.isValid()
        ? qMin(grantedDecodePixels, qint64(pictureSize.width()) * pictureSize.height()) : 0;
    share.reset(new DecodeMemoryLimit::Share(pool->decodeLimit, granted));
    DecoderChannel::Message request;
    request.kind = DecoderChannel::Read;
    request.values[0] = width;
    request.values[1] = granted;
    bool sent = channel->send(request);
    pictureOpen = false;
    DecoderChannel::Message answer;
    while (sent && channel->receive(answer, bounded()) && answer.payloadBytes == 0 && answer.kind == DecoderChannel::Need) {
        // A decode that passes its share is over: shares are held one at a time.
        share.reset();
        share.reset(new DecodeMemoryLimit::Share(pool->decodeLimit, qMax<qint64>(answer.values[0], 0)));
        DecoderChannel::Message go;
        go.kind = DecoderChannel::Go;
        sent = channel->send(go);
        restartClock();
    }
    if (!sent || answer.kind != DecoderChannel::Image) {
        fail();
        return noPixels(refused);
    }
    const auto format = QImage::Format(answer.values[0]);
    const int imageWidth = int(answer.values[1]);
    const int imageHeight = int(answer.values[2]);
    // Checked before anything is allocated: a thumbnail no wider than asked for, of pixels no
    // decode could have held.
    const quint64 mostBytes = quint64(FittedPictureReader::defaultDecodePixels()) * 4;
    QImage image;
    if (answer.payloadBytes > 0 && answer.payloadBytes <= mostBytes && format > QImage::Format_Invalid
        && format < QImage::NImageFormats && imageWidth > 0 && imageWidth <= width && imageHeight > 0)
        // Where the worker made it too: fresh pages of a few megabytes cost as much as the copy.
        image = newHugePageImage(QSize(imageWidth, imageHeight), format);
    const bool fits = image.isNull() ? answer.payloadBytes == 0
        : image.bytesPerLine() == answer.values[3] && quint64(image.sizeInBytes()) == answer.payloadBytes;
    if (!fits || (!image.isNull() && !channel->receivePayload(image.bits(), answer.payloadBytes, bounded()))) {
        fail();
        return noPixels(refused);
    }
    share.reset();
    refused = answer.values[4] != 0;
    return image;
}

ArchiveListing DecoderSession::list(qint64 workLimit)
{
    const Road road = connect(false);
    if (road == Road::InProcess)
        return listArchive(path, workLimit);
    ArchiveListing listing;
    if (road == Road::Worker) {
        restartClock();
        DecoderChannel::Message request;
        request.kind = DecoderChannel::List;
        request.values[0] = workLimit;
        const QByteArray encoded = QFile::encodeName(path);
        DecoderChannel::Message answer;
        QByteArray entries;
        if (channel->send(request, encoded.constData(), quint64(encoded.size())) && channel->receive(answer, bounded())
            && answer.kind == DecoderChannel::Listing && channel->receivePayload(entries, answer.payloadBytes, bounded())
            && DecoderChannel::decodeEntries(entries, listing.entries)) {
            listing.readable = answer.values[0] != 0;
            listing.encrypted = answer.values[1] != 0;
            return listing;
        }
        fail();
    }
    listing = ArchiveListing();
    listing.readerFailed = fault != Fault::Abandoned;
    return listing;
}

void DecoderSession::extract(const QHash<QString, QString> &targets, qint64 &bytesLeft, qint64 workLimit,
                             const EntryDone &done)
{
    // Checked here, and again by the worker: it is sent no target outside the folder.
    QHash<QString, QString> sound;
    for (auto target = targets.cbegin(); target != targets.cend(); ++target) {
        if (!isUnsafeEntryName(target.key()) && isBelowArchiveExtractionFolder(target.value()))
            sound.insert(target.key(), target.value());
    }
    if (sound.isEmpty())
        return;
    // Made before a worker is chosen: its sandbox names the folder as it was at its start.
    QDir().mkpath(archiveExtractionFolder());
    const Road road = connect(true);
    if (road == Road::InProcess)
        extractEntries(path, sound, bytesLeft, workLimit, done);
    if (road != Road::Worker)
        return;
    restartClock();
    DecoderChannel::Message request;
    request.kind = DecoderChannel::Extract;
    request.values[0] = bytesLeft;
    request.values[1] = workLimit;
    const QByteArray encoded = DecoderChannel::encodeTargets(path, sound);
    bool sent = channel->send(request, encoded.constData(), quint64(encoded.size()));
    DecoderChannel::Message answer;
    QSet<QString> reported;
    // Counted here from what is on disk, as the worker counts.
    qint64 left = bytesLeft;
    while (sent && channel->receive(answer, bounded()) && answer.kind == DecoderChannel::Entry) {
        QByteArray name;
        sent = channel->receivePayload(name, answer.payloadBytes, bounded());
        const QString entry = QString::fromUtf8(name);
        const auto target = sound.constFind(entry);
        bool goOn = true;
        if (sent && target != sound.constEnd() && !reported.contains(entry)) {
            reported.insert(entry);
            const QFileInfo written(target.value());
            const bool exists = answer.values[0] != 0 && written.exists();
            if (exists)
                left -= written.size();
            goOn = !done || done(entry, exists);
        }
        // The last target's report is not answered: the worker goes on to Extracted.
        if (reported.size() == sound.size())
            continue;
        DecoderChannel::Message go;
        go.kind = DecoderChannel::Go;
        go.values[0] = goOn;
        sent = sent && channel->send(go);
        restartClock();
    }
    bytesLeft = left;
    if (!sent || answer.kind != DecoderChannel::Extracted || answer.payloadBytes != 0) {
        fail();
        return;
    }
    bytesLeft = qMin(left, answer.values[0]);
}

void DecoderPoolPrivate::spawnLoop()
{
    // Workers inherit this thread's priority: below the desktop's windows, as the threads that
    // ask for thumbnails are.
    lowerCurrentThreadPriority();
    std::unique_lock<std::mutex> locker(mutex);
    forever {
        changed.wait(locker, [this] { return closing || (wanted > 0 && !cannotStart); });
        if (closing)
            return;
        --wanted;
        ++spawning;
        locker.unlock();
        const std::shared_ptr<Worker> worker = spawn();
        if (!worker)
            noteCannotStart(std::strerror(errno));
        locker.lock();
        --spawning;
        if (worker && closing) {
            endWorker(*worker);
            return;
        }
        if (worker)
            idle.push_back(worker);
        changed.notify_all();
    }
}

std::shared_ptr<Worker> DecoderPoolPrivate::spawn() const
{
    int toWorker[2];
    int fromWorker[2];
    if (program.isEmpty() || !makePipe(toWorker))
        return nullptr;
    if (!makePipe(fromWorker)) {
        ::close(toWorker[0]);
        ::close(toWorker[1]);
        return nullptr;
    }
    // Room for a whole thumbnail of a wide column in one write.
    ::fcntl(fromWorker[0], F_SETPIPE_SZ, 1 << 20);
    // Read at once when the answer is there, and waited for in slices when not (DecoderChannel).
    ::fcntl(fromWorker[0], F_SETFL, ::fcntl(fromWorker[0], F_GETFL) | O_NONBLOCK);
    auto worker = std::make_shared<Worker>();
    // The folder its sandbox will let it write into, as it is now: the user may remove it.
    worker->extractionFolder = extractionFolderIdentity();
    worker->toWorker = toWorker[1];
    worker->fromWorker = fromWorker[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Whatever a library prints goes to the program's log, never into the answers.
    const int printed = messages.writeEnd() >= 0 ? messages.writeEnd() : 2;
    posix_spawn_file_actions_adddup2(&actions, printed, 1);
    posix_spawn_file_actions_adddup2(&actions, printed, 2);
    posix_spawn_file_actions_adddup2(&actions, toWorker[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromWorker[1], 4);
    const QByteArray executable = QFile::encodeName(program);
    QByteArray parent = QByteArray::number(qint64(::getpid()));
    QByteArray cpu = QByteArray::number(limits.cpuSeconds);
    QByteArray memory = QByteArray::number(limits.memoryBytes);
    char *arguments[] = {const_cast<char *>(executable.constData()), parent.data(), cpu.data(), memory.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, executable.constData(), &actions, nullptr, arguments,
                                  const_cast<char *const *>(environmentPointers.data()));
    posix_spawn_file_actions_destroy(&actions);
    ::close(toWorker[0]);
    ::close(fromWorker[1]);
    if (error != 0) {
        errno = error;
        return nullptr;
    }
    worker->pid = pid;
    return worker;
}

std::shared_ptr<Worker> DecoderPoolPrivate::take(bool &noWorkers)
{
    std::unique_lock<std::mutex> locker(mutex);
    ++takers;
    std::shared_ptr<Worker> taken;
    // A busy worker is free again sooner than a new one starts (an image library's set-up,
    // tens of milliseconds of CPU): one more is asked for only when the wait goes on.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!closing && !cannotStart) {
        if (!idle.empty()) {
            // The one that served last: its modules are loaded, its memory is warm.
            std::shared_ptr<Worker> worker = idle.back();
            idle.pop_back();
            // One that died while idle (killed from outside) is not this picture's fault.
            if (::waitpid(worker->pid, nullptr, WNOHANG) != 0) {
                worker->reaped = true;
                continue;
            }
            busy.push_back(worker);
            taken = worker;
            break;
        }
        // Workers already on their way serve those waiting first.
        if (wanted + spawning < takers) {
            if (std::chrono::steady_clock::now() < patience) {
                changed.wait_until(locker, patience);
                continue;
            }
            ++wanted;
            changed.notify_all();
        }
        changed.wait(locker);
    }
    --takers;
    noWorkers = !taken && !closing && cannotStart;
    return taken;
}

void DecoderPoolPrivate::giveBack(const std::shared_ptr<Worker> &worker, bool healthy)
{
    std::lock_guard<std::mutex> locker(mutex);
    busy.erase(std::find(busy.begin(), busy.end(), worker));
    if (healthy && !closing && !worker->abandoned)
        idle.push_back(worker);
    else
        endWorker(*worker);
    changed.notify_all();
}

void DecoderPoolPrivate::noteSandbox(quint32 parts)
{
    if (sandboxNoted.exchange(true))
        return;
    if (!(parts & DecoderSandbox::FileWritesRefused))
        qWarning("Decoder workers may write files: the kernel has no Landlock");
    if (!(parts & DecoderSandbox::SystemCallsFiltered))
        qWarning("Decoder workers may open sockets and start programs: the kernel has no seccomp filter");
}

void DecoderPoolPrivate::noteCannotStart(const char *why)
{
    std::lock_guard<std::mutex> locker(mutex);
    if (!cannotStart)
        qWarning("Decoder workers cannot start (%s): pictures and archives are read inside the program", why);
    cannotStart = true;
    changed.notify_all();
}

DecoderPool::DecoderPool(const QString &program, int workers, DecodeMemoryLimit &decodeLimit, const Limits &limits)
    : d(new DecoderPoolPrivate(program, decodeLimit, limits))
{
    // A worker that dies while the program writes to it must not end the program with it.
    std::signal(SIGPIPE, SIG_IGN);
    if (program.isEmpty()) {
        d->noteCannotStart("picshelf-decoder is not installed");
        return;
    }
    for (char **variable = environ; *variable; ++variable)
        d->environment << QByteArray(*variable);
    for (QByteArray &variable : d->environment)
        d->environmentPointers.push_back(variable.data());
    d->environmentPointers.push_back(nullptr);
    // Made before the first worker starts, so that every worker's sandbox lets it write there
    // and none is replaced at the first archive; removed at the end if still empty.
    const QString extractionFolder = archiveExtractionFolder();
    d->madeExtractionFolder = !QFileInfo::exists(extractionFolder) && QDir().mkpath(extractionFolder);
    d->wanted = qMax(workers, 0);
    d->spawner = std::thread([this] { d->spawnLoop(); });
}

DecoderPool::DecoderPool(const QString &program, int workers, DecodeMemoryLimit &decodeLimit)
    : DecoderPool(program, workers, decodeLimit, Limits())
{
}

DecoderPool::~DecoderPool()
{
    {
        std::unique_lock<std::mutex> locker(d->mutex);
        d->closing = true;
        for (const std::shared_ptr<Worker> &worker : d->busy) {
            worker->abandoned = true;
            signalWorker(*worker);
        }
        d->changed.notify_all();
    }
    if (d->spawner.joinable())
        d->spawner.join();
    std::unique_lock<std::mutex> locker(d->mutex);
    d->changed.wait(locker, [this] { return d->busy.empty(); });
    for (const std::shared_ptr<Worker> &worker : d->idle)
        endWorker(*worker);
    d->idle.clear();
    locker.unlock();
    if (d->madeExtractionFolder)
        QDir().rmdir(archiveExtractionFolder());
    delete d;
}

QString DecoderPool::defaultProgram()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &folder : {here, here + QStringLiteral("/../" PICSHELF_LIBEXEC_FOLDER)}) {
        const QString program = installedProgram(folder);
        if (!program.isEmpty())
            return program;
    }
    return installedProgram(QStringLiteral(PICSHELF_BUILD_FOLDER));
}

std::unique_ptr<PictureSource> DecoderPool::open(const QString &path)
{
    return std::unique_ptr<PictureSource>(new DecoderSession(d, path));
}

ArchiveListing DecoderPool::list(const QString &archivePath, qint64 workLimit)
{
    return DecoderSession(d, archivePath).list(workLimit);
}

void DecoderPool::extract(const QString &archivePath, const QHash<QString, QString> &targets, qint64 &bytesLeft,
                          qint64 workLimit, const EntryDone &done)
{
    DecoderSession(d, archivePath).extract(targets, bytesLeft, workLimit, done);
}

void DecoderPool::abandonBusy()
{
    std::lock_guard<std::mutex> locker(d->mutex);
    for (const std::shared_ptr<Worker> &worker : d->busy) {
        worker->abandoned = true;
        signalWorker(*worker);
    }
}

QList<qint64> DecoderPool::workerProcessIds() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    QList<qint64> ids;
    for (const std::shared_ptr<Worker> &worker : d->busy)
        ids << worker->pid;
    for (const std::shared_ptr<Worker> &worker : d->idle)
        ids << worker->pid;
    return ids;
}
