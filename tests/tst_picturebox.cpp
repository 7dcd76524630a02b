/*
 * Checks a picture tile and its corner badge from outside: sizes, painted pixels, emitted signals
 * and effects on the surrounding layout. The slots build their own widgets, so no state passes
 * from one test to the next. Mouse and hover input is delivered as events straight to the widget,
 * with signal spies counting what comes out. Looks are judged in two ways: by rendering a widget
 * afresh into an image, or by reading back the screen, which also tells whether a repaint really
 * happened. Letting the thumbnail go and restoring it is tested for its look, for the layout and
 * for repainting.
 */
#include "PixelDifference.h"
#include "ui/FlowLayout.h"
#include "ui/PictureBox.h"
#include "ui/UIPictureLabel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The two reference looks that a plain QLabel is given for comparison. Both borders are 3px wide,
// so hovering changes colour and corners but not the room left for the picture.
const QString normalStyle = "\nQLabel {\n\tborder: 3px solid;\n\tborder-color: #000;\n}";
const QString hoverStyle = "\nQLabel {\n\tborder: 3px solid;\n\tborder-color: #08F;\n\tborder-radius: 6px;\n}";

// A fresh QPixmap has undefined content until filled. Dark green differs from the black and blue
// borders and from the magenta ground, so one pixel tells which of them is showing.
QPixmap filledPixmap(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::darkGreen);
    return pixmap;
}

// The tile on a magenta ground, which shows wherever the tile leaves the page visible.
QImage onGround(QWidget *tile)
{
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    ground.setPalette(palette);
    ground.resize(tile->size());
    // Reparenting hides a widget, so show() has to come after it or the tile would be missing from
    // the grab.
    tile->setParent(&ground);
    tile->move(0, 0);
    tile->show();
    const QImage image = ground.grab().toImage();
    // Take the tile out again before the ground is destroyed: a QWidget deletes its children, and
    // the callers' tiles live on the stack. The tile is left hidden and without a parent.
    tile->setParent(nullptr);
    return image;
}

// What the window shows, as last painted (not painted afresh, as grab() would).
QColor shownAt(QWidget &window, const QPoint &place)
{
    // The place is used directly as an image pixel, so it is in window coordinates and matches
    // only where one logical pixel is one screen pixel.
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().pixelColor(place);
}

// Translates a single word in a single context. The null string returned for anything else means
// "no translation", so Qt falls back to the source text.
class BadgeTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (QByteArray(context) == "UIPictureLabel" && QByteArray(sourceText) == "zip")
            return QStringLiteral("archive");
        return QString();
    }
};

} // namespace

class TestPictureBox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests; one whose name ends in _data supplies the rows for
    // the test of the same name.
    void tileShowsPixmapInsideBorder();
    void nullPixmapShowsOnlyTheBorder();
    void badgeOnlyWhenAsked();
    void pressWithAnyButtonEmitsClicked_data();
    void pressWithAnyButtonEmitsClicked();
    void releaseOfOtherButtonsDoesNothing();
    void doubleClickEmitsOnceEach();
    void hoverChangesLookNotSize();
    void tileLooksAsItsStyleSheetDrawsIt_data();
    void tileLooksAsItsStyleSheetDrawsIt();
    void lettingGoAndComingBackLeavesThePageLayoutAlone();
    void thumbnailComingBackIsShownOnScreenAndOffScreen();
    void pressOnBadgeReachesTile();
    void badgeForm();
    void badgeTextIsTranslated();
};

void TestPictureBox::tileShowsPixmapInsideBorder()
{
    // With a 3px border on each side, 150 by 100 becomes 156 by 106. An equal cacheKey shows that
    // the tile holds the same pixmap data, not a converted or scaled copy.
    const QPixmap pixmap = filledPixmap(QSize(150, 100));
    PictureBox tile(false, "some/dir/pic.jpg", QImage(), pixmap, nullptr);
    QCOMPARE(tile.path(), QString("some/dir/pic.jpg"));
    QCOMPARE(tile.pixmap(Qt::ReturnByValue).cacheKey(), pixmap.cacheKey());
    QCOMPARE(tile.sizeHint(), QSize(156, 106));
    QCOMPARE(tile.size(), QSize(156, 106));
    QVERIFY(!tile.hasScaledContents());
    const QImage shown = tile.grab().toImage();
    // Pixels either side of the border's inner edge: the picture covers x 3 to 152 and y 3 to 102,
    // so (3, 3) and (152, 102) are its corners, while (1, 1) and (154, 104) lie in the border.
    QCOMPARE(shown.pixelColor(1, 1), QColor(Qt::black));
    QCOMPARE(shown.pixelColor(3, 3), QColor(Qt::darkGreen));
    QCOMPARE(shown.pixelColor(152, 102), QColor(Qt::darkGreen));
    QCOMPARE(shown.pixelColor(154, 104), QColor(Qt::black));
}

// A picture that could not be loaded still gives a usable tile: no text takes its place, and the
// margins keep the border's 3px.
void TestPictureBox::nullPixmapShowsOnlyTheBorder()
{
    PictureBox tile(false, "broken.jpg", QImage(), QPixmap(), nullptr);
    QVERIFY(tile.pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(tile.text().isEmpty());
    QCOMPARE(tile.contentsMargins(), QMargins(3, 3, 3, 3));
}

void TestPictureBox::badgeOnlyWhenAsked()
{
    PictureBox plain(false, "a.jpg", QImage(), filledPixmap(QSize(50, 50)), nullptr);
    QVERIFY(plain.findChildren<UIPictureLabel *>().isEmpty());

    PictureBox archive(true, "temp/a.zip/1.jpg", QImage(), filledPixmap(QSize(50, 50)), nullptr);
    const auto badges = archive.findChildren<UIPictureLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(badges.size(), 1);
    // The badge is a plain child at the origin, outside any layout, so it has no say in the tile's
    // size: 50 + 2 * 3 = 56 each way.
    QVERIFY(!archive.layout());
    QCOMPARE(badges.first()->pos(), QPoint(0, 0));
    // The tile's size comes from its pixmap, not from the larger badge.
    QCOMPARE(archive.sizeHint(), QSize(56, 56));
}

void TestPictureBox::pressWithAnyButtonEmitsClicked_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

// Only a press is sent, with no release after it, so the signal has to come from the press itself.
void TestPictureBox::pressWithAnyButtonEmitsClicked()
{
    QFETCH(int, button);
    PictureBox tile(false, "a.jpg", QImage(), filledPixmap(QSize(50, 50)), nullptr);
    tile.resize(tile.sizeHint());
    QSignalSpy clicked(&tile, &PictureBox::clicked);
    QSignalSpy doubleClicked(&tile, &PictureBox::doubleClicked);
    QTest::mousePress(&tile, Qt::MouseButton(button), {}, QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(doubleClicked.count(), 0);
}

void TestPictureBox::releaseOfOtherButtonsDoesNothing()
{
    PictureBox tile(false, "a.jpg", QImage(), filledPixmap(QSize(50, 50)), nullptr);
    tile.resize(tile.sizeHint());
    QSignalSpy clicked(&tile, &PictureBox::clicked);
    QSignalSpy doubleClicked(&tile, &PictureBox::doubleClicked);
    // Releases sent without a press before them. The right button is not in the list, so nothing
    // is settled here about its release.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tile, &release);
    }
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(doubleClicked.count(), 0);
}

// The first press accounts for the one clicked. QWidget's default double-click handler calls the
// press handler, which would make it two, so the tile has to handle the double-click apart from a
// press.
void TestPictureBox::doubleClickEmitsOnceEach()
{
    PictureBox tile(false, "a.jpg", QImage(), filledPixmap(QSize(50, 50)), nullptr);
    tile.resize(tile.sizeHint());
    QSignalSpy clicked(&tile, &PictureBox::clicked);
    QSignalSpy doubleClicked(&tile, &PictureBox::doubleClicked);
    // What the toolkit delivers for a double-click: press, release, double-click, release.
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tile, &press);
    QApplication::sendEvent(&tile, &release);
    QApplication::sendEvent(&tile, &doubleClick);
    QApplication::sendEvent(&tile, &release);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(doubleClicked.first().first().value<PictureBox *>(), &tile);
}

// An unchanged size hint matters because a tile that grew under the mouse would shift its
// neighbours on the page.
void TestPictureBox::hoverChangesLookNotSize()
{
    PictureBox tile(false, "a.jpg", QImage(), filledPixmap(QSize(80, 60)), nullptr);
    const QSize normalHint = tile.sizeHint();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&tile, &enter);
    QCOMPARE(tile.sizeHint(), normalHint);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    QCOMPARE(tile.sizeHint(), normalHint);
}

void TestPictureBox::tileLooksAsItsStyleSheetDrawsIt_data()
{
    // The number of border crossings to send, starting with an enter: 0 is untouched, 1 is
    // hovered, 2 is entered and left again.
    QTest::addColumn<int>("hovers");
    QTest::addColumn<bool>("released");
    QTest::newRow("normal") << 0 << false;
    QTest::newRow("hovered") << 1 << false;
    QTest::newRow("hovered, then left") << 2 << false;
    QTest::newRow("normal, thumbnail let go") << 0 << true;
    QTest::newRow("hovered, thumbnail let go") << 1 << true;
}

// The tile draws its border itself, as a label with the tile's style sheet would.
void TestPictureBox::tileLooksAsItsStyleSheetDrawsIt()
{
    QFETCH(int, hovers);
    QFETCH(bool, released);
    const QPixmap pixmap = filledPixmap(QSize(80, 60));
    PictureBox tile(false, "a.jpg", QImage(), pixmap, nullptr);
    if (released)
        tile.releasePixmap();
    // Enter, then leave, as the mouse crosses the tile.
    for (int step = 0; step < hovers; ++step) {
        QEvent crossing(step % 2 == 0 ? QEvent::Enter : QEvent::Leave);
        QApplication::sendEvent(&tile, &crossing);
    }
    // An odd number of crossings ends inside the tile: 1 leaves it hovered, 0 and 2 do not.
    const bool hovered = hovers % 2 == 1;
    QLabel label;
    label.setStyleSheet(hovered ? hoverStyle : normalStyle);
    if (!released)
        label.setPixmap(pixmap);
    // A label without a pixmap has no picture to take its size from, so the tile's size is
    // imposed. This also relies on the tile keeping its size once the thumbnail is let go.
    label.setFixedSize(tile.size());
    // Both go on the same magenta ground, so pixels left unpainted outside the rounded hover
    // corners are compared too.
    const QImage drawn = onGround(&tile);
    const QImage expected = onGround(&label);
    const int difference = PixelDifference::between(drawn, expected, PixelDifference::ColourOnly).largest;
    // Saved before the comparison because a failing QCOMPARE returns from the test at once; the
    // two images can then be looked at side by side.
    if (difference > 0) {
        drawn.save(QDir::temp().filePath("tile-drawn.png"));
        expected.save(QDir::temp().filePath("tile-expected.png"));
    }
    QCOMPARE(difference, 0);
}

// Tiles far from the visible part let go and come back on every scrolled frame: the page must
// not measure its thousands of tiles again for that.
void TestPictureBox::lettingGoAndComingBackLeavesThePageLayoutAlone()
{
    QWidget page;
    auto *layout = new FlowLayout(0, 0, 0);
    page.setLayout(layout);
    const QPixmap pixmap = filledPixmap(QSize(150, 100));
    auto *tile = new PictureBox(false, "a.jpg", QImage(), pixmap, &page);
    layout->addWidget(tile);
    page.show();
    // Settles the layout first. From here activate() returns true only if something has
    // invalidated the layout since, for example a tile calling updateGeometry().
    layout->activate();
    const QRect place = tile->geometry();
    tile->releasePixmap();
    QVERIFY(!layout->activate());
    // Checked after each single step, since an activate() that redid the layout would clear the
    // evidence for the next check.
    for (int round = 0; round < 3; ++round) {
        tile->restorePixmap(pixmap);
        QVERIFY(!layout->activate());
        tile->releasePixmap();
        QVERIFY(!layout->activate());
    }
    QCOMPARE(tile->geometry(), place);
    // The last step let the thumbnail go, yet the tile still reports 150 by 100; its place on the
    // page depends on that.
    QCOMPARE(tile->pixmapSize(), pixmap.size());
}

void TestPictureBox::thumbnailComingBackIsShownOnScreenAndOffScreen()
{
    QScrollArea area;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPixmap pixmap = filledPixmap(QSize(150, 300));
    auto *top = new PictureBox(false, "top.jpg", QImage(), pixmap, page);
    auto *below = new PictureBox(false, "below.jpg", QImage(), pixmap, page);
    layout->addWidget(top);
    layout->addWidget(below);
    area.setWidget(page);
    // Each tile is 306 high in a view of 200, so the centre of the first is visible while the
    // second starts below the view.
    area.resize(200, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    const QPoint topCentre = top->mapTo(&area, top->rect().center());
    // The screen is polled because painting happens later, in the event loop.
    QTRY_COMPARE(shownAt(area, topCentre), QColor(Qt::darkGreen));

    // On screen: painted again at once, either way.
    top->releasePixmap();
    QTRY_VERIFY(shownAt(area, topCentre) != QColor(Qt::darkGreen));
    top->restorePixmap(pixmap);
    QTRY_COMPARE(shownAt(area, topCentre), QColor(Qt::darkGreen));

    // Off screen: shown once scrolled to.
    below->releasePixmap();
    // No events are processed between letting go and restoring, so the tile gets both changes
    // while out of view.
    below->restorePixmap(pixmap);
    area.ensureWidgetVisible(below, 0, 0);
    // Mapped only after scrolling, since the position within the area depends on the scroll
    // offset.
    const QPoint belowCentre = below->mapTo(&area, below->rect().center());
    QVERIFY(area.rect().contains(belowCentre));
    QTRY_COMPARE(shownAt(area, belowCentre), QColor(Qt::darkGreen));
    below->releasePixmap();
    QTRY_VERIFY(shownAt(area, belowCentre) != QColor(Qt::darkGreen));
}

void TestPictureBox::pressOnBadgeReachesTile()
{
    PictureBox tile(true, "temp/a.zip/1.jpg", QImage(), filledPixmap(QSize(200, 200)), nullptr);
    tile.resize(tile.sizeHint());
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));
    auto *badgeText = tile.findChild<QLabel *>("label");
    QVERIFY(badgeText);
    QSignalSpy clicked(&tile, &PictureBox::clicked);
    // The press goes to the innermost label and counts only if both it and the badge pass it on to
    // the tile. The second press, at (100, 100), starts from the badge itself.
    QTest::mousePress(badgeText, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(clicked.count(), 1);
    auto *badge = tile.findChild<UIPictureLabel *>();
    QTest::mousePress(badge, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(clicked.count(), 2);
}

void TestPictureBox::badgeForm()
{
    QWidget tile;
    auto *badge = new UIPictureLabel(&tile);
    QCOMPARE(badge->parentWidget(), &tile);
    QCOMPARE(badge->objectName(), QString("UIPictureLabel"));
    QCOMPARE(badge->size(), QSize(320, 302));
    QVERIFY(badge->windowTitle().isEmpty());

    auto *layout = qobject_cast<QVBoxLayout *>(badge->layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QString("verticalLayout"));
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout->count(), 2);

    auto *label = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
    QVERIFY(label);
    QCOMPARE(label->objectName(), QString("label"));
    QCOMPARE(label->text(), QString("zip"));
    QCOMPARE(label->styleSheet(), QString("background-color: rgb(170, 255, 255);\nborder: 0px;\ncolor: #00F;\n"));
    // Left alignment keeps the word at its own width instead of stretching its background across
    // the badge; the width check at the end relies on it.
    QCOMPARE(layout->itemAt(0)->alignment(), Qt::AlignLeft);
    QCOMPARE(layout->stretch(0), 0);

    QSpacerItem *spacer = layout->itemAt(1)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(20, 287));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    // The expanding spacer takes the spare height, which holds the word at the top.
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    // The word sits in the top-left corner once the form is laid out.
    badge->show();
    layout->activate();
    QCOMPARE(label->pos(), QPoint(0, 0));
    QVERIFY(label->width() < badge->width());
}

void TestPictureBox::badgeTextIsTranslated()
{
    BadgeTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Built while the translator is installed. The text is compared after removal, so it must have
    // been looked up during construction.
    UIPictureLabel badge(nullptr);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(badge.findChild<QLabel *>("label")->text(), QString("archive"));
}

// Supplies a main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestPictureBox)
#include "tst_picturebox.moc"
