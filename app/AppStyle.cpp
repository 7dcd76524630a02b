/*
 * Sets the application-wide look in two layers: a dark palette for the Fusion style, and over it a
 * style sheet that can be read again while the program runs.
 */
#include "app/AppStyle.h"

#include "app/FileFunctions.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

const char *const styleSheetFile = "style.qss";

void applyDarkPalette()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const QColor disabledText(127, 127, 255);
    const QColor accent(42, 130, 218);
    QPalette palette;
    // Without a group, setColor() sets the active, inactive and disabled colours alike. Each
    // Disabled line below therefore has to follow the general line for its role.
    palette.setColor(QPalette::Window, QColor("#222222"));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor("#3E3E3E"));
    palette.setColor(QPalette::AlternateBase, QColor("#222222"));
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Button, QColor("#666"));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    QApplication::setPalette(palette);
}

void reloadStyleSheet()
{
    // The 1 makes readTextFile() decode UTF-8. A missing file gives empty text, which leaves just
    // the palette.
    qApp->setStyleSheet(readTextFile(QString::fromLatin1(styleSheetFile), 1));
}
