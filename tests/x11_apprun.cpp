// The whole start-up sequence and event loop of App::run(), driven from inside the loop.
#include "App.h"
#include "AppTestRunner.h"
#include "Fixtures.h"
#include "UrlCatcher.h"
#include "MainWindow.h"
#include "PictureBox.h"
#include "Settings.h"

#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

class AppRunX11Test : public QObject
{
    Q_OBJECT
private slots:
    void runShowsTheWindowAndReturnsTheLoopsExitCode();

private:
    static PictureBox *firstTile();
    static QString popupActionText();
};

PictureBox *AppRunX11Test::firstTile()
{
    const QList<PictureBox *> tiles = MainWindow::instance()->findChildren<PictureBox *>();
    return tiles.isEmpty() ? nullptr : tiles.first();
}

QString AppRunX11Test::popupActionText()
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu || menu->actions().size() != 1)
        return QString();
    return menu->actions().first()->text();
}

void AppRunX11Test::runShowsTheWindowAndReturnsTheLoopsExitCode()
{
    QTemporaryDir pictures;
    writePicture(pictures.path() + "/one.png", Qt::red, 200, 150);
    Settings::lastShowPath = pictures.path();
    QFile style("style.qss");
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("QPushButton { color: #123456; }");
    style.close();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");

    QStringList failures;
    auto check = [&failures](bool ok, const char *what) {
        if (!ok)
            failures.append(what);
    };
    QString menuText;
    QTimer::singleShot(0, [&] {
        MainWindow *window = MainWindow::instance();
        check(window && window->isVisible(), "window shown");
        check(qApp->styleSheet() == "QPushButton { color: #123456; }", "style sheet applied at start");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        check(QTest::qWaitFor([] { return firstTile() != nullptr; }, 10000), "the last folder shown");
        PictureBox *tile = firstTile();
        if (!tile) {
            window->close();
            return;
        }

        // F5 reloads the style sheet; without the file it clears it.
        QFile::remove("style.qss");
        window->activateWindow();
        check(QTest::qWaitForWindowActive(window), "window active");
        QTest::keyClick(window, Qt::Key_F5);
        check(qApp->styleSheet().isEmpty(), "F5 reloads the style sheet");

        // Right-click: the menu pops up on the release; Escape closes it and nothing happens.
        QTimer::singleShot(300, [&] {
            menuText = popupActionText();
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
        });
        QTest::mouseClick(tile, Qt::RightButton);
        check(menuText == "Open File Location", "menu with Open File Location");
        check(catcher.urls.isEmpty(), "Escape does nothing");

        // Choosing the entry opens the folder of the tile clicked last.
        QTimer::singleShot(300, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                menu->actions().first()->trigger();
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        QTest::mouseClick(tile, Qt::RightButton);
        check(catcher.urls == QList<QUrl>{QUrl::fromLocalFile(QFileInfo(tile->path()).absolutePath())},
              "Open File Location opens the folder");
        window->close();
    });
    const int code = App::instance()->run();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(", ")));
    QCOMPARE(code, 0);
    QVERIFY(!MainWindow::instance());
}

PICSHELF_APP_TEST_MAIN(AppRunX11Test)
#include "x11_apprun.moc"
