/*
 * Lowers the process's file size limit on construction and restores limit and signal handling on
 * destruction.
 */
#include "FileSizeLimit.h"

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit changes: the hard one stays, so an unprivileged process can raise it
    // again.
    rlimit lower = previous;
    lower.rlim_cur = bytes;
    previousSignal = ::signal(SIGXFSZ, SIG_IGN);
    limited = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (limited)
        ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousSignal);
}
