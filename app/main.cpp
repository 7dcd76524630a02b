/*
 * Installs the log handler before creating App, so start-up messages reach it.
 */
#include "App.h"
#include "LogHandler.h"

int main(int argc, char **argv)
{
    qInstallMessageHandler(logMessageHandler);
    qSetMessagePattern(QString::fromLatin1(logMessagePattern));
    App app(argc, argv);
    return app.run();
}
