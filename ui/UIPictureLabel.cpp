/*
 * Lays a small coloured label over the top-left corner of its widget and leaves the rest empty.
 * The private record builds the label and its layout while the badge is being constructed, and
 * setKind() later changes only the text.
 */
#include "ui/UIPictureLabel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

class UIPictureLabelPrivate
{
public:
    explicit UIPictureLabelPrivate(UIPictureLabel *badge);

    QVBoxLayout *verticalLayout;
    QLabel *label;
    QSpacerItem *verticalSpacer;
};

UIPictureLabelPrivate::UIPictureLabelPrivate(UIPictureLabel *badge)
{
    if (badge->objectName().isEmpty())
        badge->setObjectName(QStringLiteral("UIPictureLabel"));
    badge->resize(320, 302);

    verticalLayout = new QVBoxLayout(badge);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    label = new QLabel(badge);
    label->setObjectName(QStringLiteral("label"));
    label->setStyleSheet(QStringLiteral("background-color: rgb(170, 255, 255);\nborder: 0px;\ncolor: #00F;\n"));
    // Aligned left, the label is only as wide as its text; otherwise its background would run
    // across the whole badge.
    verticalLayout->addWidget(label, 0, Qt::AlignLeft);

    // Keeps the label at the top; the rest of the badge stays transparent.
    verticalSpacer = new QSpacerItem(20, 287, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer);

    label->setText(QCoreApplication::translate("UIPictureLabel", "zip"));
}

UIPictureLabel::UIPictureLabel(QWidget *parent)
    : QWidget(parent), d(new UIPictureLabelPrivate(this))
{
}

UIPictureLabel::~UIPictureLabel()
{
    delete d;
}

// The kind itself is the source text for the lookup, so one without a translation appears as it
// was passed.
void UIPictureLabel::setKind(const QString &kind)
{
    d->label->setText(QCoreApplication::translate("UIPictureLabel", kind.toUtf8().constData()));
}
