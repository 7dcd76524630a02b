#pragma once

class WorkerMessagesPrivate;

// What the decoder workers print (their image modules' warnings, the C libraries' complaints)
// comes through one pipe that is every worker's standard output and error, and is logged line
// by line through Qt's message handler, so it reaches App.log as any diagnostic does. A worker
// cannot fill the log: past a few lines a second the rest is dropped, with one line saying so.
// Read on a thread of its own for the object's life.
class WorkerMessages
{
public:
    WorkerMessages();
    // Lines not read by then are dropped.
    ~WorkerMessages();
    WorkerMessages(const WorkerMessages &) = delete;
    WorkerMessages &operator=(const WorkerMessages &) = delete;

    // What a worker's standard output and error become; -1 when the pipe could not be made
    // (the workers then print to the program's own error stream).
    int writeEnd() const;

private:
    WorkerMessagesPrivate *d;
};
