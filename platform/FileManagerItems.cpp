/*
 * Asks the session bus's file manager to select a file without waiting for the reply, and opens
 * the file's folder instead if the bus is unconnected or the reply is an error.
 */
#include "platform/FileManagerItems.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

// A file manager started by the call itself (D-Bus activation) may take a while to answer.
constexpr int answerMilliseconds = 10000;

}

void showItemInFileManager(const QString &path)
{
    const QFileInfo file(path);
    const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerMilliseconds));
    // Runs after this function has returned, so folder is captured by copy; a reply still missing
    // after 10 seconds also arrives here as an error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *answered) {
        if (answered->isError())
            QDesktopServices::openUrl(folder);
        // Nothing else owns the watcher, and it is still emitting finished here, so its deletion
        // waits for the event loop.
        answered->deleteLater();
    });
}
