// Another program on the same desktop, for the tests that hand files out of picshelf:
//     picshelf_droptarget drop X Y WIDTH HEIGHT   a window there takes one drop
//     picshelf_droptarget paste                   reads the clipboard once
// Either prints what it got and exits: "ready" once the window is shown, then one line
// "format <mime type> <data in base64>" per format offered, and "file <path> <md5 of its
// bytes>" for each local file of the URI list, read as the receiving program reads it.
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

void report(const QMimeData *data)
{
    for (const QString &format : data->formats())
        std::printf("format %s %s\n", qPrintable(format), data->data(format).toBase64().constData());
    for (const QUrl &url : data->urls()) {
        QFile file(url.toLocalFile());
        const QByteArray digest = file.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex() : QByteArray("unreadable");
        std::printf("file %s %s\n", qPrintable(url.toLocalFile()), digest.constData());
    }
    std::fflush(stdout);
}

class DropWindow : public QWidget
{
public:
    DropWindow() { setAcceptDrops(true); }

protected:
    void showEvent(QShowEvent *) override
    {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        report(event->mimeData());
        event->acceptProposedAction();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};

}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("paste")) {
        report(QGuiApplication::clipboard()->mimeData());
        return 0;
    }
    if (arguments.value(1) != QLatin1String("drop") || arguments.size() != 6)
        return 2;
    DropWindow window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(arguments.at(2).toInt(), arguments.at(3).toInt(), arguments.at(4).toInt(), arguments.at(5).toInt());
    window.show();
    return app.exec();
}
