/*
 * Holds the user's settings in process-wide variables and moves them to and from a JSON file in
 * the working directory. readJsonFile() and writeJsonFile() deal with the file, while the lambdas
 * that loadSettings() and saveSettings() pass them map keys to variables. A new setting therefore
 * needs its key, with the same JSON type, in both lambdas.
 */
#include "app/Settings.h"

#include "app/FileFunctions.h"
#include "platform/FileReplacement.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace Settings {
QPoint pos(0, 0);
QSize size(800, 600);
QStringList picturePaths;
QString splitter;
QString lastShowPath;
int selectTab = 0;
int selectPixel = 0;
bool enableAllDirectory = false;
QString sortOrder = QStringLiteral("name");
bool sortDescending = false;
bool showNames = false;

// Repeats the initialisers above by hand, so a start value changed or added there has to be
// changed here as well.
void resetToStartValues()
{
    pos = QPoint(0, 0);
    size = QSize(800, 600);
    picturePaths.clear();
    splitter.clear();
    lastShowPath.clear();
    selectTab = 0;
    selectPixel = 0;
    enableAllDirectory = false;
    sortOrder = QStringLiteral("name");
    sortDescending = false;
    showNames = false;
}
}

namespace {

// "x y" with exactly one blank; JSON null keeps the fallback.
QPair<int, int> readPair(const QJsonObject &object, const QString &key, QPair<int, int> fallback)
{
    // A missing key is undefined, not null, and passes this test. Its toString() is empty and
    // splits into one part, so it ends at the second fallback.
    const QJsonValue value = object.value(key);
    if (value.isNull())
        return fallback;
    const QStringList parts = value.toString().split(QLatin1Char(' '));
    if (parts.size() != 2)
        return fallback;
    // "800 600" gives (800, 600). A part that is not a number becomes 0, so "12 x" gives (12, 0).
    return qMakePair(parts.at(0).toInt(), parts.at(1).toInt());
}

QString pairText(int first, int second)
{
    // Writes the form readPair() expects, with one blank between the numbers.
    return QStringLiteral("%1 %2").arg(first).arg(second);
}

}

QString settingsFileName()
{
    return QCoreApplication::applicationName() + QStringLiteral(".json");
}

bool readJsonFile(const QString &path, const std::function<void(const QJsonObject &)> &reader)
{
    if (!isFile(path))
        return false;
    const QByteArray bytes = readFile(path);
    if (bytes.isEmpty())
        return false;
    // Text that is not valid JSON, or whose root is not an object, gives an empty object. The
    // reader still runs, finds no keys, and the result is true.
    reader(QJsonDocument::fromJson(bytes).object());
    return true;
}

void writeJsonFile(const QString &path, const std::function<void(QJsonObject &)> &writer)
{
    // Replaced whole or not at all (replaceFileWhole), so a full disk cannot cut the file. A
    // file we may not write stays as it is, though its folder would let us replace it; and so
    // does anything in its place that is not a file (a folder, a link to a device). A link to a
    // file stays a link: the file it leads to is replaced. Every failure logs the one message
    // the log has always had for it.
    const QFileInfo existing(path);
    QFile probe(path);
    // ReadWrite doesn't cut an existing file but would create a missing one, so the probe is
    // skipped when nothing is there.
    const bool writable = !existing.exists() || (existing.isFile() && probe.open(QIODevice::ReadWrite));
    probe.close();
    if (!writable) {
        qWarning("Couldn't open save.json");
        return;
    }
    QJsonObject object;
    // The writer starts from an empty object, not from the old file, so a key it doesn't insert is
    // gone after saving.
    writer(object);
    if (!replaceFileWhole(path, QJsonDocument(object).toJson()))
        qWarning("Couldn't open save.json");
}

void loadSettings()
{
    // With no file, or an empty one, the lambda doesn't run and the start values stand. Once it
    // runs it sets each value, using the fallback given here for a missing key.
    readJsonFile(settingsFileName(), [](const QJsonObject &object) {
        const QPair<int, int> position = readPair(object, QStringLiteral("pos"), qMakePair(0, 0));
        Settings::pos = QPoint(position.first, position.second);
        // This fallback is for a file without a usable size. With no file at all the size stays
        // 800 x 600.
        const QPair<int, int> extent = readPair(object, QStringLiteral("size"), qMakePair(100, 100));
        Settings::size = QSize(extent.first, extent.second);

        QStringList paths;
        const QJsonArray array = object.value(QStringLiteral("picturePaths")).toArray();
        for (const QJsonValue &element : array)
            paths.append(element.toString());
        Settings::picturePaths = paths;

        Settings::splitter = object.value(QStringLiteral("splitter")).toString();
        Settings::lastShowPath = object.value(QStringLiteral("lastShowPath")).toString();
        Settings::selectTab = object.value(QStringLiteral("selectTab")).toInt(0);
        Settings::selectPixel = object.value(QStringLiteral("selectPixel")).toInt(0);
        Settings::enableAllDirectory = object.value(QStringLiteral("enableAllDirectory")).toBool(false);
        // The text is taken as it stands, not checked against the known orders.
        Settings::sortOrder = object.value(QStringLiteral("sortOrder")).toString(QStringLiteral("name"));
        Settings::sortDescending = object.value(QStringLiteral("sortDescending")).toBool(false);
        Settings::showNames = object.value(QStringLiteral("showNames")).toBool(false);
    });
}

void saveSettings()
{
    // The JSON types have to fit the readers in loadSettings(): selectTab saved as text, for
    // example, would load as 0.
    writeJsonFile(settingsFileName(), [](QJsonObject &object) {
        object.insert(QStringLiteral("pos"), pairText(Settings::pos.x(), Settings::pos.y()));
        object.insert(QStringLiteral("size"), pairText(Settings::size.width(), Settings::size.height()));
        object.insert(QStringLiteral("picturePaths"), QJsonArray::fromStringList(Settings::picturePaths));
        object.insert(QStringLiteral("splitter"), Settings::splitter);
        object.insert(QStringLiteral("lastShowPath"), Settings::lastShowPath);
        object.insert(QStringLiteral("selectTab"), Settings::selectTab);
        object.insert(QStringLiteral("selectPixel"), Settings::selectPixel);
        object.insert(QStringLiteral("enableAllDirectory"), Settings::enableAllDirectory);
        object.insert(QStringLiteral("sortOrder"), Settings::sortOrder);
        object.insert(QStringLiteral("sortDescending"), Settings::sortDescending);
        object.insert(QStringLiteral("showNames"), Settings::showNames);
    });
}
