// Tiles handed to another program on the same X server, by a drag with the real pointer and by
// the clipboard; the rubber band with the real pointer; and how current, selected and hovered
// tiles look.
#include "AppTestRunner.h"
#include "FillWatch.h"
#include "Fixtures.h"
#include "PageTiles.h"
#include "RealServerWaits.h"
#include "Screenshots.h"
#include "X11Desktop.h"
#include "app/Settings.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/UIThumnailView.h"

#include <QCryptographicHash>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <memory>

// Shows generated pictures in a real main window, then checks what another process receives from
// it, which tiles the pointer and the keys select, and what appears on the screen. Each test
// starts with showPictures, which fills paths in the order of the given names; the tests use the
// same index for a tile, its path and its colour, so the page has to keep that order. A failed
// check in showPictures leaves only that helper, hence the currentTestFailed() after each call.
// init and cleanup give each test its own folder and window and start values for the shared
// settings.
class TileDragX11Test : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dragGivesTheFilesToAnotherProgram();
    void pasteInAnotherProgramGetsTheCopiedFiles();
    void rubberBandWithThePointerSelectsAndLeavesTheWindowWhereItIs();
    void currentSelectedAndHoveredTilesLookApart();
    void renameEditorAndMessageShowOverThePage();

private:
    // What the other program printed: each format's data, and each file's digest by path.
    struct Received
    {
        QHash<QString, QByteArray> formats;
        QHash<QString, QByteArray> files;
    };
    static Received parse(const QByteArray &output);
    static QByteArray digestOf(const QString &path);
    // What every way out gives besides the URIs: the file managers' list, the plain paths, and
    // the files themselves, as they are.
    static void compareCopiedFiles(const Received &received, const QString &first, const QString &second);
    void showPictures(const QStringList &names);
    // The tests send the page's keys to this widget and expect the focus here. It is looked up by
    // object name, so a rename in the view makes it null.
    QScrollArea *area() const { return MainWindow::thumbnailView()->findChild<QScrollArea *>("scrollArea"); }

    // Declared before the window, so it is destroyed after it: the folder outlasts the window that
    // shows it.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<MainWindow> window;
    QStringList paths;
};

void TileDragX11Test::init()
{
    // The settings are static and outlive a window, so this has to come before the test makes its
    // own.
    Settings::resetToStartValues();
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
}

void TileDragX11Test::cleanup()
{
    // There is no window yet if the test failed before showPictures made one; cleanup runs after
    // failures too.
    if (window)
        window->close();
    window.reset();
    // The button's state belongs to the X server, not to the window. A test that failed in the
    // middle of a drag would otherwise leave it pressed for the next one.
    fakeLeftButton(false);
}

TileDragX11Test::Received TileDragX11Test::parse(const QByteArray &output)
{
    Received received;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // The data is in base64, which has no spaces or newlines, so a format line is always three
        // words.
        if (words.size() == 3 && words.at(0) == "format")
            received.formats.insert(QString::fromUtf8(words.at(1)), QByteArray::fromBase64(words.at(2)));
        else if (line.startsWith("file "))
            received.files.insert(QString::fromUtf8(line.mid(5, line.lastIndexOf(' ') - 5)), line.mid(line.lastIndexOf(' ') + 1));
    }
    return received;
}

void TileDragX11Test::compareCopiedFiles(const Received &received, const QString &first, const QString &second)
{
    // Encoding turns "b c.png" into "b%20c.png" in the URLs, while the plain text below keeps the
    // path as it is.
    const QByteArray firstUrl = QUrl::fromLocalFile(first).toEncoded();
    const QByteArray secondUrl = QUrl::fromLocalFile(second).toEncoded();
    QCOMPARE(received.formats.value("x-special/gnome-copied-files"), "copy\n" + firstUrl + "\n" + secondUrl);
    QCOMPARE(received.formats.value("text/plain"), (first + "\n" + second).toUtf8());
    // Exactly two, so a file that was not selected cannot slip through unnoticed.
    QCOMPARE(received.files.size(), 2);
    QCOMPARE(received.files.value(first), digestOf(first));
    QCOMPARE(received.files.value(second), digestOf(second));
}

QByteArray TileDragX11Test::digestOf(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty digest, which matches no real one of 32 hex digits.
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex() : QByteArray();
}

void TileDragX11Test::showPictures(const QStringList &names)
{
    paths.clear();
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::gray, Qt::white};
    for (int i = 0; i < names.size(); ++i) {
        // Position decides the colour: picture 0 is red, 1 green, 4 cyan, and a ninth would be red
        // again. The pixel checks rely on this.
        paths.append(work->path() + "/pics/" + names.at(i));
        writePicture(paths.last(), colours[i % 8], 320, 240);
    }
    window.reset(new MainWindow(nullptr));
    window->start();
    // The window's 1000 pixels from the left edge leave room for the drop target, which starts at
    // 1200; an overlap could hide one behind the other.
    window->setGeometry(0, 0, 1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), realServerWait));
    window->activateWindow();
    // Only an active window can have the keyboard focus, which the key presses and focus checks
    // need.
    QVERIFY(QTest::qWaitForWindowActive(window.get(), realServerWait));
    FillWatch fill(MainWindow::thumbnailView());
    // The watch is set before showFolder, so that the fill waited for is the one this call starts.
    fill.restart();
    showFolder(work->path() + "/pics");
    QVERIFY(fill.wait(realServerWait));
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(MainWindow::thumbnailView()).size(), names.size(), realServerWait);
}

void TileDragX11Test::dragGivesTheFilesToAnotherProgram()
{
    showPictures({"1 one.png", "2 two with space.png", "3 three.png"});
    if (QTest::currentTestFailed())
        return;
    const QList<PictureBox *> tiles = pageTiles(MainWindow::thumbnailView());
    clickTile(tiles.at(0));
    // Ctrl adds the third tile and leaves out the second, so the selection has a gap and the
    // second file must not arrive.
    clickTile(tiles.at(2), Qt::ControlModifier);

    QProcess target;
    const QRect drop(1200, 200, 300, 300);
    target.start(PICSHELF_DROP_TARGET, {"drop", QString::number(drop.x()), QString::number(drop.y()),
                                        QString::number(drop.width()), QString::number(drop.height())});
    QVERIFY(target.waitForStarted());
    // The pointer may not start before the other window can take a drop. This also takes the
    // "ready" line out of the output that is parsed later.
    QTRY_VERIFY_WITH_TIMEOUT(target.canReadLine(), realServerWait);
    QCOMPARE(target.readLine(), QByteArray("ready\n"));

    // The pointer as a person moves it: press on a selected tile, away in small steps, and
    // over the other window until it takes the files; then the release. The steps run from
    // inside the drag's own event loop.
    const QPoint from = tiles.at(2)->mapToGlobal(tiles.at(2)->rect().center());
    const QPoint to = drop.center();
    int step = 0;
    bool accepted = false;
    QTimer pointer;
    pointer.setInterval(20);
    connect(&pointer, &QTimer::timeout, this, [&] {
        // The QDrag exists only once the program has started the drag, so each tick looks for it.
        // The property marks it as watched; without that each tick would connect again.
        if (auto *drag = MainWindow::thumbnailView()->findChild<QDrag *>()) {
            if (!drag->property("watched").toBool()) {
                drag->setProperty("watched", true);
                // This follows the latest answer: a change from copy to another action makes it
                // false again.
                connect(drag, &QDrag::actionChanged, this, [&](Qt::DropAction action) { accepted = action == Qt::CopyAction; });
            }
        }
        if (step == 0) {
            fakePointerMove(from);
        } else if (step == 1) {
            fakeLeftButton(true);
        } else if (step <= 41) {
            // Step 2 goes 1/40 of the way and step 41 all of it, to 1349 349, the centre of the
            // target. Multiplying before dividing keeps rounding errors from adding up.
            fakePointerMove(from + (to - from) * (step - 1) / 40);
        } else if (!accepted && step < 1000) {
            // Until the other program's answer has come: a move keeps the drag asking.
            fakePointerMove(to + QPoint(step % 2, 0));
        } else {
            fakeLeftButton(false);
            pointer.stop();
        }
        ++step;
    });
    pointer.start();
    QTRY_VERIFY_WITH_TIMEOUT(target.state() == QProcess::NotRunning, realServerWait);
    QVERIFY(accepted);
    const Received received = parse(target.readAll());
    const QList<QUrl> urls{QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(2))};
    // In this format each URI ends with a carriage return and newline, the last one too; the
    // copied files list has single newlines and none at its end.
    QCOMPARE(received.formats.value("text/uri-list"), (urls.at(0).toEncoded() + "\r\n" + urls.at(1).toEncoded() + "\r\n"));
    compareCopiedFiles(received, paths.at(0), paths.at(2));
}

void TileDragX11Test::pasteInAnotherProgramGetsTheCopiedFiles()
{
    showPictures({"a.png", "b c.png", "d.png"});
    if (QTest::currentTestFailed())
        return;
    const QList<PictureBox *> tiles = pageTiles(MainWindow::thumbnailView());
    clickTile(tiles.at(1));
    // Shift+End extends the selection from the clicked second tile to the last, so the first
    // picture must be missing from the clipboard.
    QTest::keyClick(area(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);

    // This program answers the other's requests from its event loop, which the wait runs.
    QProcess reader;
    reader.start(PICSHELF_DROP_TARGET, {"paste"});
    QVERIFY(reader.waitForStarted());
    // waitForFinished() would block the event loop, and the reader would get no answer to its
    // request.
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, realServerWait);
    QCOMPARE(reader.exitCode(), 0);
    compareCopiedFiles(parse(reader.readAll()), paths.at(1), paths.at(2));
}

void TileDragX11Test::rubberBandWithThePointerSelectsAndLeavesTheWindowWhereItIs()
{
    showPictures({"1.png", "2.png", "3.png", "4.png", "5.png"});
    if (QTest::currentTestFailed())
        return;
    const QList<PictureBox *> tiles = pageTiles(MainWindow::thumbnailView());
    QWidget *page = MainWindow::thumbnailView()->findChild<QWidget *>("scrollAreaWidgetContents");
    // From the empty place after the last tile, alone in its row, up to the middle of the second:
    // the band covers the second tile's column.
    QVERIFY(tiles.last()->x() == tiles.first()->x() && tiles.at(1)->x() > tiles.first()->x());
    // One tile width to the right of the last tile's centre is the middle of the empty place
    // beside it. The geometry is in page coordinates, so the page does the mapping.
    const QPoint from = page->mapToGlobal(tiles.last()->geometry().center() + QPoint(tiles.last()->width(), 0));
    const QPoint to = tiles.at(1)->mapToGlobal(tiles.at(1)->rect().center());
    const QPoint windowBefore = window->pos();
    fakePointerMove(from);
    fakeLeftButton(true);
    for (int k = 1; k <= 10; ++k)
        fakePointerMove(from + (to - from) * k / 10);
    // The button is still down here: the band has to select while it is being drawn, not only on
    // release.
    QTRY_VERIFY_WITH_TIMEOUT(tiles.at(1)->isSelected(), realServerWait);
    fakeLeftButton(false);
    QTRY_VERIFY_WITH_TIMEOUT(area()->findChild<QRubberBand *>()->isHidden(), realServerWait);
    QList<int> selected;
    for (int i = 0; i < tiles.size(); ++i) {
        if (tiles.at(i)->isSelected())
            selected.append(i);
    }
    // The expected tiles come from the layout, not from fixed numbers: with four tiles in a row it
    // is only index 1, with two it is 1 and 3.
    QList<int> column;
    for (int i = 0; i < tiles.size(); ++i) {
        if (tiles.at(i)->x() == tiles.at(1)->x())
            column.append(i);
    }
    QCOMPARE(selected, column);
    QVERIFY(tiles.at(column.last())->isCurrent());
    QCOMPARE(window->pos(), windowBefore);
    QVERIFY(area()->hasFocus());
}

void TileDragX11Test::currentSelectedAndHoveredTilesLookApart()
{
    showPictures({"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png"});
    if (QTest::currentTestFailed())
        return;
    const QList<PictureBox *> tiles = pageTiles(MainWindow::thumbnailView());
    clickTile(tiles.at(1));
    clickTile(tiles.at(2), Qt::ControlModifier);
    // Ctrl with an arrow moves the current tile and leaves the selection alone: from 2 to 3, then
    // to 4, with 1 and 2 still selected.
    QTest::keyClick(area(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(area(), Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(tiles.at(4)->isCurrent() && !tiles.at(4)->isSelected());
    fakePointerMove(tiles.at(5)->mapToGlobal(tiles.at(5)->rect().center()));
    // What the X server shows of each: normal, selected, current, hovered.
    auto pixel = [&](int index, const QPoint &at) {
        // Each call grabs the window anew, so a check that is retried sees the latest picture and
        // not an old one.
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        return QColor(shown.pixel(tiles.at(index)->mapTo(window.get(), at)));
    };
    const QPoint middle = tiles.at(0)->rect().center();
    // The selected tile's thumbnail under a blue veil and a blue border; the normal one as it is.
    QTRY_COMPARE_WITH_TIMEOUT(pixel(5, QPoint(1, tiles.at(5)->height() / 2)), QColor(0x00, 0x88, 0xFF), realServerWait);
    QCOMPARE(pixel(0, QPoint(1, 1)), QColor(Qt::black));
    QCOMPARE(pixel(0, middle), QColor(Qt::red));
    const QColor veiled = pixel(1, middle);
    // Pure green has no blue in it, so the blue must come from the veil, while the green left over
    // shows that the thumbnail is still visible beneath.
    QVERIFY2(veiled != QColor(Qt::green) && veiled.blue() > 80 && veiled.green() > 80, qPrintable(veiled.name()));
    QCOMPARE(pixel(1, QPoint(1, 1)), QColor(0x7C, 0xC4, 0xFF));
    // The current one: amber just inside its border, its thumbnail as it is.
    QCOMPARE(pixel(4, QPoint(4, tiles.at(4)->height() / 2)), QColor(0xFF, 0xB0, 0x00));
    QCOMPARE(pixel(4, middle), QColor(Qt::cyan));
    saveScreenshot("tiles-current-selected-hovered");
}

void TileDragX11Test::renameEditorAndMessageShowOverThePage()
{
    showPictures({"first.png", "second.png"});
    if (QTest::currentTestFailed())
        return;
    PictureBox *tile = pageTiles(MainWindow::thumbnailView()).at(0);
    clickTile(tile);
    QTest::keyClick(area(), Qt::Key_F2);
    auto *editor = tile->findChild<QLineEdit *>("renameEditor");
    QVERIFY(editor);
    QTRY_VERIFY_WITH_TIMEOUT(editor->isVisible() && editor->hasFocus(), realServerWait);
    // Over the bottom of the tile, as wide as it.
    QCOMPARE(editor->geometry().bottom(), tile->rect().bottom());
    QCOMPARE(editor->width(), tile->width());
    // The other picture has this name already, so the rename has to be refused.
    editor->setText("second.png");
    QTest::keyClick(editor, Qt::Key_Return);
    auto *message = MainWindow::thumbnailView()->findChild<QLabel *>("messageLabel");
    QVERIFY(message->isVisible());
    QVERIFY(MainWindow::thumbnailView()->rect().contains(message->geometry()));
    QCOMPARE(message->text(), QString("second.png exists already"));
    QTRY_VERIFY_WITH_TIMEOUT(QTest::qWaitForWindowExposed(window.get()), realServerWait);
    QCoreApplication::sendPostedEvents();
    saveScreenshot("tiles-rename-refused");
    // The editor must have stayed open after the refusal, since it is what takes this Escape.
    QTest::keyClick(editor, Qt::Key_Escape);
    // The search starts again from the tile each time, because the editor pointer may no longer be
    // valid once Escape has closed it.
    QTRY_VERIFY_WITH_TIMEOUT(!tile->findChild<QLineEdit *>(), realServerWait);
    QVERIFY(QFileInfo::exists(paths.at(0)));
}

PICSHELF_APP_TEST_MAIN(TileDragX11Test)
#include "x11_tiledrag.moc"
