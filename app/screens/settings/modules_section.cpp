/*
 * Builds the column of feature switches on the settings page and keeps it in step with the stored
 * settings. A static table ties each numbered row to its texts and its ThemeProvider getter and
 * setter, and the free functions below it answer from a row number whether the row shows, what its
 * switch reads and how a click is stored. The constructor turns the table into cards. Clicks go
 * through setRow to the store, and notices from the store, the ownership provider, the loan card
 * and the search query lead back to refresh, which sets visibility and switch positions again.
 */
#include "screens/settings/modules_section.h"

#include <stdexcept>

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "state/app_globals.h"
#include "state/ownership_preference_provider.h"
#include "state/theme_provider.h"
#include "screens/help/contextual_help.h"
#include "screens/loans/loans_confirm_dialog.h"
#include "screens/settings/loan_settings_card.h"
#include "widgets/controls/settings_tile.h"
#include "backends/lending_backend.h"
#include "models/copy.h"
#include "models/loan.h"
#include "backends/profile_backend.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace modules_section {

namespace {

// A row number, not an index: the constructor subtracts one to reach the table entry. rowsFromTo
// repeats the number as a literal, so the two have to change together.
constexpr int kMcpRow = 22;
// The scope written when row 11 is switched on and compared against in refresh. Off is stored as
// no scope at all, not as a second string.
const QString kOwnershipAll = QStringLiteral("all");

// Keys for finding the section as a whole. Single cards are filtered separately, by the title and
// description keys kept in _rows. The list is built on the first call and the same object is
// returned afterwards.
const QStringList& moduleSearchKeys() {
    static const QStringList keys{
        "modules", "quotes_module", "quotes_module_desc", "gamification_module", "gamification_desc", "games_module",
        "games_module_desc", "memory_game_module", "memory_game_module_desc", "sliding_puzzle_module",
        "sliding_puzzle_module_desc", "network_gamification", "network_gamification_desc", "share_gamification_stats",
        "share_gamification_stats_desc", "collections_module", "collections_module_desc", "group_by_collections_title",
        "group_by_collections_desc", "settings_show_not_owned_books", "settings_show_not_owned_books_desc",
        "commerce_module", "commerce_module_desc", "audio_module", "audio_module_desc", "auto_approve_loans_title",
        "auto_approve_loans_desc", "enable_borrowing_module", "borrowing_module_desc", "settings_allow_private_books",
        "settings_allow_private_books_desc", "module_digital_formats", "module_digital_formats_desc", "mcp_integration",
        "mcp_description", "settings_linked_devices", "settings_linked_devices_desc", "settings_notif_enabled",
        "settings_notif_enabled_desc", "settings_notif_connections", "settings_notif_connections_desc",
        "settings_notif_loans", "settings_notif_loans_desc", "settings_notif_discoveries",
        "settings_notif_discoveries_desc", "module_operation_log_viewer", "module_operation_log_desc", "enable_taxonomy",
        "settings_notifications", "settings_developer_tools"};
    return keys;
}

// Finds a row by position, so the table must stay in number order without gaps: number 1 is index
// 0 and 27 is index 26. A number outside that range gives null, which each caller handles.
const SwitchRow* rowNumbered(int number) {
    const std::vector<SwitchRow>& rows = switchRows();
    if (number < 1 || number > static_cast<int>(rows.size())) return nullptr;
    return &rows[static_cast<size_t>(number - 1)];
}

}  // namespace

// Besides the number, an entry carries its text keys, icon, help topic, indent and flag accessors.
// An indent of 16 marks a row below another feature, and 32 one level deeper, as with row 8 under
// row 7. Member pointers are used instead of values, so the table can be static and be read
// against whichever ThemeProvider is passed in.
const std::vector<SwitchRow>& switchRows() {
    using T = ThemeProvider;
    static const std::vector<SwitchRow> rows{
        {1, "quotes_module", "quotes_module_desc", "format_quote", "quotes_module", 0, &T::quotesEnabled, &T::setQuotesEnabled},
        {2, "gamification_module", "gamification_desc", "emoji_events", "gamification_module", 0, &T::gamificationEnabled,
         &T::setGamificationEnabled},
        {3, "games_module", "games_module_desc", "sports_esports", "games_module", 0, &T::gamesEnabled, &T::setGamesEnabled},
        {4, "memory_game_module", "memory_game_module_desc", "auto_stories", "memory_game", 16, &T::memoryGameEnabled,
         &T::setMemoryGameEnabled, false, {&T::gamesEnabled}},
        {5, "sliding_puzzle_module", "sliding_puzzle_module_desc", "grid_view", "sliding_puzzle", 16, &T::slidingPuzzleEnabled,
         &T::setSlidingPuzzleEnabled, false, {&T::gamesEnabled}},
        {6, "hangman_module", "hangman_module_desc", "text_fields", "hangman", 16, &T::hangmanEnabled, &T::setHangmanEnabled,
         false, {&T::gamesEnabled}},
        {7, "network_gamification", "network_gamification_desc", "leaderboard", "network_gamification", 16,
         &T::networkGamificationEnabled, &T::setNetworkGamificationEnabled, false,
         {&T::gamificationEnabled, &T::networkDiscoveryEnabled}},
        {8, "share_gamification_stats", "share_gamification_stats_desc", "share", "share_gamification_stats", 32,
         &T::shareGamificationStats, &T::setShareGamificationStats, false,
         {&T::networkGamificationEnabled, &T::gamificationEnabled, &T::networkDiscoveryEnabled}},
        {9, "collections_module", "collections_module_desc", "collections_bookmark", "collections", 0, &T::collectionsEnabled,
         &T::setCollectionsEnabled},
        {10, "group_by_collections_title", "group_by_collections_desc", "auto_stories", "group_by_collections", 0,
         &T::groupByCollections, &T::setGroupByCollections, false, {&T::collectionsEnabled}},
        // The ownership scope, which is not a flag of the store.
        {11, "settings_show_not_owned_books", "settings_show_not_owned_books_desc", "visibility", "", 0},
        {12, "carousel_own_lib_title", "carousel_own_lib_desc", "new_releases", "", 0, &T::carouselHiddenOwnLib,
         &T::setCarouselHiddenOwnLib, true},
        {13, "carousel_peer_lib_title", "carousel_peer_lib_desc", "new_releases", "", 0, &T::carouselHiddenPeerLib,
         &T::setCarouselHiddenPeerLib, true},
        {14, "commerce_module", "commerce_module_desc", "storefront", "commerce_module", 0, &T::commerceEnabled,
         &T::setCommerceEnabled},
        {15, "audio_module", "audio_module_desc", "headphones", "audio", 0, &T::audioEnabled, &T::setAudioEnabled},
        {16, "speech_to_text_setting", "speech_to_text_setting_desc", "mic", "speech_to_text", 0, &T::speechToTextEnabled,
         &T::setSpeechToTextEnabled},
        {17, "auto_approve_loans_title", "auto_approve_loans_desc", "auto_awesome", "auto_approve_loans", 0,
         &T::autoApproveLoanRequests, &T::setAutoApproveLoanRequests},
        {18, "enable_borrowing_module", "borrowing_module_desc", "swap_horiz", "enable_borrowing", 0, &T::canBorrowBooks,
         &T::setCanBorrowBooks},
        {19, "enable_lending_module", "lending_module_desc", "handshake", "enable_lending", 0, &T::canLendBooks,
         &T::setCanLendBooks},
        {20, "settings_allow_private_books", "settings_allow_private_books_desc", "visibility_off", "allow_private_books", 0,
         &T::allowPrivateBooks, &T::setAllowPrivateBooks, false, {&T::networkDiscoveryEnabled}},
        {21, "module_digital_formats", "module_digital_formats_desc", "tablet_mac", "digital_formats", 0,
         &T::digitalFormatsEnabled, &T::setDigitalFormatsEnabled},
        {22, "mcp_integration", "mcp_description", "extension", "", 0, &T::mcpEnabled, &T::setMcpEnabled},
        {23, "settings_notif_enabled", "settings_notif_enabled_desc", "notifications", "notif_enabled", 0,
         &T::notificationsEnabled, &T::setNotificationsEnabled},
        {24, "settings_notif_connections", "settings_notif_connections_desc", "people_outline", "notif_connections", 0,
         &T::notifConnectionsEnabled, &T::setNotifConnectionsEnabled, false, {&T::notificationsEnabled}},
        {25, "settings_notif_loans", "settings_notif_loans_desc", "menu_book", "notif_loans", 0, &T::notifLoansEnabled,
         &T::setNotifLoansEnabled, false, {&T::notificationsEnabled}},
        {26, "settings_notif_discoveries", "settings_notif_discoveries_desc", "explore", "notif_discoveries", 0,
         &T::notifDiscoveriesEnabled, &T::setNotifDiscoveriesEnabled, false, {&T::notificationsEnabled}},
        {27, "module_operation_log_viewer", "module_operation_log_desc", "receipt_long", "", 0, &T::operationLogViewerEnabled,
         &T::setOperationLogViewerEnabled},
    };
    return rows;
}

// The row shows only if each listed flag is on. Row 8 lists three, so network discovery being off
// hides it even with both gamification flags on. Unused slots of the fixed array are null and
// skipped, and a row with no flags, or an unknown number, counts as shown.
bool rowShown(int number, const ThemeProvider& s) {
    const SwitchRow* row = rowNumbered(number);
    if (!row) return true;
    for (SwitchRow::Flag flag : row->shownWhen) {
        if (flag && !(s.*flag)()) return false;
    }
    return true;
}

// Comparing with `inverted` flips the flag where needed. For row 12 a hidden flag of false gives
// false != true, so the switch is on; for an ordinary row the flag passes through unchanged. A row
// without a getter answers with the ownership scope instead, and an unknown number reads as off.
bool rowValue(int number, const ThemeProvider& s, bool ownershipAll) {
    const SwitchRow* row = rowNumbered(number);
    if (!row) return false;
    if (!row->get) return ownershipAll;
    return (s.*(row->get))() != row->inverted;
}

// The counterpart of rowValue, using the same flip on the way in: switching row 12 on calls its
// setter with true != true, that is hidden = false. If one of the two functions changes, the other
// must follow, or a switch would jump back at the next refresh.
void setRow(int number, bool on, ThemeProvider& s, OwnershipPreferenceProvider* ownership) {
    const SwitchRow* row = rowNumbered(number);
    if (!row) return;
    // A missing setter marks row 11, whose value lives in the ownership provider. Without that
    // provider the click stores nothing.
    if (!row->set) {
        if (ownership) ownership->setScope(on ? std::optional<QString>(kOwnershipAll) : std::nullopt);
        return;
    }
    (s.*(row->set))(on != row->inverted);
}

// Describes the section to the settings page: its place, its search keys and a factory for its
// widget. The widget itself is created only when `build` is called.
SettingsSection section() {
    SettingsSection s;
    s.order = 6;
    s.idPrefix = QStringLiteral("modules_");
    s.icon = QStringLiteral("extension");
    s.titleKey = QStringLiteral("modules");
    s.searchKeys = [](bool) { return moduleSearchKeys(); };
    s.focusNames = {QStringLiteral("modules")};
    // The widget keeps references to the services and the page state, not copies, so both have to
    // outlive it. Its own lifetime is left to the Qt parent.
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        return new ModulesSection(context.services, context.state, context.parent);
    };
    return s;
}

}  // namespace modules_section

ModulesSection::ModulesSection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent)
    : QWidget(parent), _services(services), _state(state) {
    using namespace modules_section;
    // The column is filled strictly from top to bottom, so the order of the statements below is
    // the order on the page. Switches are created without a value; the refresh at the end gives
    // them their first one.
    setObjectName(QStringLiteral("modulesSection"));
    const TranslateFn& tr = _services.translate;
    const ThemeData& theme = ThemeData::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);

    // Makes one card from a table row and records it in _rows. The lambda captures locals by
    // reference and is therefore only for use inside this constructor; the click handler it
    // connects outlives the constructor and captures copies.
    const auto switchCard = [&](const SwitchRow& row) {
        const QString title = tr(QLatin1String(row.titleKey));
        const QString description = tr(QLatin1String(row.descriptionKey));
        auto* wrap = new QWidget(this);
        auto* margins = new QVBoxLayout(wrap);
        margins->setContentsMargins(16, 0, 16, 12);
        auto* tile = new SettingsTile({QLatin1String(row.icon), {}, title, description, false, true, row.indent}, wrap);
        margins->addWidget(tile);
        // Tests the first character, so an empty topic means no help button. The pointer itself
        // must not be null.
        if (*row.helpTopic) tile->addTitleWidget(new HelpAffordance(QLatin1String(row.helpTopic), tr, tile));
        auto* toggle = new ToggleSwitch(tile);
        // The name carries the row number, so a switch can be found as moduleSwitch_18, for
        // example.
        toggle->setObjectName(QStringLiteral("moduleSwitch_%1").arg(row.number));
        toggle->setAccessibleName(title);
        toggle->setAccessibleDescription(description);
        tile->addTrailing(toggle);
        const int number = row.number;
        // QCheckBox::clicked fires for user clicks and not for setChecked, so refresh can move the
        // switches without writing to the store or asking a question again.
        connect(toggle, &QCheckBox::clicked, this, [this, number, toggle](bool on) {
            if (!_services.settings) return;
            // Borrowing (18) and lending (19) may have open loans when they go off, so that
            // direction takes the asking route. Switching them on goes straight to setRow like the
            // other rows.
            if (!on && (number == 18 || number == 19)) {
                zone::spawn(turnLoansSwitchOff(number, toggle));
                return;
            }
            setRow(number, on, *_services.settings, _services.ownership);
            // The audiobook corner reads its switch once, at start-up.
            if (number == 15) AppSnackBar::info(this, _services.translate(QStringLiteral("restart_required_for_changes")));
        });
        column->addWidget(wrap);
        // The two keys are what the search compares against for this card. `wrap` is stored
        // instead of the tile so that hiding a row takes its margins away too.
        _rows.push_back({row.number, wrap, toggle, {QLatin1String(row.titleKey), QLatin1String(row.descriptionKey)}});
        return tile;
    };
    const auto heading = [&](const char* key) { column->addWidget(settings_tile::groupHeading(tr(QLatin1String(key)), this)); };
    // Both ends are included. Row 22 is skipped because its card gets extra content and is built
    // separately further down.
    const auto rowsFromTo = [&](int first, int last) {
        for (const SwitchRow& row : switchRows()) {
            if (row.number >= first && row.number <= last && row.number != 22) switchCard(row);
        }
    };

    heading("modules_group_reading_fun");
    rowsFromTo(1, 8);
    heading("modules_group_content");
    rowsFromTo(9, 16);
    heading("modules_group_lending");
    rowsFromTo(17, 17);
    auto* loanWrap = new QWidget(this);
    auto* loanMargins = new QVBoxLayout(loanWrap);
    loanMargins->setContentsMargins(16, 0, 16, 12);
    // The loan card has a wrapper of its own, which refresh reaches through parentWidget() to hide
    // card and margins together.
    _loan = new LoanSettingsCard(_services.lending, tr, loanWrap);
    loanMargins->addWidget(_loan);
    column->addWidget(loanWrap);
    // refresh keeps the loan card hidden until attempted() is true, so the end of its load has to
    // trigger another refresh for the card to appear.
    connect(_loan, &LoanSettingsCard::loadFinished, this, &ModulesSection::refresh);
    rowsFromTo(18, 21);
    heading("modules_group_advanced");

    // The MCP card: its switch, then while on the copy button and the hint.
    {
        const SwitchRow& row = switchRows()[kMcpRow - 1];
        switchCard(row);
        // switchCard has just appended this row, so back() is the MCP card. Another switchCard
        // call between the two lines would attach the extra content to the wrong card.
        QWidget* wrap = _rows.back().card;
        _mcpMore = new QWidget(wrap);
        auto* more = new QVBoxLayout(_mcpMore);
        more->setContentsMargins(16, 16, 16, 12);
        more->setSpacing(12);
        auto* line = new QFrame(_mcpMore);
        line->setFixedHeight(1);
        line->setStyleSheet(style_sheets::flatFill(theme.colors.outlineVariant));
        more->addWidget(line);
        auto* copy = new QPushButton(material_icon::icon(QStringLiteral("content_copy"), Qt::white, 18),
                                     tr(QStringLiteral("copy_mcp_config")), _mcpMore);
        copy->setObjectName(QStringLiteral("mcpCopyConfig"));
        copy->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                                           " padding: 8px 18px; font-weight: 600; }"
                                           " QPushButton:focus { border: 2px solid %2; }")
                                .arg(cssColor(theme.colors.primary), cssColor(theme.colors.onSurface)));
        connect(copy, &QPushButton::clicked, this, [this] { zone::spawn(copyMcpConfig()); });
        more->addWidget(copy, 0, Qt::AlignHCenter);
        _mcpCopy = copy;
        QLabel* hint = settings_tile::label(tr(QStringLiteral("mcp_instructions")), 12, _mcpMore);
        hint->setAlignment(Qt::AlignCenter);
        QFont font = hint->font();
        font.setItalic(true);
        hint->setFont(font);
        hint->setStyleSheet(style_sheets::inkBorderless(material_palette::kGrey.name()));
        more->addWidget(hint);
        // The cast holds because switchCard gives each wrapper a QVBoxLayout. The copy button and
        // hint go inside the same card, so a search that hides the card hides them as well.
        auto* wrapLayout = static_cast<QVBoxLayout*>(wrap->layout());
        wrapLayout->setSpacing(0);
        wrapLayout->addWidget(_mcpMore);
        _mcpMore->setObjectName(QStringLiteral("mcpMore"));
        _mcpMore->setAttribute(Qt::WA_StyledBackground);
        // The selector names the widget by its object name, which keeps the fill and the rounded
        // corners off the line, button and label inside it.
        _mcpMore->setStyleSheet(QStringLiteral("QWidget#mcpMore { background: %1; border-radius: 12px; }")
                                    .arg(cssColor(theme.card.color.isValid() ? theme.card.color : theme.colors.surface)));
    }

    column->addSpacing(16);
    column->addWidget(settings_tile::subHeading(tr(QStringLiteral("settings_notifications")), this));
    column->addSpacing(8);
    rowsFromTo(23, 26);
    column->addSpacing(16);
    column->addWidget(settings_tile::subHeading(tr(QStringLiteral("settings_developer_tools")), this));
    column->addSpacing(8);
    rowsFromTo(27, 27);

    auto* logTile = new SettingsTile({QStringLiteral("terminal"), {}, tr(QStringLiteral("admin_operation_log_title")), {}, true,
                                      true, 16},
                                     this);
    logTile->setObjectName(QStringLiteral("operationLogTile"));
    connect(logTile, &SettingsTile::activated, this, [this] {
        if (!_services.navigator) return;
        // The navigator is passed as an argument, not captured: arguments are copied into the
        // coroutine frame, while captures belong to the lambda object, which is gone once this
        // statement ends and before the push completes.
        zone::spawn([](ShellNavigator* navigator) -> QCoro::Task<> {
            const QString route = QStringLiteral("/operation-log");
            co_await navigator->push(route);
        }(_services.navigator));
    });
    auto* logWrap = new QWidget(this);
    auto* logMargins = new QVBoxLayout(logWrap);
    logMargins->setContentsMargins(16, 0, 16, 12);
    logMargins->addWidget(logTile);
    column->addWidget(logWrap);
    _operationLog = logWrap;

    // Sub-shelves: read at start-up, so a change takes effect at the next start.
    auto* taxonomy = new SettingsTile({QStringLiteral("account_tree"), {}, tr(QStringLiteral("enable_taxonomy")),
                                       QStringLiteral("Gestion de sous-étagères"), false, true, 0},
                                      this);
    _hierarchical = new ToggleSwitch(taxonomy);
    _hierarchical->setObjectName(QStringLiteral("hierarchicalShelvesSwitch"));
    _hierarchical->setAccessibleName(tr(QStringLiteral("enable_taxonomy")));
    // Unlike the numbered rows, this switch is not in _rows: it has its own handler, and refresh
    // reads it from a global instead of from ThemeProvider.
    connect(_hierarchical, &QCheckBox::clicked, this, &ModulesSection::setHierarchical);
    taxonomy->addTrailing(_hierarchical);
    auto* taxonomyWrap = new QWidget(this);
    auto* taxonomyMargins = new QVBoxLayout(taxonomyWrap);
    taxonomyMargins->setContentsMargins(16, 0, 16, 0);
    taxonomyMargins->addWidget(taxonomy);
    column->addWidget(taxonomyWrap);

    if (_services.settings) {
        // An ordinary click only writes to the store; the page follows through this notice. That
        // is how rows 4 to 6 appear or vanish after the games flag changes.
        _services.settings->onChange({ThemeProvider::Setting::Modules, ThemeProvider::Setting::Notifications,
                                      ThemeProvider::Setting::Display, ThemeProvider::Setting::Network},
                                     this, [this] { refresh(); });
    }
    if (_services.ownership) connect(_services.ownership, &OwnershipPreferenceProvider::changed, this, &ModulesSection::refresh);
    connect(&_state, &SettingsPageState::queryChanged, this, &ModulesSection::refresh);
    // Must come last, since refresh uses the loan card, the MCP block, the operation log tile and
    // the sub-shelves switch without checking that they exist.
    refresh();
}

bool ModulesSection::matchesSearch(const QStringList& keys) const {
    return settings_search::matches(_state.query, keys, _services.translate);
}

// Recomputes the whole display from the store, the ownership scope and the query, with nothing
// remembered between calls, so it can be called at any time and as often as needed.
void ModulesSection::refresh() {
    using namespace modules_section;
    const bool ownershipAll = _services.ownership && _services.ownership->ownershipScope() == kOwnershipAll;
    for (Row& row : _rows) {
        // A card needs both its required flags and a search match. Without a settings store the
        // switch cards are all hidden.
        const bool shown = _services.settings && rowShown(row.number, *_services.settings) && matchesSearch(row.keys);
        row.card->setVisible(shown);
        if (_services.settings) row.toggle->setChecked(rowValue(row.number, *_services.settings, ownershipAll));
    }
    const bool mcpOn = _services.settings && _services.settings->mcpEnabled();
    _mcpMore->setVisible(mcpOn);
    const QStringList loanKeys{QStringLiteral("loan_duration_settings_title"), QStringLiteral("loan_duration_default_label"),
                               QStringLiteral("loan_duration_per_book_toggle"), QStringLiteral("loan_reminder_days_label")};
    // The loan card is matched by keys listed here because it has no entry in the row table.
    _loan->parentWidget()->setVisible(_loan->attempted() && matchesSearch(loanKeys));
    _operationLog->setVisible(_services.settings && _services.settings->operationLogViewerEnabled());
    _hierarchical->setChecked(hierarchicalTagsEnabled);
}

QWidget* ModulesSection::rowCard(int number) const {
    for (const Row& row : _rows) {
        if (row.number == number) return row.card;
    }
    return nullptr;
}

QCheckBox* ModulesSection::rowSwitch(int number) const {
    for (const Row& row : _rows) {
        if (row.number == number) return row.toggle;
    }
    return nullptr;
}

// Asks isHidden rather than isVisible, so the answer depends on what refresh decided for the card
// and not on whether the page around it is on screen at the moment.
std::vector<int> ModulesSection::shownRows() const {
    std::vector<int> shown;
    for (const Row& row : _rows) {
        if (!row.card->isHidden()) shown.push_back(row.number);
    }
    return shown;
}

// Counts the open loans of that kind, asks if there are some, and only then writes the flag. The
// store is untouched until the end, so declining needs no undo there, just the switch put back. If
// the count fails, the error is logged, `open` stays 0 and no question is asked.
QCoro::Task<> ModulesSection::turnLoansSwitchOff(int number, QPointer<QCheckBox> toggle) {
    QPointer<ModulesSection> self(this);
    const bool lending = number == 19;
    int open = 0;
    if (LendingBackend* loans = _services.lending) {
        try {
            if (lending) {
                const QString active = QStringLiteral("active");
                open = static_cast<int>((co_await loans->getLoans(active)).size());
            } else {
                open = static_cast<int>((co_await loans->getBorrowedCopies()).size());
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Could not count the open loans: ") + errorText(std::current_exception());
        }
    }
    // The page may have been closed during the wait, so `self` is tested before a member is read
    // again. The same test follows the dialog.
    if (!self || !_services.settings) co_return;
    if (open > 0) {
        const TranslateFn& translate = _services.translate;
        // The translated text carries a {count} placeholder; with three open loans it is replaced
        // by 3.
        const QString text = (lending ? translate(QStringLiteral("lending_off_confirm")) : translate(QStringLiteral("borrowing_off_confirm")))
                                 .replace(QStringLiteral("{count}"), QString::number(open));
        loans_confirm::Question question{lending ? translate(QStringLiteral("lending_off_title")) : translate(QStringLiteral("borrowing_off_title")),
                                         text, translate(QStringLiteral("cancel")), translate(QStringLiteral("loans_switch_off_action")),
                                         false};
        const bool yes = co_await loans_confirm::ask(this, std::move(question));
        if (!self || !_services.settings) co_return;
        if (!yes) {
            // The click has already moved the switch, so it is set back from the store. The last
            // argument matters only to row 11 and can be false here. The switch is held by
            // QPointer because it may be gone by now.
            if (toggle) toggle->setChecked(modules_section::rowValue(number, *_services.settings, false));
            co_return;
        }
    }
    modules_section::setRow(number, false, *_services.settings, _services.ownership);
}

// Fetches the configuration, puts it on the clipboard and reports the result in a message and in
// mcpCopyFinished.
QCoro::Task<> ModulesSection::copyMcpConfig() {
    QPointer<ModulesSection> self(this);
    std::optional<QString> config;
    QString failure;
    try {
        // A missing backend is thrown as an error so that it takes the same path as a failed
        // fetch: logged, shown to the user and signalled as false.
        if (!_services.profile) throw std::runtime_error("Failed to fetch MCP config");
        config = co_await _services.profile->getMcpConfig();
    } catch (...) {
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Error fetching MCP config: ") + failure;
    }
    if (!self) co_return;
    if (config) {
        QApplication::clipboard()->setText(*config);
        AppSnackBar::success(this, _services.translate(QStringLiteral("mcp_config_copied")));
    } else {
        AppSnackBar::error(this, QStringLiteral("Error fetching configuration: ") + failure);
    }
    emit mcpCopyFinished(config.has_value());
}

// Updates the global first, because refresh reads the switch position from it; the other order
// would put the switch back. The preference is what carries the choice over to the next start.
void ModulesSection::setHierarchical(bool on) {
    hierarchicalTagsEnabled = on;
    if (_services.preferences) _services.preferences->setBool(QStringLiteral("enableHierarchicalTags"), on);
    refresh();
    AppSnackBar::info(this, _services.translate(QStringLiteral("restart_required_for_changes")));
}
