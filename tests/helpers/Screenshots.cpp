/*
 * Grabs window 0, the whole screen, into a PNG; without PICSHELF_BUILD_DIR the temporary folder
 * takes the build folder's place.
 */
#include "Screenshots.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

void saveScreenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("PICSHELF_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}
