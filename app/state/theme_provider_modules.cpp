// The module switches: the list of enabled modules sent to the core, the switches that force
// others, and the presets.

#include <QPointer>

#include "platform/preferences_store.h"
#include "state/theme_provider.h"

QStringList ThemeProvider::enabledModules() const {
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

QCoro::Task<> ThemeProvider::_updateEnabledModules() {
    if (!_hooks->sendEnabledModules) co_return;
    QStringList modules = enabledModules();
    QPointer<ThemeProvider> self(this);
    QList<std::pair<QString, bool>> sources;
    try {
        if (_hooks->getSearchSettings) sources = co_await _hooks->getSearchSettings();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Could not preserve search-source flags, skipping sync: " + QString::fromUtf8(e.what());
        co_return;
    }
    if (!self) co_return;
    for (const auto& [source, enabled] : sources) {
        if (source == QLatin1String("google_books")) {
            if (enabled) modules.append(QStringLiteral("enable_google_books"));
        } else if (!enabled) {
            modules.append(QStringLiteral("disable_fallback:") + source);
        }
    }
    try {
        co_await _hooks->sendEnabledModules(modules);
        qInfo().noquote() << "✅ Synced enabled modules: [" + modules.join(QStringLiteral(", ")) + u']';
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error syncing enabled modules: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> ThemeProvider::syncEnabledModulesToBackend() { co_await _updateEnabledModules(); }

QCoro::Task<> ThemeProvider::setModuleFlag(Switch id, bool value) {
    storeSwitch(id, value);
    QPointer<ThemeProvider> self(this);
    co_await _updateEnabledModules();
    if (self) emit changed(switchKey(id).group);
}

QCoro::Task<> ThemeProvider::setCommerceEnabled(bool v) { return setModuleFlag(Switch::CommerceEnabled, v); }
QCoro::Task<> ThemeProvider::setGamificationEnabled(bool v) { return setModuleFlag(Switch::GamificationEnabled, v); }
QCoro::Task<> ThemeProvider::setQuotesEnabled(bool v) { return setModuleFlag(Switch::QuotesEnabled, v); }
QCoro::Task<> ThemeProvider::setCollectionsEnabled(bool v) { return setModuleFlag(Switch::CollectionsEnabled, v); }
QCoro::Task<> ThemeProvider::setAudioEnabled(bool v) { return setModuleFlag(Switch::AudioEnabled, v); }
QCoro::Task<> ThemeProvider::setDigitalFormatsEnabled(bool v) { return setModuleFlag(Switch::DigitalFormatsEnabled, v); }
QCoro::Task<> ThemeProvider::setMcpEnabled(bool v) { return setModuleFlag(Switch::McpEnabled, v); }
QCoro::Task<> ThemeProvider::setAllowPrivateBooks(bool v) { return setModuleFlag(Switch::AllowPrivateBooks, v); }
QCoro::Task<> ThemeProvider::setAllowLibraryCaching(bool v) { return setModuleFlag(Switch::AllowLibraryCaching, v); }
QCoro::Task<> ThemeProvider::setAutoApproveLoanRequests(bool v) { return setModuleFlag(Switch::AutoApproveLoanRequests, v); }
QCoro::Task<> ThemeProvider::setMemoryGameEnabled(bool v) { return setModuleFlag(Switch::MemoryGameEnabled, v); }
QCoro::Task<> ThemeProvider::setSlidingPuzzleEnabled(bool v) { return setModuleFlag(Switch::SlidingPuzzleEnabled, v); }
QCoro::Task<> ThemeProvider::setHangmanEnabled(bool v) { return setModuleFlag(Switch::HangmanEnabled, v); }
QCoro::Task<> ThemeProvider::setNetworkGamificationEnabled(bool v) { return setModuleFlag(Switch::NetworkGamificationEnabled, v); }
QCoro::Task<> ThemeProvider::setShareGamificationStats(bool v) { return setModuleFlag(Switch::ShareGamificationStats, v); }
QCoro::Task<> ThemeProvider::setOperationLogViewerEnabled(bool v) { return setModuleFlag(Switch::OperationLogViewerEnabled, v); }

QCoro::Task<> ThemeProvider::setGamesEnabled(bool value) {
    for (Switch id : {Switch::GamesEnabled, Switch::MemoryGameEnabled, Switch::SlidingPuzzleEnabled, Switch::HangmanEnabled}) {
        storeSwitch(id, value);
    }
    QPointer<ThemeProvider> self(this);
    co_await _updateEnabledModules();
    if (self) emit changed(Setting::Modules);
}

void ThemeProvider::forceCachingFlags() {
    for (Switch id : {Switch::PeerOfflineCachingEnabled, Switch::AllowLibraryCaching}) {
        if (!value(id)) storeSwitch(id, true);
    }
}

void ThemeProvider::setRemoteReachableEnabled(bool value) {
    storeSwitch(Switch::RemoteReachableEnabled, value);
    if (value) forceCachingFlags();
    emit changed(Setting::Network);
}

QCoro::Task<> ThemeProvider::setNetworkDiscoveryEnabled(bool value, std::optional<QString> libraryId,
                                                        std::optional<int> port) {
    storeSwitch(Switch::NetworkDiscoveryEnabled, value);
    if (value) forceCachingFlags();
    emit changed(Setting::Modules | Setting::Network);
    if (!_hooks->startAnnouncing) co_return;
    if (!value) {
        try {
            if (_hooks->stopDiscovery) co_await _hooks->stopDiscovery();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Error stopping mDNS: " + QString::fromUtf8(e.what());
        }
        co_return;
    }
    if (!libraryId || !port) {
        qWarning().noquote() << QStringLiteral("Cannot start mDNS: libraryId or port missing in setNetworkDiscoveryEnabled");
        co_return;
    }
    const QString name = _libraryName.isEmpty() ? buildDefaultLibraryName() : _libraryName;
    QPointer<ThemeProvider> self(this);
    try {
        co_await _hooks->startAnnouncing(name, *port, *libraryId);
        if (!self) co_return;
        if (_hooks->startDiscovery) co_await _hooks->startDiscovery();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error starting mDNS from settings: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> ThemeProvider::setNetworkEnabled(bool value) {
    QPointer<ThemeProvider> self(this);
    if (value) {
        bool failed = !_hooks->getOrCreateLibraryUuid;
        if (!failed) {
            try {
                const QString libraryId = co_await _hooks->getOrCreateLibraryUuid();
                if (!self) co_return;
                const std::optional<int> port = _hooks->httpPort ? std::optional<int>(_hooks->httpPort()) : std::nullopt;
                co_await setNetworkDiscoveryEnabled(true, libraryId, port);
            } catch (const std::exception& e) {
                qWarning().noquote() << "Error enabling network module: " + QString::fromUtf8(e.what());
                failed = true;
            }
        }
        if (!self) co_return;
        if (failed) co_await setNetworkDiscoveryEnabled(true);
    } else {
        co_await setNetworkDiscoveryEnabled(false);
    }
    if (!self) co_return;
    co_await _updateEnabledModules();
}

QCoro::Task<> ThemeProvider::setConnectionValidationEnabled(bool value) {
    storeSwitch(Switch::ConnectionValidationEnabled, value);
    QPointer<ThemeProvider> self(this);
    co_await _updateEnabledModules();
    if (!self) co_return;
    if (!value && _hooks->autoApproveAllPeers) {
        try {
            co_await _hooks->autoApproveAllPeers();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Error auto-approving peers: " + QString::fromUtf8(e.what());
        }
        if (!self) co_return;
    }
    emit changed(Setting::Network);
}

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

namespace {

QCoro::Task<OpenLoanCounts> openLoansOf(const ModuleSyncHooks& hooks) {
    if (!hooks.openLoans) co_return OpenLoanCounts{};
    try {
        co_return co_await hooks.openLoans();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Could not count the open loans: " + QString::fromUtf8(e.what());
    }
    co_return OpenLoanCounts{};
}

}  // namespace

QCoro::Task<PresetOutcome> ThemeProvider::applyPreset(QString presetId) {
    QPointer<ThemeProvider> self(this);
    PresetOutcome outcome;
    // Turning lending or borrowing off would take the open loans of that kind out of sight.
    const auto keepOpenLoans = [this, &outcome](bool lend, bool borrow, const OpenLoanCounts& open) {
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
    if (presetId == QLatin1String("reader")) {
        co_await setGamificationEnabled(true);
        if (!self) co_return outcome;
        co_await setQuotesEnabled(true);
        if (!self) co_return outcome;
        co_await setCollectionsEnabled(true);
        if (!self) co_return outcome;
        co_await setAudioEnabled(true);
        if (!self) co_return outcome;
        co_await setCommerceEnabled(false);
        if (!self) co_return outcome;
        setCanBorrowBooks(true);
        setCanLendBooks(true);
        co_await setAllowPrivateBooks(true);
        if (!self) co_return outcome;
        setShowBookshopFinder(true);
        setInventoryStatusesEnabled(false);
        if (_hooks->seedFavoritesCollection) co_await _hooks->seedFavoritesCollection();
    } else if (presetId == QLatin1String("librarian")) {
        co_await setGamificationEnabled(false);
        if (!self) co_return outcome;
        co_await setQuotesEnabled(false);
        if (!self) co_return outcome;
        co_await setCollectionsEnabled(true);
        if (!self) co_return outcome;
        co_await setNetworkEnabled(true);
        if (!self) co_return outcome;
        co_await setCommerceEnabled(false);
        if (!self) co_return outcome;
        const OpenLoanCounts open = co_await openLoansOf(*_hooks);
        if (!self) co_return outcome;
        keepOpenLoans(true, false, open);
        co_await setAllowPrivateBooks(false);
        if (!self) co_return outcome;
        setInventoryStatusesEnabled(true);
        setShowBookshopFinder(false);
    } else if (presetId == QLatin1String("bookseller")) {
        co_await setCommerceEnabled(true);
        if (!self) co_return outcome;
        co_await setCollectionsEnabled(true);
        if (!self) co_return outcome;
        co_await setGamificationEnabled(false);
        if (!self) co_return outcome;
        co_await setQuotesEnabled(false);
        if (!self) co_return outcome;
        co_await setAudioEnabled(false);
        if (!self) co_return outcome;
        const OpenLoanCounts open = co_await openLoansOf(*_hooks);
        if (!self) co_return outcome;
        keepOpenLoans(false, false, open);
        co_await setAllowPrivateBooks(false);
        if (!self) co_return outcome;
        setInventoryStatusesEnabled(false);
        setShowBookshopFinder(false);
    }
    if (self) emit changed(Setting::Modules | Setting::Display);
    co_return outcome;
}
