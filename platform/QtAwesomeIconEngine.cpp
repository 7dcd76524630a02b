/*
 * Draws one font glyph as text, centred in the rectangle the icon is asked to fill. pixmap() goes
 * through paint() as well, so both routes give the same colour and proportions.
 */
#include "platform/QtAwesomeIconEngine.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

QtAwesomeIconEngine::QtAwesomeIconEngine(const QString &fontFamily, int glyph, const QVariantMap &options)
    : fontFamily(fontFamily), glyph(glyph), options(options)
{
}

void QtAwesomeIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    const char *colorKey = "color";
    if (mode == QIcon::Disabled)
        colorKey = "color-disabled";
    else if (mode == QIcon::Active)
        colorKey = "color-active";
    else if (mode == QIcon::Selected)
        colorKey = "color-selected";

    const float scale = options.value(QStringLiteral("scale-factor"), 0.9).toFloat();
    QFont font(fontFamily);
    // Only the height counts: 20 pixels at a scale of 0.9 give an 18 pixel font. QFont refuses
    // sizes of zero or less, hence the lower bound.
    font.setPixelSize(qMax(1, qRound(rect.height() * scale)));

    painter->save();
    // Colours may be given as QColor values or as texts such as "#FFF".
    const QVariant color = options.value(QLatin1String(colorKey));
    painter->setPen(color.type() == QVariant::String ? QColor(color.toString()) : color.value<QColor>());
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter | Qt::AlignVCenter, QString(QChar(glyph)));
    painter->restore();
}

QPixmap QtAwesomeIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined content, and the glyph covers only part of it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

QIconEngine *QtAwesomeIconEngine::clone() const
{
    return new QtAwesomeIconEngine(fontFamily, glyph, options);
}
