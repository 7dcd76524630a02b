/*
 * Makes the program's icons from font glyphs through one shared QtAwesome. initIconKit() needs the
 * application object and has to run before the first icon is asked for: until then appIcon()
 * returns an empty QIcon.
 */
#include "app/AppIcons.h"

#include "platform/QtAwesome.h"

#include <QCoreApplication>

QtAwesome *iconKit = nullptr;
QVariantMap appIconOptions;

void initIconKit(float scaleFactor, const QColor &color)
{
    iconKit = new QtAwesome(QCoreApplication::instance());
    iconKit->initFontAwesome();
    iconKit->setDefaultOption(QStringLiteral("scale-factor"), scaleFactor);
    // One colour for the normal, selected and active states, so an icon looks the same when
    // hovered or selected.
    appIconOptions.insert(QStringLiteral("color"), color);
    appIconOptions.insert(QStringLiteral("color-selected"), color);
    appIconOptions.insert(QStringLiteral("color-active"), color);
}

QIcon appIcon(int glyph)
{
    return iconKit ? iconKit->icon(glyph, appIconOptions) : QIcon();
}

QIcon arrowleftIcon() { return appIcon(fa::arrowleft); }
QIcon arrowrightIcon() { return appIcon(fa::arrowright); }
QIcon starIcon() { return appIcon(fa::star); }
QIcon trashIcon() { return appIcon(fa::trash); }
QIcon checksquareoIcon() { return appIcon(fa::checksquareo); }
QIcon squareoIcon() { return appIcon(fa::squareo); }
QIcon hddoIcon() { return appIcon(fa::hddo); }
QIcon folderoIcon() { return appIcon(fa::foldero); }
QIcon sortamountascIcon() { return appIcon(fa::sortamountasc); }
QIcon searchIcon() { return appIcon(fa::search); }
