/*
 * Copies warnings into a shared list from inside a Qt message handler, with one mutex for the
 * threads that log and the one that reads.
 */
#include "WarningLog.h"

#include <QtGlobal>
#include <atomic>
#include <mutex>

namespace {

std::mutex logMutex;
QStringList logLines;
// Set once the handler is in: messages may arrive from another thread meanwhile.
std::atomic<QtMessageHandler> previousHandler{nullptr};

void keepWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The lock ends with this block, so the earlier handler runs without it.
    if (type == QtWarningMsg) {
        std::lock_guard<std::mutex> locker(logMutex);
        logLines << message;
    }
    // Still null for a message that arrives between the installation and the store; it is not
    // passed on.
    if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
}

}

void keepWarnings()
{
    previousHandler = qInstallMessageHandler(keepWarning);
}

QStringList keptWarnings()
{
    std::lock_guard<std::mutex> locker(logMutex);
    return logLines;
}
