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
#include <QGlyphRun>
#include <QLabel>
#include <QScopeGuard>
#include <QRawFont>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <algorithm>

namespace {

// A text as a widget shows it, in the widget's font.
struct ShownText
{
    QString text;
    QFont font;
};

// The characters of text that show as empty boxes: laid out in font as a widget lays them out,
// with the fallback fonts that Qt takes for characters the font itself lacks, they come out as
// the missing glyph (index 0) or in a font that has no glyph for them.
QString charactersWithoutGlyphs(const QString &text, const QFont &font)
{
    QString missing;
    for (const QChar character : text) {
        if (character.isSpace())
            continue;
        QTextLayout layout(QString(character), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        const bool drawn = !runs.isEmpty() && std::all_of(runs.begin(), runs.end(), [character](const QGlyphRun &run) {
            return !run.glyphIndexes().isEmpty() && !run.glyphIndexes().contains(0)
                && run.rawFont().supportsCharacter(character);
        });
        if (!drawn)
            missing += character;
    }
    return missing;
}

}

class JapaneseX11Test : public QObject
{
    Q_OBJECT
private slots:
    void textsShowInJapanese();

private:
    static QList<ShownText> shownTexts(QWidget *window);
};

// Every text the window shows: buttons, labels, the size list and tabs.
QList<ShownText> JapaneseX11Test::shownTexts(QWidget *window)
{
    QList<ShownText> texts;
    for (auto *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            texts.append({button->text(), button->font()});
    }
    for (auto *label : window->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts.append({label->text(), label->font()});
    }
    for (auto *list : window->findChildren<QComboBox *>()) {
        for (int k = 0; list->isVisible() && k < list->count(); ++k)
            texts.append({list->itemText(k), list->font()});
    }
    for (auto *tabs : window->findChildren<QTabBar *>()) {
        for (int k = 0; tabs->isVisible() && k < tabs->count(); ++k)
            texts.append({tabs->tabText(k), tabs->font()});
    }
    texts.erase(std::remove_if(texts.begin(), texts.end(), [](const ShownText &shown) { return shown.text.isEmpty(); }),
                texts.end());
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
        {"UIPictureLabel", "zip"},       {"UIPageBar", "Sort"}};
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
        for (const ShownText &shown : shownTexts(window)) {
            texts << shown.text;
            const QString missing = charactersWithoutGlyphs(shown.text, shown.font);
            if (!missing.isEmpty())
                failures << QString("no glyphs for \"%1\" of \"%2\" in %3").arg(missing, shown.text, shown.font.family());
        }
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
}

PICSHELF_APP_TEST_MAIN(JapaneseX11Test)
#include "x11_japanese.moc"
