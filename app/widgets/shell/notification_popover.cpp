/*
 * Shows the latest state of a notification source in a panel hung at the top right of a modal
 * overlay. The free functions turn an event type into a title, icon, age, target route and a set
 * of contrast-checked colours; the widgets below only paint and report taps. The source's changed
 * signal leads to rebuild, which refills the body and then calls placePanel, because the panel's
 * height depends on the new content. Taps go back to the source as read marks and to the navigator
 * as routes, both started without waiting for them.
 */
#include "widgets/shell/notification_popover.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "utils/core_timestamp.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/shell_text_keys.h"

namespace notification_popover {
namespace {

// One event type with its translation key; params tells formatTitle which placeholders to fill and
// from which fields of the notification.
struct TitleRule {
    const char* eventType;
    const char* key;
    enum class Params { None, Name, NameBook, ListCount, BookSource } params;
};

// The "wishlist_match" type has no row because its key also depends on where the match came from;
// formatTitle handles it before searching here.
const TitleRule kTitleRules[] = {
    {"connection_request", "notif_connection_request", TitleRule::Params::Name},
    {"connection_accepted", "notif_connection_accepted", TitleRule::Params::Name},
    {"borrow_request", "notif_borrow_request", TitleRule::Params::NameBook},
    {"borrow_accepted", "notif_borrow_accepted", TitleRule::Params::NameBook},
    {"loan_offered", "notif_loan_offered", TitleRule::Params::NameBook},
    {"book_returned", "notif_book_returned", TitleRule::Params::NameBook},
    {"book_reclaimed", "notif_book_reclaimed", TitleRule::Params::NameBook},
    {"borrow_rejected", "notif_borrow_rejected", TitleRule::Params::NameBook},
    {"welcome", "notif_welcome", TitleRule::Params::None},
};

constexpr const char* kWishlistImportKey = "notif_wishlist_match_import";
constexpr const char* kWishlistKey = "notif_wishlist_match";

// Replaces all occurrences of {name} for each pair, in the order given. A placeholder without a
// pair stays in the text as it is.
QString fill(QString text, const QList<std::pair<const char*, QString>>& params) {
    for (const auto& [name, value] : params) {
        text.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    }
    return text;
}

}  // namespace

// A missing detail is filled in as empty text. An event type without a rule falls through to the
// bare subject, untranslated.
QString formatTitle(const PopoverNotification& n, const TranslateFn& translate) {
    const QString detail = n.detail.value_or(QString());
    if (n.eventType == QLatin1String("wishlist_match")) {
        if (n.sourceKind && *n.sourceKind == QLatin1String("import")) {
            return fill(translate(QLatin1String(kWishlistImportKey)), {{"list", n.subject}, {"count", detail}});
        }
        return fill(translate(QLatin1String(kWishlistKey)), {{"book", n.subject}, {"source", detail}});
    }
    for (const TitleRule& rule : kTitleRules) {
        if (n.eventType != QLatin1String(rule.eventType)) continue;
        const QString text = translate(QLatin1String(rule.key));
        switch (rule.params) {
        case TitleRule::Params::None: return text;
        case TitleRule::Params::Name: return fill(text, {{"name", n.subject}});
        // The subject changes its role here: for the Name rules it is the person, for these it is
        // the book and the detail is the person. Subject "Emma" with detail "Ana" gives {book} =
        // Emma and {name} = Ana.
        case TitleRule::Params::NameBook: return fill(text, {{"name", detail}, {"book", n.subject}});
        default: return text;
        }
    }
    return n.subject;
}

// Collects the keys that formatTitle can ask for, from the same table and constants, so a new
// table row is included without a change here.
QStringList titleKeys() {
    QStringList keys;
    for (const TitleRule& rule : kTitleRules) keys.append(QLatin1String(rule.key));
    keys << QLatin1String(kWishlistImportKey) << QLatin1String(kWishlistKey);
    return keys;
}

// The table is built on the first call and kept; a type it does not list gets the plain bell name
// "notifications".
QString iconForEvent(const QString& eventType) {
    static const QHash<QString, QString> icons = {
        {"connection_request", "person_add"},      {"connection_accepted", "how_to_reg"},
        {"borrow_request", "menu_book"},           {"borrow_accepted", "check_circle_outline"},
        {"loan_offered", "auto_stories"},          {"book_returned", "assignment_return"},
        {"book_reclaimed", "replay"},              {"borrow_rejected", "cancel_outlined"},
        {"wishlist_match", "favorite"},            {"welcome", "waving_hand"},
    };
    return icons.value(eventType, QStringLiteral("notifications"));
}

// Gives the age in its largest whole unit, rounded down: 119 seconds is "1m", 25 hours is "1d".
// From seven days on it gives day and month without a year, so 8 March is "8/3". An unreadable
// timestamp gives an empty string, for which the tile reserves no space.
QString relativeTime(const QString& createdAt, const QDateTime& now) {
    const std::optional<QDateTime> created = parseCoreTimestamp(createdAt);
    if (!created) return QString();
    const qint64 ms = created->msecsTo(now);
    const qint64 minutes = ms / 60000;
    // A creation time ahead of the clock gives a negative difference and also ends here, so no
    // negative ages are shown.
    if (ms < 60000) return QStringLiteral("now");
    if (minutes < 60) return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = ms / 3600000;
    if (hours < 24) return QString::number(hours) + QLatin1Char('h');
    const qint64 days = ms / 86400000;
    if (days < 7) return QString::number(days) + QLatin1Char('d');
    const QDate date = created->date();
    return QStringLiteral("%1/%2").arg(date.day()).arg(date.month());
}

// The query part picks the tab of the requests screen. Types not listed, such as "welcome" and
// "wishlist_match", lead to the full notifications list.
QString navigationTarget(const QString& eventType) {
    static const QHash<QString, QString> targets = {
        {"connection_request", "/network"},
        {"connection_accepted", "/network"},
        {"new_follower", "/network"},
        {"follow_request", "/network"},
        {"borrow_request", "/requests?tab=requests"},
        {"borrow_rejected", "/requests?tab=requests"},
        {"borrow_accepted", "/requests?tab=borrowed"},
        {"loan_offered", "/requests?tab=borrowed"},
        {"book_reclaimed", "/requests?tab=borrowed"},
        {"book_returned", "/requests?tab=lent&status=returned"},
    };
    return targets.value(eventType, QStringLiteral("/notifications"));
}

// Takes the first stop of the theme's app bar gradient, so that gradient must have at least one
// colour.
QColor accentFor(const QString& themeStyle) { return AppDesign::appBarGradientForTheme(themeStyle).colors.first(); }

// Keeps the accent from a contrast ratio of exactly 3.0 upwards. The fallback is returned as
// given, without a check of its own.
QColor readableAccent(const QColor& accent, const QColor& surface, const QColor& fallback) {
    return accessible_colors::contrastRatio(accent, surface) >= 3.0 ? accent : fallback;
}

// The order of the steps matters: translucent colours are first flattened onto what lies below
// them, and each ink is then chosen against the flattened result. Title and time are matched to
// the unread tint, and read tiles use the same inks on the plain surface.
PopoverColors colorsFor(const QString& themeStyle, const ThemeData& theme) {
    namespace ac = accessible_colors;
    const QColor white(Qt::white);
    const QColor accent = accentFor(themeStyle);
    PopoverColors c;
    c.surface = ac::composite(theme.colors.surface, theme.scaffoldBackground);
    c.unreadTint = ac::composite(withAlpha(accent, 0.06), c.surface);
    c.title = ac::readableOn(c.unreadTint, theme.colors.onSurface);
    c.time = ac::readableOn(c.unreadTint, withAlpha(theme.colors.onSurfaceVariant, 0.7));
    const QColor iconAccent = readableAccent(accent, c.surface, theme.colors.primary);
    // The alphas 0.06 and 0.12 are repeated in PopoverNotifTile::paintEvent. Change both places
    // together, or the inks will be checked against backgrounds that are not the painted ones.
    c.iconTile = ac::composite(withAlpha(accent, 0.12), c.unreadTint);
    c.icon = ac::readableOn(c.iconTile, iconAccent, 3.0);
    c.headerInk = white;
    c.chipFill = withAlpha(white, 0.2);
    // Deep enough for the mark-all chip's text, which lightens what lies under it.
    c.header = AppDesign::deepenedFor(AppDesign::appBarGradientForTheme(themeStyle), white, 4.5, c.chipFill);
    c.footer = ac::readableOn(c.surface, iconAccent);
    c.emptyText = ac::readableOn(c.surface, theme.colors.onSurfaceVariant);
    c.emptyIcon = ac::readableOn(c.surface, withAlpha(theme.colors.onSurfaceVariant, 0.4), 3.0);
    return c;
}

}  // namespace notification_popover

namespace {

QString notificationsRoute() { return QStringLiteral("/notifications"); }

// Limits in pixels for placePanel: the panel hangs 64 below the overlay's top and 8 from its right
// edge, and never grows beyond 360 by 420.
constexpr int kMaxWidth = 360;
constexpr int kMaxHeight = 420;
constexpr int kTop = 64;
constexpr int kRight = 8;
// The number of tiles rebuild shows at most, taken from the front of the source's list.
constexpr int kShown = 5;

// A painted area that reports a tap.
class TapArea : public QWidget {
public:
    // A plain callback instead of a signal, so the class needs no Q_OBJECT. It may stay empty; a
    // tap then does nothing.
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left button released inside the area counts, so dragging off before letting go
        // cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    }
};

class PopoverHeader final : public QWidget {
public:
    PopoverHeader(const notification_popover::PopoverColors& colors, const QString& title, QWidget* parent)
        : QWidget(parent), _gradient(colors.header), _ink(colors.headerInk), _title(title) {
        // 54 in all: 14 above, a 28 high row and 12 below. The constructor of NotificationPopover
        // gives the chip's layout the same 14 and 12, which keeps title and chip on one line.
        setFixedHeight(14 + 28 + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The popover's top corners are rounded; the header follows them.
        QPainterPath shape;
        const QRectF r = rect();
        // Runs from the bottom left corner up and clockwise. The 28 wide arc boxes give a radius
        // of 14, equal to the panel's own radii, while the bottom corners stay square where the
        // body joins.
        shape.moveTo(r.left(), r.bottom());
        shape.lineTo(r.left(), r.top() + 14);
        shape.arcTo(QRectF(r.left(), r.top(), 28, 28), 180, -90);
        shape.lineTo(r.right() - 14, r.top());
        shape.arcTo(QRectF(r.right() - 28, r.top(), 28, 28), 90, -90);
        shape.lineTo(r.right(), r.bottom());
        shape.closeSubpath();
        p.fillPath(shape, _gradient.toGradient(r));
        // The middle of the 28 high row, y = 28: the 18 pixel icon covers 19 to 37 and the title
        // box 16 to 40.
        const qreal cy = 14 + 14;
        material_icon::paint(p, QRectF(16, cy - 9, 18, 18), QStringLiteral("notifications_outlined"), _ink, 18);
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(_ink);
        // The title starts at x = 42. Holding back 200 of the width leaves the right side to the
        // chip: a 360 wide header gives the title 160.
        p.drawText(QRectF(16 + 18 + 8, cy - 12, width() - 200, 24), Qt::AlignLeft | Qt::AlignVCenter, _title);
    }

private:
    GradientSpec _gradient;
    QColor _ink;
    QString _title;
};

class MarkAllChip final : public TapArea {
public:
    MarkAllChip(const QString& text, const notification_popover::PopoverColors& colors, QWidget* parent)
        : TapArea(parent), _text(text), _fill(colors.chipFill), _ink(colors.headerInk) {
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        // Measured once with the font set just above: 8 pixels on either side of the text and 4
        // above and below. Setting another font later would not resize the chip.
        setFixedSize(QFontMetrics(f).horizontalAdvance(text) + 16, QFontMetrics(f).height() + 8);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_fill);
        p.drawRoundedRect(rect(), 8, 8);
        p.setPen(_ink);
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    QColor _fill;
    QColor _ink;
};

// The outer widget stays unpainted and the inner one carries the colour, so the background shows
// through the indent. The inner widget needs the auto fill, as a plain child widget paints no
// background by itself.
QWidget* dividerLine(const QColor& color, int indent, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setContentsMargins(indent, 0, 0, 0);
    auto* inner = new QWidget(line);
    inner->setAutoFillBackground(true);
    QPalette pal = inner->palette();
    pal.setColor(QPalette::Window, color);
    inner->setPalette(pal);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(inner);
    return line;
}

}  // namespace

PopoverNotifTile::PopoverNotifTile(const PopoverNotification& notification, const QString& title, const QString& time,
                                   const QColor& accent, const ThemeData& theme,
                                   const notification_popover::PopoverColors& colors, QWidget* parent)
    : QWidget(parent),
      _notification(notification),
      _title(title),
      _time(time),
      _accent(accent),
      _theme(theme),
      _colors(colors) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Makes the layout ask heightForWidth for the real width. Without it the height would come
    // from sizeHint, which measures at 360, and a title that wraps only in a narrower panel would
    // not get its second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Used for measuring as well as painting. Unread titles are heavier and so wider, which means the
// same title can wrap differently once it is read.
QFont PopoverNotifTile::titleFont() const {
    QFont f(resolvedFontFamily(_theme.fontFamily));
    f.setPixelSize(13);
    f.setWeight(_notification.isUnread() ? QFont::DemiBold : QFont::Normal);
    return f;
}

// Returns at least one line, so the height and the vertical centring can rely on a count of 1 or
// 2.
QStringList PopoverNotifTile::titleLines(int width) const {
    // At most two lines; the second is cut with an ellipsis when the text goes on.
    const QFont f = titleFont();
    const QFontMetrics fm(f);
    QTextLayout layout(_title, f);
    layout.setTextOption(QTextOption(Qt::AlignLeft));
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the line's start and length are read, since it decides
        // where the text breaks.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the whole rest of the title, not just what fits, so that
            // elidedText can see whether something is left over; the loop then ends and no third
            // line is made.
            lines.append(fm.elidedText(_title.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(_title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

int PopoverNotifTile::heightForWidth(int width) const {
    const int textWidth = std::max(40, width - 24 - 30 - 10 - 8 - 36);
    const int lines = int(titleLines(textWidth).size());
    return 20 + std::max(30, lines * QFontMetrics(titleFont()).lineSpacing());
}

QSize PopoverNotifTile::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

void PopoverNotifTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (_notification.isUnread()) p.fillRect(rect(), withAlpha(_accent, 0.06));
    const QRectF inner = QRectF(rect()).adjusted(12, 10, -12, -10);
    const QRectF iconBox(inner.left(), inner.top(), 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(_accent, 0.12));
    p.drawRoundedRect(iconBox, 8, 8);
    material_icon::paint(p, iconBox, notification_popover::iconForEvent(_notification.eventType), _colors.icon, 16);
    QFont timeFont(resolvedFontFamily(_theme.fontFamily));
    timeFont.setPixelSize(11);
    const int timeWidth = _time.isEmpty() ? 0 : QFontMetrics(timeFont).horizontalAdvance(_time);
    const qreal textLeft = iconBox.right() + 10;
    // Without a time nothing is reserved: in a 360 wide tile the text runs from 52 to 348, 296
    // wide. A time 20 wide takes 28 with its gap and leaves 268.
    const qreal textWidth = inner.right() - textLeft - (timeWidth ? timeWidth + 8 : 0);
    p.setFont(titleFont());
    p.setPen(_colors.title);
    const QStringList lines = titleLines(int(textWidth));
    const int lineHeight = QFontMetrics(titleFont()).lineSpacing();
    // A single line is centred on the 30 high icon, so a 16 high line starts 7 lower; two lines
    // start level with the icon's top.
    qreal y = inner.top() + (lines.size() == 1 ? (30 - lineHeight) / 2.0 : 0);
    for (const QString& line : lines) {
        p.drawText(QRectF(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    if (timeWidth) {
        p.setFont(timeFont);
        p.setPen(_colors.time);
        p.drawText(QRectF(inner.right() - timeWidth, inner.top(), timeWidth, 30), Qt::AlignRight | Qt::AlignVCenter, _time);
    }
}

void PopoverNotifTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

// The translate and now parameters are moved into members, so the body must use _translate and
// _now. Without a clock passed in, the current time is used; a fixed one makes the ages
// predictable.
NotificationPopover::NotificationPopover(QWidget* host, NotificationSource& source, ShellNavigator& navigator,
                                         const QString& themeStyle, const ThemeData& theme, TranslateFn translate,
                                         NowFn now)
    : ModalOverlay(host),
      _source(&source),
      _navigator(navigator),
      _themeStyle(themeStyle),
      _theme(theme),
      _translate(std::move(translate)),
      _now(now ? std::move(now) : NowFn([] { return QDateTime::currentDateTime(); })),
      _accent(notification_popover::accentFor(themeStyle)),
      _colors(notification_popover::colorsFor(themeStyle, theme)) {
    setObjectName(QStringLiteral("notificationPopover"));
    setScrimColor(QColor(0, 0, 0, 0x42));
    // The cast is not checked at run time: panel() has to be a RoundedPanel.
    auto* bg = static_cast<RoundedPanel*>(panel());
    bg->setBackground(theme.colors.surface);
    bg->setRadii(14, 14);

    auto* header = new QWidget(panel());
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 8, 0);
    auto* headerPaint = new PopoverHeader(_colors, _translate(shell_keys::notificationsTitle), header);
    headerLayout->addWidget(headerPaint, 1);
    _header = headerPaint;
    auto* chipRow = new QHBoxLayout(headerPaint);
    chipRow->setContentsMargins(0, 14, 8, 12);
    chipRow->addStretch(1);
    auto* chip = new MarkAllChip(_translate(shell_keys::markAllRead), _colors, headerPaint);
    chip->setObjectName(QStringLiteral("notificationsMarkAllRead"));
    // Only tells the source. The tiles and the chip itself change when the source reports changed
    // and rebuild runs.
    chip->onTap = [this] {
        if (_source) zone::spawn(_source->markAllRead());
    };
    chipRow->addWidget(chip, 0, Qt::AlignVCenter);
    _markAll = chip;
    headerLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout()->addWidget(header);

    _body = new QWidget(panel());
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(0);
    panelLayout()->addWidget(_body);
    panelLayout()->addWidget(dividerLine(withAlpha(theme.colors.outlineVariant, 0.3), 0, panel()));

    auto* footer = new TapArea(panel());
    footer->setObjectName(QStringLiteral("notificationsSeeAll"));
    footer->setCursor(Qt::PointingHandCursor);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 12, 0, 12);
    auto* footerLabel = new QLabel(_translate(shell_keys::seeAll), footer);
    footerLabel->setTextFormat(Qt::PlainText);
    footerLabel->setAlignment(Qt::AlignCenter);
    footerLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600; background: transparent;")
                                   .arg(_colors.footer.name()));
    // Lets clicks on the text land on the footer, which holds the tap handler.
    footerLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    footerLayout->addWidget(footerLabel);
    footer->onTap = [this] {
        // Taken before close(), so that nothing after the close reads a member of the popover.
        ShellNavigator& navigator = _navigator;
        close();
        // The lambda captures nothing and gets the navigator as an argument: a coroutine keeps its
        // parameters in its own frame, while captures would live in the temporary lambda, which is
        // gone once this statement ends.
        zone::spawn([](ShellNavigator& nav) -> QCoro::Task<> { co_await nav.push(notificationsRoute()); }(navigator));
    };
    _footer = footer;
    panelLayout()->addWidget(footer);

    connect(&source, &NotificationSource::changed, this, &NotificationPopover::rebuild);
    rebuild();
}

QList<PopoverNotifTile*> NotificationPopover::tiles() const { return _body->findChildren<PopoverNotifTile*>(); }

// Clears the body and fills it with one of three contents: a spinner, the empty message or the
// tiles. Header and footer stay; only the chip's visibility follows the unread count.
void NotificationPopover::rebuild() {
    if (!_source) return;
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
        // deleteLater, because a changed signal may arrive while one of these widgets is still
        // handling its tap. The layout item belongs to the caller after takeAt and is not covered
        // by that, hence the separate delete.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    _markAll->setVisible(_source->unreadCount() > 0);
    // Loading comes first, so the spinner replaces even a list the source already holds.
    if (_source->isLoading()) {
        auto* holder = new QWidget(_body);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(24, 24, 24, 24);
        l->addWidget(new ProgressSpinner(notification_popover::readableAccent(_accent, _theme.colors.surface,
                                                                              _theme.colors.primary),
                                         20, 2, holder),
                     0, Qt::AlignCenter);
        _bodyLayout->addWidget(holder);
    } else {
        const QList<PopoverNotification> list = _source->notifications();
        if (list.isEmpty()) {
            auto* holder = new QWidget(_body);
            holder->setObjectName(QStringLiteral("notificationsEmpty"));
            auto* l = new QVBoxLayout(holder);
            l->setContentsMargins(24, 24, 24, 24);
            l->setSpacing(8);
            auto* icon = new QLabel(holder);
            icon->setPixmap(material_icon::pixmap(QStringLiteral("notifications_none_rounded"),
                                                  _colors.emptyIcon, 32, devicePixelRatioF()));
            icon->setAlignment(Qt::AlignCenter);
            l->addWidget(icon);
            auto* text = new QLabel(_translate(shell_keys::notificationsEmpty), holder);
            text->setTextFormat(Qt::PlainText);
            text->setAlignment(Qt::AlignCenter);
            text->setStyleSheet(style_sheets::inkOnClear(_colors.emptyText.name()));
            l->addWidget(text);
            _bodyLayout->addWidget(holder);
        }
        const int shown = std::min<int>(kShown, int(list.size()));
        // Read once, so all tiles of one rebuild measure their age from the same moment.
        const QDateTime now = _now();
        for (int i = 0; i < shown; ++i) {
            const PopoverNotification& n = list[i];
            auto* tile = new PopoverNotifTile(n, notification_popover::formatTitle(n, _translate),
                                              notification_popover::relativeTime(n.createdAt, now), _accent, _theme,
                                              _colors, _body);
            // The notification is captured by value: list is local to this call, but the tap comes
            // later.
            connect(tile, &PopoverNotifTile::tapped, this, [this, n] { onTileTapped(n); });
            _bodyLayout->addWidget(tile);
            // Lines go between tiles only, so five tiles get four.
            if (i + 1 < shown) _bodyLayout->addWidget(dividerLine(withAlpha(_theme.colors.outlineVariant, 0.3), 46, _body));
        }
    }
    // Has to come last, after the new widgets are in the layout, since their heights decide the
    // panel's.
    placePanel();
}

// The read mark is started only for unread notifications. Target and navigator are fetched before
// close(), for the same reason as in the footer's handler.
void NotificationPopover::onTileTapped(const PopoverNotification& n) {
    if (n.isUnread() && _source) zone::spawn(_source->markRead(n.id));
    ShellNavigator& navigator = _navigator;
    const QString target = notification_popover::navigationTarget(n.eventType);
    close();
    // The location is passed by value, so the coroutine's frame owns the string after this
    // function has returned.
    zone::spawn([](ShellNavigator& nav, QString location) -> QCoro::Task<> { co_await nav.push(location); }(navigator, target));
}

// In an overlay of 1000 by 700 the panel is 360 wide at x = 632 and at most 420 high. In one 300
// wide it shrinks to 284, which leaves 8 on both sides. The max with 0 keeps tiny overlays from
// giving negative sizes.
void NotificationPopover::placePanel() {
    const int width = std::min(kMaxWidth, std::max(0, this->width() - 2 * kRight));
    panel()->setFixedWidth(width);
    // A layout answers -1 when nothing in it depends on the width; the panel's size hint is used
    // then.
    const int wanted = panelLayout()->heightForWidth(width) > 0 ? panelLayout()->heightForWidth(width)
                                                                 : panel()->sizeHint().height();
    const int height = std::min({kMaxHeight, wanted, std::max(0, this->height() - kTop - 8)});
    panel()->setGeometry(this->width() - kRight - width, kTop, width, height);
    // The overlay itself paints the shadow around the panel's geometry, so it must repaint when
    // the panel moves or grows.
    update();
}

void NotificationPopover::paintEvent(QPaintEvent* event) {
    // The base class paints first so that the shadow lies on top of its result; the panel is a
    // child widget and is drawn over both.
    ModalOverlay::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Elevation 12 with a shadow in the accent colour.
    AppDesign::paintShadows(p, panel()->geometry(), 14, {{withAlpha(_accent, 0.4 * 0.35), QPointF(0, 6), 24, 0}});
}

// Returns null without loading anything when there is no context. The overlay is laid over the
// context's whole window, not just the context.
NotificationPopover* showNotificationPopover(QWidget* context, NotificationSource& source, ShellNavigator& navigator,
                                             const QString& themeStyle, const TranslateFn& translate, NowFn now) {
    if (!context) return nullptr;
    // Started but not awaited: the popover opens at once with whatever the source reports now and
    // refills itself on changed.
    zone::spawn(source.loadNotifications());
    auto* popover = new NotificationPopover(context->window(), source, navigator, themeStyle,
                                            ThemeData::current(), translate, std::move(now));
    popover->show();
    popover->raise();
    popover->setFocus();
    return popover;
}
