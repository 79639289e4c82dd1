/*
 * Draws a round avatar, as a picture when _picture holds one and as a letter otherwise. The
 * constructor settles the source: no config leaves the letter, the mascot is loaded at once from
 * the resources, and other configs request a URL whose callback stores the pixmap and repaints. A
 * failed load leaves _picture null, so painting needs no error state.
 */
#include "widgets/controls/library_avatar.h"

#include <QPainter>
#include <QPainterPath>

#include "widgets/controls/network_image.h"

LibraryAvatar::LibraryAvatar(std::optional<AvatarConfig> avatarConfig, QString name, qreal radius,
                             QColor backgroundColor, QColor foregroundColor, QWidget* parent)
    : QWidget(parent),
      _config(std::move(avatarConfig)),
      _name(std::move(name)),
      _radius(radius),
      _background(std::move(backgroundColor)),
      _foreground(std::move(foregroundColor)) {
    setObjectName(QStringLiteral("libraryAvatar"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    if (!_config) return;
    if (_config->isTomekin()) {
        // The mascot is a picture of our own: never asked of the network.
        QPixmap mascot;
        if (mascot.load(QStringLiteral(":/") + AvatarConfig::mascotAssetPath())) _picture = mascot;
        return;
    }
    _requestedUrl = _config->toUrl(pictureRequestSize(_radius));
    network_image::load(_requestedUrl, this, [this](const QPixmap& pixmap) {
        if (pixmap.isNull()) return;
        _picture = pixmap;
        update();
    });
}

QString LibraryAvatar::initialFor(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane takes two UTF-16 units; cutting after the first would
    // leave half a character.
    const qsizetype length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 && trimmed.at(1).isLowSurrogate() ? 2 : 1;
    return trimmed.left(length).toUpper();
}

QColor LibraryAvatar::discColor(const QColor& background, bool showsPicture) {
    QColor color = background;
    // The given alpha is scaled, not replaced: a background at 0.5 becomes 0.075.
    if (showsPicture) color.setAlphaF(background.alphaF() * 0.15f);
    return color;
}

QSize LibraryAvatar::sizeHint() const {
    // Rounded up so that a fractional disc is not cut: a radius of 20.3 gives a side of 41.
    const int side = qCeil(_radius * 2);
    return {side, side};
}

void LibraryAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF disc(0, 0, _radius * 2, _radius * 2);
    p.setPen(Qt::NoPen);
    p.setBrush(discColor(_background, showsPicture()));
    p.drawEllipse(disc);
    if (showsPicture()) {
        QPainterPath clip;
        clip.addEllipse(disc);
        p.setClipPath(clip);
        // Cropped to fill the disc, as a cover image fills its box.
        const QSizeF scaled = QSizeF(_picture.size()).scaled(disc.size(), Qt::KeepAspectRatioByExpanding);
        // At radius 20 a 200 by 100 picture scales to 80 by 40 and starts at (-20, 0); the clip
        // removes the overhang.
        const QRectF target(disc.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        p.drawPixmap(target, _picture, QRectF(_picture.rect()));
        return;
    }
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(qMax(1, qRound(_radius * 0.82)));
    const QString letter = initialFor(_name);
    // Scaled down when a wide letter does not fit the disc.
    const qreal room = _radius * 2 * 0.8;
    const qreal width = QFontMetricsF(font).horizontalAdvance(letter);
    // At radius 20 the font starts at 16 pixels and the room is 32, so text 40 wide is drawn at 12
    // pixels.
    if (width > room && width > 0) font.setPixelSize(qMax(1, int(font.pixelSize() * room / width)));
    p.setFont(font);
    p.setPen(_foreground);
    p.drawText(disc, Qt::AlignCenter, letter);
}
