#pragma once

// A library's round avatar: its avatar picture (the mascot asset, else the rendering service's
// image) on a pale disc, or a disc of the given colour with the first letter of its name while
// there is no picture, while it loads and when it fails. Decorative: it takes no focus and has
// no spoken name of its own (the name beside it says who it is).

#include <optional>

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "models/avatar_config.h"

class LibraryAvatar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryAvatar)

public:
    LibraryAvatar(std::optional<AvatarConfig> avatarConfig, QString name, qreal radius, QColor backgroundColor,
                  QColor foregroundColor, QWidget* parent = nullptr);

    // The letter shown for a name: the first character (a whole code point) of the trimmed
    // name, upper-cased; "?" for an empty or blank name.
    static QString initialFor(const QString& name);
    // The disc's colour: `background` as it is behind the letter, at 15 % behind a picture.
    static QColor discColor(const QColor& background, bool showsPicture);
    // The picture's size in pixels as asked of the rendering service (four times the radius).
    static int pictureRequestSize(qreal radius) { return qRound(radius * 4); }

    // True once a picture arrived and is drawn (false while the letter shows).
    bool showsPicture() const { return !_picture.isNull(); }
    // The URL of the picture asked for; empty for none and for the mascot.
    const QString& requestedUrl() const { return _requestedUrl; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AvatarConfig> _config;
    QString _name;
    qreal _radius;
    QColor _background;
    QColor _foreground;
    QPixmap _picture;
    QString _requestedUrl;
};
