// The whole start-up sequence and event loop of App::run(), driven from inside the loop.
#include "PageTiles.h"
#include "app/App.h"
#include "AppTestRunner.h"
#include "Fixtures.h"
#include "UrlCatcher.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "RealServerWaits.h"
#include "app/Settings.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <functional>

class AppRunX11Test : public QObject
{
    Q_OBJECT
private slots:
    void runShowsTheWindowAndReturnsTheLoopsExitCode();

private:
    static PictureBox *firstTile();
    // The entries a person sees: visible, separators left out.
    static QStringList entries(const QMenu *menu);
    static void whenMenuShows(const std::function<void(QMenu *)> &action);
};

PictureBox *AppRunX11Test::firstTile()
{
    const QList<PictureBox *> tiles = pageTiles(MainWindow::thumbnailView());
    return tiles.isEmpty() ? nullptr : tiles.first();
}

QStringList AppRunX11Test::entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

namespace {

// Runs an action on the next menu shown, from inside the menu's own event loop; a menu still
// open after 30 s is closed, so a click whose menu waits for nothing cannot hang the test.
class MenuWatch : public QObject
{
public:
    explicit MenuWatch(const std::function<void(QMenu *)> &action) : QObject(qApp), action(action)
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(30000, this, [this] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            deleteLater();
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (event->type() == QEvent::Show && menu) {
            qApp->removeEventFilter(this);
            // Queued: the menu's loop starts once it is shown.
            QTimer::singleShot(0, this, [this, shown = QPointer<QMenu>(menu)] {
                if (shown)
                    action(shown);
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void(QMenu *)> action;
};

}

void AppRunX11Test::whenMenuShows(const std::function<void(QMenu *)> &action)
{
    new MenuWatch(action);
}

void AppRunX11Test::runShowsTheWindowAndReturnsTheLoopsExitCode()
{
    QTemporaryDir pictures;
    writePicture(pictures.path() + "/one.png", Qt::red, 200, 150);
    writeZip(pictures.path() + "/pack.zip", {{"inside.png", pictureBytes(Qt::blue)}});
    Settings::lastShowPath = pictures.path();
    QFile style("style.qss");
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("QPushButton { color: #123456; }");
    style.close();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // No file manager on a session bus: "Open File Location" opens the folder (the catcher).
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    QStringList failures;
    auto check = [&failures](bool ok, const char *what) {
        if (!ok)
            failures.append(what);
    };
    QStringList menuTexts;
    QTimer::singleShot(0, [&] {
        MainWindow *window = MainWindow::instance();
        // Every way out of here closes the window, so a failed check ends App::run().
        const auto closeWindow = qScopeGuard([window] {
            if (window)
                window->close();
        });
        check(window && window->isVisible(), "window shown");
        if (!window)
            return;
        check(qApp->styleSheet() == "QPushButton { color: #123456; }", "style sheet applied at start");
        check(QTest::qWaitForWindowExposed(window, realServerWait), "window exposed");
        check(QTest::qWaitFor([] { return pageTiles(MainWindow::thumbnailView()).size() == 2; }, realServerWait),
              "the last folder shown");
        PictureBox *tile = firstTile();
        if (!tile)
            return;

        // F5 reloads the style sheet; without the file it clears it.
        QFile::remove("style.qss");
        window->activateWindow();
        check(QTest::qWaitForWindowActive(window, realServerWait), "window active");
        QTest::keyClick(window, Qt::Key_F5);
        check(qApp->styleSheet().isEmpty(), "F5 reloads the style sheet");

        // Right-click: the menu pops up on the release; Escape closes it and nothing happens.
        whenMenuShows([&](QMenu *menu) {
            menuTexts = entries(menu);
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        QTest::mouseClick(tile, Qt::RightButton);
        check(menuTexts == QStringList{"Open File Location", "Copy", "Copy Path", "Move to Trash", "Rename"},
              "menu with Open File Location and the file entries");
        check(catcher.urls.isEmpty(), "Escape does nothing");

        // Choosing the entry opens the folder of the tile clicked last.
        whenMenuShows([](QMenu *menu) {
            menu->actions().first()->trigger();
            menu->close();
        });
        QTest::mouseClick(tile, Qt::RightButton);
        check(catcher.urls == QList<QUrl>{QUrl::fromLocalFile(QFileInfo(tile->path()).absolutePath())},
              "Open File Location opens the folder");

        // "Copy" puts the tile's file on the clipboard.
        QGuiApplication::clipboard()->clear();
        whenMenuShows([](QMenu *menu) {
            for (QAction *action : menu->actions()) {
                if (action->text() == "Copy")
                    action->trigger();
            }
            menu->close();
        });
        QTest::mouseClick(tile, Qt::RightButton);
        check(QGuiApplication::clipboard()->mimeData()->urls() == QList<QUrl>{QUrl::fromLocalFile(tile->path())},
              "Copy puts the file on the clipboard");

        // The menu key opens the same menu for the current tile.
        menuTexts.clear();
        whenMenuShows([&](QMenu *menu) {
            menuTexts = entries(menu);
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        QTest::sendKeyEvent(QTest::Click, window->findChild<QWidget *>("scrollArea"), Qt::Key_Menu, QString(), Qt::NoModifier);
        check(menuTexts.size() == 5, "the menu key opens the menu");

        // An archive's page: copies in temp/, which the menu neither trashes nor renames.
        PictureBox *archive = pageTiles(MainWindow::thumbnailView()).value(1);
        check(archive != nullptr, "the archive's tile");
        if (!archive)
            return;
        QTest::mouseClick(archive, Qt::LeftButton);
        check(QTest::qWaitFor([] { return !pageTiles(MainWindow::thumbnailView(), 1).isEmpty(); }, realServerWait),
              "the archive's page");
        PictureBox *extracted = pageTiles(MainWindow::thumbnailView(), 1).value(0);
        if (!extracted)
            return;
        menuTexts.clear();
        whenMenuShows([&](QMenu *menu) {
            menuTexts = entries(menu);
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        QTest::mouseClick(extracted, Qt::RightButton);
        check(menuTexts == QStringList{"Open File Location", "Copy", "Copy Path", "Copies from an archive: no trash, no rename"},
              "the archive page's menu");
    });
    const int code = App::instance()->run();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(", ")));
    QCOMPARE(code, 0);
    QVERIFY(!MainWindow::instance());
}

PICSHELF_APP_TEST_MAIN(AppRunX11Test)
#include "x11_apprun.moc"
