/*
 * Draws a card with four ranked lists on tabs, a level filter above them and a refresh button. The
 * free functions sort a response into a map by domain and work out names, colours, filter levels
 * and the page height. The card keeps that map, the last refresh time and the minimum level; a
 * change to them goes through setData or setMinLevel into rebuild, which makes the pages anew.
 * Tab, page and table row share one index, so their order must stay the same, and the table's keys
 * must match those of domainKeys and entriesOf.
 */
#include "widgets/controls/network_leaderboard_card.h"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "corewire/records/core_gamification.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/filter_chip_style.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

// The key finds the domain's list in the map and ends its page's object name. The title and
// description are translation keys, looked up when the card is built.
struct LeaderboardDomain {
    const char* key;
    const char* icon;
    const char* title;
    const char* description;
};

// The position here is the tab and page index. A key that entriesOf does not fill would give an
// empty list, and the page would show its empty text.
constexpr LeaderboardDomain kLeaderboardDomains[] = {
    {"collector", "menu_book", "leaderboard_collector", "leaderboard_collector_desc"},
    {"reader", "auto_stories", "leaderboard_reader", "leaderboard_reader_desc"},
    {"lender", "handshake", "leaderboard_lender", "leaderboard_lender_desc"},
    {"cataloguer", "shelves", "leaderboard_cataloguer", "leaderboard_cataloguer_desc"},
};

// Caps the rows drawn on a page. tabHeight uses the same cap, so the height and the number of rows
// change together.
constexpr int kLeaderboardRows = 6;

// Older icon fonts lack the shelves glyph; a row of books stands in.
QString leaderboardIcon(const LeaderboardDomain& domain) {
    const QString name = QLatin1String(domain.icon);
    return material_icon::hasGlyph(name) ? name : QStringLiteral("library_books");
}

// Keeps the order of the response, because the position in the list later becomes the rank. The
// own entry gets the name passed in, in place of the one it came with.
QList<LeaderboardEntry> leaderboardList(const std::vector<corewire::CoreLeaderboardEntry>& entries, const QString& ownName) {
    QList<LeaderboardEntry> out;
    for (const corewire::CoreLeaderboardEntry& e : entries) {
        LeaderboardEntry entry = LeaderboardEntry::fromCore(e);
        if (entry.isSelf) entry.libraryName = ownName;
        out.append(entry);
    }
    return out;
}

// The alpha, from 0 to 1, replaces the colour's own alpha and is not multiplied with it.
QColor leaderboardTint(const QColor& color, qreal alpha) {
    QColor c = color;
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

namespace network_leaderboard {

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid.
const QStringList& domainKeys() {
    static const QStringList keys{QStringLiteral("collector"), QStringLiteral("reader"), QStringLiteral("lender"),
                                  QStringLiteral("cataloguer")};
    return keys;
}

// Inserts a list for each of the four domains even when it is empty.
LeaderboardByDomain entriesOf(const corewire::CoreLeaderboardResponse& response, const QString& ownName) {
    LeaderboardByDomain out;
    out.insert(QStringLiteral("collector"), leaderboardList(response.collector, ownName));
    out.insert(QStringLiteral("reader"), leaderboardList(response.reader, ownName));
    out.insert(QStringLiteral("lender"), leaderboardList(response.lender, ownName));
    out.insert(QStringLiteral("cataloguer"), leaderboardList(response.cataloguer, ownName));
    return out;
}

// Levels 0 to 5 have names of their own. From 6 up they share the last name with a plus sign, so 6
// and 9 read the same.
QString levelName(int level, const TranslateFn& translate) {
    switch (level) {
        case 0: return translate(QStringLiteral("level_curieux"));
        case 1: return translate(QStringLiteral("level_novice"));
        case 2: return translate(QStringLiteral("level_apprenti"));
        case 3: return translate(QStringLiteral("level_bronze"));
        case 4: return translate(QStringLiteral("level_silver"));
        case 5: return translate(QStringLiteral("level_gold"));
        default: break;
    }
    // Below 0 never reaches the card; it reads as the first level.
    if (level < 0) return translate(QStringLiteral("level_curieux"));
    return translate(QStringLiteral("level_platine")) + QStringLiteral("+");
}

// Splits the levels as levelName does: 1 to 5 have their own colours, 6 and above share one, and 0
// or less is grey.
QColor levelColor(int level) {
    switch (level) {
        case 1: return QColor::fromRgba(0xFF764BA2);
        case 2: return QColor::fromRgba(0xFF667EEA);
        case 3: return QColor::fromRgba(0xFFCD7F32);
        case 4: return QColor::fromRgba(0xFFC0C0C0);
        case 5: return QColor::fromRgba(0xFFFFD700);
        default: break;
    }
    if (level >= 6) return QColor::fromRgba(0xFFE5E4E2);
    return QColor::fromRgba(0xFF9E9E9E);
}

// The longest of the four lists sets one height for all pages, so switching tabs does not resize
// the card. Three rows give 3 * 56 + 48 + 8 = 224. No rows give 56, raised to 100. Six or more
// count as six and give 392, just under the upper bound.
int tabHeight(const LeaderboardByDomain& entries) {
    qsizetype rows = 0;
    for (const QString& key : domainKeys()) rows = std::max(rows, entries.value(key).size());
    rows = std::clamp<qsizetype>(rows, 0, kLeaderboardRows);
    return std::clamp(int(rows) * 56 + 48 + 8, 100, 396);
}

// Stops at the first entry whose level differs from the one before it, so comparing with the last
// level seen is enough. Level 0 counts here although it gets no chip: levels 0 and 2 return true
// and lead to one level chip beside the one for everything. No entries give false.
bool hasMultipleLevels(const LeaderboardByDomain& entries) {
    std::optional<int> seen;
    for (const QString& key : domainKeys()) {
        for (const LeaderboardEntry& e : entries.value(key)) {
            if (seen && *seen != e.level) return true;
            seen = e.level;
        }
    }
    return false;
}

// The set drops duplicates and sorts upwards: levels 3, 0, 1, 3 give 1, 3. Level 0 is left out
// because a minimum of 0 already means no filter.
QList<int> filterLevels(const LeaderboardByDomain& entries) {
    std::set<int> levels;
    for (const QString& key : domainKeys()) {
        for (const LeaderboardEntry& e : entries.value(key)) {
            if (e.level >= 1) levels.insert(e.level);
        }
    }
    return QList<int>(levels.begin(), levels.end());
}

// A minimum of 0 returns the list untouched. Otherwise the order is kept: with a minimum of 2,
// levels 5, 1, 2 leave 5, 2.
QList<LeaderboardEntry> filtered(const QList<LeaderboardEntry>& entries, int minLevel) {
    if (minLevel == 0) return entries;
    QList<LeaderboardEntry> out;
    for (const LeaderboardEntry& e : entries) {
        if (e.level >= minLevel) out.append(e);
    }
    return out;
}

// Text that does not parse as an ISO date is returned as it is. The divisions round down: 3599
// seconds read as 59 minutes, and 90000 seconds as 1 day.
QString formatStaleness(const QString& text, const QDateTime& now, const TranslateFn& translate) {
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) return text;
    const qint64 seconds = at.secsTo(now);
    // The translation marks the place of the number with %d, which is replaced as plain text.
    const auto counted = [&](const char* key, qint64 n) {
        return translate(QLatin1String(key)).replace(QStringLiteral("%d"), QString::number(n));
    };
    // A time ahead of now gives a negative count and lands here too.
    if (seconds < 60) return translate(QStringLiteral("synced_just_now"));
    if (seconds < 3600) return counted("synced_minutes_ago", seconds / 60);
    // Days are tested before the hours below, which leaves 3600 to 86399 seconds, or 1 to 23
    // hours, for the last line.
    if (seconds >= 24 * 3600) return counted("synced_days_ago", seconds / (24 * 3600));
    return counted("synced_hours_ago", seconds / 3600);
}

}  // namespace network_leaderboard

// Builds the parts that stay for the card's life; chips and pages come from rebuild. The options
// are moved into the member first, so the body must read _options and not the parameter. The
// translate function is called right here and has to be set beforehand.
NetworkLeaderboardCard::NetworkLeaderboardCard(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("networkLeaderboardCard"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    const ThemeData& theme = ThemeData::current();
    const TranslateFn& tr = _options.translate;
    // A fully transparent card colour counts as not set and gives way to the general surface
    // colour; the border below works alike.
    const QColor cardColor = theme.card.color.alpha() > 0 ? theme.card.color : theme.colors.surface;
    const QColor border = theme.card.border.alpha() > 0 ? theme.card.border : theme.colors.outlineVariant;
    // The object name in the selector keeps the border and background off the child widgets.
    setStyleSheet(QStringLiteral("QWidget#networkLeaderboardCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                      .arg(cssColor(cardColor), cssColor(border))
                      .arg(theme.card.radius));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 14, 16, 12);
    v->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* mark = new QLabel(this);
    mark->setPixmap(material_icon::pixmap(QStringLiteral("leaderboard"), theme.colors.primary, 26, devicePixelRatioF()));
    header->addWidget(mark, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(tr(QStringLiteral("leaderboard_title")), this);
    title->setObjectName(QStringLiteral("leaderboardTitle"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(cssColor(theme.colors.onSurface)));
    titles->addWidget(title);
    _staleness = new QLabel(this);
    _staleness->setObjectName(QStringLiteral("leaderboardStaleness"));
    _staleness->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant));
    titles->addWidget(_staleness);
    header->addLayout(titles, 1);
    _refresh = new QToolButton(this);
    _refresh->setObjectName(QStringLiteral("leaderboardRefresh"));
    _refresh->setIcon(material_icon::icon(QStringLiteral("refresh"), theme.colors.onSurfaceVariant, 22));
    _refresh->setIconSize(QSize(22, 22));
    _refresh->setToolTip(tr(QStringLiteral("action_refresh")));
    _refresh->setAccessibleName(_refresh->toolTip());
    _refresh->setAutoRaise(true);
    connect(_refresh, &QToolButton::clicked, this, &NetworkLeaderboardCard::handleRefresh);
    header->addWidget(_refresh, 0, Qt::AlignTop);
    // Sits beside the button in the header; handleRefresh shows one and hides the other, so they
    // seem to share one place.
    _spinner = new ProgressSpinner(theme.colors.primary, 20, 2, this);
    _spinner->setObjectName(QStringLiteral("leaderboardRefreshing"));
    _spinner->hide();
    header->addWidget(_spinner, 0, Qt::AlignTop);
    v->addLayout(header);

    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("leaderboardTabs"));
    _tabs->setExpanding(true);
    _tabs->setDrawBase(true);
    _tabs->setIconSize(QSize(22, 22));
    _tabs->setUsesScrollButtons(false);
    for (const LeaderboardDomain& d : kLeaderboardDomains) {
        // The tabs show an icon without text, so the title goes into the tooltip and the
        // accessible name.
        const int i = _tabs->addTab(material_icon::icon(leaderboardIcon(d), theme.colors.primary, 22), QString());
        _tabs->setTabToolTip(i, tr(QLatin1String(d.title)));
        _tabs->setAccessibleTabName(i, tr(QLatin1String(d.title)));
    }
    v->addWidget(_tabs);

    _filterScroll = new QScrollArea(this);
    _filterScroll->setObjectName(QStringLiteral("leaderboardLevelFilters"));
    // Tab goes to the chips inside; the strip itself has nothing to show the focus with.
    _filterScroll->setFocusPolicy(Qt::NoFocus);
    _filterScroll->setFrameShape(QFrame::NoFrame);
    _filterScroll->setWidgetResizable(true);
    _filterScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _filterScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _filterScroll->setMinimumHeight(filter_chip::kMinimumHeight + 6);
    // The selector reaches the viewport and the strip inside it, so the card's own background
    // shows through.
    _filterScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"));
    _filterStrip = new QWidget(_filterScroll);
    _filterLayout = new QHBoxLayout(_filterStrip);
    _filterLayout->setContentsMargins(0, 2, 0, 2);
    _filterLayout->setSpacing(6);
    _filterScroll->setWidget(_filterStrip);
    v->addWidget(_filterScroll);

    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("leaderboardPages"));
    v->addWidget(_pages);
    // The tab bar leads and the pages follow. Nothing sets the tab from the page, which is why
    // rebuild takes the current index from the tabs.
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    // Comes last because it uses the staleness label, the filter strip, the tabs and the page
    // stack.
    rebuild();
}

// Replaces entries and time together, then redraws once. Without a refresh time the staleness line
// is hidden.
void NetworkLeaderboardCard::setData(LeaderboardByDomain entriesByDomain, std::optional<QString> lastRefreshed) {
    _entries = std::move(entriesByDomain);
    _lastRefreshed = std::move(lastRefreshed);
    rebuild();
}

void NetworkLeaderboardCard::setMinLevel(int level) {
    if (_minLevel == level) return;
    _minLevel = level;
    rebuild();
}

// The timer, not the host, ends the refreshing state: the flag blocks further calls until
// refreshingMs have passed. New entries come separately through setData.
void NetworkLeaderboardCard::handleRefresh() {
    if (_refreshing) return;
    _refreshing = true;
    _refresh->hide();
    _spinner->show();
    const auto done = [this] {
        _refreshing = false;
        _spinner->hide();
        _refresh->show();
    };
    // With the card as context, the timer's callback is dropped if the card is destroyed first.
    QTimer::singleShot(_options.refreshingMs, this, done);
    // The ring turns for its time even when the host fails at once; the failure goes on.
    if (_options.onRefresh) _options.onRefresh();
}

QWidget* NetworkLeaderboardCard::filterRow() const { return _filterScroll; }

QStringList NetworkLeaderboardCard::filterChipLabels() const {
    QStringList out;
    for (QPushButton* chip : _filterStrip->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) out << chip->text();
    return out;
}

// Index 0 clears the filter; index i stands for _chipLevels[i - 1], and other indexes are ignored.
// With levels 1 and 3, index 2 sets the minimum to 3, and the same tap again sets it back to 0.
void NetworkLeaderboardCard::tapFilterChip(int index) {
    if (index == 0) {
        setMinLevel(0);
        return;
    }
    if (index < 1 || index > _chipLevels.size()) return;
    const int level = _chipLevels.at(index - 1);
    setMinLevel(_minLevel == level ? 0 : level);
}

// Usually runs inside a chip's own clicked signal, by way of tapFilterChip, setMinLevel and
// rebuild. The chip that was tapped is among those removed, so it must outlive this call.
void NetworkLeaderboardCard::rebuildFilters() {
    while (QLayoutItem* item = _filterLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Takes the old chip out of the strip at once, so filterChipLabels does not list it
            // while its deletion is pending.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget. The closing stretch
        // has no widget and is removed by this line alone.
        delete item;
    }
    // Must be renewed together with the chips, since tapFilterChip finds the level by the chip's
    // position.
    _chipLevels = network_leaderboard::filterLevels(_entries);
    const ThemeData& theme = ThemeData::current();
    const auto chip = [&](const QString& label, bool selected, const std::optional<QColor>& ink, int index) {
        auto* button = new QPushButton(label, _filterStrip);
        button->setObjectName(QStringLiteral("leaderboardLevelChip"));
        button->setCheckable(true);
        button->setChecked(selected);
        button->setMinimumHeight(filter_chip::kMinimumHeight - 4);
        QString style = filter_chip::styleSheet(theme, selected);
        // The level's own colour on its chip, darkened where it would fade into a light card.
        if (ink) style += QStringLiteral("QPushButton { color: %1; }").arg(cssColor(theme.colors.dark ? *ink : ink->darker(135)));
        button->setStyleSheet(style);
        // The index is copied into the handler, because the lambda's parameter is gone by the time
        // of a tap.
        connect(button, &QPushButton::clicked, this, [this, index] { tapFilterChip(index); });
        _filterLayout->addWidget(button);
    };
    chip(_options.translate(QStringLiteral("filter_all")), _minLevel == 0, std::nullopt, 0);
    for (int i = 0; i < _chipLevels.size(); ++i) {
        const int level = _chipLevels.at(i);
        chip(network_leaderboard::levelName(level, _options.translate) + QStringLiteral("+"), _minLevel == level,
             network_leaderboard::levelColor(level), i + 1);
    }
    // Takes up the spare width, so the chips stay together at the start of the row.
    _filterLayout->addStretch(1);
}

// Brings the widgets in line with the stored entries, time and minimum level. The pages are thrown
// away and built again, while the tab bar is left alone and so remembers which domain was open.
void NetworkLeaderboardCard::rebuild() {
    _staleness->setVisible(_lastRefreshed.has_value());
    // The age is worked out here and does not advance by itself; it changes at the next rebuild.
    if (_lastRefreshed) _staleness->setText(network_leaderboard::formatStaleness(*_lastRefreshed, _options.now(), _options.translate));
    const bool filters = network_leaderboard::hasMultipleLevels(_entries);
    _filterScroll->setVisible(filters);
    if (filters) rebuildFilters();
    const int current = _tabs->currentIndex();
    while (_pages->count() > 0) {
        QWidget* page = _pages->widget(0);
        // removeWidget does not delete the page, which stays a child of the stack until
        // deleteLater takes effect. Removing it first lowers the count and lets the loop end.
        _pages->removeWidget(page);
        page->deleteLater();
    }
    // Adds the pages in table order, so that page i belongs to tab i.
    for (int i = 0; i < 4; ++i) _pages->addWidget(buildDomainPage(i));
    // A tab bar without a current tab reports -1, which becomes the first page.
    _pages->setCurrentIndex(std::max(0, current));
    // Measured on the unfiltered entries, so choosing a level does not make the card jump in
    // height.
    _pages->setFixedHeight(network_leaderboard::tabHeight(_entries));
}

// The index must lie within the domain table. The page holds either one centred text, when nothing
// passes the filter, or a heading and the ranked rows.
QWidget* NetworkLeaderboardCard::buildDomainPage(int index) {
    const ThemeData& theme = ThemeData::current();
    const LeaderboardDomain& domain = kLeaderboardDomains[index];
    const QList<LeaderboardEntry> entries =
        network_leaderboard::filtered(_entries.value(QLatin1String(domain.key)), _minLevel);
    auto* page = new QWidget(_pages);
    page->setObjectName(QStringLiteral("leaderboardPage_") + QLatin1String(domain.key));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 6, 0, 0);
    v->setSpacing(0);
    if (entries.isEmpty()) {
        // Tells a domain without entries from one whose entries the level filter may have hidden.
        auto* empty = new QLabel(_options.translate(_minLevel == 0 ? QStringLiteral("leaderboard_empty") : QStringLiteral("leaderboard_empty_filter")), page);
        empty->setObjectName(QStringLiteral("leaderboardEmpty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(style_sheets::sizedInk(theme.colors.onSurfaceVariant, 13));
        v->addWidget(empty, 1);
        return page;
    }
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* icon = new QLabel(page);
    icon->setPixmap(material_icon::pixmap(leaderboardIcon(domain), theme.colors.primary, 18, devicePixelRatioF()));
    heading->addWidget(icon);
    auto* name = new QLabel(_options.translate(QLatin1String(domain.title)), page);
    name->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px; color: %1;").arg(cssColor(theme.colors.onSurface)));
    heading->addWidget(name);
    auto* description = new ElidedLabel(_options.translate(QLatin1String(domain.description)), page);
    description->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant));
    heading->addWidget(description, 1);
    v->addLayout(heading);
    v->addSpacing(4);
    // The rank is the position in the filtered list, counted from 1: if the list's second entry is
    // the first to pass the filter, it is shown as 1. Rows past the cap are not built.
    for (int k = 0; k < std::min<qsizetype>(entries.size(), kLeaderboardRows); ++k) v->addWidget(buildRankRow(k + 1, entries.at(k), page));
    v->addStretch(1);
    return page;
}

// The rank must be 1 or more, since it picks the medal. Names and values come from the entry as
// they are, and the own row differs by its tint, bold name and added note.
QWidget* NetworkLeaderboardCard::buildRankRow(int rank, const LeaderboardEntry& entry, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* row = new QWidget(parent);
    // shownRows recognises rows by these names: they must start with "leaderboard" and end with
    // "Row".
    row->setObjectName(entry.isSelf ? QStringLiteral("leaderboardOwnRow") : QStringLiteral("leaderboardRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setFixedHeight(48);
    if (entry.isSelf) {
        row->setStyleSheet(QStringLiteral("QWidget#leaderboardOwnRow { background: %1; border-radius: 8px; }")
                               .arg(cssColor(leaderboardTint(theme.colors.primary, 0.10))));
    }
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 0, 8, 0);
    h->setSpacing(10);
    auto* badge = new QLabel(row);
    badge->setObjectName(QStringLiteral("leaderboardRank"));
    badge->setFixedWidth(32);
    badge->setAlignment(Qt::AlignCenter);
    static const QRgb medals[] = {0xFFFFD700, 0xFFC0C0C0, 0xFFCD7F32};
    if (rank <= 3) {
        // A medal label has no text, so its rank is given as the accessible name instead.
        badge->setPixmap(material_icon::pixmap(QStringLiteral("emoji_events"), QColor::fromRgba(medals[rank - 1]), 22, devicePixelRatioF()));
        badge->setAccessibleName(QStringLiteral("#") + QString::number(rank));
    } else {
        badge->setText(QStringLiteral("#") + QString::number(rank));
        badge->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
    }
    h->addWidget(badge);
    const QString shownName = entry.isSelf ? entry.libraryName + QStringLiteral(" (") + _options.translate(QStringLiteral("leaderboard_you")) + QStringLiteral(")")
                                           : entry.libraryName;
    // The name takes the spare width and is cut when too long, which leaves the level and value
    // whole.
    auto* name = new ElidedLabel(shownName, row);
    name->setObjectName(QStringLiteral("leaderboardName"));
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;%2")
                            .arg(cssColor(theme.colors.onSurface), entry.isSelf ? QStringLiteral(" font-weight: 700;") : QString()));
    h->addWidget(name, 1);
    const QColor level = network_leaderboard::levelColor(entry.level);
    auto* tag = new QLabel(network_leaderboard::levelName(entry.level, _options.translate), row);
    tag->setObjectName(QStringLiteral("leaderboardLevel"));
    // Text and background come from the one level colour: a faint tint behind, and a lighter shade
    // on a dark theme or a darker one on a light theme to keep the text readable.
    tag->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px; font-size: 12px; font-weight: 600;")
                           .arg(cssColor(leaderboardTint(level, 0.18)), cssColor(theme.colors.dark ? level.lighter(120) : level.darker(150))));
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(tag, 0, Qt::AlignVCenter);
    auto* value = new QLabel(QString::number(entry.current), row);
    value->setObjectName(QStringLiteral("leaderboardValue"));
    value->setMinimumWidth(36);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px; color: %1;").arg(cssColor(theme.colors.onSurface)));
    h->addWidget(value);
    return row;
}

// Reads the rows back from the built widgets as pairs of rank text and name. Ranks 1 to 3 give an
// empty rank text because they carry a medal picture. The name is the full one, even where the
// label cuts it. An index without a page gives an empty list.
QList<QPair<QString, QString>> NetworkLeaderboardCard::shownRows(int index) const {
    QList<QPair<QString, QString>> out;
    QWidget* page = _pages->widget(index);
    if (!page) return out;
    for (QWidget* row : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Passes over the heading's labels, which have no object name, and the empty text, whose
        // name does not end in "Row".
        if (!row->objectName().startsWith(QLatin1String("leaderboard")) || !row->objectName().endsWith(QLatin1String("Row"))) continue;
        auto* badge = row->findChild<QLabel*>(QStringLiteral("leaderboardRank"));
        auto* name = row->findChild<ElidedLabel*>(QStringLiteral("leaderboardName"));
        out.append({badge ? badge->text() : QString(), name ? name->fullText() : QString()});
    }
    return out;
}

// Gives nothing both when there is no such page and when the page has rows.
std::optional<QString> NetworkLeaderboardCard::emptyText(int index) const {
    QWidget* page = _pages->widget(index);
    auto* empty = page ? page->findChild<QLabel*>(QStringLiteral("leaderboardEmpty")) : nullptr;
    if (!empty) return std::nullopt;
    return empty->text();
}
