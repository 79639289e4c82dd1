/*
 * Builds and paints the header: a leading control, a painted title with logo and library name, a
 * row of actions and an optional widget below. The constructor makes the fixed parts, and
 * rebuildActions makes the action row anew when a relevant setting changes or the window crosses
 * the rail breakpoint. The painted controls share PressArea, which turns mouse and keyboard
 * presses into one callback. Those callbacks lead to navigator moves, sheets and dialogs; scanning
 * and searching are coroutines that wait for a page's result and check that the bar still exists
 * before using its members.
 */
#include "widgets/shell/tomekin_app_bar.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/avatar_config.h"
#include "navigation/route_texts.h"
#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/app_images.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/nav_shell_items.h"
#include "widgets/controls/network_image.h"
#include "widgets/shell/notification_source.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/shell_text_keys.h"

namespace {

// Coroutine bodies take their texts from here (string literals inside them trip the compiler).
QString kProfileRoute() { return QStringLiteral("/profile"); }
QString kNotificationsRoute() { return QStringLiteral("/notifications"); }

}  // namespace

// Picks sizes from the width the title gets. At 200 the layout is neither wide nor tiny: logo 28,
// gap 6, title font 15, name shown, and the logo goes if the title needs more than 200 - 28 - 6 =
// 166. Below 180 the name is dropped.
AppBarTitleLayout layoutAppBarTitle(qreal maxWidth, const std::function<qreal(int fontSize)>& titleWidthAt) {
    AppBarTitleLayout l;
    l.wide = maxWidth >= 220;
    l.tiny = maxWidth < 120;
    l.nameHidden = maxWidth < 180;
    l.logoSize = l.wide ? 36 : 28;
    l.titleFontSize = l.wide ? 20 : 15;
    l.nameFontSize = l.wide ? 13 : 10;
    l.gap = l.wide ? 12 : 6;
    // A tiny title always keeps its logo, because paintEvent draws nothing else below 120.
    l.logoHidden = !l.tiny && titleWidthAt(l.titleFontSize) > maxWidth - l.logoSize - l.gap;
    return l;
}

QString notificationBadgeText(int unreadCount) {
    // Zero and negative counts give an empty text, which the bell takes as no badge. 99 is still
    // written out, 100 becomes "99+".
    if (unreadCount <= 0) return QString();
    return unreadCount < 100 ? QString::number(unreadCount) : QStringLiteral("99+");
}

namespace {

// Measuring and painting both go through this font; using another one in only one of the places
// would make the reserved and the drawn widths disagree.
QFont titleFont(int size) {
    QFont f(resolvedFontFamily(ThemeData::current().fontFamily));
    f.setPixelSize(size);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}

QFont nameFont(int size) {
    QFont f(resolvedFontFamily(ThemeData::current().fontFamily));
    f.setPixelSize(size);
    f.setWeight(QFont::Normal);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return f;
}

// One line of text that fades out at the right end when it does not fit.
void drawFadingText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color) {
    const QFontMetricsF fm(font);
    // Text that fits is drawn directly. So is any text in a box narrower than 8, which also keeps
    // an empty box from asking for an image of no size.
    if (fm.horizontalAdvance(text) <= box.width() || box.width() < 8) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels and then told its ratio, so drawing on it stays in
    // logical units. A box of 100 by 20 at ratio 2 gets an image of 200 by 40 and sharp text.
    QImage layer((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that it has finished with the layer before
        // the layer is drawn.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        lp.setFont(font);
        lp.setPen(color);
        lp.drawText(QRectF(QPointF(0, 0), box.size()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // DestinationIn keeps the pixels already there in proportion to the alpha painted over
        // them, so the text runs from full to nothing across the last 24 pixels. On the bar itself
        // the same step would also erase the background, hence the separate layer.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(box.width() - 24, 0, box.width(), 0);
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        lp.fillRect(QRectF(box.width() - 24, 0, 24, box.height()), fade);
    }
    painter.drawImage(box.topLeft(), layer);
}

// A painted control of the bar that is still a real button: Tab reaches it, Space and Enter
// press it, and assistive technology reads its name.
class PressArea : public QAbstractButton {
public:
    // Called from the clicked signal, so the mouse, Space, Enter and a shortcut all end here. It
    // may be empty, and then a press does nothing.
    std::function<void()> onPress;
    explicit PressArea(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // A mouse click leaves the focus where it was. openQuickActions depends on knowing this
        // and moves the focus itself.
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onPress) onPress();
        });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class answers Space but not Enter, so both Enter keys are turned into a click.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QAbstractButton::focusOutEvent(event);
        update();
    }
    // The keyboard focus ring: white on the header gradient.
    void paintFocusRing(QPainter& p, const QRectF& box, qreal radius) const {
        if (!hasFocus()) return;
        p.save();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2));
        // The ring lies one pixel outside the box, which is why the buttons paint their box with a
        // margin inside the widget.
        p.drawRoundedRect(box.adjusted(-1, -1, 1, 1), radius, radius);
        p.restore();
    }
};

// The bolt button: a rounded primary gradient box, with its label in a wide window.
class QuickActionsButton final : public PressArea {
public:
    QuickActionsButton(const QString& label, bool wide, QWidget* parent) : PressArea(parent), _label(label), _wide(wide) {
        setAccessibleName(label);
        QFont f = labelFont();
        // Left padding, icon, gap, label and right padding. A label 90 wide gives 12 + 20 + 4 + 90
        // + 12 = 138, and the widget becomes 146 by 48 with the 4 pixels on each side that
        // paintEvent leaves for shadow and focus ring. Without the label the box is 40 square.
        const int inner = _wide ? 12 + 20 + 4 + QFontMetrics(f).horizontalAdvance(label) + 12 : 40;
        setFixedSize(inner + 8, 40 + 8);
    }

protected:
    QFont labelFont() const {
        QFont f(resolvedFontFamily(ThemeData::current().fontFamily));
        f.setPixelSize(14);
        f.setWeight(QFont::Bold);
        return f;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QColor primary = ThemeData::current().colors.primary;
        // The theme's ink for its primary colour: white on the dark theme's cyan reads at 2.4:1.
        const QColor ink = ThemeData::current().colors.onPrimary;
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        AppDesign::paintShadows(p, box, 12, {{withAlpha(primary, 0.3), QPointF(0, 2), 8, 0}});
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, primary);
        g.setColorAt(1, withAlpha(primary, 0.85));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(box, 12, 12);
        if (_wide) {
            material_icon::paint(p, QRectF(box.left() + 12, box.center().y() - 10, 20, 20), QStringLiteral("bolt"), ink, 20);
            p.setFont(labelFont());
            p.setPen(ink);
            // The 48 taken off are the paddings, the icon and the gap (12 + 20 + 4 + 12), so what
            // remains is the label width measured in the constructor.
            p.drawText(QRectF(box.left() + 12 + 20 + 4, box.top(), box.width() - 48, box.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, _label);
        } else {
            material_icon::paint(p, box, QStringLiteral("bolt"), ink, 22);
        }
        paintFocusRing(p, box, 12);
    }

private:
    QString _label;
    bool _wide;
};

// A white icon on the header, optionally in the header icon-button style with a badge.
class HeaderIconButton final : public PressArea {
public:
    HeaderIconButton(const QString& icon, const QString& tooltip, bool styled, QWidget* parent)
        : PressArea(parent), _icon(icon), _styled(styled) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setFixedSize(48, 48);
    }
    // An empty text removes the badge, as paintEvent stops before drawing it.
    void setBadge(const QString& text) {
        _badge = text;
        update();
    }
    QString badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (_styled) {
            const HeaderIconButtonStyle style = AppDesign::headerIconButtonStyle();
            p.setPen(Qt::NoPen);
            p.setBrush(style.background);
            p.drawRoundedRect(box, style.radius, style.radius);
        }
        material_icon::paint(p, box, _icon, Qt::white, 24);
        // Without the style there is no box to follow, so the ring becomes a circle: the box is 40
        // high and the radius 20.
        paintFocusRing(p, box, _styled ? AppDesign::headerIconButtonStyle().radius : box.height() / 2);
        if (_badge.isEmpty()) return;
        QFont f = font();
        f.setPixelSize(10);
        f.setWeight(QFont::Bold);
        // At least as wide as it is high: with a radius of 8 a single digit sits in a 16 by 16
        // circle, while a text 20 wide stretches the badge to 28.
        const qreal w = std::max<qreal>(16, QFontMetricsF(f).horizontalAdvance(_badge) + 8);
        const QRectF badge(box.center().x() + 4, box.top() + 2, w, 16);
        const ColorSchemeSpec& c = ThemeData::current().colors;
        p.setPen(Qt::NoPen);
        p.setBrush(c.error);
        p.drawRoundedRect(badge, 8, 8);
        p.setPen(c.onError);
        p.setFont(f);
        p.drawText(badge, Qt::AlignCenter, _badge);
    }

private:
    QString _icon;
    bool _styled;
    QString _badge;
};

// The avatar circle (34 with a translucent white ring), padded 4 left and 16 right.
class AvatarButton final : public PressArea {
public:
    AvatarButton(const std::optional<AvatarConfig>& config, QWidget* parent) : PressArea(parent), _config(config) {
        setFixedSize(4 + 34 + 16, 48);
        // Only this style brings its own picture and fill. With other styles the image is empty
        // until setImage is called, and the person icon is painted meanwhile.
        if (_config && _config->style() == QLatin1String("tomekin")) {
            const QString hex = _config->tomekinBackground().value_or(QStringLiteral("fbbf24"));
            bool ok = false;
            // The opaque alpha is put in front, so "fbbf24" is read as FFfbbf24. The length
            // matters as well as the parse: "fff" would be read as FFfff, where the alpha byte
            // comes out as zero.
            const uint argb = (QStringLiteral("FF") + hex).toUInt(&ok, 16);
            // Anything but six hex digits keeps the mascot's own amber.
            _fill = ok && hex.size() == 6 ? QColor::fromRgba(argb) : QColor::fromRgb(0xFBBF24);
            _image.load(QStringLiteral(":/") + AvatarConfig::mascotAssetPath());
        }
    }
    void setImage(const QPixmap& image) {
        _image = image;
        update();
    }
    bool showsFallback() const { return _image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF circle(4, (height() - 34) / 2.0, 34, 34);
        QPainterPath clip;
        clip.addEllipse(circle);
        p.fillPath(clip, _fill);
        p.save();
        p.setClipPath(clip);
        if (!_image.isNull()) {
            // Scaled to cover the circle, not to fit in it, and in device pixels so that it stays
            // sharp on dense screens.
            const QPixmap scaled = _image.scaled(circle.size().toSize() * devicePixelRatioF(),
                                                 Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // Takes the middle of the scaled picture. At ratio 1 a picture of 200 by 100 is scaled
            // to 68 by 34, and the part used starts at x = (68 - 34) / 2 = 17.
            const QRectF source((scaled.width() - circle.width() * devicePixelRatioF()) / 2,
                                (scaled.height() - circle.height() * devicePixelRatioF()) / 2,
                                circle.width() * devicePixelRatioF(), circle.height() * devicePixelRatioF());
            p.drawPixmap(circle, scaled, source);
        } else {
            material_icon::paint(p, circle, QStringLiteral("person"), material_palette::kGrey, 22);
        }
        // The clip is lifted before the outlines are drawn; the focus ring lies outside the circle
        // and would be cut away.
        p.restore();
        p.setPen(QPen(withAlpha(Qt::white, 0.5), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        paintFocusRing(p, circle.adjusted(-2, -2, 2, 2), circle.height() / 2 + 2);
    }

private:
    std::optional<AvatarConfig> _config;
    QColor _fill = Qt::white;
    QPixmap _image;
};

}  // namespace

QAbstractButton* buildHeaderIconButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    // The returned type does not show onPress, so callers connect to clicked, which the button
    // emits for Enter as well.
    return new HeaderIconButton(icon, tooltip, true, parent);
}

namespace {

std::optional<AvatarConfig> avatarOf(const ThemeProvider& settings) {
    if (!settings.avatarConfig()) return std::nullopt;
    // A stored configuration that cannot be read is treated like a missing one, so a bad value
    // costs the picture and not the whole action row.
    try {
        return AvatarConfig::fromJson(*settings.avatarConfig());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

ShelvioLogo::ShelvioLogo(qreal size, QWidget* parent) : QWidget(parent) { setFixedSize(qRound(size), qRound(size)); }

void ShelvioLogo::paintLogo(QPainter& painter, const QRectF& box) {
    // Loaded at the first painting and kept for later ones. ensureLoaded runs before the picture's
    // resource path is opened.
    static const QPixmap asset = [] {
        app_images::ensureLoaded();
        return QPixmap(QStringLiteral(":/assets/logo_white.png"));
    }();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!asset.isNull()) {
        // Fits the whole picture into the box and centres it: 200 by 100 in a box of 36 is drawn
        // as 36 by 18.
        const QSizeF fitted = QSizeF(asset.size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), asset,
                           QRectF(asset.rect()));
    } else {
        // Without the picture: an open book in white on a faint round badge.
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Qt::white, 0.18));
        painter.drawRoundedRect(box, box.width() * 0.28, box.width() * 0.28);
        material_icon::paint(painter, box, QStringLiteral("auto_stories"), Qt::white, qRound(box.width() * 0.72));
    }
    painter.restore();
}

void ShelvioLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintLogo(p, rect());
}

namespace {

// The logo and the library name are buttons of their own over the painted title.
class TitleHotspot final : public PressArea {
public:
    using PressArea::PressArea;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }
};

}  // namespace

AppBarTitle::AppBarTitle(const QString& title, QWidget* parent) : QWidget(parent), _titleText(title) {
    setObjectName(QStringLiteral("appBarTitle"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(56);
    // Logo and name are painted by this widget. The hotspots on top draw only their focus ring and
    // supply the click, the Tab stop and the accessible name.
    auto* logo = new TitleHotspot(this);
    logo->setObjectName(QStringLiteral("appBarLogoButton"));
    logo->onPress = [this] { emit logoTapped(); };
    _logoButton = logo;
    auto* name = new TitleHotspot(this);
    name->setObjectName(QStringLiteral("appBarNameButton"));
    name->onPress = [this] { emit nameTapped(); };
    _nameButton = name;
    // Gives the hotspots their first places. The library name is still empty, so the name button
    // stays hidden until setLibraryName is called.
    relayout();
}

void AppBarTitle::setAccessibleTexts(const QString& goToLibrary, const QString& editLibraryName) {
    _logoButton->setAccessibleName(goToLibrary);
    _logoButton->setToolTip(goToLibrary);
    // The accessible name of this button is the library name itself, set in setLibraryName, so
    // what a press does goes into the description.
    _nameButton->setAccessibleDescription(editLibraryName);
    _nameButton->setToolTip(editLibraryName);
}

void AppBarTitle::setLibraryName(const QString& name) {
    // Stored before placeHotspots runs, since nameRect measures this text and returns a null
    // rectangle when it is empty.
    _name = name;
    _nameButton->setAccessibleName(name);
    placeHotspots();
    update();
}

// Moves the buttons onto the rectangles that paintEvent draws in, so it has to run after each
// change of the layout or the name. A null rectangle hides its button, which takes it out of the
// Tab order too.
void AppBarTitle::placeHotspots() {
    const QRect logo = logoRect();
    _logoButton->setGeometry(logo);
    _logoButton->setVisible(!logo.isNull());
    const QRect name = nameRect();
    _nameButton->setGeometry(name.adjusted(-2, 0, 2, 0));
    // Tests the rectangle before padding: a null one widened by 2 on both sides is 4 wide and no
    // longer counts as null.
    _nameButton->setVisible(!name.isNull());
}

void AppBarTitle::relayout() {
    // The layout rules ask for the title's width at the font size they have chosen, so it is
    // measured here with the very font used for painting.
    _layout = layoutAppBarTitle(width(), [this](int size) {
        return QFontMetricsF(titleFont(size)).horizontalAdvance(_titleText);
    });
    placeHotspots();
    update();
}

void AppBarTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

QRect AppBarTitle::logoRect() const {
    if (_layout.logoHidden) return {};
    // Centred in the height: in the 56 pixels of the title a logo of 36 starts at 10.
    return {0, (height() - _layout.logoSize) / 2, _layout.logoSize, _layout.logoSize};
}

QRect AppBarTitle::nameRect() const {
    if (_layout.tiny || _layout.nameHidden || _name.isEmpty()) return {};
    const int left = _layout.logoHidden ? 0 : _layout.logoSize + _layout.gap;
    const QFontMetrics nf(nameFont(_layout.nameFontSize));
    const int titleHeight = QFontMetrics(titleFont(_layout.titleFontSize)).height();
    // Title and name are centred together as one block, the name right below the title. With
    // heights of 24 and 16 in 56 the block starts at 8 and the name at 32; paintEvent must arrive
    // at the same numbers.
    const int top = (height() - titleHeight - nf.height()) / 2 + titleHeight;
    // Room for the text, a gap of 4 and the pencil. The pencil is one pixel smaller than the font
    // size, so a name 80 wide at size 13 gets a row of 97, of which 81 are left for the text. A
    // long name is limited to the space available and fades out.
    const int rowWidth = std::min(width() - left, nf.horizontalAdvance(_name) + 4 + _layout.nameFontSize);
    return {left, top, rowWidth, nf.height()};
}

void AppBarTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(rect());
    if (!_layout.logoHidden) ShelvioLogo::paintLogo(p, logoRect());
    if (_layout.tiny) return;
    const int left = _layout.logoHidden ? 0 : _layout.logoSize + _layout.gap;
    const QFont tf = titleFont(_layout.titleFontSize);
    const int titleHeight = QFontMetrics(tf).height();
    const QRect name = nameRect();
    // Without a name the title is centred on its own instead of leaving a gap below it.
    const int blockHeight = titleHeight + (name.isNull() ? 0 : name.height());
    const int top = (height() - blockHeight) / 2;
    drawFadingText(p, QRectF(left, top, width() - left, titleHeight), _titleText, tf, Qt::white);
    if (name.isNull()) return;
    const QFont nf = nameFont(_layout.nameFontSize);
    const int iconSize = _layout.nameFontSize - 1;
    const qreal textWidth = std::max<qreal>(0, name.width() - 4 - iconSize);
    drawFadingText(p, QRectF(name.left(), name.top(), textWidth, name.height()), _name, nf, Qt::white);
    material_icon::paint(p, QRectF(name.left() + textWidth + 4, name.center().y() - iconSize / 2.0, iconSize, iconSize),
                         QStringLiteral("edit"), withAlpha(Qt::white, 0.5), iconSize);
}

// The hotspots take the clicks made on them. Releases that reach the title widget itself are
// sorted by the same two rectangles.
void AppBarTitle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (logoRect().contains(at)) {
        emit logoTapped();
    } else if (nameRect().contains(at)) {
        emit nameTapped();
    }
}

TomekinAppBar::TomekinAppBar(AppBarServices services, TomekinAppBarOptions options, QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _options(std::move(options)) {
    setObjectName(QStringLiteral("tomekinAppBar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _toolbar = new QWidget(this);
    _toolbar->setFixedHeight(56);
    auto* row = new QHBoxLayout(_toolbar);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(0);
    _leading = buildLeading();
    if (_leading) {
        // A leading widget handed in through the options may have another parent, so it is moved
        // into the toolbar before it is laid out.
        _leading->setParent(_toolbar);
        _leading->setFixedWidth(std::max(40, _leading->sizeHint().width()));
        row->addWidget(_leading);
    }
    _title = new AppBarTitle(_options.title, _toolbar);
    _title->setAccessibleName(_options.title);
    if (_services.translate) {
        _title->setAccessibleTexts(_services.translate(shell_keys::goToLibrary),
                                   _services.translate(shell_keys::editLibraryName));
    }
    row->addSpacing(_leading ? 8 : 12);
    // The title has the only stretch in the row: it gets what the leading control and the actions
    // leave, and that width drives layoutAppBarTitle.
    row->addWidget(_title, 1);
    _actionsHost = new QWidget(_toolbar);
    auto* actions = new QHBoxLayout(_actionsHost);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    row->addWidget(_actionsHost);
    outer->addWidget(_toolbar);
    if (_options.bottom) {
        _options.bottom->setParent(this);
        outer->addWidget(_options.bottom);
    }
    // Fixed once the bottom widget is known: 56 for the toolbar plus that widget's height hint,
    // for example 56 + 48 = 104.
    setFixedHeight(preferredHeight());
    connect(_title, &AppBarTitle::logoTapped, this, [this] {
        if (_services.navigator) _services.navigator->go(QStringLiteral("/books"));
    });
    connect(_title, &AppBarTitle::nameTapped, this, &TomekinAppBar::openRenameDialog);
    if (_services.settings) {
        _services.settings->onChange({ThemeProvider::Setting::Identity, ThemeProvider::Setting::Appearance,
                                      ThemeProvider::Setting::Language, ThemeProvider::Setting::Notifications},
                                     this, &TomekinAppBar::rebuildActions);
    }
    if (_services.notifications) {
        connect(_services.notifications, &NotificationSource::changed, this, [this] {
            // A new count changes only the badge and leaves the buttons alone. The cast holds
            // because rebuildActions assigns _bell nothing but a HeaderIconButton or null, null
            // being the case with notifications switched off.
            if (auto* bell = static_cast<HeaderIconButton*>(_bell)) bell->setBadge(bellBadgeText());
        });
    }
    // Comes last, since it writes to the title and fills the actions host made above.
    rebuildActions();
}

TomekinAppBar::~TomekinAppBar() = default;

int TomekinAppBar::preferredHeight() const { return 56 + (_options.bottom ? _options.bottom->sizeHint().height() : 0); }

QSize TomekinAppBar::sizeHint() const { return {QWIDGETSIZE_MAX, preferredHeight()}; }

QString TomekinAppBar::bellBadgeText() const {
    return _services.notifications ? notificationBadgeText(_services.notifications->unreadCount()) : QString();
}

QWidget* TomekinAppBar::buildLeading() {
    // A leading control from the options wins over the back button.
    if (_options.leading) return _options.leading;
    ShellNavigator* nav = _services.navigator;
    // Asks about the page that holds this bar, not the one on top; the bar already has its parent
    // at this point. The onboarding screen gets no back button even when there is a page under it.
    if (!nav || !nav->canPopFrom(this) || nav->location() == QLatin1String("/onboarding")) return nullptr;
    auto* back = new HeaderIconButton(QStringLiteral("arrow_back"), _services.translate(shell_keys::back), false, this);
    back->setObjectName(QStringLiteral("appBarBack"));
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    back->onPress = [nav] { nav->pop(); };
    return back;
}

// Empties the action row and fills it again in a fixed order: quick actions, the extra action,
// bell, scan and search, the screen's own actions, avatar. It also refreshes the library name in
// the title. Without settings it does nothing.
void TomekinAppBar::rebuildActions() {
    if (!_services.settings) return;
    ThemeProvider& settings = *_services.settings;
    const QString shownName = settings.libraryName().isEmpty() ? settings.buildDefaultLibraryName() : settings.libraryName();
    _title->setLibraryName(shownName);

    // The screen's own widgets are kept; the built-in ones are made anew (the keyboard focus
    // moves to the new one of the same name).
    QWidget* focused = QApplication::focusWidget();
    // Noted before the old buttons go. Only a direct child of the host counts, and its object name
    // is what links it to its successor.
    const QString focusedName = focused && focused->parentWidget() == _actionsHost ? focused->objectName() : QString();
    auto* layout = static_cast<QHBoxLayout*>(_actionsHost->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Widgets that came with the options are used again further down, so they are only
            // hidden; deleting them would leave dangling pointers in _options.
            const bool own = _options.actions.contains(w) || w == _options.extraAction;
            if (own) {
                w->hide();
            } else {
                // Deferred, so that an old button survives until a handler of its own that may
                // still be running has returned.
                w->deleteLater();
            }
        }
        // takeAt hands over the layout item, which is separate from its widget. Spacers have no
        // widget and need only this.
        delete item;
    }
    const TranslateFn& tr = _services.translate;
    const bool wide = nav_shell::usesNavigationRailAt(window()->width());
    // Remembered so that refreshForWindowWidth can tell whether the breakpoint has been crossed
    // since this build.
    _wideActions = wide;
    auto* quick = new QuickActionsButton(tr(shell_keys::quickActionsTitle), wide, _actionsHost);
    quick->setObjectName(QStringLiteral("quickActionsButton"));
    quick->onPress = [this] { openQuickActions(); };
    layout->addWidget(quick);
    _quickActions = quick;
    if (_options.extraAction) {
        layout->addWidget(_options.extraAction);
        _options.extraAction->show();
    }
    // Reset first: the old bell is on its way out, and the handler for new counts must find null
    // if no new one is made.
    _bell = nullptr;
    if (settings.notificationsEnabled()) {
        auto* bell = new HeaderIconButton(QStringLiteral("notifications_outlined"), tr(shell_keys::notificationsTitle), true,
                                          _actionsHost);
        bell->setObjectName(QStringLiteral("notificationBell"));
        bell->setBadge(bellBadgeText());
        bell->onPress = [this] { openNotifications(); };
        layout->addWidget(bell);
        _bell = bell;
    }
    _scan = _search = nullptr;
    if (_options.showScanAndSearch) {
        auto* scan = new HeaderIconButton(QStringLiteral("qr_code_scanner"), tr(shell_keys::scanIsbn), false, _actionsHost);
        scan->setObjectName(QStringLiteral("appBarScan"));
        scan->onPress = [this] { zone::spawn(scanAndAdd()); };
        layout->addWidget(scan);
        _scan = scan;
        auto* search = new HeaderIconButton(QStringLiteral("travel_explore"), tr(shell_keys::searchOnline), false, _actionsHost);
        search->setObjectName(QStringLiteral("appBarSearch"));
        search->onPress = [this] { zone::spawn(searchOnline()); };
        layout->addWidget(search);
        _search = search;
    }
    for (QWidget* action : std::as_const(_options.actions)) {
        layout->addWidget(action);
        action->show();
    }
    _avatar = nullptr;
    // No configuration (or one that does not read) shows the circle with the fallback icon.
    const std::optional<AvatarConfig> avatar = avatarOf(settings);
    // The "initials" style gets no button here, while a missing or unreadable configuration does
    // get one.
    if (!avatar || avatar->style() != QLatin1String("initials")) {
        auto* button = new AvatarButton(avatar, _actionsHost);
        button->setObjectName(QStringLiteral("appBarAvatar"));
        button->setAccessibleName(tr(shell_keys::navProfile));
        button->onPress = [this] {
            if (ShellNavigator* nav = _services.navigator) {
                // The navigator is passed as a parameter, not captured: captures belong to the
                // temporary lambda, which is gone while the coroutine still waits, whereas
                // parameters are kept in the coroutine's frame.
                zone::spawn([](ShellNavigator& n) -> QCoro::Task<> { co_await n.push(kProfileRoute()); }(*nav));
            }
        };
        if (avatar && !avatar->isTomekin()) {
            // The picture can arrive after another rebuild has replaced this button, and then the
            // pointer is null and the picture is dropped. An empty picture is ignored as well,
            // which keeps the fallback icon.
            QPointer<AvatarButton> target(button);
            auto done = [target](const QPixmap& image) {
                if (target && !image.isNull()) target->setImage(image);
            };
            const QString url = avatar->toUrl(32);
            // A loader from the services takes the place of the network one.
            if (_services.loadImage) {
                _services.loadImage(url, button, done);
            } else {
                network_image::load(url, button, done);
            }
        }
        layout->addWidget(button);
        _avatar = button;
    }
    layout->addSpacing(8);
    // New widgets join the end of the window's focus chain, so the Tab order has to be set again
    // after each rebuild.
    chainFocus();
    if (!focusedName.isEmpty()) {
        for (QWidget* w : _actionsHost->findChildren<QWidget*>(focusedName, Qt::FindDirectChildrenOnly)) {
            // The old button with this name is still a child of the host until its deferred
            // deletion, so it must be passed over.
            if (w != focused) w->setFocus(Qt::OtherFocusReason);
        }
    }
    update();
}

// Lists the controls from left to right, the actions in layout order. Spacers give a null widget
// and are left out, as are widgets that take no focus.
QList<QWidget*> TomekinAppBar::focusControls() const {
    QList<QWidget*> controls;
    const auto take = [&controls](QWidget* w) {
        if (w && w->focusPolicy() != Qt::NoFocus) controls.append(w);
    };
    take(_leading);
    take(_title->logoButton());
    take(_title->nameButton());
    const QLayout* layout = _actionsHost->layout();
    for (int i = 0; i < layout->count(); ++i) take(layout->itemAt(i)->widget());
    return controls;
}

void TomekinAppBar::chainFocus() {
    const QList<QWidget*> controls = focusControls();
    // Links neighbours pair by pair: for controls A, B and C it sets A before B, then B before C.
    for (qsizetype i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
}

void TomekinAppBar::placeFocusFirstIn(QWidget* screen) {
    QList<QWidget*> order = focusControls();
    if (!screen || order.isEmpty()) return;
    // Widgets are appended to the window's chain as they are made, so a bar built after its
    // screen's content would come last.
    for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
        // Collects the screen's own focusable widgets in their present order and leaves out those
        // inside the bar, which already stand at the front of the list.
        if (w->focusPolicy() != Qt::NoFocus && screen->isAncestorOf(w) && !isAncestorOf(w) && !order.contains(w)) {
            order.append(w);
        }
    }
    // The chain is changed only after the walk above has ended, since relinking widgets during the
    // walk would alter the path it follows.
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TomekinAppBar::openRenameDialog() {
    if (!_services.settings) return;
    auto* dialog = new LibraryRenameDialog(*_services.settings, _services.renameHooks, _services.translate, window());
    // The dialog is a child of the window, so without this each closed dialog would stay in memory
    // as long as the window does.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TomekinAppBar::openQuickActions() {
    // Without a function that builds the sheet, the button does nothing.
    if (!_services.quickActionsSheet) return;
    // The values are given by position, so their order must match the fields of
    // QuickActionsRequest.
    QuickActionsRequest request{_options.quickActionExtras, _options.onBookAdded, _options.onShelfCreated,
                                _options.shelfId,          _options.collectionId, _options.collectionName,
                                _options.shelfName,        _options.quickActionCustomCard};
    // The function may return null, and then neither the focus moves nor a sheet opens.
    if (QWidget* content = _services.quickActionsSheet(request)) {
        // A click leaves the keyboard where it was (a card of the list): the button takes it
        // first, so that closing the sheet hands it back to the button.
        if (_quickActions) _quickActions->setFocus(Qt::OtherFocusReason);
        // The content says where the keyboard starts (its focus proxy), not the layer.
        if (ModalBottomSheet::open(this, content, ThemeData::current().scaffoldBackground, 20) &&
            (content->focusProxy() || content->focusPolicy() != Qt::NoFocus)) {
            content->setFocus(Qt::PopupFocusReason);
        }
    }
}

void TomekinAppBar::openNotifications() {
    if (!_services.navigator || !_services.settings) return;
    if (!_services.notifications) {
        // Without the notification holder the bell leads to the notification list.
        zone::spawn([](ShellNavigator& n) -> QCoro::Task<> { co_await n.push(kNotificationsRoute()); }(*_services.navigator));
        return;
    }
    // The popover works with the holder and the navigator by reference, which is why both are
    // checked for null above.
    showNotificationPopover(this, *_services.notifications, *_services.navigator, _services.settings->themeStyle(),
                            _services.translate, _services.now);
}

// Opens the scanner, passes the ISBN it reports to the add page, and then opens the page of the
// new book if the add page returned an id.
QCoro::Task<> TomekinAppBar::scanAndAdd() {
    ShellNavigator* nav = _services.navigator;
    if (!nav) co_return;
    // While a page is open the bar can be deleted. The pointer is checked after each wait, before
    // a member is read.
    QPointer<TomekinAppBar> self(this);
    const QVariant isbn = co_await nav->push(kScanRoute());
    // Leaving the scanner gives an invalid value, not a string, and ends the flow here.
    if (!self || isbn.typeId() != QMetaType::QString) co_return;
    QVariantMap extra;
    extra.insert(kIsbnKey(), isbn);
    const QVariant result = co_await nav->push(kAddRoute(), extra);
    if (!self || !result.isValid() || result.isNull()) co_return;
    if (_options.onBookAdded) _options.onBookAdded();
    // Only a text counts as the id of a book to open. Another valid result, such as true, has
    // called onBookAdded above and leads no further.
    if (result.typeId() == QMetaType::QString) {
        // The id is taken by value, so the coroutine keeps its own copy after result is gone.
        zone::spawn([](ShellNavigator& n, QString id) -> QCoro::Task<> { co_await n.push(kBooksPrefix() + id); }(
            *nav, result.toString()));
    }
}

QCoro::Task<> TomekinAppBar::searchOnline() {
    ShellNavigator* nav = _services.navigator;
    if (!nav) co_return;
    QPointer<TomekinAppBar> self(this);
    const QVariant result = co_await nav->push(kSearchRoute());
    if (!self) co_return;
    // The callback runs only for a result that is a boolean and true; a page that was simply left
    // gives an invalid value and changes nothing.
    if (result.typeId() == QMetaType::Bool && result.toBool() && _options.onBookAdded) _options.onBookAdded();
}

void TomekinAppBar::refreshForWindowWidth() {
    // The quick-actions button shows its label only past the rail breakpoint.
    if (nav_shell::usesNavigationRailAt(window()->width()) != _wideActions) rebuildActions();
}

void TomekinAppBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizing and showing both lead to this check, because the bar may be built before it sits in
    // its final window. Rebuilding happens only when the breakpoint was crossed.
    refreshForWindowWidth();
}

void TomekinAppBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshForWindowWidth();
}

void TomekinAppBar::paintEvent(QPaintEvent*) {
    // A transparent bar leaves whatever lies behind it visible.
    if (_options.transparent || !_services.settings) return;
    QPainter p(this);
    // The gradient spans the whole bar, so it runs on without a break behind the bottom widget.
    p.fillRect(rect(), AppDesign::appBarGradientForTheme(_services.settings->themeStyle()).toGradient(rect()));
}
