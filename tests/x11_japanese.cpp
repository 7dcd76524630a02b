// The program started beside its Japanese translations, as the installed program and a build
// folder start it: every text of the window is shown in Japanese, with a font that has its
// glyphs. A screenshot to look at.
#include "PageTiles.h"
#include "app/App.h"
#include "AppTestRunner.h"
#include "Fixtures.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "RealServerWaits.h"
#include "Screenshots.h"
#include "app/Settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

class JapaneseX11Test : public QObject
{
    Q_OBJECT
private slots:
    void textsShowInJapanese();

private:
    static QStringList shownTexts(QWidget *window);
};

// Every text the window shows: buttons, labels, the size list and tabs.
QStringList JapaneseX11Test::shownTexts(QWidget *window)
{
    QStringList texts;
    for (auto *button : window->findChildren<QAbstractButton *>())
        texts << (button->isVisible() ? button->text() : QString());
    for (auto *label : window->findChildren<QLabel *>())
        texts << (label->isVisible() ? label->text() : QString());
    for (auto *list : window->findChildren<QComboBox *>()) {
        for (int k = 0; list->isVisible() && k < list->count(); ++k)
            texts << list->itemText(k);
    }
    for (auto *tabs : window->findChildren<QTabBar *>()) {
        for (int k = 0; tabs->isVisible() && k < tabs->count(); ++k)
            texts << tabs->tabText(k);
    }
    texts.removeAll(QString());
    return texts;
}

void JapaneseX11Test::textsShowInJapanese()
{
    const QString built = qEnvironmentVariable("PICSHELF_BUILD_DIR") + "/translations/main_ja.qm";
    QVERIFY(QDir().mkpath("translations"));
    QVERIFY2(QFile::copy(built, "translations/main_ja.qm"), qPrintable(built));
    QTranslator translator;
    QVERIFY(translator.load(built));
    QTemporaryDir pictures;
    writePicture(pictures.path() + "/one.png", Qt::red, 200, 150);
    writeZip(pictures.path() + "/album.zip", {{"1.png", pictureBytes(Qt::green)}});
    Settings::lastShowPath = pictures.path();

    // What the window shows in English without translations (the folder tree's header is hidden),
    // the contexts as the .ts names them.
    const QList<QPair<const char *, const char *>> sources{
        {"UIMainCaption", "Back"},       {"UIMainCaption", "Forward"},   {"UIMainCaption", "Add Favorite"},
        {"UIMainCaption", "AllDirectories"}, {"UIMainCaption", "Clean Temp"}, {"UIMainCaption", "160 pixel"},
        {"UIMainCaption", "640 pixel"}, {"UIFolderView", "Drive"},       {"UIFolderView", "Favorite"},
        {"UIPictureLabel", "zip"}};
    QStringList failures;
    QStringList texts;
    QTimer::singleShot(0, [&] {
        MainWindow *window = MainWindow::instance();
        const auto closeWindow = qScopeGuard([window] {
            if (window)
                window->close();
        });
        if (!window || !QTest::qWaitForWindowExposed(window, realServerWait)) {
            failures << "no window shown";
            return;
        }
        // The archive's tile wears its badge once both tiles are placed on the page.
        const auto tilesShown = [] {
            const QList<PictureBox *> tiles = pageTiles(MainWindow::thumbnailView());
            return tiles.size() == 2 && tiles[0]->isVisible() && tiles[1]->isVisible();
        };
        if (!QTest::qWaitFor(tilesShown, realServerWait)) {
            failures << "the last folder's two tiles not shown";
            return;
        }
        // Their paints are posted requests: delivered before the screenshot.
        QCoreApplication::sendPostedEvents();
        texts = shownTexts(window);
        saveScreenshot("japanese-texts");
    });
    QCOMPARE(App::instance()->run(), 0);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(", ")));
    for (const auto &source : sources) {
        const QString japanese = translator.translate(source.first, source.second);
        QVERIFY2(!japanese.isEmpty() && japanese != source.second, source.second);
        QVERIFY2(texts.contains(japanese), qPrintable(QString("%1 not shown as %2 among: %3")
                                                           .arg(source.second, japanese, texts.join(" | "))));
        QVERIFY2(!texts.contains(source.second), source.second);
    }
    // A Japanese font is installed, so the texts show as glyphs, not as empty boxes.
    QVERIFY(!QFontDatabase().families(QFontDatabase::Japanese).isEmpty());
}

PICSHELF_APP_TEST_MAIN(JapaneseX11Test)
#include "x11_japanese.moc"
