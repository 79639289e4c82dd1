// The module switches: the list of enabled modules sent to the core, the switches that force
// others, and the presets.

#include <QPointer>

#include "platform/preferences_store.h"
#include "providers/theme_provider.h"

// Reads the fields afresh on each call, and the table's row order is the order of the result. With
// the initial field values the list is gamification, quotes, peer_offline_caching,
// allow_library_caching, games, memory_game, sliding_puzzle, hangman, network_gamification,
// sync_safety, allow_private_books.
QStringList ThemeProvider::enabledModules() const {
    const std::pair<bool, const char*> table[] = {
        {_networkDiscoveryEnabled, "network"},
        {_gamificationEnabled, "gamification"},
        {_collectionsEnabled, "collections"},
        {_quotesEnabled, "quotes"},
        {_digitalFormatsEnabled, "digital_formats"},
        {_audioEnabled, "audio"},
        {_mcpEnabled, "mcp"},
        {_peerOfflineCachingEnabled, "peer_offline_caching"},
        {_allowLibraryCaching, "allow_library_caching"},
        {_connectionValidationEnabled, "connection_validation"},
        {_autoApproveLoanRequests, "auto_approve_loans"},
        {_commerceEnabled, "commerce"},
        {_gamesEnabled, "games"},
        {_memoryGameEnabled, "memory_game"},
        {_slidingPuzzleEnabled, "sliding_puzzle"},
        {_hangmanEnabled, "hangman"},
        {_networkGamificationEnabled, "network_gamification"},
        {_shareGamificationStats, "share_gamification_stats"},
        {_operationLogViewerEnabled, "operation_log_viewer"},
        {_syncSafetyEnabled, "sync_safety"},
        {_allowPrivateBooks, "allow_private_books"},
    };
    QStringList modules;
    for (const auto& [enabled, name] : table) {
        if (enabled) modules.append(QString::fromLatin1(name));
    }
    return modules;
}

// Sends the module list together with the search-source flags, which travel as extra entries in
// the same list. Standard exceptions from the hooks are logged and not passed on, so a setter
// awaiting this goes on to its signal, and the field and stored value stay changed even when the
// core was not reached.
QCoro::Task<> ThemeProvider::_updateEnabledModules() {
    // Without a sender there is no suspension at all, so setModuleFlag then emits its signal
    // before it returns to the caller.
    if (!_hooks->sendEnabledModules) co_return;
    QStringList modules = enabledModules();
    QPointer<ThemeProvider> self(this);
    QList<std::pair<QString, bool>> sources;
    try {
        // With no such hook, sources stays empty and the list goes out without source entries. A
        // failing hook is different: the sources are then unknown, and sending would drop their
        // flags, so nothing is sent.
        if (_hooks->getSearchSettings) sources = co_await _hooks->getSearchSettings();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Could not preserve search-source flags, skipping sync: " + QString::fromUtf8(e.what());
        co_return;
    }
    // The loop below uses only locals, but _hooks is needed again for sending, so the object must
    // still exist.
    if (!self) co_return;
    for (const auto& [source, enabled] : sources) {
        // Only deviations from a source's default are sent: google_books is off unless enabled,
        // the others are on unless disabled. For google_books = true, a = false and b = true, the
        // added entries are enable_google_books and disable_fallback:a.
        if (source == QLatin1String("google_books")) {
            if (enabled) modules.append(QStringLiteral("enable_google_books"));
        } else if (!enabled) {
            modules.append(QStringLiteral("disable_fallback:") + source);
        }
    }
    try {
        // No member is used after this wait, only the local list, so no further test of self is
        // needed.
        co_await _hooks->sendEnabledModules(modules);
        qInfo().noquote() << "✅ Synced enabled modules: [" + modules.join(QStringLiteral(", ")) + u']';
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error syncing enabled modules: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> ThemeProvider::syncEnabledModulesToBackend() { co_await _updateEnabledModules(); }

// Saves first and syncs second, so the choice survives a failed sync. `field` refers into this
// object and is therefore not touched after the wait, while `key` is a copy in the coroutine frame
// and stays valid.
QCoro::Task<> ThemeProvider::setModuleFlag(bool& field, QString key, bool value) {
    field = value;
    _store.setBool(key, value);
    QPointer<ThemeProvider> self(this);
    co_await _updateEnabledModules();
    // Fires after the sync attempt, whether or not it succeeded.
    if (self) emit changed(groupOfSwitch(key));
}

// This setter and the similar ones below are not coroutines themselves; they hand on the task of
// setModuleFlag. The key names the saved preference, so renaming it would cut users off from the
// value they stored.
QCoro::Task<> ThemeProvider::setCommerceEnabled(bool v) { return setModuleFlag(_commerceEnabled, QStringLiteral("commerceEnabled"), v); }
QCoro::Task<> ThemeProvider::setGamificationEnabled(bool v) {
    return setModuleFlag(_gamificationEnabled, QStringLiteral("gamificationEnabled"), v);
}
QCoro::Task<> ThemeProvider::setQuotesEnabled(bool v) { return setModuleFlag(_quotesEnabled, QStringLiteral("quotesEnabled"), v); }
QCoro::Task<> ThemeProvider::setCollectionsEnabled(bool v) {
    return setModuleFlag(_collectionsEnabled, QStringLiteral("collectionsEnabled"), v);
}
QCoro::Task<> ThemeProvider::setAudioEnabled(bool v) { return setModuleFlag(_audioEnabled, QStringLiteral("audioEnabled"), v); }
QCoro::Task<> ThemeProvider::setDigitalFormatsEnabled(bool v) {
    return setModuleFlag(_digitalFormatsEnabled, QStringLiteral("digitalFormatsEnabled"), v);
}
QCoro::Task<> ThemeProvider::setMcpEnabled(bool v) { return setModuleFlag(_mcpEnabled, QStringLiteral("mcpEnabled"), v); }
QCoro::Task<> ThemeProvider::setAllowPrivateBooks(bool v) {
    return setModuleFlag(_allowPrivateBooks, QStringLiteral("allowPrivateBooks"), v);
}
// Can be set to false while the network is on; the next switch-on of discovery or remote
// reachability forces it back to true.
QCoro::Task<> ThemeProvider::setAllowLibraryCaching(bool v) {
    return setModuleFlag(_allowLibraryCaching, QStringLiteral("allowLibraryCaching"), v);
}
QCoro::Task<> ThemeProvider::setAutoApproveLoanRequests(bool v) {
    return setModuleFlag(_autoApproveLoanRequests, QStringLiteral("autoApproveLoanRequests"), v);
}
// The single game switches do not consult or change _gamesEnabled, so the list can hold
// memory_game without games.
QCoro::Task<> ThemeProvider::setMemoryGameEnabled(bool v) {
    return setModuleFlag(_memoryGameEnabled, QStringLiteral("memoryGameEnabled"), v);
}
QCoro::Task<> ThemeProvider::setSlidingPuzzleEnabled(bool v) {
    return setModuleFlag(_slidingPuzzleEnabled, QStringLiteral("slidingPuzzleEnabled"), v);
}
QCoro::Task<> ThemeProvider::setHangmanEnabled(bool v) { return setModuleFlag(_hangmanEnabled, QStringLiteral("hangmanEnabled"), v); }
QCoro::Task<> ThemeProvider::setNetworkGamificationEnabled(bool v) {
    return setModuleFlag(_networkGamificationEnabled, QStringLiteral("networkGamificationEnabled"), v);
}
QCoro::Task<> ThemeProvider::setShareGamificationStats(bool v) {
    return setModuleFlag(_shareGamificationStats, QStringLiteral("shareGamificationStats"), v);
}
QCoro::Task<> ThemeProvider::setOperationLogViewerEnabled(bool v) {
    return setModuleFlag(_operationLogViewerEnabled, QStringLiteral("operationLogViewerEnabled"), v);
}

// Sets the master switch and the three games before a single sync, so the core gets one consistent
// list instead of four partial ones. If only hangman was off, switching games off and on again
// leaves all three on.
QCoro::Task<> ThemeProvider::setGamesEnabled(bool value) {
    _gamesEnabled = value;
    _store.setBool(QStringLiteral("gamesEnabled"), value);
    _memoryGameEnabled = value;
    _slidingPuzzleEnabled = value;
    _hangmanEnabled = value;
    _store.setBool(QStringLiteral("memoryGameEnabled"), value);
    _store.setBool(QStringLiteral("slidingPuzzleEnabled"), value);
    _store.setBool(QStringLiteral("hangmanEnabled"), value);
    QPointer<ThemeProvider> self(this);
    co_await _updateEnabledModules();
    if (self) emit changed(Setting::Modules);
}

// Only raises flags, never lowers them, and writes to the store only for a flag that was off.
void ThemeProvider::forceCachingFlags() {
    if (!_peerOfflineCachingEnabled) {
        _peerOfflineCachingEnabled = true;
        _store.setBool(QStringLiteral("peerOfflineCachingEnabled"), true);
    }
    if (!_allowLibraryCaching) {
        _allowLibraryCaching = true;
        _store.setBool(QStringLiteral("allowLibraryCaching"), true);
    }
}

void ThemeProvider::setRemoteReachableEnabled(bool value) {
    _remoteReachableEnabled = value;
    _store.setBool(QStringLiteral("remoteReachableEnabled"), value);
    // Switching off leaves the caching flags as they are; they are not restored to an earlier
    // value.
    if (value) forceCachingFlags();
    emit changed(Setting::Network);
}

// Unlike setModuleFlag, this emits before the remote steps, so listeners do not wait for the
// network. Failures while starting or stopping are logged, and the switch keeps its new value.
QCoro::Task<> ThemeProvider::setNetworkDiscoveryEnabled(bool value, std::optional<QString> libraryId,
                                                        std::optional<int> port) {
    _networkDiscoveryEnabled = value;
    _store.setBool(QStringLiteral("networkDiscoveryEnabled"), value);
    if (value) forceCachingFlags();
    emit changed(Setting::Modules | Setting::Network);
    // The announcing hook stands for network support as a whole: without it, stopDiscovery is not
    // called either.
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
    // Copied to a local before the wait, so the name passed on does not depend on the member
    // staying unchanged.
    const QString name = _libraryName.isEmpty() ? buildDefaultLibraryName() : _libraryName;
    QPointer<ThemeProvider> self(this);
    try {
        co_await _hooks->startAnnouncing(name, *port, *libraryId);
        if (!self) co_return;
        // Reached only if announcing succeeded; an exception there skips discovery.
        if (_hooks->startDiscovery) co_await _hooks->startDiscovery();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error starting mDNS from settings: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> ThemeProvider::setNetworkEnabled(bool value) {
    QPointer<ThemeProvider> self(this);
    if (value) {
        // A missing id hook is handled like a failing one: the switch is still turned on, just
        // without announcing.
        bool failed = !_hooks->getOrCreateLibraryUuid;
        if (!failed) {
            try {
                const QString libraryId = co_await _hooks->getOrCreateLibraryUuid();
                if (!self) co_return;
                // Without a port hook this is empty, and setNetworkDiscoveryEnabled then stores
                // the switch and declines to announce.
                const std::optional<int> port = _hooks->httpPort ? std::optional<int>(_hooks->httpPort()) : std::nullopt;
                co_await setNetworkDiscoveryEnabled(true, libraryId, port);
            } catch (const std::exception& e) {
                qWarning().noquote() << "Error enabling network module: " + QString::fromUtf8(e.what());
                failed = true;
            }
        }
        if (!self) co_return;
        // Done here and not in the handler because co_await is not allowed inside a catch block;
        // the flag carries the failure out.
        if (failed) co_await setNetworkDiscoveryEnabled(true);
    } else {
        co_await setNetworkDiscoveryEnabled(false);
    }
    if (!self) co_return;
    // Comes last so that the list reflects the new network switch and any caching flags forced on
    // with it.
    co_await _updateEnabledModules();
}

QCoro::Task<> ThemeProvider::setConnectionValidationEnabled(bool value) {
    _connectionValidationEnabled = value;
    _store.setBool(QStringLiteral("connectionValidationEnabled"), value);
    QPointer<ThemeProvider> self(this);
    co_await _updateEnabledModules();
    if (!self) co_return;
    // Runs after the sync attempt, so the core has been sent the list without
    // connection_validation before peers are approved.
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

// Each preset awaits six module setters, each with its own sync attempt. Every wait may outlive
// the provider, hence the test of self before the next call on this object.
QCoro::Task<> ThemeProvider::applyPreset(QString presetId) {
    QPointer<ThemeProvider> self(this);
    if (presetId == QLatin1String("reader")) {
        co_await setGamificationEnabled(true);
        if (!self) co_return;
        co_await setQuotesEnabled(true);
        if (!self) co_return;
        co_await setCollectionsEnabled(true);
        if (!self) co_return;
        co_await setAudioEnabled(true);
        if (!self) co_return;
        co_await setCommerceEnabled(false);
        if (!self) co_return;
        // The void setters do not suspend, so no test of self is needed between them.
        setCanBorrowBooks(true);
        setCanLendBooks(true);
        co_await setAllowPrivateBooks(true);
        if (!self) co_return;
        setShowBookshopFinder(true);
        setInventoryStatusesEnabled(false);
        // Seeding comes after the switches, so collections are already enabled when it runs.
        if (_hooks->seedFavoritesCollection) co_await _hooks->seedFavoritesCollection();
    } else if (presetId == QLatin1String("librarian")) {
        co_await setGamificationEnabled(false);
        if (!self) co_return;
        co_await setQuotesEnabled(false);
        if (!self) co_return;
        co_await setCollectionsEnabled(true);
        if (!self) co_return;
        // Uses setNetworkEnabled instead of the bare discovery switch because that one looks up
        // the id and port needed for announcing.
        co_await setNetworkEnabled(true);
        if (!self) co_return;
        co_await setCommerceEnabled(false);
        if (!self) co_return;
        setCanBorrowBooks(false);
        setCanLendBooks(true);
        co_await setAllowPrivateBooks(false);
        if (!self) co_return;
        setInventoryStatusesEnabled(true);
        setShowBookshopFinder(false);
    } else if (presetId == QLatin1String("bookseller")) {
        co_await setCommerceEnabled(true);
        if (!self) co_return;
        co_await setCollectionsEnabled(true);
        if (!self) co_return;
        co_await setGamificationEnabled(false);
        if (!self) co_return;
        co_await setQuotesEnabled(false);
        if (!self) co_return;
        co_await setAudioEnabled(false);
        if (!self) co_return;
        setCanBorrowBooks(false);
        setCanLendBooks(false);
        co_await setAllowPrivateBooks(false);
        if (!self) co_return;
        setInventoryStatusesEnabled(false);
        setShowBookshopFinder(false);
    }
    // One closing signal covers module and display listeners. An unknown preset id also ends here:
    // no switch has changed, but the signal is still sent.
    if (self) emit changed(Setting::Modules | Setting::Display);
}
