#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QStringList warnings;
void collectWarnings(QtMsgType, const QMessageLogContext &, const QString &message)
{
    warnings.append(message);
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}
}

class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readsEachValueWithItsFallback_data();
    void readsEachValueWithItsFallback();
    void unusableFileKeepsStartValues_data();
    void unusableFileKeepsStartValues();
    void writesEightMembersInTheIndentedForm();
    void writeThenReadGivesTheSameValues();
    void unwritableFileIsLoggedAndLeftAlone();

private:
    QTemporaryDir dir;
};

void SettingsTest::init()
{
    QVERIFY(dir.isValid());
    QDir::setCurrent(dir.path());
    QFile::remove(settingsFileName());
    QDir().rmdir(settingsFileName());
    Settings::resetToStartValues();
}

void SettingsTest::readsEachValueWithItsFallback_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("selectPixel");
    QTest::addColumn<bool>("allDirectories");

    QTest::newRow("empty object") << QByteArray("{}") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("not json") << QByteArray("pos=1") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("top-level array") << QByteArray("[1,2]") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("plain values") << QByteArray(R"({"pos":"120 80","size":"640 480","picturePaths":["/a","/b"],"selectPixel":3,"enableAllDirectory":true})")
                                  << QPoint(120, 80) << QSize(640, 480) << QStringList{"/a", "/b"} << 3 << true;
    QTest::newRow("negative pos") << QByteArray(R"({"pos":"-8 -8"})") << QPoint(-8, -8) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("three numbers") << QByteArray(R"({"pos":"1 2 3","size":"1 2 3"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("two blanks") << QByteArray(R"({"pos":"1  2"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("one number") << QByteArray(R"({"size":"300"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("words") << QByteArray(R"({"pos":"a b","size":"x y"})") << QPoint(0, 0) << QSize(0, 0) << QStringList() << 0 << false;
    QTest::newRow("null pair") << QByteArray(R"({"size":null})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("pair as number") << QByteArray(R"({"pos":5})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("fractional index") << QByteArray(R"({"selectPixel":2.5})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("whole float index") << QByteArray(R"({"selectPixel":2.0})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 2 << false;
    QTest::newRow("out of int range") << QByteArray(R"({"selectPixel":3000000000})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("index kept unchecked") << QByteArray(R"({"selectPixel":-7})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << -7 << false;
    QTest::newRow("bool as text") << QByteArray(R"({"enableAllDirectory":"true"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
    QTest::newRow("path and number") << QByteArray(R"({"picturePaths":["/p",7]})") << QPoint(0, 0) << QSize(100, 100) << QStringList{"/p", ""} << 0 << false;
    QTest::newRow("paths not an array") << QByteArray(R"({"picturePaths":"/p"})") << QPoint(0, 0) << QSize(100, 100) << QStringList() << 0 << false;
}

void SettingsTest::readsEachValueWithItsFallback()
{
    QFETCH(QByteArray, json);
    Settings::picturePaths = QStringList{"stale"};
    Settings::selectPixel = 1;
    Settings::enableAllDirectory = true;
    writeText(settingsFileName(), json);
    loadSettings();
    QTEST(Settings::pos, "pos");
    QTEST(Settings::size, "size");
    QTEST(Settings::picturePaths, "paths");
    QTEST(Settings::selectPixel, "selectPixel");
    QTEST(Settings::enableAllDirectory, "allDirectories");
    QCOMPARE(Settings::selectTab, 0);
    QCOMPARE(Settings::splitter, QString());
}

void SettingsTest::unusableFileKeepsStartValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file") << "none";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("folder of that name") << "folder";
}

void SettingsTest::unusableFileKeepsStartValues()
{
    QFETCH(QString, kind);
    if (kind == "empty")
        writeText(settingsFileName(), QByteArray());
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(settingsFileName()));
    Settings::selectTab = 1;
    bool called = false;
    QVERIFY(!readJsonFile(settingsFileName(), [&](const QJsonObject &) { called = true; }));
    QVERIFY(!called);
    loadSettings();
    QCOMPARE(Settings::size, QSize(800, 600));
    QCOMPARE(Settings::selectTab, 1);
}

void SettingsTest::writesEightMembersInTheIndentedForm()
{
    Settings::pos = QPoint(-8, 12);
    Settings::size = QSize(1024, 768);
    Settings::picturePaths = QStringList{"/x/y"};
    Settings::splitter = "00ff";
    Settings::lastShowPath = "/x/y";
    Settings::selectTab = 1;
    Settings::selectPixel = 2;
    Settings::enableAllDirectory = true;
    saveSettings();

    QFile file(settingsFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QByteArray expected =
        "{\n"
        "    \"enableAllDirectory\": true,\n"
        "    \"lastShowPath\": \"/x/y\",\n"
        "    \"picturePaths\": [\n"
        "        \"/x/y\"\n"
        "    ],\n"
        "    \"pos\": \"-8 12\",\n"
        "    \"selectPixel\": 2,\n"
        "    \"selectTab\": 1,\n"
        "    \"size\": \"1024 768\",\n"
        "    \"splitter\": \"00ff\"\n"
        "}\n";
    QCOMPARE(text, expected);
}

void SettingsTest::writeThenReadGivesTheSameValues()
{
    Settings::pos = QPoint(5, 6);
    Settings::size = QSize(700, 500);
    Settings::picturePaths = QStringList{"/a b", "/c", "/a b"};
    Settings::splitter = "abcdef";
    Settings::lastShowPath = "/c";
    Settings::selectTab = 1;
    Settings::selectPixel = 3;
    Settings::enableAllDirectory = true;
    saveSettings();
    Settings::resetToStartValues();
    loadSettings();
    QCOMPARE(Settings::pos, QPoint(5, 6));
    QCOMPARE(Settings::size, QSize(700, 500));
    QCOMPARE(Settings::picturePaths, (QStringList{"/a b", "/c", "/a b"}));
    QCOMPARE(Settings::splitter, QString("abcdef"));
    QCOMPARE(Settings::lastShowPath, QString("/c"));
    QCOMPARE(Settings::selectTab, 1);
    QCOMPARE(Settings::selectPixel, 3);
    QCOMPARE(Settings::enableAllDirectory, true);
}

void SettingsTest::unwritableFileIsLoggedAndLeftAlone()
{
    // A folder in the file's place cannot be opened for writing, even by root.
    QVERIFY(QDir().mkdir(settingsFileName()));
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    saveSettings();
    qInstallMessageHandler(previous);
    QCOMPARE(warnings, QStringList{"Couldn't open save.json"});
    QVERIFY(QFileInfo(settingsFileName()).isDir());
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
