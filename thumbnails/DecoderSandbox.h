#pragma once

#include <QtGlobal>

// What a decoder worker may still do once it has started: read files, and nothing else that
// reaches outside itself. Entered once by the worker, after its libraries are loaded and
// before it reads its first picture; cannot be left again.
// - Landlock: no file or folder may be created, written, removed, renamed or executed, except
//   below the folder archives are extracted into (archiveExtractionFolder()), where files and
//   folders may be made, written and removed (an entry is written under a temporary name, then
//   renamed). One that does not exist yet, or is a link, leaves nothing writable.
// - seccomp: no sockets, no connecting, no ptrace, no exec, no new processes (threads still
//   start), no mounts, modules, keys, BPF, io_uring or userfaultfd.
// Where the kernel lacks either part, the rest still holds; enter() tells which parts hold.
class DecoderSandbox
{
public:
    enum Part : quint32 { FileWritesRefused = 1, SystemCallsFiltered = 2 };

    // Limits the calling process (all its threads, what it starts); the parts now in force.
    static quint32 enter();
};
