#pragma once

// What a settings change must tell others, away from the store: the module list, the avatar and
// the library's name reach the library's own core (in native mode its server on loopback), the
// network switch starts or stops the local-network announcement, a rename announces the new name,
// turning the peer check off approves the waiting peers, and the reader preset seeds the
// favourites. It listens to ThemeProvider::changed and compares with what it last saw, so the
// store signals at once and never waits for a trip. The steps run one at a time, in a fixed
// order; changes made together go out together. A failed step is logged and not retried.

#include <optional>

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "state/theme_provider.h"

class Backends;
class CollectionsBackend;
class LendingBackend;
class PeersBackend;
class ProfileBackend;
class SettingsBackend;

class SettingsSync final : public QObject, public OpenLoanSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSync)

public:
    // `backends` must outlive this; `settings` may go first. Counts the presets' open loans.
    SettingsSync(ThemeProvider& settings, Backends& backends, QObject* parent = nullptr);
    ~SettingsSync() override;

    // The module list as `settings` holds it now, with the core's search-source flags; logs a
    // failure. Start-up sends it before any subscriber exists.
    static QCoro::Task<> sendEnabledModules(const ThemeProvider& settings, ProfileBackend& profile,
                                            SettingsBackend& searchSettings);

    QCoro::Task<OpenLoanCounts> openLoans() override;

    // Whether steps are waiting or running.
    bool busy() const { return _running; }
    // Returns once every step asked for so far has been taken.
    QCoro::Task<> whenSettled();

signals:
    void settled();

private:
    enum Step : unsigned {
        LibraryName = 0x01,
        Avatar = 0x02,
        Discovery = 0x04,
        Modules = 0x08,
        ApprovePeers = 0x10,
        SeedFavorites = 0x20,
    };

    void onChanged(ThemeProvider::Settings what);
    void takeAsSeen();
    void ask(unsigned steps);
    QCoro::Task<> run();
    QCoro::Task<> runStep(Step step);
    QCoro::Task<> sendLibraryName();
    QCoro::Task<> sendAvatar();
    QCoro::Task<> switchDiscovery();

    QPointer<ThemeProvider> _settings;
    ProfileBackend& _profile;
    SettingsBackend& _searchSettings;
    PeersBackend& _peers;
    CollectionsBackend& _collections;
    LendingBackend& _lending;

    // What the steps last took up.
    QString _libraryName;
    std::optional<QJsonObject> _avatar;
    QStringList _modules;
    bool _discovery = false;
    bool _validation = false;
    bool _setupComplete = false;

    unsigned _pending = 0;
    bool _running = false;
};
