/*
 * Registers the embedded icon font with Qt and hands out icons that draw its glyphs.
 * initFontAwesome() has to succeed before icon() is called, because each icon copies the family
 * name and the merged options at that moment. Later changes to the defaults reach only icons made
 * afterwards.
 */
#include "platform/QtAwesome.h"

#include "platform/QtAwesomeIconEngine.h"

#include <QColor>
#include <QFile>
#include <QFontDatabase>

class QtAwesomePrivate
{
public:
    QString fontFamily;
    QVariantMap defaults;
};

QtAwesome::QtAwesome(QObject *parent)
    : QObject(parent), d(new QtAwesomePrivate)
{
    d->defaults.insert(QStringLiteral("color"), QColor(50, 50, 50));
    d->defaults.insert(QStringLiteral("color-disabled"), QColor(70, 70, 70, 60));
    d->defaults.insert(QStringLiteral("color-active"), QColor(10, 10, 10));
    d->defaults.insert(QStringLiteral("color-selected"), QColor(10, 10, 10));
    d->defaults.insert(QStringLiteral("scale-factor"), 0.9);
}

QtAwesome::~QtAwesome()
{
    delete d;
}

static void initFontResource()
{
    // The font lives in a static library; its resource must be registered by hand.
    Q_INIT_RESOURCE(fonts);
}

bool QtAwesome::initFontAwesome()
{
    // A repeated call stops here, so one object registers the font only once.
    if (!d->fontFamily.isEmpty())
        return true;
    initFontResource();
    QFile file(QStringLiteral(":/fonts/fontawesome-4.7.0.ttf"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Font Awesome font resource cannot be opened");
        return false;
    }
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    // Font data that Qt rejects gives the id -1, which has no families, so the one check below
    // covers that case too.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qWarning("Font Awesome font cannot be loaded");
        return false;
    }
    d->fontFamily = families.first();
    return true;
}

QString QtAwesome::fontFamily() const
{
    return d->fontFamily;
}

void QtAwesome::setDefaultOption(const QString &name, const QVariant &value)
{
    d->defaults.insert(name, value);
}

QVariant QtAwesome::defaultOption(const QString &name) const
{
    return d->defaults.value(name);
}

QIcon QtAwesome::icon(int glyph, const QVariantMap &options)
{
    QVariantMap merged = d->defaults;
    for (auto it = options.constBegin(); it != options.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    // QIcon takes ownership of the engine.
    return QIcon(new QtAwesomeIconEngine(d->fontFamily, glyph, merged));
}
