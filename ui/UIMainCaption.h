#pragma once

#include "files/PictureOrder.h"

#include <QWidget>

class QtFramelessWindow;
class UIMainCaptionPrivate;

// The strip above the thumbnail view: navigation, favourites, modes, size and window buttons.
class UIMainCaption : public QWidget
{
    Q_OBJECT
public:
    explicit UIMainCaption(QWidget *parent);
    ~UIMainCaption() override;

    void attachWindow(QtFramelessWindow *window);
    static void addFavorite(const QString &path);

    // The page's order as its menu and filter field stand.
    PictureOrder order() const;

signals:
    void backClicked();
    void addFavoriteClicked();
    // The column width choice (selectPixel) changed; the setting already holds it.
    void columnChoiceChanged(int selectPixel);
    // The sort menu or the filter field changed; the settings already hold the sort.
    void orderChanged(PictureOrder order);
    void namesShownChanged(bool shown);

private:
    friend class UIMainCaptionPrivate;
    UIMainCaptionPrivate *d;
};
