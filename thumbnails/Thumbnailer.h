#pragma once

#include "files/PictureFacts.h"

#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class ThumbnailerPrivate;

// Makes the thumbnails of the thumbnail view's pages on a pool of its own threads.
//
// A fill (a folder, or an opened archive) is a numbered generation. Its folder scan runs on
// a thread of its own and posts one request per picture; the requests are made on up to
// threadCount() threads at once but handed out in the order they were posted: a finished
// thumbnail waits for those before it. No more than handOutLimit() thumbnails are handed out
// before the receiver says it has taken them (taken()), so a receiver that falls behind holds
// the workers back instead of letting finished thumbnails pile up. A new fill drops every
// request of older ones. The same path is never made on two threads at once. Restores
// (thumbnails a page let go and needs again) go before every request, in the order last asked
// for (setRestores() replaces those not started), and are handed out as soon as they are made.
//
// Call the public functions on the thread the object lives in, except post(). The signals are
// emitted on the worker threads: connect them with a receiver in the GUI thread (queued).
class Thumbnailer : public QObject
{
    Q_OBJECT
public:
    // Makes one picture's thumbnail; called on the worker threads.
    using Maker = std::function<QPixmap(const QString &path)>;

    // A thumbnail to make again, at size unless that is null (see thumbnailRestored()).
    struct Restore
    {
        QString path;
        QSize size;
    };

    // Thumbnails from ImageThumbnailCache on defaultThreadCount() threads.
    explicit Thumbnailer(QObject *parent = nullptr);
    Thumbnailer(Maker maker, int threads, QObject *parent = nullptr);
    // Stops: waits for the pictures in flight, never for the queued ones.
    ~Thumbnailer() override;

    // QThread::idealThreadCount() unless set otherwise (for measurements).
    static int defaultThreadCount();
    static void setDefaultThreadCount(int threads);
    int threadCount() const;

    int generation() const;
    // A new fill of the folder: abandons the running scan, drops older requests, scans. The
    // files of alreadyShown (pictures, and archives by their own path), the first ones the
    // scan meets, are passed over: a page cut short goes on from where it stopped.
    void fill(const QString &folder, bool subFolders, const QStringList &alreadyShown = QStringList());
    // A new fill that opens the archive: archiveOpened() and then its pictures.
    void openArchive(const QString &archivePath);
    // Scans folder into the current fill (the opened archive's page), without a new one.
    void scanIntoCurrentFill(const QString &folder);
    // The restores wanted now, the most urgent first: they replace those not yet started.
    void setRestores(const QVector<Restore> &wanted);
    // Appends a request to the current fill; any thread. Its facts are the name alone.
    void post(const QString &picturePath, const QString &archivePath = QString());

    // How many thumbnailReady() reports may wait for the receiver at most.
    static int handOutLimit();
    // The receiver is done with count reports of thumbnailReady() (shown or dropped them).
    void taken(int count = 1);

    // stop() is quit() and then waitForStopped(). quit() waits for nothing: a scan step or a
    // picture in progress ends in the background and its result is dropped.
    void stop();
    void quit();
    bool waitForStopped(int milliseconds = -1);

    // Tests only: called by every worker between its first look at the quit flag and taking
    // the queue's lock, where a quit request used to be lost. Set before creating the object.
    static void setPauseBeforeLockForTesting(void (*pause)());
    // Tests only: called by a folder scan before each file it handles, where a slow step (a
    // large cover, a slow mount) holds it.
    static void setScanStepForTesting(void (*step)(const QString &path));

signals:
    // facts are those of the file the scan met: the picture, or the archive of a cover.
    void thumbnailReady(int generation, QString archivePath, QString picturePath, QPixmap pixmap, PictureFacts facts);
    // The archive of that generation is listed; its pictures follow in folder.
    void archiveOpened(int generation, QString folder);
    void thumbnailRestored(QString path, QPixmap pixmap);
    void busy();
    // Nothing of fill `generation` is left to scan, make or hand out (never before the first fill).
    void idle(int generation);

private:
    ThumbnailerPrivate *d;
};
