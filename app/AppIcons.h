/*
 * Gives the program its icons by glyph, all drawn with the iconKit and appIconOptions that
 * initIconKit() has to set up first.
 */
#pragma once

#include <QColor>
#include <QIcon>
#include <QVariantMap>

class QtAwesome;

extern QtAwesome *iconKit;
extern QVariantMap appIconOptions;

void initIconKit(float scaleFactor, const QColor &color);

// Icons drawn with the application-wide options.
QIcon appIcon(int glyph);
QIcon arrowleftIcon();
QIcon arrowrightIcon();
QIcon starIcon();
QIcon trashIcon();
QIcon checksquareoIcon();
QIcon squareoIcon();
QIcon hddoIcon();
QIcon folderoIcon();
QIcon sortamountascIcon();
QIcon searchIcon();
