#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Receives what the program hands to the desktop (viewer, file manager) instead of the desktop:
// QDesktopServices::setUrlHandler("file", &catcher, "open").
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url);
};
