/*
 * Checks the program's logging, palette, file reading, style sheet, translation and picture
 * formats by what they return or leave behind in the log, the standard error stream and the
 * QApplication. Before each test, init clears the log and installs the program's message handler
 * and pattern, so log lines can be counted from zero. The logging tests send messages inside
 * captureStderr, read the log back through logLines and match the lines against linePattern. The
 * log and the text file have relative names, so they are written in the working directory.
 */
#include "app/App.h"
#include "app/AppStyle.h"
#include "AppTestRunner.h"
#include "app/FileFunctions.h"
#include "app/LogHandler.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QtConcurrent>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

// A log that cannot be opened gives an empty list, just as an empty log does. Skipping empty parts
// drops the piece after the last newline, so the size is the number of messages.
QStringList logLines()
{
    QFile file(logFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Runs f with the standard error stream sent to a file and returns what was written there.
QByteArray captureStderr(const std::function<void()> &f)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/stderr";
    // Text still buffered for the old stream must go out before descriptor 2 changes, or it would
    // land in the captured file.
    fflush(stderr);
    const int saved = dup(2);
    FILE *sink = fopen(qPrintable(path), "w");
    // The swap is made on the descriptor, so it holds for the whole process and catches messages
    // from other threads as well.
    dup2(fileno(sink), 2);
    f();
    // What f left in the buffer has to be flushed while descriptor 2 still points to the file.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(sink);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The space before the end is matched outside the group, so capture 1 is the message without the
// trailing space.
const QRegularExpression linePattern(
    R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[default\] \[\d+\] \S+:\d+ => (.*) $)");

}

class AppTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void logLinesFollowThePatternAndAppend();
    void logLinesFromManyThreadsStayWhole();
    void unopenableLogStillReachesStandardError();
    void darkPaletteAndFusionStyle();
    void fileFunctions();
    void styleSheetIsReadAndReloaded();
    void japaneseTranslationReplacesTexts();
    void imageFormatsIncludeOurReaders();

private:
    QtMessageHandler previousHandler = nullptr;
};

void AppTest::init()
{
    QFile::remove(logFileName);
    // unopenableLogStillReachesStandardError puts a folder under the log's name. If that test
    // stops early the folder stays, and QFile::remove does not take folders away.
    QDir().rmdir(logFileName);
    previousHandler = qInstallMessageHandler(logMessageHandler);
    qSetMessagePattern(QString::fromLatin1(logMessagePattern));
}

void AppTest::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

void AppTest::logLinesFollowThePatternAndAppend()
{
    QCOMPARE(QByteArray(logMessagePattern).size(), 88);
    const QByteArray err = captureStderr([] {
        qWarning("first message");
        qInfo("second message");
    });
    QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(linePattern.match(lines.at(0)).captured(1), QString("first message"));
    QVERIFY(lines.at(0).contains("tst_app.cpp:"));
    QCOMPARE(linePattern.match(lines.at(1)).captured(1), QString("second message"));
    // Both places get the same text: the captured stream equals the log's lines with their
    // newlines put back.
    QCOMPARE(err, (lines.join('\n') + '\n').toLocal8Bit());

    // Sent after the capture has ended; a count of three shows that a later message is appended
    // and the first two are kept.
    qWarning("third");
    lines = logLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(linePattern.match(lines.at(2)).captured(1), QString("third"));
}

void AppTest::logLinesFromManyThreadsStayWhole()
{
    const int threads = 4;
    const int perThread = 300;
    // Four threads with 300 messages each make 1200 lines. The 200 x's make them long, so two
    // messages mixed together would fail linePattern or the count.
    QByteArray err = captureStderr([&] {
        QList<QFuture<void>> futures;
        for (int t = 0; t < threads; ++t)
            futures.append(QtConcurrent::run([t] {
                for (int i = 0; i < perThread; ++i)
                    qWarning("thread %d message %d %s", t, i, QByteArray(200, 'x').constData());
            }));
        // The wait belongs inside the capture: a message sent after it would miss the file and the
        // count would fall short.
        for (QFuture<void> &future : futures)
            future.waitForFinished();
    });
    // Other threads of the program (the decoder workers' messages) may log meanwhile: every
    // line is whole, and the test's own are all there.
    const QRegularExpression ours(QStringLiteral("=> thread \\d+ message \\d+ x{200} $"));
    const QStringList lines = logLines();
    for (const QString &line : lines)
        QVERIFY2(linePattern.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(lines.filter(ours).size(), threads * perThread);
    const QStringList errLines = QString::fromLocal8Bit(err).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : errLines)
        QVERIFY2(linePattern.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(errLines.filter(ours).size(), threads * perThread);
}

void AppTest::unopenableLogStillReachesStandardError()
{
    // A folder in the log's place makes opening it fail. The message must still be written to the
    // error stream, followed by the notice, which has no newline after it.
    QVERIFY(QDir().mkdir(logFileName));
    const QByteArray err = captureStderr([] { qWarning("lost in the log"); });
    QVERIFY(err.contains("=> lost in the log \nCannot open log file:App.log"));
    QVERIFY(err.endsWith("Cannot open log file:App.log"));
    QDir().rmdir(logFileName);
    // With the folder gone the next message creates the log; a single line means the lost message
    // is not written later.
    qWarning("next one");
    QCOMPARE(logLines().size(), 1);
}

void AppTest::darkPaletteAndFusionStyle()
{
    applyDarkPalette();
    QCOMPARE(QApplication::style()->objectName().toLower(), QString("fusion"));
    const QPalette palette = QApplication::palette();
    // These colours must be the same in all three groups; the ones checked after the loop differ
    // between active and disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(palette.color(group, QPalette::Window), QColor("#222222"));
        QCOMPARE(palette.color(group, QPalette::Base), QColor("#3E3E3E"));
        QCOMPARE(palette.color(group, QPalette::Button), QColor("#666"));
        QCOMPARE(palette.color(group, QPalette::Highlight), QColor(42, 130, 218));
        QCOMPARE(palette.color(group, QPalette::BrightText), QColor(Qt::red));
    }
    QCOMPARE(palette.color(QPalette::Active, QPalette::Text), QColor(Qt::white));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), QColor(127, 127, 255));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::ButtonText), QColor(127, 127, 255));
    QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::black));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::HighlightedText), QColor(127, 127, 255));
}

void AppTest::fileFunctions()
{
    QFile file("text.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("gr\xc3\xbc\xc3\x9f dich\n");
    file.close();
    QVERIFY(isFile("text.txt"));
    QVERIFY(!isFile("."));
    QVERIFY(!isFile("missing.txt"));
    // readFile gives the raw bytes, while readTextFile below decodes them as UTF-8. A missing file
    // or a folder gives an empty result.
    QCOMPARE(readFile("text.txt"), QByteArray("gr\xc3\xbc\xc3\x9f dich\n"));
    QCOMPARE(readFile("missing.txt"), QByteArray());
    QCOMPARE(readTextFile("text.txt", 1), QString::fromUtf8("grüß dich\n"));
    QCOMPARE(readTextFile("text.txt", 2), QString::fromUtf8("grüß dich\n"));
    QCOMPARE(readTextFile(".", 1), QString());
    QCOMPARE(readTextFile("missing.txt", 1), QString());
}

void AppTest::styleSheetIsReadAndReloaded()
{
    QFile::remove(styleSheetFile);
    // With no file to read, the application's style sheet must become empty.
    reloadStyleSheet();
    QCOMPARE(qApp->styleSheet(), QString());
    QFile file(styleSheetFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("QLabel { color: #abcdef; } /* \xc3\xa4 */");
    file.close();
    reloadStyleSheet();
    QCOMPARE(qApp->styleSheet(), QString::fromUtf8("QLabel { color: #abcdef; } /* ä */"));
    // Removing the file and reloading must also clear the sheet that was set before.
    QFile::remove(styleSheetFile);
    reloadStyleSheet();
    QCOMPARE(qApp->styleSheet(), QString());
}

void AppTest::japaneseTranslationReplacesTexts()
{
    const QString qm = qEnvironmentVariable("PICSHELF_BUILD_DIR") + "/translations/main_ja.qm";
    QVERIFY2(QFile::exists(qm), qPrintable(qm));
    // The translator is asked directly and not installed, so the texts other tests see do not
    // change.
    QTranslator translator;
    QVERIFY(translator.load(qm));
    const char *texts[][2] = {{"UIMainCaption", "Back"}, {"UIMainCaption", "Add Favorite"},
                              {"UIMainCaption", "640 pixel"}, {"UIFolderView", "Favorite"},
                              {"App", "Open File Location"}, {"UIPictureLabel", "zip"},
                              {"App", "Copy"}, {"App", "Copy Path"}, {"App", "Move to Trash"}, {"App", "Rename"},
                              {"App", "Copies from an archive: no trash, no rename"},
                              {"UIThumnailView", "Could not move to the trash: %1"}, {"UIThumnailView", "%1 exists already"},
                              {"UIThumnailView", "A name cannot contain \"/\""}};
    for (const auto &text : texts) {
        // translate returns an empty string when the context and text pair is not in the file, so
        // a text renamed in the program but not in the translation fails here.
        const QString translated = translator.translate(text[0], text[1]);
        QVERIFY2(!translated.isEmpty() && translated != QLatin1String(text[1]), text[1]);
    }
}

void AppTest::imageFormatsIncludeOurReaders()
{
    const QStringList formats = App::imageFormats();
    for (const char *format : {"jpg", "jpeg", "png", "gif", "bmp", "xyz", "psd", "psb", "dds"})
        QVERIFY2(formats.contains(format), format);
    for (const QString &format : formats)
        QCOMPARE(format, format.toLower());
}

PICSHELF_APP_TEST_MAIN(AppTest)
#include "tst_app.moc"
