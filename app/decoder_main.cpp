// picshelf-decoder: a decoder worker, started by the program (see DecoderPool), never by hand.
// Arguments: the program's process id, the CPU seconds a request may take, the memory cap in
// bytes. Requests come on descriptor 3, answers go out on 4.
#include "thumbnails/DecoderSandbox.h"
#include "thumbnails/DecoderWorker.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The sanitizers reserve terabytes of address space for their shadow memory, which a data
// cap counts; under them only the program's watch on resident memory caps a worker.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool dataCapFits = false;
#else
constexpr bool dataCapFits = true;
#endif

// What Qt says of the session while it sets up (no runtime folder, say) the program said at its
// own start; a worker's messages are about its pictures.
void quietStart(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void capMemory(rlim_t bytes)
{
    const rlimit data{bytes, bytes};
    if (dataCapFits)
        setrlimit(RLIMIT_DATA, &data);
    // A crash writes no core file.
    const rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
}

}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    // Ends with the program, even when the program is killed; a program already gone before
    // this took effect is seen as another parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(std::atoll(argv[1])))
        return 0;
    // Nothing of the program's but the two pipes and the standard streams.
    close_range(5, ~0U, 0);
    const int cpuSeconds = std::atoi(argv[2]);
    capMemory(rlim_t(std::atoll(argv[3])));
    // One picture after another allocates and frees the same few hundred kilobytes. glibc's
    // malloc gives back a heap top of more than twice its mapping threshold, and raises that
    // threshold to the size of each mapped block freed: one block of 4 MB freed now keeps what
    // small pictures free in the heap, instead of faulted in again for every picture, and
    // leaves the threshold free to rise for larger pictures.
    void *volatile raisesThreshold = std::malloc(4 << 20);
    std::free(raisesThreshold);

    // Image modules that draw text (SVG) need the font database of a GUI application; no
    // window system is ever asked for.
    static char name[] = "picshelf-decoder";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    char *guiArguments[] = {name, platformOption, platform, nullptr};
    int guiCount = 3;
    const QtMessageHandler handler = qInstallMessageHandler(quietStart);
    QGuiApplication application(guiCount, guiArguments);
    qInstallMessageHandler(handler);

    // The font database (fontconfig, tens of milliseconds) that the first painter asks for is
    // set up while the program starts, not on the first picture.
    QImage canvas(1, 1, QImage::Format_RGB32);
    QPainter(&canvas).end();
    const unsigned sandbox = DecoderSandbox::enter();
    DecoderWorker worker(3, 4, cpuSeconds);
    // No exit handlers: nothing is left to write, and a sanitizer's exit report would need
    // what the sandbox refuses.
    _exit(worker.serve(sandbox) ? 0 : 1);
}
