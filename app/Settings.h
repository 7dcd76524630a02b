#pragma once

#include <QJsonObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

// The user's state: plain process-wide values, read once at start and written once at exit.
namespace Settings {
extern QPoint pos;
extern QSize size;
extern QStringList picturePaths;
extern QString splitter;
extern QString lastShowPath;
extern int selectTab;
extern int selectPixel;
extern bool enableAllDirectory;
// Added later, so older files lack them and keep the start values: the page's order ("name",
// "date" or "size") and direction, and whether tiles carry their file's name.
extern QString sortOrder;
extern bool sortDescending;
extern bool showNames;

// Puts every value back to what it is at program start.
void resetToStartValues();
}

QString settingsFileName();
void loadSettings();
void saveSettings();

bool readJsonFile(const QString &path, const std::function<void(const QJsonObject &)> &reader);
void writeJsonFile(const QString &path, const std::function<void(QJsonObject &)> &writer);
