#include "app/LogHandler.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>

const char *const logMessagePattern =
    "[%{time yyyy-MM-dd hh:mm:ss}] [%{category}] [%{threadid}] %{file}:%{line} => %{message} ";
const char *const logFileName = "App.log";

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);

    // Messages come from the GUI thread, the scan, the worker and Qt's own threads; one at a
    // time keeps their lines whole in both the console and the log file.
    static QMutex mutex;
    QMutexLocker locker(&mutex);

    QTextStream err(stderr);
    err << line << '\n';
    err.flush();

    QFile file(QString::fromLatin1(logFileName));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&file);
        out << line << '\n';
        out.flush();
        file.close();
    } else {
        err << "Cannot open log file:" << logFileName;
        err.flush();
    }
}
