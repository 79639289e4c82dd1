/*
 * Turns a gamification status into a card by building a fresh tree of child widgets when the
 * status is set or when the help panel or the filter changes. The setters store the new state and
 * call rebuild(), which drops the old content, runs the build functions in display order and gives
 * the focus back by object name. Free functions choose keys, names, icons and the filtered list,
 * and small local widgets draw boxes, chips and the goal bar. Clicks on the help button and the
 * filter chips come back through the same setters, so a rebuild can run while a handler of the old
 * content is still on the stack.
 */
#include "widgets/gamification/gamification_summary_card.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <functional>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/gamification_colors.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/controls/material_icon.h"
#include "widgets/gamification/gamification_views.h"

namespace gamification_summary {

// Any index other than 0, 1 or 2, a negative one included, gets the last key.
QString progressHintKey(int badgeIndex) {
    switch (badgeIndex) {
        case 0: return QStringLiteral("progress_hint_curieux");
        case 1: return QStringLiteral("progress_hint_initie");
        case 2: return QStringLiteral("progress_hint_bibliophile");
        default: return QStringLiteral("progress_hint_erudit");
    }
}

// The tiny addend makes up for binary rounding before the floor: a progress of 0.29 times 100
// gives 28.999999999999996, which would show as 28 without it and shows as 29 with it.
int goalPercent(const GamificationConfig& config) { return int(std::floor(100.0 * config.goalProgress() + 1e-9)); }

// A lookup that hands the key back counts as having no translation, as does an empty translate
// function. The id is then split at its underscores and each piece gets a capital: "memory_master"
// becomes "Memory Master".
QString achievementName(const QString& id, const TranslateFn& translate) {
    const QString key = QStringLiteral("achievement_") + id;
    const QString translated = translate ? translate(key) : key;
    if (translated != key) return translated;
    QStringList pieces = QString(id).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& piece : pieces) {
        // Two underscores in a row leave an empty piece, which has no first character to change.
        if (!piece.isEmpty()) piece[0] = piece[0].toUpper();
    }
    return pieces.join(QLatin1Char(' '));
}

// The two game prefixes are tested first, so "memory_streak" gets the game icon and not the flame.
QString achievementIcon(const QString& id) {
    if (id.startsWith(QLatin1String("memory"))) return QStringLiteral("sports_esports");
    if (id.startsWith(QLatin1String("puzzle"))) return QStringLiteral("extension");
    static const std::pair<const char*, const char*> rules[] = {
        {"collector", "library_books"}, {"reader", "menu_book"}, {"lender", "handshake"},
        {"loan", "handshake"},          {"streak", "local_fire_department"}, {"scan", "qr_code_scanner"},
        {"first", "star"},              {"goal", "flag"},
    };
    // The first rule found anywhere in the id wins, so the order of the table matters:
    // "first_scan" contains both "scan" and "first" and gets the scanner, as "scan" comes earlier.
    // An id that fits no rule falls through to the trophy.
    for (const auto& [part, icon] : rules) {
        if (id.contains(QLatin1String(part))) return QLatin1String(icon);
    }
    return QStringLiteral("emoji_events");
}

// Only "games" filters; any other value, "all" included, returns the list untouched.
QStringList filteredAchievements(const QStringList& ids, const QString& filter) {
    if (filter != QLatin1String("games")) return ids;
    QStringList out;
    for (const QString& id : ids) {
        if (id.startsWith(QLatin1String("memory")) || id.startsWith(QLatin1String("puzzle"))) out << id;
    }
    return out;
}

}  // namespace gamification_summary

namespace {

// The room around the card that its shadow falls into. The constructor adds it to the layout
// margins and paintEvent() takes it off the widget's rectangle, so both must use the same values
// or the content no longer sits 16 px inside the painted card.
constexpr int kShadowSide = 12;
constexpr int kShadowTop = 6;
constexpr int kShadowBottom = 22;

bool summaryDark() { return ThemeData::current().colors.dark; }

QColor summaryAlpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

// Starts from the theme's style; a 0 for pixels or weight leaves that part alone. The weight is
// set after bold and therefore wins when both are given.
QFont summaryFont(const TextStyleSpec& style, bool bold = false, int pixels = 0, int weight = 0) {
    QFont f = style.font(ThemeData::current().fontFamily);
    if (bold) f.setBold(true);
    if (weight) f.setWeight(QFont::Weight(weight));
    if (pixels) f.setPixelSize(pixels);
    return f;
}

// The colour goes through readableInk() first, so what shows may differ from `wanted`. The text is
// forced to plain, because translations and achievement ids must show as typed rather than be read
// as markup.
QLabel* summaryLabel(const QString& text, const QFont& font, const QColor& wanted, QWidget* parent, bool wrap = true) {
    const QColor color = gamification_views::readableInk(wanted);
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

// Renders the icon for the parent's pixel ratio, or for 1.0 without a parent, so it stays sharp on
// a scaled screen; the fixed size is in logical pixels.
QLabel* summaryIcon(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(material_icon::pixmap(name, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

QFrame* summaryDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ThemeData::current().dividerColor.name(QColor::HexArgb)));
    return line;
}

// One line of text cut with an ellipsis when the row is narrow.
class SummaryElidedTitle final : public QLabel {
public:
    // The accessible name keeps the whole title, since what is painted may be cut.
    SummaryElidedTitle(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setAccessibleName(text);
    }
    // The smallest width is that of "Wm…" instead of the whole text, which is what lets a layout
    // squeeze the title; QLabel's own hint would hold the row open.
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("Wm…")), QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), int(Qt::AlignLeft | Qt::AlignVCenter), fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// A rounded, filled and outlined box; its children lay out inside it.
class SummaryBox final : public QWidget {
public:
    SummaryBox(QColor fill, QColor border, qreal radius, QWidget* parent)
        : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}
    // Once a valid `from` is set, the gradient takes the place of the fill, running from left to
    // right.
    void setGradient(QColor from, QColor to) {
        _from = from;
        _to = to;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the 1 px outline on pixel centres, so it comes out
        // crisp and is not cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_from.isValid()) {
            QLinearGradient g(box.topLeft(), box.topRight());
            g.setColorAt(0, _from);
            g.setColorAt(1, _to);
            p.setBrush(g);
        } else {
            p.setBrush(_fill);
        }
        p.setPen(_border.isValid() && _border.alpha() > 0 ? QPen(_border, 1) : Qt::NoPen);
        p.drawRoundedRect(box, _radius, _radius);
    }

private:
    QColor _fill, _border, _from, _to;
    qreal _radius;
};

// A chip that reacts to a click and to Space or Enter.
class SummaryChip final : public QWidget {
public:
    // `onTap` may set off a rebuild of the card that detaches this chip. The chip outlives the
    // call because rebuild() uses deleteLater(), and the handlers do nothing more with it
    // afterwards.
    SummaryChip(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QColor fill, border;
    bool hasFocusRing = true;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(fill.isValid() ? fill : QColor(Qt::transparent));
        p.setPen(QPen(hasFocus() ? ThemeData::current().colors.primary : border, hasFocus() ? 2 : 1));
        p.drawRoundedRect(box, 12, 12);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the chip does nothing, so a press can be called off by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _onTap) {
            _onTap();
            return;
        }
        // Other keys go to the base class, which ignores them so that the parent can have them.
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

GamificationSummaryCard::GamificationSummaryCard(GamificationStatus status, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _status(std::move(status)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("gamificationSummaryCard"));
    _outer = new QVBoxLayout(this);
    // Shadow room plus 16 px of padding: 28 at the sides, 22 above and 38 below.
    _outer->setContentsMargins(kShadowSide + 16, kShadowTop + 16, kShadowSide + 16, kShadowBottom + 16);
    _outer->setSpacing(0);
    rebuild();
}

QString GamificationSummaryCard::tr_(const char* key) const {
    const QString k = QLatin1String(key);
    return _translate ? _translate(k) : k;
}

// Rebuilds even when the new status equals the old one, as no comparison is made.
void GamificationSummaryCard::setStatus(GamificationStatus status) {
    _status = std::move(status);
    rebuild();
}

void GamificationSummaryCard::setHelpOpen(bool open) {
    if (open == _helpOpen) return;
    _helpOpen = open;
    rebuild();
}

void GamificationSummaryCard::setAchievementFilter(const QString& filter) {
    // Clicking the chip that is already selected ends here without a rebuild.
    if (filter == _filter) return;
    _filter = filter;
    rebuild();
}

// Asks for a repaint of the gradient and shadow, which look up the theme while painting. Labels
// and icons receive their colours in rebuild().
void GamificationSummaryCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) update();
}

// Builds the whole content anew from _status, _helpOpen and _filter, so no build function has to
// update an existing widget. The order of the steps counts: the focus name is read while the old
// widgets are still children, and focus is set again once the new ones are in place.
void GamificationSummaryCard::rebuild() {
    const QPointer<QWidget> focusKeeper = focusWidget();
    const QString focusName = focusKeeper ? focusKeeper->objectName() : QString();
    if (_content) {
        // Out of the card at once (a click inside it may still be running), gone later.
        _outer->removeWidget(_content);
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("summaryContent"));
    _content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool dark = summaryDark();
    const ThemeData& look = ThemeData::current();
    const QColor muted = dark ? material_palette::kGrey400 : material_palette::kGrey600;

    column->addWidget(buildHeader(_content));
    if (_helpOpen) {
        column->addSpacing(16);
        column->addWidget(buildHelpPanel(_content));
    }
    column->addSpacing(8);
    QFont hintFont = summaryFont(look.text.bodySmall);
    hintFont.setItalic(true);
    // The byte array made by toLatin1() lives until the end of this full expression, long enough
    // for tr_() to copy the key into a QString; a pointer kept in a variable would dangle.
    QLabel* hint = summaryLabel(tr_(gamification_summary::progressHintKey(_status.statusBadgeIndex()).toLatin1().constData()),
                                hintFont, muted, _content);
    hint->setObjectName(QStringLiteral("summaryHint"));
    column->addWidget(hint);
    column->addSpacing(12);
    column->addWidget(new BadgeCollectionWidget(_status.statusLevel(), _translate, _content));
    column->addSpacing(16);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(24, 0, 24, 0);
    dividerRow->addWidget(summaryDivider(_content));
    column->addLayout(dividerRow);
    column->addSpacing(24);
    auto* tracksRow = new QHBoxLayout;
    tracksRow->setContentsMargins(24, 0, 24, 0);
    tracksRow->addWidget(new TracksProgressRow(_status, _translate, _content));
    column->addLayout(tracksRow);
    // Without a yearly goal above 0 there is nothing to measure against, so the section is left
    // out.
    if (_status.config.readingGoalYearly > 0) {
        column->addSpacing(20);
        column->addWidget(buildReadingGoal(_content));
    }
    // The status knows nothing of the filter, so the section stays when the filter hides every
    // entry.
    if (_status.hasAchievements()) {
        column->addSpacing(20);
        column->addWidget(buildAchievements(_content));
    }
    _outer->addWidget(_content);
    if (!focusName.isEmpty()) {
        // Works because the build functions give the help button, the filter chips and the tracks
        // the same object names each time. If the focused widget had no name or its section is
        // gone, focus is not restored.
        if (QWidget* again = _content->findChild<QWidget*>(focusName)) again->setFocus();
    }
}

QWidget* GamificationSummaryCard::buildHeader(QWidget* parent) {
    const ThemeData& look = ThemeData::current();
    const bool dark = summaryDark();
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("summaryHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* square = new SummaryBox(gamification_colors::kProgressSquare, QColor(), 10, header);
    square->setFixedSize(34, 34);
    auto* squareBox = new QHBoxLayout(square);
    squareBox->setContentsMargins(8, 8, 8, 8);
    squareBox->addWidget(summaryIcon(QStringLiteral("trending_up"), Qt::white, 18, square));
    row->addWidget(square);
    row->addSpacing(12);
    // A narrow card cuts the title rather than the streak.
    auto* title = new SummaryElidedTitle(tr_("your_progress"), header);
    title->setFont(summaryFont(look.text.titleMedium, true));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(gamification_views::readableInk(look.text.titleMedium.color).name(QColor::HexArgb)));
    title->setObjectName(QStringLiteral("summaryTitle"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without stretch the title takes its natural width and can shrink down to its
    // minimumSizeHint(); the stretch after the help button takes up the spare room and pushes the
    // streak to the right edge.
    row->addWidget(title, 0);
    row->addSpacing(8);
    auto* help = new QToolButton(header);
    help->setObjectName(QStringLiteral("summaryHelpToggle"));
    help->setAutoRaise(true);
    help->setCursor(Qt::PointingHandCursor);
    help->setIcon(material_icon::icon(_helpOpen ? QStringLiteral("close") : QStringLiteral("help_outline"),
                                      dark ? material_palette::kGrey400 : material_palette::kGrey600, 20));
    help->setIconSize(QSize(20, 20));
    help->setAccessibleName(tr_("help"));
    // A tooltip decides for itself whether its text is markup, so the translation is escaped.
    help->setToolTip(tr_("help").toHtmlEscaped());
    help->setCheckable(true);
    help->setChecked(_helpOpen);
    help->setProperty("expanded", _helpOpen);
    // The new state comes from _helpOpen and not from the button's checked flag, which the click
    // has already flipped. The connection is to clicked, which setChecked() does not emit, so
    // building the button cannot start another rebuild.
    connect(help, &QToolButton::clicked, this, [this] { setHelpOpen(!_helpOpen); });
    row->addWidget(help);
    row->addStretch(1);
    auto* streak = new StreakWidget(_status.streak, _translate, header);
    row->addWidget(streak, 0, Qt::AlignVCenter);
    return header;
}

QWidget* GamificationSummaryCard::buildHelpPanel(QWidget* parent) {
    const ThemeData& look = ThemeData::current();
    const bool dark = summaryDark();
    auto* panel = new SummaryBox(dark ? summaryAlpha(Qt::white, 0.08) : summaryAlpha(material_palette::kBlue, 0.05),
                                 dark ? summaryAlpha(Qt::white, 0.10) : summaryAlpha(material_palette::kBlue, 0.20), 12, parent);
    panel->setObjectName(QStringLiteral("summaryHelpPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    const QColor grey = material_palette::kGrey600;
    const QColor bodyInk = look.text.bodySmall.color;
    column->addWidget(summaryLabel(tr_("gamification_how_it_works"), summaryFont(look.text.titleSmall, true),
                                   dark ? QColor(Qt::white) : gamification_colors::kBlue800, panel));
    column->addSpacing(12);
    bool first = true;
    for (GamificationTrack track : kGamificationTracks) {
        const gamification_views::TrackLook& t = gamification_views::trackLook(track);
        if (!first) column->addSpacing(8);
        first = false;
        auto* item = new QHBoxLayout;
        item->setSpacing(10);
        item->addWidget(summaryIcon(QLatin1String(t.icon), t.color, 18, panel), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(summaryLabel(tr_(t.labelKey), summaryFont(look.text.bodySmall, true), bodyInk, panel));
        texts->addWidget(summaryLabel(tr_(t.descriptionKey), summaryFont(look.text.bodySmall, false, 11), grey, panel));
        item->addLayout(texts, 1);
        column->addLayout(item);
    }
    // Captures by reference and is used only inside this function, while `column`, `panel` and
    // `look` are alive.
    const auto section = [&](const char* titleKey, const char* descKey) {
        column->addSpacing(16);
        column->addWidget(summaryDivider(panel));
        column->addSpacing(12);
        column->addWidget(summaryLabel(tr_(titleKey), summaryFont(look.text.bodyMedium, true), look.text.bodyMedium.color, panel));
        column->addSpacing(8);
        column->addWidget(summaryLabel(tr_(descKey), summaryFont(look.text.bodySmall), grey, panel));
    };
    section("gamification_status_title", "gamification_status_desc");
    section("gamification_levels_title", "gamification_levels_desc");
    column->addSpacing(12);
    auto* streak = new QHBoxLayout;
    streak->setSpacing(8);
    streak->addWidget(summaryIcon(QStringLiteral("local_fire_department"), material_palette::kOrange, 18, panel), 0, Qt::AlignTop);
    streak->addWidget(summaryLabel(tr_("gamification_streak_desc"), summaryFont(look.text.bodySmall), grey, panel), 1);
    column->addLayout(streak);
    return panel;
}

// The bar of the yearly goal, filled to its share.
namespace {

class GoalBar final : public QWidget {
public:
    // The share is held within 0 to 1, so a goal that was passed fills the bar and does not run
    // past it.
    GoalBar(double share, QWidget* parent) : QWidget(parent), _share(std::clamp(share, 0.0, 1.0)) {
        setFixedHeight(8);
        setObjectName(QStringLiteral("summaryGoalBar"));
    }
    double share() const { return _share; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(summaryAlpha(material_palette::kGrey, 0.2));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        // Only the grey track shows at 0; a share of 0.25 on a bar 200 px wide fills 50 px.
        if (_share <= 0) return;
        p.setBrush(material_palette::kTeal);
        p.drawRoundedRect(QRectF(0, 0, width() * _share, height()), 6, 6);
    }

private:
    double _share;
};

}  // namespace

// The percent and the bar both come from goalProgress(), while the count shows the two raw numbers
// and so can read "15 / 12" once the goal is passed.
QWidget* GamificationSummaryCard::buildReadingGoal(QWidget* parent) {
    const ThemeData& look = ThemeData::current();
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("summaryReadingGoal"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(summaryIcon(QStringLiteral("flag"), material_palette::kTeal, 16, section));
    QLabel* percent = summaryLabel(QString::number(gamification_summary::goalPercent(_status.config)) + QLatin1Char('%'),
                                   summaryFont(look.text.bodySmall, true), material_palette::kTeal, section, false);
    percent->setObjectName(QStringLiteral("summaryGoalPercent"));
    row->addWidget(percent);
    row->addStretch(1);
    QLabel* count = summaryLabel(QString::number(_status.config.readingGoalProgress) + QStringLiteral(" / ") +
                                     QString::number(_status.config.readingGoalYearly),
                                 summaryFont(look.text.bodySmall), material_palette::kGrey, section, false);
    count->setObjectName(QStringLiteral("summaryGoalCount"));
    row->addWidget(count);
    column->addLayout(row);
    column->addWidget(new GoalBar(_status.config.goalProgress(), section));
    return section;
}

// `key` serves as the value for setAchievementFilter() and as part of the object name by which
// rebuild() finds the chip again after a click. The lambda holds its own copy of the key, so it
// does not depend on the caller's string.
QWidget* GamificationSummaryCard::buildFilterChip(const QString& key, const QString& label, const QString& icon,
                                                  QWidget* parent) {
    const bool selected = _filter == key;
    auto* chip = new SummaryChip([this, key] { setAchievementFilter(key); }, parent);
    chip->setObjectName(QStringLiteral("summaryFilter:") + key);
    chip->setAccessibleName(label);
    chip->border = selected ? summaryAlpha(material_palette::kAmber, 0.6) : summaryAlpha(material_palette::kGrey, 0.3);
    chip->fill = selected ? summaryAlpha(material_palette::kAmber, 0.25) : QColor();
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(3);
    const QColor iconInk = selected ? gamification_colors::kAmber700 : material_palette::kGrey;
    row->addWidget(summaryIcon(icon, iconInk, 12, chip));
    QFont f = ThemeData::current().baseFont();
    f.setPixelSize(10);
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    row->addWidget(summaryLabel(label, f, selected ? gamification_colors::kAmber800 : material_palette::kGrey, chip, false));
    return chip;
}

QWidget* GamificationSummaryCard::buildAchievements(QWidget* parent) {
    const ThemeData& look = ThemeData::current();
    const bool dark = summaryDark();
    auto* box = new SummaryBox(dark ? summaryAlpha(Qt::white, 0.05) : summaryAlpha(Qt::black, 0.03), QColor(), 12, parent);
    box->setObjectName(QStringLiteral("summaryAchievements"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(summaryIcon(QStringLiteral("star"), gamification_colors::kAmber600, 16, box));
    header->addSpacing(6);
    // The stretch on this label pushes both filter chips to the right edge.
    header->addWidget(summaryLabel(tr_("recent_achievements"), summaryFont(look.text.bodySmall, false, 0, 600),
                                   look.text.bodySmall.color, box),
                      1);
    header->addWidget(buildFilterChip(QStringLiteral("all"), tr_("filter_all"), QStringLiteral("star"), box));
    header->addSpacing(4);
    header->addWidget(buildFilterChip(QStringLiteral("games"), tr_("filter_games"), QStringLiteral("sports_esports"), box));
    column->addLayout(header);
    column->addSpacing(10);
    const QStringList shown = gamification_summary::filteredAchievements(_status.recentAchievements, _filter);
    // The filter chips are already in the header at this point, so an empty "games" list shows a
    // dash and still leaves the way back to "all".
    if (shown.isEmpty()) {
        QLabel* none = summaryLabel(QStringLiteral("-"), summaryFont(look.text.bodySmall),
                                    dark ? summaryAlpha(Qt::white, 0.54) : summaryAlpha(Qt::black, 0.38), box);
        none->setObjectName(QStringLiteral("summaryNoAchievement"));
        none->setContentsMargins(0, 8, 0, 8);
        column->addWidget(none);
        return box;
    }
    auto* chips = new QWidget(box);
    chips->setObjectName(QStringLiteral("summaryAchievementChips"));
    auto* flow = new ChipFlowLayout(chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& id : shown) {
        auto* chip = new SummaryBox(QColor(), summaryAlpha(material_palette::kAmber, 0.5), 15, chips);
        chip->setGradient(summaryAlpha(material_palette::kAmber, 0.2), summaryAlpha(material_palette::kOrange, 0.2));
        chip->setObjectName(QStringLiteral("achievement:") + id);
        const QString name = gamification_summary::achievementName(id, _translate);
        chip->setAccessibleName(name);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(4);
        row->addWidget(summaryIcon(gamification_summary::achievementIcon(id), gamification_colors::kAmber700, 14, chip));
        QFont f = ThemeData::current().baseFont();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        row->addWidget(summaryLabel(name, f, gamification_colors::kAmber800, chip, false));
        flow->addWidget(chip);
    }
    column->addWidget(chips);
    return box;
}

// Shadow first, then the gradient, so the card lies on top of its shadow. The rectangle is the
// widget less the shadow room: at 400 by 300 the card is 376 by 272, starting at (12, 6).
void GamificationSummaryCard::paintEvent(QPaintEvent*) {
    const bool dark = summaryDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kShadowSide, kShadowTop, -kShadowSide, -kShadowBottom);
    AppDesign::paintShadows(p, card, 20,
                            {ShadowSpec{dark ? summaryAlpha(Qt::black, 0.3) : summaryAlpha(material_palette::kGrey, 0.15),
                                        QPointF(0, 8), 20, 0}});
    QLinearGradient g(card.topLeft(), card.bottomRight());
    g.setColorAt(0, dark ? gamification_colors::kCardDarkFrom : gamification_colors::kCardLightFrom);
    g.setColorAt(1, dark ? gamification_colors::kCardDarkTo : gamification_colors::kCardLightTo);
    QPainterPath path;
    path.addRoundedRect(card, 20, 20);
    p.fillPath(path, g);
}
