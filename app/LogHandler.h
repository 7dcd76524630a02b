/*
 * Declares the Qt message handler with its message pattern and log file name.
 */
#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

extern const char *const logMessagePattern;
extern const char *const logFileName;

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
