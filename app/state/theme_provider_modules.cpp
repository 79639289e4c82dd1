// The module switches: the list of enabled modules the core keeps, the switches that carry or
// force others, and the presets.

#include <QPointer>

#include "platform/preferences_store.h"
#include "state/theme_provider.h"

// Turns the in-memory switches into a list of module names, and changes those switches singly, in
// linked sets or by preset. The single setters go through setSwitch, which stores and signals in
// one step; the linked sets use storeSwitch, which is silent, and emit changed after the last
// write, so its listeners find the set complete. A preset starts in applyPreset, which may first
// wait for the count of open loans, and ends in applyPresetSwitches, which sets the switches
// without suspending. PresetOutcome carries back what was kept on, and describe puts it into
// words.
QStringList ThemeProvider::enabledModules() const {
    // The row order is the order of the result, whatever order the switches were changed in: with
    // only quotes and games on, the list is "quotes", "games".
    const std::pair<bool, const char*> table[] = {
        {value(Switch::NetworkDiscoveryEnabled), "network"},
        {value(Switch::GamificationEnabled), "gamification"},
        {value(Switch::CollectionsEnabled), "collections"},
        {value(Switch::QuotesEnabled), "quotes"},
        {value(Switch::DigitalFormatsEnabled), "digital_formats"},
        {value(Switch::AudioEnabled), "audio"},
        {value(Switch::McpEnabled), "mcp"},
        {value(Switch::PeerOfflineCachingEnabled), "peer_offline_caching"},
        {value(Switch::AllowLibraryCaching), "allow_library_caching"},
        {value(Switch::ConnectionValidationEnabled), "connection_validation"},
        {value(Switch::AutoApproveLoanRequests), "auto_approve_loans"},
        {value(Switch::CommerceEnabled), "commerce"},
        {value(Switch::GamesEnabled), "games"},
        {value(Switch::MemoryGameEnabled), "memory_game"},
        {value(Switch::SlidingPuzzleEnabled), "sliding_puzzle"},
        {value(Switch::HangmanEnabled), "hangman"},
        {value(Switch::NetworkGamificationEnabled), "network_gamification"},
        {value(Switch::ShareGamificationStats), "share_gamification_stats"},
        {value(Switch::OperationLogViewerEnabled), "operation_log_viewer"},
        {value(Switch::SyncSafetyEnabled), "sync_safety"},
        {value(Switch::AllowPrivateBooks), "allow_private_books"},
    };
    QStringList modules;
    for (const auto& [enabled, name] : table) {
        if (enabled) modules.append(QString::fromLatin1(name));
    }
    return modules;
}

void ThemeProvider::setCommerceEnabled(bool v) { setSwitch(Switch::CommerceEnabled, v); }
void ThemeProvider::setGamificationEnabled(bool v) { setSwitch(Switch::GamificationEnabled, v); }
void ThemeProvider::setQuotesEnabled(bool v) { setSwitch(Switch::QuotesEnabled, v); }
void ThemeProvider::setCollectionsEnabled(bool v) { setSwitch(Switch::CollectionsEnabled, v); }
void ThemeProvider::setAudioEnabled(bool v) { setSwitch(Switch::AudioEnabled, v); }
void ThemeProvider::setDigitalFormatsEnabled(bool v) { setSwitch(Switch::DigitalFormatsEnabled, v); }
void ThemeProvider::setMcpEnabled(bool v) { setSwitch(Switch::McpEnabled, v); }
void ThemeProvider::setAllowPrivateBooks(bool v) { setSwitch(Switch::AllowPrivateBooks, v); }
void ThemeProvider::setAllowLibraryCaching(bool v) { setSwitch(Switch::AllowLibraryCaching, v); }
void ThemeProvider::setAutoApproveLoanRequests(bool v) { setSwitch(Switch::AutoApproveLoanRequests, v); }
void ThemeProvider::setMemoryGameEnabled(bool v) { setSwitch(Switch::MemoryGameEnabled, v); }
void ThemeProvider::setSlidingPuzzleEnabled(bool v) { setSwitch(Switch::SlidingPuzzleEnabled, v); }
void ThemeProvider::setHangmanEnabled(bool v) { setSwitch(Switch::HangmanEnabled, v); }
void ThemeProvider::setNetworkGamificationEnabled(bool v) { setSwitch(Switch::NetworkGamificationEnabled, v); }
void ThemeProvider::setShareGamificationStats(bool v) { setSwitch(Switch::ShareGamificationStats, v); }
void ThemeProvider::setOperationLogViewerEnabled(bool v) { setSwitch(Switch::OperationLogViewerEnabled, v); }
void ThemeProvider::setConnectionValidationEnabled(bool v) { setSwitch(Switch::ConnectionValidationEnabled, v); }

// The three games take the new value in both directions, so their own settings are overwritten:
// with only hangman on, switching games off and on again leaves all three on.
void ThemeProvider::setGamesEnabled(bool value) {
    for (Switch id : {Switch::GamesEnabled, Switch::MemoryGameEnabled, Switch::SlidingPuzzleEnabled, Switch::HangmanEnabled}) {
        storeSwitch(id, value);
    }
    emit changed(Setting::Modules);
}

// Only turns the two caches on, and skips the write for one already on. It sends no signal, so the
// caller must emit changed afterwards.
void ThemeProvider::forceCachingFlags() {
    for (Switch id : {Switch::PeerOfflineCachingEnabled, Switch::AllowLibraryCaching}) {
        if (!value(id)) storeSwitch(id, true);
    }
}

// Turning this off leaves the caches as they are; they are forced only on the way on.
void ThemeProvider::setRemoteReachableEnabled(bool value) {
    storeSwitch(Switch::RemoteReachableEnabled, value);
    if (value) forceCachingFlags();
    emit changed(Setting::Network);
}

void ThemeProvider::setNetworkEnabled(bool value) {
    storeSwitch(Switch::NetworkDiscoveryEnabled, value);
    if (value) forceCachingFlags();
    // Discovery has a row in enabledModules, so listeners of Modules must hear of it as well as
    // those of Network.
    emit changed(Setting::Modules | Setting::Network);
}

// Each count above 0 adds one sentence, lending first, joined by a space. With lentKept 2 and
// borrowedKept 0, only the lending text appears, its {count} replaced by 2.
QString PresetOutcome::describe(const TranslateFn& translate) const {
    QStringList said;
    if (lentKept > 0) {
        said << translate(QStringLiteral("preset_kept_lending")).replace(QStringLiteral("{count}"), QString::number(lentKept));
    }
    if (borrowedKept > 0) {
        said << translate(QStringLiteral("preset_kept_borrowing")).replace(QStringLiteral("{count}"), QString::number(borrowedKept));
    }
    return said.join(QLatin1Char(' '));
}

// The id is taken by value because the coroutine may suspend: its frame then owns the text, and a
// caller's temporary may be gone on resumption.
QCoro::Task<PresetOutcome> ThemeProvider::applyPreset(QString presetId) {
    OpenLoanCounts open;
    // The "reader" preset leaves lending and borrowing both on, so it needs no count and never
    // waits.
    const bool turnsLoansOff = presetId == QLatin1String("librarian") || presetId == QLatin1String("bookseller");
    if (turnsLoansOff && _openLoans) {
        QPointer<ThemeProvider> self(this);
        // A failed count does not stop the preset: open keeps its zeros and the switches are set
        // as for no open loans.
        try {
            open = co_await _openLoans->openLoans();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Could not count the open loans: " + QString::fromUtf8(e.what());
        }
        // The provider can be destroyed during the wait. The guard must be tested before any
        // member is touched, hence before applyPresetSwitches.
        if (!self) co_return PresetOutcome{};
    }
    co_return applyPresetSwitches(presetId, open);
}

// Sets only the switches a preset names; the others keep their value, as audio does under
// "librarian".
PresetOutcome ThemeProvider::applyPresetSwitches(const QString& presetId, const OpenLoanCounts& open) {
    PresetOutcome outcome;
    // Turning lending or borrowing off would take the open loans of that kind out of sight.
    const auto keepOpenLoans = [this, &outcome, &open](bool lend, bool borrow) {
        // A kept count is recorded only when the preset asked for off and loans are open.
        // "librarian" with 2 lent and 3 borrowed asks for lending on and borrowing off: both end
        // up on, with lentKept 0 and borrowedKept 3.
        if (!lend && open.lent > 0) {
            lend = true;
            outcome.lentKept = open.lent;
        }
        if (!borrow && open.borrowed > 0) {
            borrow = true;
            outcome.borrowedKept = open.borrowed;
        }
        setCanBorrowBooks(borrow);
        setCanLendBooks(lend);
    };
    const bool known = presetId == QLatin1String("reader") || presetId == QLatin1String("librarian") ||
                       presetId == QLatin1String("bookseller");
    if (presetId == QLatin1String("reader")) {
        setGamificationEnabled(true);
        setQuotesEnabled(true);
        setCollectionsEnabled(true);
        setAudioEnabled(true);
        setCommerceEnabled(false);
        setCanBorrowBooks(true);
        setCanLendBooks(true);
        setAllowPrivateBooks(true);
        setShowBookshopFinder(true);
        setInventoryStatusesEnabled(false);
    } else if (presetId == QLatin1String("librarian")) {
        setGamificationEnabled(false);
        setQuotesEnabled(false);
        setCollectionsEnabled(true);
        // Goes through setNetworkEnabled rather than the bare switch, so the peer caches are
        // forced on too.
        setNetworkEnabled(true);
        setCommerceEnabled(false);
        keepOpenLoans(true, false);
        setAllowPrivateBooks(false);
        setInventoryStatusesEnabled(true);
        setShowBookshopFinder(false);
    } else if (presetId == QLatin1String("bookseller")) {
        setCommerceEnabled(true);
        setCollectionsEnabled(true);
        setGamificationEnabled(false);
        setQuotesEnabled(false);
        setAudioEnabled(false);
        keepOpenLoans(false, false);
        setAllowPrivateBooks(false);
        setInventoryStatusesEnabled(false);
        setShowBookshopFinder(false);
    }
    // Sent for an unknown id as well, though no switch has changed then; presetApplied is kept for
    // the known ones and comes last, so its listeners find every switch set.
    emit changed(Setting::Modules | Setting::Display);
    if (known) emit presetApplied(presetId);
    return outcome;
}
