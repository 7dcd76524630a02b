/*
 * Starts the application, with the log handler installed first to catch startup messages.
 */
#include "app/App.h"
#include "app/LogHandler.h"

int main(int argc, char **argv)
{
    qInstallMessageHandler(logMessageHandler);
    qSetMessagePattern(QString::fromLatin1(logMessagePattern));
    App app(argc, argv);
    return app.run();
}
