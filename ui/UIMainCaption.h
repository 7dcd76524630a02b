#pragma once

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

signals:
    void backClicked();
    void addFavoriteClicked();
    // The column width choice (selectPixel) changed; the setting already holds it.
    void columnChoiceChanged(int selectPixel);

private:
    friend class UIMainCaptionPrivate;
    UIMainCaptionPrivate *d;
};
