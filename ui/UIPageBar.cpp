/*
 * Lets the user choose how the page is sorted and filtered, and shows how many pictures it holds.
 * The checked menu entries and the text of the filter field are the state itself: order() reads
 * them afresh whenever it is asked. A menu choice is written to Settings and then announced, while
 * a change of the filter is announced without being stored. The count comes the other way, from
 * outside through showCount().
 */
#include "ui/UIPageBar.h"

#include "app/AppIcons.h"
#include "app/Settings.h"
#include "ui/FormPolicy.h"
#include "ui/QtFlatPushButton.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

class UIPageBarPrivate
{
public:
    QHBoxLayout *horizontalLayout = nullptr;
    QtFlatPushButton *button_sort = nullptr;
    QLineEdit *filter_edit = nullptr;
    QLabel *count_label = nullptr;
    QMenu *sort_menu = nullptr;
    UIPageBar *owner = nullptr;
    QAction *sortByName = nullptr;
    QAction *sortByDate = nullptr;
    QAction *sortBySize = nullptr;
    QAction *sortDescending = nullptr;

    void setupUi(UIPageBar *bar);
    void setupSortMenu();
    QAction *addChoice(QActionGroup *group, const char *text, bool checked);
};

void UIPageBarPrivate::setupUi(UIPageBar *bar)
{
    if (bar->objectName().isEmpty())
        bar->setObjectName(QStringLiteral("UIPageBar"));
    horizontalLayout = new QHBoxLayout(bar);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(4);
    horizontalLayout->setContentsMargins(0, 2, 4, 0);

    button_sort = new QtFlatPushButton(bar);
    button_sort->setObjectName(QStringLiteral("button_sort"));
    setFormSizePolicy(button_sort, QSizePolicy::Preferred, QSizePolicy::Fixed);
    button_sort->setIcon(sortamountascIcon());
    horizontalLayout->addWidget(button_sort, 0, Qt::AlignVCenter);

    filter_edit = new QLineEdit(bar);
    filter_edit->setObjectName(QStringLiteral("filter_edit"));
    filter_edit->setMaximumWidth(220);
    filter_edit->addAction(searchIcon(), QLineEdit::LeadingPosition);
    // The field and the empty stretch after it share the spare width 1 to 2, until the field
    // reaches its maximum: of 600 pixels it gets about 200, and from 660 on it stays at 220.
    horizontalLayout->addWidget(filter_edit, 1, Qt::AlignVCenter);
    horizontalLayout->addStretch(2);

    count_label = new QLabel(bar);
    count_label->setObjectName(QStringLiteral("count_label"));
    horizontalLayout->addWidget(count_label, 0, Qt::AlignVCenter);
    // Quiet, in the grey of what cannot be clicked: the count tells, it does nothing. The
    // application's palette names no placeholder colour, so the field's hint gets it too.
    const QColor quiet = bar->palette().color(QPalette::Disabled, QPalette::Text);
    // Changed on a copy of the label's own palette, so its other colours stay as they were.
    QPalette quietPalette = count_label->palette();
    quietPalette.setColor(QPalette::WindowText, quiet);
    count_label->setPalette(quietPalette);
    QPalette fieldPalette = filter_edit->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, quiet);
    filter_edit->setPalette(fieldPalette);

    button_sort->setText(QCoreApplication::translate("UIPageBar", "Sort"));
    filter_edit->setPlaceholderText(QCoreApplication::translate("UIPageBar", "Filter by name"));
}

// Makes one entry of an exclusive group. The text is looked up for translation here, so callers
// pass the plain English source text.
QAction *UIPageBarPrivate::addChoice(QActionGroup *group, const char *text, bool checked)
{
    QAction *action = sort_menu->addAction(QCoreApplication::translate("UIPageBar", text));
    action->setCheckable(true);
    action->setChecked(checked);
    group->addAction(action);
    return action;
}

// Entries get their checks from Settings before anything is connected, so building the menu
// neither writes a setting nor emits a signal. Needs owner, button_sort and filter_edit to be set.
void UIPageBarPrivate::setupSortMenu()
{
    sort_menu = new QMenu(owner);
    sort_menu->setObjectName(QStringLiteral("sort_menu"));
    const PictureOrder::Key key = PictureOrder::keyFromName(Settings::sortOrder);
    auto *keys = new QActionGroup(sort_menu);
    sortByName = addChoice(keys, "Name", key == PictureOrder::Name);
    sortByDate = addChoice(keys, "Date Modified", key == PictureOrder::Date);
    sortBySize = addChoice(keys, "Size", key == PictureOrder::Size);
    sort_menu->addSeparator();
    auto *directions = new QActionGroup(sort_menu);
    // Not kept in a member: the group is exclusive, so this entry is checked exactly when
    // sortDescending is not.
    addChoice(directions, "Ascending", !Settings::sortDescending);
    sortDescending = addChoice(directions, "Descending", Settings::sortDescending);
    sort_menu->addSeparator();
    QAction *names = sort_menu->addAction(QCoreApplication::translate("UIPageBar", "Names Under Tiles"));
    names->setCheckable(true);
    names->setChecked(Settings::showNames);
    button_sort->setMenu(sort_menu);

    // The checks have already moved when a group reports a choice, so order() gives the new state.
    // With Size and Descending checked and "cat" in the field, Settings gets the name of Size and
    // true, and the signal carries both along with "cat". Picking the entry already checked
    // reports the same order again.
    auto sortChosen = [this] {
        const PictureOrder order = owner->order();
        Settings::sortOrder = PictureOrder::keyName(order.key());
        Settings::sortDescending = order.descending();
        emit owner->orderChanged(order);
    };
    QObject::connect(keys, &QActionGroup::triggered, owner, sortChosen);
    QObject::connect(directions, &QActionGroup::triggered, owner, sortChosen);
    QObject::connect(names, &QAction::toggled, owner, [this](bool shown) {
        Settings::showNames = shown;
        emit owner->namesShownChanged(shown);
    });
    QObject::connect(filter_edit, &QLineEdit::textChanged, owner, [this] { emit owner->orderChanged(owner->order()); });

    // Anywhere in the window.
    auto *find = new QAction(owner);
    find->setShortcut(QKeySequence::Find);
    // A shortcut works only through a widget that holds its action; the default context then
    // covers that widget's whole window.
    owner->addAction(find);
    QObject::connect(find, &QAction::triggered, filter_edit, [this] {
        filter_edit->setFocus(Qt::ShortcutFocusReason);
        filter_edit->selectAll();
    });
    // Only while the field has the keys: elsewhere Escape is the page's.
    auto *clear = new QAction(filter_edit);
    clear->setShortcut(Qt::Key_Escape);
    clear->setShortcutContext(Qt::WidgetShortcut);
    // This overload only attaches the shortcut; the one with a position, used for the search icon,
    // would put a button into the field. Clearing a text fires textChanged, so the page's filter
    // is lifted too.
    filter_edit->addAction(clear);
    QObject::connect(clear, &QAction::triggered, filter_edit, &QLineEdit::clear);
}

UIPageBar::UIPageBar(QWidget *parent)
    : QWidget(parent), d(new UIPageBarPrivate)
{
    // The order matters: setupSortMenu() uses owner as parent and receiver, and hangs the menu on
    // the button that setupUi() makes.
    d->owner = this;
    d->setupUi(this);
    d->setupSortMenu();
}

UIPageBar::~UIPageBar()
{
    delete d;
}

// Name is what remains when neither Date nor Size is checked.
PictureOrder UIPageBar::order() const
{
    const PictureOrder::Key key = d->sortByDate->isChecked() ? PictureOrder::Date
        : d->sortBySize->isChecked()                         ? PictureOrder::Size
                                                             : PictureOrder::Name;
    return PictureOrder(key, d->sortDescending->isChecked(), d->filter_edit->text());
}

// The cases are tried in this order. While filling, only all is told, whatever the filter hides;
// afterwards 12 shown of 40 gives "12 of 40 pictures", 40 of 40 gives "40 pictures", and an empty
// page clears the label. The translation fills in %n and leaves %1 for arg().
void UIPageBar::showCount(int shown, int all, bool filling)
{
    if (filling)
        d->count_label->setText(QCoreApplication::translate("UIPageBar", "%n done\u2026", nullptr, all));
    else if (shown < all)
        d->count_label->setText(QCoreApplication::translate("UIPageBar", "%1 of %n pictures", nullptr, all).arg(shown));
    else if (all > 0)
        d->count_label->setText(QCoreApplication::translate("UIPageBar", "%n pictures", nullptr, all));
    else
        d->count_label->clear();
}
