/*
 * Turns store change signals into one-bit steps and drains them in a single coroutine. onChanged
 * compares the store with the values last seen and hands the differences to ask, which merges them
 * into _pending and starts run if none is under way. run takes one bit at a time and awaits
 * runStep, which reads the current values when its turn comes, not those of the moment of the
 * change. Any await may outlast this object or the store, so code that goes on to use them checks
 * a QPointer first.
 */
#include "state/settings_sync.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/collections_backend.h"
#include "backends/lending_backend.h"
#include "backends/peers_backend.h"
#include "backends/profile_backend.h"
#include "backends/settings_backend.h"
#include "models/copy.h"
#include "models/loan.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/mdns_service.h"
#include "utils/guarded_zone.h"

namespace settings_sync {

// A core that keeps no search sources (a core server) gives none, so the module list still goes
// out, without their flags: the server keeps the sources apart from it. A core that keeps them
// but cannot be read fails, which keeps a list that would drop their flags from being sent.
QCoro::Task<QList<std::pair<QString, bool>>> searchSources(SettingsBackend& settings) {
    bool kept = true;
    SearchSettings read;
    try {
        read = co_await settings.getSearchSettings();
    } catch (const BackendError& e) {
        // Only Unsupported becomes an empty list; any other backend error goes on to the caller,
        // which then sends nothing.
        if (e.kind() != BackendError::Kind::Unsupported) throw;
        kept = false;
    }
    if (!kept) co_return QList<std::pair<QString, bool>>{};
    co_return read.fallbackPreferences;
}

// The two lists are fetched one after the other and a failure of either propagates, so the caller
// never gets a half-filled count. `lending` must stay valid across both awaits.
QCoro::Task<OpenLoanCounts> openLoanCounts(LendingBackend* lending) {
    OpenLoanCounts open;
    const QString active = QStringLiteral("active");
    const QList<Loan> lent = co_await lending->getLoans(active);
    open.lent = static_cast<int>(lent.size());
    const QList<Copy> borrowed = co_await lending->getBorrowedCopies();
    open.borrowed = static_cast<int>(borrowed.size());
    co_return open;
}

}  // namespace settings_sync

SettingsSync::SettingsSync(ThemeProvider& settings, Backends& backends, QObject* parent)
    : QObject(parent),
      _settings(&settings),
      _profile(backends.profile()),
      _searchSettings(backends.settings()),
      _peers(backends.peers()),
      _collections(backends.collections()),
      _lending(backends.lending()) {
    // Taken before connecting, so the values the store already holds are the baseline and cause no
    // step.
    takeAsSeen();
    settings.setOpenLoanSource(this);
    connect(&settings, &ThemeProvider::changed, this, &SettingsSync::onChanged);
    connect(&settings, &ThemeProvider::presetApplied, this, [this](const QString& presetId) {
        // Asked for directly, since no compared value stands for this step.
        if (presetId == QLatin1String("reader")) ask(SeedFavorites);
    });
}

SettingsSync::~SettingsSync() {
    // The QPointer is null when the store was destroyed first; otherwise the store must not keep a
    // pointer to this object.
    if (_settings) _settings->setOpenLoanSource(nullptr);
}

// Dereferences _settings unchecked, so callers make sure the store is alive. Leaves _pending
// alone: steps already asked for still run.
void SettingsSync::takeAsSeen() {
    const ThemeProvider& s = *_settings;
    _libraryName = s.libraryName();
    _avatar = s.avatarConfig();
    _modules = s.enabledModules();
    _discovery = s.networkDiscoveryEnabled();
    _validation = s.connectionValidationEnabled();
    _setupComplete = s.isSetupComplete();
}

void SettingsSync::onChanged(ThemeProvider::Settings what) {
    using Setting = ThemeProvider::Setting;
    if (!_settings) return;
    // Every group at once is a load or a reset: the store starts over and tells no one.
    if (what == ThemeProvider::allSettings()) {
        takeAsSeen();
        return;
    }
    const ThemeProvider& s = *_settings;
    // The first run's defaults are the store's own: the changes made after them are told.
    if (!_setupComplete && s.isSetupComplete()) {
        // Also sets _setupComplete, so this branch is not entered again until a full load or reset
        // finds the setup incomplete.
        takeAsSeen();
        return;
    }
    unsigned steps = 0;
    // The flags only choose which values to compare. A signal for a value set to what it already
    // was adds no step.
    if (what & Setting::Identity) {
        if (s.libraryName() != _libraryName) {
            _libraryName = s.libraryName();
            steps |= LibraryName;
        }
        if (s.avatarConfig() != _avatar) {
            _avatar = s.avatarConfig();
            steps |= Avatar;
        }
    }
    if (what & (Setting::Modules | Setting::Network)) {
        if (s.networkDiscoveryEnabled() != _discovery) {
            _discovery = s.networkDiscoveryEnabled();
            steps |= Discovery;
        }
        // Without the check nobody is left waiting for it.
        if (_validation && !s.connectionValidationEnabled()) steps |= ApprovePeers;
        // Updated after the test above, which needs the old value: true to false asks for
        // ApprovePeers, false to true only records the change.
        _validation = s.connectionValidationEnabled();
        const QStringList modules = s.enabledModules();
        if (modules != _modules) {
            _modules = modules;
            steps |= Modules;
        }
    }
    if (steps) ask(steps);
}

// Asking twice for a step before it starts runs it once: Avatar (0x02) and Modules (0x08) give
// 0x0A. During a round only the bits are added, and the loop in run picks them up.
void SettingsSync::ask(unsigned steps) {
    _pending |= steps;
    if (_running) return;
    _running = true;
    // From the event loop: the changes of one action (a preset) go out in one round.
    QTimer::singleShot(0, this, [this] { zone::spawn(run()); });
}

// Steps asked for while waiting prolong the wait, because settled comes only once _pending is
// empty.
QCoro::Task<> SettingsSync::whenSettled() {
    if (!_running) co_return;
    co_await qCoro(this, &SettingsSync::settled);
}

// The order is searched afresh for each step. With 0x0A pending, Avatar runs first and leaves
// 0x08; if a rename arrives meanwhile, 0x09 is pending and LibraryName goes before Modules.
QCoro::Task<> SettingsSync::run() {
    static constexpr Step kOrder[] = {LibraryName, Avatar, Discovery, Modules, ApprovePeers, SeedFavorites};
    QPointer<SettingsSync> self(this);
    while (_pending) {
        Step next = kOrder[0];
        for (Step step : kOrder) {
            if (_pending & step) {
                next = step;
                break;
            }
        }
        // Cleared before the await: a change arriving while the step runs sets the bit again, and
        // the step repeats with the newer value. Clearing afterwards would lose that change.
        _pending &= ~static_cast<unsigned>(next);
        co_await runStep(next);
        if (!self) co_return;
    }
    // Reset before the signal, so a slot that asks for a step starts a new round.
    _running = false;
    emit settled();
}

QCoro::Task<> SettingsSync::runStep(Step step) {
    if (!_settings) co_return;
    switch (step) {
    case LibraryName: co_await sendLibraryName(); break;
    case Avatar: co_await sendAvatar(); break;
    case Discovery: co_await switchDiscovery(); break;
    case Modules: co_await sendEnabledModules(*_settings, _profile, _searchSettings); break;
    case ApprovePeers:
        // Checked again because the user may have turned the validation back on while the step
        // waited.
        if (_settings->connectionValidationEnabled()) break;
        try {
            co_await _peers.autoApproveAllPeers();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Error auto-approving peers: " + QString::fromUtf8(e.what());
        }
        break;
    case SeedFavorites:
        try {
            co_await _collections.seedFavoritesCollection();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Could not seed the favourites collection: " + QString::fromUtf8(e.what());
        }
        break;
    }
}

QCoro::Task<> SettingsSync::sendEnabledModules(const ThemeProvider& settings, ProfileBackend& profile,
                                               SettingsBackend& searchSettings) {
    // Copied before the first await; the store is not touched after it, so it may go away
    // meanwhile.
    QStringList modules = settings.enabledModules();
    QList<std::pair<QString, bool>> sources;
    try {
        sources = co_await settings_sync::searchSources(searchSettings);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Could not preserve search-source flags, skipping sync: " + QString::fromUtf8(e.what());
        co_return;
    }
    // google_books is flagged when enabled, the other sources when disabled. Modules [a] with
    // google_books on, x off and y on give [a, enable_google_books, disable_fallback:x].
    for (const auto& [source, enabled] : sources) {
        if (source == QLatin1String("google_books")) {
            if (enabled) modules.append(QStringLiteral("enable_google_books"));
        } else if (!enabled) {
            modules.append(QStringLiteral("disable_fallback:") + source);
        }
    }
    ProfileUpdate update;
    update.enabledModules = modules;
    try {
        co_await profile.updateProfile(std::move(update));
        qInfo().noquote() << "✅ Synced enabled modules: [" + modules.join(QStringLiteral(", ")) + u']';
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error syncing enabled modules: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> SettingsSync::sendLibraryName() {
    QPointer<SettingsSync> self(this);
    // One copy serves both calls, so the core and the network get the same name even if the store
    // changes in between. A failed update does not stop the announcement.
    const QString name = _settings->libraryName();
    try {
        co_await _searchSettings.updateLibraryName(name);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error syncing library name to backend: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // The libraries on the local network see the new name at once, not at the next start.
    co_await MdnsService::announceUnderNewName(name);
}

QCoro::Task<> SettingsSync::sendAvatar() {
    if (!_settings->avatarConfig()) co_return;
    ProfileUpdate update;
    update.avatarConfigText = QString::fromUtf8(QJsonDocument(*_settings->avatarConfig()).toJson(QJsonDocument::Compact));
    try {
        co_await _profile.updateProfile(std::move(update));
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error syncing avatar config: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> SettingsSync::switchDiscovery() {
    QPointer<SettingsSync> self(this);
    // Reads the last seen value, so switching off and on again before the step starts leads to one
    // start and no stop.
    if (!_discovery) {
        // Off ends the announcement as well as the browse.
        try {
            co_await MdnsService::stop();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Error stopping mDNS: " + QString::fromUtf8(e.what());
        }
        co_return;
    }
    // Stays empty when the lookup throws, which ends the step at the check below.
    std::optional<QString> libraryId;
    try {
        AuthService auth;
        libraryId = co_await auth.getOrCreateLibraryUuid();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error enabling network module: " + QString::fromUtf8(e.what());
    }
    if (!self || !_settings) co_return;
    if (!libraryId) {
        qWarning().noquote() << QStringLiteral("Cannot start mDNS: libraryId or port missing");
        co_return;
    }
    // The switch announces without the identity keys; start-up announces with them.
    const QString name = _settings->libraryName();
    const int port = ApiService::httpPort();
    try {
        // Announcing comes first; if it throws, browsing is not started either.
        co_await MdnsService::startAnnouncing(name, port, libraryId);
        if (!self) co_return;
        co_await MdnsService::startDiscovery();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error starting mDNS from settings: " + QString::fromUtf8(e.what());
    }
}

// Failures reach the caller here, unlike the backend errors that the steps log.
QCoro::Task<OpenLoanCounts> SettingsSync::openLoans() { return settings_sync::openLoanCounts(&_lending); }
