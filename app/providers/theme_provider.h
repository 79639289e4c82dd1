/*
 * The inline getters read plain member fields, so a caller never waits for storage. A setter
 * changes its field and then reports the touched groups through the changed signal, whose argument
 * is a set of Setting bits; listeners subscribe with onChange, which narrows that signal to the
 * groups they name. Setters that return a QCoro::Task go on to remote steps held as callables in
 * ModuleSyncHooks, and the module code tests a callable before calling it, so an empty one just
 * skips its step. The list sent to the core is not stored: enabledModules() builds it from the
 * current fields.
 */
#pragma once

// The application-wide store of user settings: every setting under its own preference key, held
// in memory and written through on each change. Module switches also tell the core.

#include <memory>
#include <optional>

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "providers/local_library_portal.h"
#include "providers/module_sync_hooks.h"
#include "utils/language_constants.h"

class PreferencesStore;
// Only declared here, which is enough to name it as a return type; code that calls themeData()
// must include the full definition.
struct ThemeData;

// Cannot be copied or moved, so its address stays stable for connections and for coroutines that
// keep `this` across a suspension. It can still be destroyed while one of them waits, which is why
// the module code holds a QPointer to itself and tests it after a co_await before touching members
// again.
class ThemeProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeProvider)

public:
    using LocaleTag = language_constants::LocaleTag;

    // What a change touched, by group of settings, so that each listener reacts to its own
    // (onChange) and a carousel folding while the list scrolls does not rebuild the shell.
    enum class Setting : quint16 {
        Identity = 0x001,       // setup state, library name and tag, avatar
        Appearance = 0x002,     // theme style, banner colour, text scale
        Language = 0x004,       // UI locale, user languages, country, currency
        Modules = 0x008,        // capabilities and module switches
        Network = 0x010,        // network and peer caches
        Notifications = 0x020,  // the notification switches
        Display = 0x040,        // navigation bar, grouping, view counts, dismissed hints, hidden carousels
        ViewState = 0x080,      // held in memory only: carousels collapsed, the books slot's segment
        Lists = 0x100,          // bookshops, library portals
    };
    // Lets one signal report several groups: Modules | Network is 0x008 | 0x010 = 0x018. Each
    // group needs a bit of its own, and the quint16 base leaves 0x200 to 0x8000 free for new ones.
    Q_DECLARE_FLAGS(Settings, Setting)
    Q_FLAG(Settings)
    static Settings allSettings();

    // The store is kept by reference and not owned, so it must outlive this object.
    explicit ThemeProvider(PreferencesStore& store, QObject* parent = nullptr);
    ~ThemeProvider() override;

    // The UI languages the application offers, in order.
    static const QStringList& supportedLanguages();

    // Test seams: the platform's locale (the system's by default) and the remote steps.
    void setPlatformLocale(const LocaleTag& locale) { _platformLocale = locale; }
    void setModuleSyncHooks(ModuleSyncHooks hooks);

    void loadSettings();
    void initializeDefaults();
    void resetSetup();

    // Also supplies the name announced on the network when _libraryName is empty.
    QString buildDefaultLibraryName(const std::optional<QString>& deviceName = std::nullopt) const;
    static QString generateTag();

    // Setup and identity.
    bool isSetupComplete() const { return _isSetupComplete; }
    QString libraryName() const;
    bool libraryNameCustomized() const { return _libraryNameCustomized; }
    // A getter that returns a const reference aliases the live field: a later change shows through
    // it, and it dangles once the provider is gone. Copy the value before a co_await.
    const std::optional<QString>& libraryTag() const { return _libraryTag; }
    const std::optional<QJsonObject>& avatarConfig() const { return _avatarConfig; }
    static QJsonObject defaultAvatarConfig();

    // Appearance, language and region.
    QColor bannerColor() const { return _bannerColor; }
    const QString& themeStyle() const { return _themeStyle; }
    // The tokens of the selected theme, tinted by the banner colour.
    ThemeData themeData() const;
    double textScaleFactor() const { return _textScaleFactor; }
    const LocaleTag& locale() const { return _locale; }
    QString localeTag() const;
    QStringList userLanguages() const { return _userLanguages; }
    const QString& country() const { return _country; }
    const QString& currency() const { return _currency; }

    // Capabilities and modules.
    bool commerceEnabled() const { return _commerceEnabled; }
    // Borrowing and lending have no entry in enabledModules(), so changing either leaves the list
    // sent to the core as it was.
    bool canBorrowBooks() const { return _canBorrowBooks; }
    bool canLendBooks() const { return _canLendBooks; }
    bool allowPrivateBooks() const { return _allowPrivateBooks; }
    bool speechToTextEnabled() const { return _speechToTextEnabled; }
    bool inventoryStatusesEnabled() const { return _inventoryStatusesEnabled; }
    bool networkDiscoveryEnabled() const { return _networkDiscoveryEnabled; }
    bool gamificationEnabled() const { return _gamificationEnabled; }
    bool networkGamificationEnabled() const { return _networkGamificationEnabled; }
    bool shareGamificationStats() const { return _shareGamificationStats; }
    bool gamesEnabled() const { return _gamesEnabled; }
    bool memoryGameEnabled() const { return _memoryGameEnabled; }
    bool slidingPuzzleEnabled() const { return _slidingPuzzleEnabled; }
    bool hangmanEnabled() const { return _hangmanEnabled; }
    bool collectionsEnabled() const { return _collectionsEnabled; }
    bool quotesEnabled() const { return _quotesEnabled; }
    bool digitalFormatsEnabled() const { return _digitalFormatsEnabled; }
    bool audioEnabled() const { return _audioEnabled; }
    bool mcpEnabled() const { return _mcpEnabled; }
    bool operationLogViewerEnabled() const { return _operationLogViewerEnabled; }
    bool syncSafetyEnabled() const { return _syncSafetyEnabled; }

    // Network and peer caches.
    bool remoteReachableEnabled() const { return _remoteReachableEnabled; }
    bool connectionValidationEnabled() const { return _connectionValidationEnabled; }
    bool autoApproveLoanRequests() const { return _autoApproveLoanRequests; }
    bool peerOfflineCachingEnabled() const { return _peerOfflineCachingEnabled; }
    bool allowLibraryCaching() const { return _allowLibraryCaching; }
    bool peerCoverDisplayEnabled() const { return _peerCoverDisplayEnabled; }
    int peerCoverCacheCapMb() const { return _peerCoverCacheCapMb; }

    // Notifications and display.
    bool notificationsEnabled() const { return _notificationsEnabled; }
    bool notifConnectionsEnabled() const { return _notifConnectionsEnabled; }
    bool notifLoansEnabled() const { return _notifLoansEnabled; }
    bool notifDiscoveriesEnabled() const { return _notifDiscoveriesEnabled; }
    bool bottomNavEnabled() const { return _bottomNavEnabled; }
    bool groupByCollections() const { return _groupByCollections; }
    bool showViewCount() const { return _showViewCount; }
    bool showBookshopFinder() const { return _showBookshopFinder; }
    bool showLibraryLinks() const { return _showLibraryLinks; }
    bool carouselHiddenOwnLib() const { return _carouselHiddenOwnLib; }
    bool carouselHiddenPeerLib() const { return _carouselHiddenPeerLib; }
    bool carouselCollapsedOwnLib() const { return _carouselCollapsedOwnLib; }
    bool carouselCollapsedPeerLib() const { return _carouselCollapsedPeerLib; }
    bool booksSlotShowsDiscovery() const { return _booksSlotShowsDiscovery; }

    // Lists (copies).
    QStringList myBookshopIds() const { return _myBookshopIds; }
    QList<LocalLibraryPortal> myLibraryPortals() const { return _myLibraryPortals; }
    QList<LocalLibraryPortal> myCustomBookshops() const { return _myCustomBookshops; }

    // Plain setters: field, key, notify.
    void setThemeStyle(const QString& style);
    void setTextScaleFactor(double factor);
    void setLocale(const LocaleTag& locale);
    void setUserLanguages(const QStringList& languages);
    void setCountry(const QString& country);
    void markLibraryNameCustomized();
    void setBottomNavEnabled(bool value);
    void setShowViewCount(bool value);
    void setGroupByCollections(bool value);
    void setSpeechToTextEnabled(bool value);
    void setNotificationsEnabled(bool value);
    void setNotifConnectionsEnabled(bool value);
    void setNotifLoansEnabled(bool value);
    void setNotifDiscoveriesEnabled(bool value);
    void setCarouselHiddenOwnLib(bool value);
    void setCarouselHiddenPeerLib(bool value);
    void setPeerCoverDisplayEnabled(bool value);
    void setPeerOfflineCachingEnabled(bool value);
    void setCanBorrowBooks(bool value);
    void setCanLendBooks(bool value);
    void setInventoryStatusesEnabled(bool value);
    void setShowBookshopFinder(bool value);
    void setShowLibraryLinks(bool value);
    void setCarouselCollapsedOwnLib(bool value);
    void setCarouselCollapsedPeerLib(bool value);
    void setBooksSlotShowsDiscovery(bool value);

    // Setters with remote steps.
    QCoro::Task<> setLibraryName(QString name, bool userInitiated = false);
    QCoro::Task<> setAvatarConfig(QJsonObject avatar);
    QCoro::Task<> setPeerCoverCacheCapMb(int megabytes);

    // Module switches: field, key, module list, notify.
    QCoro::Task<> setCommerceEnabled(bool value);
    QCoro::Task<> setGamificationEnabled(bool value);
    QCoro::Task<> setQuotesEnabled(bool value);
    QCoro::Task<> setCollectionsEnabled(bool value);
    QCoro::Task<> setAudioEnabled(bool value);
    QCoro::Task<> setDigitalFormatsEnabled(bool value);
    QCoro::Task<> setMcpEnabled(bool value);
    QCoro::Task<> setAllowPrivateBooks(bool value);
    QCoro::Task<> setAllowLibraryCaching(bool value);
    QCoro::Task<> setAutoApproveLoanRequests(bool value);
    QCoro::Task<> setMemoryGameEnabled(bool value);
    QCoro::Task<> setSlidingPuzzleEnabled(bool value);
    QCoro::Task<> setHangmanEnabled(bool value);
    QCoro::Task<> setNetworkGamificationEnabled(bool value);
    QCoro::Task<> setShareGamificationStats(bool value);
    QCoro::Task<> setOperationLogViewerEnabled(bool value);
    // Overwrites the three single game switches with the same value, so earlier individual choices
    // are lost.
    QCoro::Task<> setGamesEnabled(bool value);
    void setRemoteReachableEnabled(bool value);
    // Announcing needs both libraryId and port; without either, the switch is still stored as on,
    // but nothing is started. Switching off needs neither. The module list is not sent from here,
    // so a caller that wants the core told must follow with syncEnabledModulesToBackend() or use
    // setNetworkEnabled().
    QCoro::Task<> setNetworkDiscoveryEnabled(bool value, std::optional<QString> libraryId = std::nullopt,
                                             std::optional<int> port = std::nullopt);
    // The complete way to switch the network module: it finds the library id and port itself,
    // delegates to setNetworkDiscoveryEnabled() and then sends the module list.
    QCoro::Task<> setNetworkEnabled(bool value);
    // Switching validation off also runs the hook that approves all peers.
    QCoro::Task<> setConnectionValidationEnabled(bool value);
    // Runs the ordinary setters one after another, so listeners see intermediate states and
    // several signals before the final one. Switches that a preset does not name keep their value.
    QCoro::Task<> applyPreset(QString presetId);
    QCoro::Task<> syncEnabledModulesToBackend();
    // The module names in the core's order, from the current fields.
    QStringList enabledModules() const;

    // Lists. A portal that fromJson would refuse is refused here too (ArgumentError), so it
    // is never stored only to vanish at the next start.
    void addMyBookshop(const QString& id);
    void removeMyBookshop(const QString& id);
    void addMyLibraryPortal(const LocalLibraryPortal& portal);
    void removeMyLibraryPortal(const QString& urlTemplate);
    void addMyCustomBookshop(const LocalLibraryPortal& portal);
    void removeMyCustomBookshop(const QString& urlTemplate);

    // Calls `slot` on `receiver` after each change that touches one of `what`.
    template <typename Receiver>
    QMetaObject::Connection onChange(Settings what, Receiver* receiver, void (Receiver::*slot)()) {
        // The receiver is the connection's context object, so the connection ends when the
        // receiver is destroyed. The slot runs once per signal however many bits match: with
        // touched = Modules | Display (0x048) and what = Display (0x040), the result is 0x040 and
        // the slot is called; with what = Lists (0x100) it is 0 and the slot is not.
        return connect(this, &ThemeProvider::changed, receiver, [what, receiver, slot](Settings touched) {
            if (touched & what) (receiver->*slot)();
        });
    }

signals:
    // Tells which groups were touched, not that a value differs: module setters emit it even when
    // the new value equals the old one.
    void changed(ThemeProvider::Settings what);

private:
    // The group of the switch stored under `key`.
    static Setting groupOfSwitch(const QString& key);
    void setFlag(bool& field, const QString& key, bool value);
    // `field` must be the member that belongs to `key`, since nothing else ties the two together.
    // The key also selects the group reported to listeners.
    QCoro::Task<> setModuleFlag(bool& field, QString key, bool value);
    QCoro::Task<> _updateEnabledModules();
    bool _ensureLocaleConsistency();
    void _ensureLibraryTag();
    // Emits nothing itself; the caller's own signal has to cover the change.
    void forceCachingFlags();
    void loadLocale();
    void loadUserLanguages();
    void loadAvatarConfig();
    void persistBookshops();
    void persistPortals(const QString& key, const QList<LocalLibraryPortal>& portals);
    QList<LocalLibraryPortal> loadPortals(const QString& key) const;

    PreferencesStore& _store;
    // The module switches dereference this without a null test, so it must point to a hooks object
    // whenever one of them runs. An unavailable step is an empty callable inside it, not a null
    // pointer.
    std::unique_ptr<ModuleSyncHooks> _hooks;
    // setPlatformLocale only assigns this field; it writes no preference and emits no signal.
    LocaleTag _platformLocale;

    bool _isSetupComplete = false;
    QString _libraryName;
    bool _libraryNameCustomized = false;
    std::optional<QString> _libraryTag;
    std::optional<QJsonObject> _avatarConfig;

    // The value is ordered alpha, red, green, blue: FF, 21, 96, F3 is an opaque 33, 150, 243.
    // fromRgba keeps the alpha byte, which fromRgb would ignore.
    QColor _bannerColor = QColor::fromRgba(0xFF2196F3);
    QString _themeStyle = QStringLiteral("default");
    double _textScaleFactor = 1.05;
    LocaleTag _locale{QStringLiteral("en")};
    QStringList _userLanguages;
    QString _country;
    QString _currency = QStringLiteral("EUR");

    bool _commerceEnabled = false;
    bool _canBorrowBooks = true;
    bool _canLendBooks = true;
    bool _allowPrivateBooks = true;
    bool _speechToTextEnabled = true;
    bool _inventoryStatusesEnabled = false;
    bool _networkDiscoveryEnabled = false;
    bool _gamificationEnabled = true;
    bool _networkGamificationEnabled = true;
    bool _shareGamificationStats = false;
    bool _gamesEnabled = true;
    bool _memoryGameEnabled = true;
    bool _slidingPuzzleEnabled = true;
    bool _hangmanEnabled = true;
    bool _collectionsEnabled = false;
    bool _quotesEnabled = true;
    bool _digitalFormatsEnabled = false;
    bool _audioEnabled = false;
    bool _mcpEnabled = false;
    bool _operationLogViewerEnabled = false;
    // Appears in enabledModules() as sync_safety; the class declares no setter for it.
    bool _syncSafetyEnabled = true;

    bool _remoteReachableEnabled = true;
    bool _connectionValidationEnabled = false;
    bool _autoApproveLoanRequests = false;
    // This flag and _allowLibraryCaching are set back to true whenever remote reachability or
    // network discovery is switched on.
    bool _peerOfflineCachingEnabled = true;
    bool _allowLibraryCaching = true;
    bool _peerCoverDisplayEnabled = true;
    int _peerCoverCacheCapMb = 100;

    bool _notificationsEnabled = true;
    bool _notifConnectionsEnabled = true;
    bool _notifLoansEnabled = true;
    bool _notifDiscoveriesEnabled = true;
    bool _bottomNavEnabled = true;
    bool _groupByCollections = true;
    bool _showViewCount = true;
    bool _showBookshopFinder = true;
    bool _showLibraryLinks = true;
    bool _carouselHiddenOwnLib = false;
    bool _carouselHiddenPeerLib = false;
    bool _carouselCollapsedOwnLib = false;
    bool _carouselCollapsedPeerLib = false;
    bool _booksSlotShowsDiscovery = false;

    QStringList _myBookshopIds;
    QList<LocalLibraryPortal> _myLibraryPortals;
    QList<LocalLibraryPortal> _myCustomBookshops;
};

// Setting is a scoped enum without a built-in operator|, so this is what makes an expression such
// as Setting::Modules | Setting::Network compile to a Settings value. It has to stand at namespace
// scope, after the class.
Q_DECLARE_OPERATORS_FOR_FLAGS(ThemeProvider::Settings)
