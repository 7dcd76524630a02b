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

private:
    friend class UIMainCaptionPrivate;
    UIMainCaptionPrivate *d;
};
