#pragma once

#include <csignal>
#include <sys/resource.h>

// A full disk as any user can make one: while this lives, no file of the process may grow past
// `bytes` (writes past it fail with EFBIG instead of raising SIGXFSZ). Put back when it goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return limited; }

private:
    rlimit previous{};
    sighandler_t previousSignal = nullptr;
    bool limited = false;
};
