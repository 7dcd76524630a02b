/*
 * Filters two exact warning texts out of Qt's messages and hands the others to the handler that
 * was there before.
 */
#include "OffscreenNoise.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler previousHandler = nullptr;

void withoutNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && (message == QLatin1String("This plugin does not support raise()")
            || message == QLatin1String("This plugin does not support grabbing the keyboard")))
        return;
    previousHandler(type, context, message);
}

}

void dropOffscreenNoise()
{
    const QtMessageHandler previous = qInstallMessageHandler(withoutNoise);
    // A second call gets withoutNoise itself back; storing that would make it call itself without
    // end.
    if (previous != withoutNoise)
        previousHandler = previous;
}
