#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Font Awesome 4.7 code points of the glyphs the program draws.
namespace fa {
enum icon {
    search = 0xf002,
    star = 0xf005,
    times = 0xf00d,
    checksquareo = 0xf046,
    arrowleft = 0xf060,
    arrowright = 0xf061,
    squareo = 0xf096,
    hddo = 0xf0a0,
    foldero = 0xf114,
    sortamountasc = 0xf160,
    trash = 0xf1f8,
    windowmaximize = 0xf2d0,
    windowminimize = 0xf2d1,
};
}

class QtAwesomePrivate;

// Icons drawn from the embedded Font Awesome 4.7.0 font.
// Option keys: "color", "color-selected", "color-active", "color-disabled", "scale-factor".
class QtAwesome : public QObject
{
    Q_OBJECT
public:
    explicit QtAwesome(QObject *parent = nullptr);
    ~QtAwesome() override;

    // Loads and registers ":/fonts/fontawesome-4.7.0.ttf"; false (with a warning) when it cannot.
    bool initFontAwesome();
    QString fontFamily() const;

    void setDefaultOption(const QString &name, const QVariant &value);
    QVariant defaultOption(const QString &name) const;

    // Options given here override the defaults key by key.
    QIcon icon(int glyph, const QVariantMap &options = QVariantMap());

private:
    QtAwesomePrivate *d;
};
