/*
 * Builds the strip above the thumbnails and turns clicks into signals or into changes of Settings.
 * The constructor has setupUi() create the widgets, gives them their icons, and sets the size list
 * from Settings before it listens to that list, so a start announces no change. Back, the
 * favourite button and the size list end in a signal for others to act on; the directory mode and
 * the cleaning of temp are dealt with here. The window buttons do nothing until attachWindow() has
 * been given the window they act on.
 */
#include "ui/UIMainCaption.h"

#include "app/AppIcons.h"
#include "ui/FormPolicy.h"
#include "platform/QtAwesome.h"
#include "ui/QtFlatPushButton.h"
#include "ui/QtFramelessWindow.h"
#include "app/Settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {


QtFlatPushButton *makeButton(QWidget *parent, const char *name, QSizePolicy::Policy horizontal)
{
    auto *button = new QtFlatPushButton(parent);
    button->setObjectName(QLatin1String(name));
    setFormSizePolicy(button, horizontal, QSizePolicy::Fixed);
    return button;
}

}

// Holds bare pointers to the strip's parts. The widgets belong to their Qt parents, the spacer and
// the inner layout to the layout they are added to, so deleting this record frees none of them.
class UIMainCaptionPrivate
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QWidget *title_area = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QLabel *caption_icon = nullptr;
    QLabel *caption_label = nullptr;
    QtFlatPushButton *button_back = nullptr;
    QtFlatPushButton *button_forward = nullptr;
    QtFlatPushButton *button_add_fav = nullptr;
    QFrame *line = nullptr;
    QtFlatPushButton *button_dir_mode = nullptr;
    QtFlatPushButton *button_temp_del = nullptr;
    QComboBox *comboBox = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QtFlatPushButton *caption_min_button = nullptr;
    QtFlatPushButton *caption_max_button = nullptr;
    QtFlatPushButton *caption_close_button = nullptr;
    UIMainCaption *owner = nullptr;

    void setupUi(UIMainCaption *bar);
    void retranslateUi(UIMainCaption *bar);
    void showDirectoryMode();
};

// The order of the addWidget() calls is the order along the strip, so moving a block moves its
// widget. The texts come last, since retranslateUi() needs the widgets and the four size entries
// to exist.
void UIMainCaptionPrivate::setupUi(UIMainCaption *bar)
{
    if (bar->objectName().isEmpty())
        bar->setObjectName(QStringLiteral("UIMainCaption"));
    bar->resize(826, 34);
    // Ignored horizontally, so the wide size hint that the 1000 pixel spacer gives the strip does
    // not ask the window for that width.
    setFormSizePolicy(bar, QSizePolicy::Ignored, QSizePolicy::Preferred);

    verticalLayout = new QVBoxLayout(bar);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);

    title_area = new QWidget(bar);
    title_area->setObjectName(QStringLiteral("title_area"));
    setFormSizePolicy(title_area, QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_area->setMinimumSize(0, 32);
    // Minimum and maximum height are both 32, which fixes the height; 16777215 is Qt's limit for a
    // widget's size, so the width stays free.
    title_area->setMaximumSize(16777215, 32);
    horizontalLayout_5 = new QHBoxLayout(title_area);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    horizontalLayout_5->setSpacing(0);
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);
    caption_icon = new QLabel(title_area);
    caption_icon->setObjectName(QStringLiteral("caption_icon"));
    horizontalLayout_5->addWidget(caption_icon);
    caption_label = new QLabel(title_area);
    caption_label->setObjectName(QStringLiteral("caption_label"));
    setFormSizePolicy(caption_label, QSizePolicy::Preferred, QSizePolicy::Preferred);
    caption_label->setMaximumSize(16777215, 16777215);
    horizontalLayout_5->addWidget(caption_label);
    horizontalLayout->addWidget(title_area);

    button_back = makeButton(bar, "button_back", QSizePolicy::Preferred);
    horizontalLayout->addWidget(button_back, 0, Qt::AlignLeft);
    button_forward = makeButton(bar, "button_forward", QSizePolicy::Preferred);
    horizontalLayout->addWidget(button_forward);
    button_add_fav = makeButton(bar, "button_add_fav", QSizePolicy::Preferred);
    horizontalLayout->addWidget(button_add_fav);

    line = new QFrame(bar);
    line->setObjectName(QStringLiteral("line"));
    line->setMaximumSize(16777215, 16);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    horizontalLayout->addWidget(line);

    button_dir_mode = makeButton(bar, "button_dir_mode", QSizePolicy::Preferred);
    horizontalLayout->addWidget(button_dir_mode, 0, Qt::AlignVCenter);
    button_temp_del = makeButton(bar, "button_temp_del", QSizePolicy::Preferred);
    horizontalLayout->addWidget(button_temp_del, 0, Qt::AlignVCenter);

    comboBox = new QComboBox(bar);
    // Empty for now: retranslateUi() fills the entries by index, so their number must match the
    // calls there. The index is also what Settings::selectPixel stores: 2 stands for "480 pixel".
    comboBox->addItem(QString());
    comboBox->addItem(QString());
    comboBox->addItem(QString());
    comboBox->addItem(QString());
    comboBox->setObjectName(QStringLiteral("comboBox"));
    horizontalLayout->addWidget(comboBox);

    // Takes the spare width, which pushes the window buttons to the far end of the strip.
    horizontalSpacer = new QSpacerItem(1000, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);

    caption_min_button = makeButton(bar, "caption_min_button", QSizePolicy::Fixed);
    caption_min_button->setMinimumSize(26, 16);
    caption_min_button->setMaximumSize(26, 16);
    horizontalLayout->addWidget(caption_min_button, 0, Qt::AlignTop);
    caption_max_button = makeButton(bar, "caption_max_button", QSizePolicy::Minimum);
    caption_max_button->setMinimumSize(26, 16);
    caption_max_button->setMaximumSize(26, 16);
    horizontalLayout->addWidget(caption_max_button, 0, Qt::AlignTop);
    caption_close_button = makeButton(bar, "caption_close_button", QSizePolicy::Preferred);
    caption_close_button->setMinimumSize(42, 16);
    caption_close_button->setMaximumSize(42, 16);
    horizontalLayout->addWidget(caption_close_button, 0, Qt::AlignTop);

    verticalLayout->addLayout(horizontalLayout);
    retranslateUi(bar);
}

// Sets texts by widget and by index. It also puts a text into caption_label, which attachWindow()
// empties; a further call after that would bring the text back.
void UIMainCaptionPrivate::retranslateUi(UIMainCaption *bar)
{
    bar->setWindowTitle(QString());
    caption_icon->setText(QString());
    caption_label->setText(QCoreApplication::translate("UIMainCaption", "TextLabel"));
    button_back->setText(QCoreApplication::translate("UIMainCaption", "Back"));
    button_forward->setText(QCoreApplication::translate("UIMainCaption", "Forward"));
    button_add_fav->setText(QCoreApplication::translate("UIMainCaption", "Add Favorite"));
    button_dir_mode->setText(QCoreApplication::translate("UIMainCaption", "AllDirectories"));
    button_temp_del->setText(QCoreApplication::translate("UIMainCaption", "Clean Temp"));
    comboBox->setItemText(0, QCoreApplication::translate("UIMainCaption", "160 pixel"));
    comboBox->setItemText(1, QCoreApplication::translate("UIMainCaption", "320 pixel"));
    comboBox->setItemText(2, QCoreApplication::translate("UIMainCaption", "480 pixel"));
    comboBox->setItemText(3, QCoreApplication::translate("UIMainCaption", "640 pixel"));
    caption_min_button->setText(QString());
    caption_max_button->setText(QString());
    caption_close_button->setText(QString());
}

// Draws the box from Settings::enableAllDirectory and keeps no state of its own, so it has to be
// called after a change of that setting, or the button goes on showing the old mode.
void UIMainCaptionPrivate::showDirectoryMode()
{
    button_dir_mode->setIcon(Settings::enableAllDirectory ? checksquareoIcon() : squareoIcon());
}

UIMainCaption::UIMainCaption(QWidget *parent)
    : QWidget(parent), d(new UIMainCaptionPrivate)
{
    d->setupUi(this);
    d->owner = this;

    QVariantMap windowButtonOptions;
    windowButtonOptions.insert(QStringLiteral("color"), QStringLiteral("#FFF"));
    windowButtonOptions.insert(QStringLiteral("color-selected"), QStringLiteral("#FFF"));
    windowButtonOptions.insert(QStringLiteral("color-disabled"), QStringLiteral("#666"));
    windowButtonOptions.insert(QStringLiteral("color-active"), QStringLiteral("#FFF"));
    windowButtonOptions.insert(QStringLiteral("scale-factor"), 0.5);
    // Without an icon kit the window buttons stay blank, as they have no text either.
    if (iconKit) {
        d->caption_close_button->setIcon(iconKit->icon(fa::times, windowButtonOptions));
        d->caption_max_button->setIcon(iconKit->icon(fa::windowmaximize, windowButtonOptions));
        d->caption_min_button->setIcon(iconKit->icon(fa::windowminimize, windowButtonOptions));
    }

    d->showDirectoryMode();
    connect(d->button_dir_mode, &QPushButton::clicked, [this] {
        // Flipped first, then drawn from the new value. The page in sight is not refilled here:
        // UIThumnailView reads the setting when it next loads a folder.
        Settings::enableAllDirectory = !Settings::enableAllDirectory;
        d->showDirectoryMode();
    });

    d->button_back->setIcon(arrowleftIcon());
    d->button_forward->setIcon(arrowrightIcon());
    d->button_add_fav->setIcon(starIcon());
    d->button_temp_del->setIcon(trashIcon());

    // Must stay ahead of the connection below: restoring a saved index of 2 would otherwise emit
    // columnChoiceChanged() while the strip is still being built.
    d->comboBox->setCurrentIndex(Settings::selectPixel);

    connect(d->button_add_fav, &QPushButton::clicked, this, &UIMainCaption::addFavoriteClicked);
    connect(d->button_temp_del, &QPushButton::clicked, [] {
        // The path is put together at the click, from the process's current directory at that
        // moment. The folder itself goes along with its contents, so whoever writes there next has
        // to create it again.
        QDir(QDir::currentPath() + QStringLiteral("/temp")).removeRecursively();
    });
    connect(d->button_back, &QPushButton::clicked, this, &UIMainCaption::backClicked);
    connect(d->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // Stored before the signal goes out, because receivers may read the width choice from
        // Settings instead of from the argument.
        Settings::selectPixel = index;
        emit columnChoiceChanged(index);
    });
}

UIMainCaption::~UIMainCaption()
{
    delete d;
}

// Meant to be called once for a strip: each call connects again, so after two calls one click
// would run toggleMaximized() twice. The lambdas keep the bare pointer, so window has to live as
// long as the buttons can be clicked.
void UIMainCaption::attachWindow(QtFramelessWindow *window)
{
    connect(d->caption_close_button, &QPushButton::clicked, [window] { window->close(); });
    connect(d->caption_min_button, &QPushButton::clicked, [window] { window->showMinimized(); });
    connect(d->caption_max_button, &QPushButton::clicked, [window] { window->toggleMaximized(); });
    d->caption_label->setText(QString());
    // The icon and the label lie on title_area, and that lies on the strip, so each is handed over
    // by itself. The buttons and the size list are left out.
    window->addCaptionWidget(this);
    window->addCaptionWidget(d->caption_label);
    window->addCaptionWidget(d->caption_icon);
    window->addCaptionWidget(d->title_area);
}

// Adds path at the end of the favourites unless the same text is there already. The comparison is
// by exact text: "/Pics" and "/pics" become two entries, a second "/Pics" is dropped.
void UIMainCaption::addFavorite(const QString &path)
{
    if (!Settings::picturePaths.contains(path, Qt::CaseSensitive))
        Settings::picturePaths.append(path);
}
