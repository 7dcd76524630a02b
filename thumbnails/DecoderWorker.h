#pragma once

class DecoderWorkerPrivate;

// The decoder worker process's side of DecoderChannel: answers the program's requests one
// picture at a time, each decode fitted, upright and in sRGB (FittedPictureReader), so only
// thumbnails go back; lists archives and extracts their entries (ArchiveReader, whose checks
// of names and targets hold here again). Every request, and every entry of an extraction, may
// use cpuSeconds of CPU time, counted by the kernel, which ends the worker past it.
class DecoderWorker
{
public:
    DecoderWorker(int readFd, int writeFd, int cpuSeconds);
    ~DecoderWorker();
    DecoderWorker(const DecoderWorker &) = delete;
    DecoderWorker &operator=(const DecoderWorker &) = delete;

    // Says hello with the sandbox parts in force, then serves until the program goes away;
    // false when it went away mid-message.
    bool serve(unsigned sandboxParts);

private:
    DecoderWorkerPrivate *d;
};
