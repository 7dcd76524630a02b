#pragma once

#include <QIconEngine>
#include <QVariantMap>

// Paints one glyph of an icon font, coloured by the icon mode.
class QtAwesomeIconEngine : public QIconEngine
{
public:
    QtAwesomeIconEngine(const QString &fontFamily, int glyph, const QVariantMap &options);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;

private:
    QString fontFamily;
    int glyph;
    QVariantMap options;
};
