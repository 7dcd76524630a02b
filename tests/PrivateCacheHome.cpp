// Linked into every test program: the shared thumbnails it makes go to a folder of its own,
// removed when it ends, never to the user's cache, whether CTest starts it or a person does.
// Programs the test starts inherit the folder.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

QTemporaryDir *cacheHome = nullptr;

void removeCacheHome()
{
    delete cacheHome;
    cacheHome = nullptr;
}

void usePrivateCacheHome()
{
    cacheHome = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/picshelf-test-cache-XXXXXX"));
    if (!cacheHome->isValid())
        qFatal("No private cache folder for the test: %s", qUtf8Printable(cacheHome->errorString()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome->path()));
    qAddPostRoutine(removeCacheHome);
}

}

Q_COREAPP_STARTUP_FUNCTION(usePrivateCacheHome)
