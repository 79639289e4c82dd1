#pragma once

// The application-wide store of user settings: every setting under its own preference key, held
// in memory and written through on each change, and signalled at once. What a change must tell the
// core or the local network is SettingsSync's, a listener of the signal.

#include <array>
#include <memory>
#include <optional>

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "state/local_library_portal.h"
#include "utils/language_constants.h"
#include "utils/translation_lookup.h"

class PreferencesStore;

// The loans still open: copies lent out and copies borrowed and not yet given back.
struct OpenLoanCounts final {
    int lent = 0;
    int borrowed = 0;
};

// Where a preset learns which loans are open. Throws when they cannot be read.
class OpenLoanSource {
public:
    virtual ~OpenLoanSource() = default;
    virtual QCoro::Task<OpenLoanCounts> openLoans() = 0;
};

// What a preset left on that it would have turned off: lending while copies are lent out, and
// borrowing while borrowed copies are held, with how many are open (0: nothing kept).
struct PresetOutcome final {
    int lentKept = 0;
    int borrowedKept = 0;

    // What the user is told about the switches kept on; empty when none was.
    QString describe(const TranslateFn& translate) const;
};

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
    Q_DECLARE_FLAGS(Settings, Setting)
    Q_FLAG(Settings)
    static Settings allSettings();

    // The on/off switches. Each is declared once, in the key table (theme_provider.cpp): its
    // preference key, its default and its group; loading, writing and signalling go through it.
    enum class Switch : quint8 {
        CommerceEnabled,
        CanBorrowBooks,
        CanLendBooks,
        AllowPrivateBooks,
        SpeechToTextEnabled,
        InventoryStatusesEnabled,
        NetworkDiscoveryEnabled,
        GamificationEnabled,
        NetworkGamificationEnabled,
        ShareGamificationStats,
        GamesEnabled,
        MemoryGameEnabled,
        SlidingPuzzleEnabled,
        HangmanEnabled,
        CollectionsEnabled,
        QuotesEnabled,
        DigitalFormatsEnabled,
        AudioEnabled,
        McpEnabled,
        OperationLogViewerEnabled,
        SyncSafetyEnabled,
        RemoteReachableEnabled,
        ConnectionValidationEnabled,
        AutoApproveLoanRequests,
        PeerOfflineCachingEnabled,
        AllowLibraryCaching,
        PeerCoverDisplayEnabled,
        NotificationsEnabled,
        NotifConnectionsEnabled,
        NotifLoansEnabled,
        NotifDiscoveriesEnabled,
        BottomNavEnabled,
        GroupByCollections,
        ShowViewCount,
        ShowBookshopFinder,
        ShowLibraryLinks,
        CarouselHiddenOwnLib,
        CarouselHiddenPeerLib,
        ReducedMotion,
        CarouselCollapsedOwnLib,
        CarouselCollapsedPeerLib,
        BooksSlotShowsDiscovery,
    };
    static constexpr int kSwitchCount = static_cast<int>(Switch::BooksSlotShowsDiscovery) + 1;
    // Where the default of a switch comes from when nothing is stored.
    enum class SwitchDefault : quint8 { Off, On, UnlessCommerce, ForStaffProfiles };
    struct SwitchKey {
        Switch id;
        const char* key;  // null: held in memory only
        SwitchDefault fallback;
        Setting group;
        bool storedInverted = false;  // the key stores the opposite ("…_dismissed")
    };
    static const std::array<SwitchKey, kSwitchCount>& switchTable();
    static const SwitchKey& switchKey(Switch id);
    bool value(Switch id) const { return _switches[static_cast<int>(id)]; }
    // Stores the switch under its key and signals its group (a memory-only one only when it changes).
    void setSwitch(Switch id, bool value);

    explicit ThemeProvider(PreferencesStore& store, QObject* parent = nullptr);
    ~ThemeProvider() override;

    // The UI languages the application offers, in order.
    static const QStringList& supportedLanguages();

    // Test seam: the platform's locale (the system's by default).
    void setPlatformLocale(const LocaleTag& locale) { _platformLocale = locale; }
    // Unset (null): a preset counts no open loans.
    void setOpenLoanSource(OpenLoanSource* source) { _openLoans = source; }

    void loadSettings();
    void initializeDefaults();
    void resetSetup();

    QString buildDefaultLibraryName(const std::optional<QString>& deviceName = std::nullopt) const;
    static QString generateTag();

    // Setup and identity.
    bool isSetupComplete() const { return _isSetupComplete; }
    QString libraryName() const;
    bool libraryNameCustomized() const { return _libraryNameCustomized; }
    const std::optional<QString>& libraryTag() const { return _libraryTag; }
    const std::optional<QJsonObject>& avatarConfig() const { return _avatarConfig; }
    static QJsonObject defaultAvatarConfig();

    // Appearance, language and region.
    QColor bannerColor() const { return _bannerColor; }
    const QString& themeStyle() const { return _themeStyle; }
    // The tokens of the selected theme, tinted by the banner colour.
    double textScaleFactor() const { return _textScaleFactor; }
    const LocaleTag& locale() const { return _locale; }
    QString localeTag() const;
    QStringList userLanguages() const { return _userLanguages; }
    const QString& country() const { return _country; }
    const QString& currency() const { return _currency; }

    // Capabilities and modules.
    bool commerceEnabled() const { return value(Switch::CommerceEnabled); }
    bool canBorrowBooks() const { return value(Switch::CanBorrowBooks); }
    bool canLendBooks() const { return value(Switch::CanLendBooks); }
    bool allowPrivateBooks() const { return value(Switch::AllowPrivateBooks); }
    bool speechToTextEnabled() const { return value(Switch::SpeechToTextEnabled); }
    bool inventoryStatusesEnabled() const { return value(Switch::InventoryStatusesEnabled); }
    bool networkDiscoveryEnabled() const { return value(Switch::NetworkDiscoveryEnabled); }
    bool gamificationEnabled() const { return value(Switch::GamificationEnabled); }
    bool networkGamificationEnabled() const { return value(Switch::NetworkGamificationEnabled); }
    bool shareGamificationStats() const { return value(Switch::ShareGamificationStats); }
    bool gamesEnabled() const { return value(Switch::GamesEnabled); }
    bool memoryGameEnabled() const { return value(Switch::MemoryGameEnabled); }
    bool slidingPuzzleEnabled() const { return value(Switch::SlidingPuzzleEnabled); }
    bool hangmanEnabled() const { return value(Switch::HangmanEnabled); }
    bool collectionsEnabled() const { return value(Switch::CollectionsEnabled); }
    bool quotesEnabled() const { return value(Switch::QuotesEnabled); }
    bool digitalFormatsEnabled() const { return value(Switch::DigitalFormatsEnabled); }
    bool audioEnabled() const { return value(Switch::AudioEnabled); }
    bool mcpEnabled() const { return value(Switch::McpEnabled); }
    bool operationLogViewerEnabled() const { return value(Switch::OperationLogViewerEnabled); }
    bool syncSafetyEnabled() const { return value(Switch::SyncSafetyEnabled); }

    // Network and peer caches.
    bool remoteReachableEnabled() const { return value(Switch::RemoteReachableEnabled); }
    bool connectionValidationEnabled() const { return value(Switch::ConnectionValidationEnabled); }
    bool autoApproveLoanRequests() const { return value(Switch::AutoApproveLoanRequests); }
    bool peerOfflineCachingEnabled() const { return value(Switch::PeerOfflineCachingEnabled); }
    bool allowLibraryCaching() const { return value(Switch::AllowLibraryCaching); }
    bool peerCoverDisplayEnabled() const { return value(Switch::PeerCoverDisplayEnabled); }
    // Celebrations only fade in and out, without moving.
    bool reducedMotion() const { return value(Switch::ReducedMotion); }
    int peerCoverCacheCapMb() const { return _peerCoverCacheCapMb; }

    // Notifications and display.
    bool notificationsEnabled() const { return value(Switch::NotificationsEnabled); }
    bool notifConnectionsEnabled() const { return value(Switch::NotifConnectionsEnabled); }
    bool notifLoansEnabled() const { return value(Switch::NotifLoansEnabled); }
    bool notifDiscoveriesEnabled() const { return value(Switch::NotifDiscoveriesEnabled); }
    bool bottomNavEnabled() const { return value(Switch::BottomNavEnabled); }
    bool groupByCollections() const { return value(Switch::GroupByCollections); }
    bool showViewCount() const { return value(Switch::ShowViewCount); }
    bool showBookshopFinder() const { return value(Switch::ShowBookshopFinder); }
    bool showLibraryLinks() const { return value(Switch::ShowLibraryLinks); }
    bool carouselHiddenOwnLib() const { return value(Switch::CarouselHiddenOwnLib); }
    bool carouselHiddenPeerLib() const { return value(Switch::CarouselHiddenPeerLib); }
    bool carouselCollapsedOwnLib() const { return value(Switch::CarouselCollapsedOwnLib); }
    bool carouselCollapsedPeerLib() const { return value(Switch::CarouselCollapsedPeerLib); }
    bool booksSlotShowsDiscovery() const { return value(Switch::BooksSlotShowsDiscovery); }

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
    void setReducedMotion(bool value);
    void setPeerOfflineCachingEnabled(bool value);
    void setCanBorrowBooks(bool value);
    void setCanLendBooks(bool value);
    void setInventoryStatusesEnabled(bool value);
    void setShowBookshopFinder(bool value);
    void setShowLibraryLinks(bool value);
    void setCarouselCollapsedOwnLib(bool value);
    void setCarouselCollapsedPeerLib(bool value);
    void setBooksSlotShowsDiscovery(bool value);

    void setLibraryName(const QString& name, bool userInitiated = false);
    void setAvatarConfig(const QJsonObject& avatar);
    void setPeerCoverCacheCapMb(int megabytes);

    // Module switches.
    void setCommerceEnabled(bool value);
    void setGamificationEnabled(bool value);
    void setQuotesEnabled(bool value);
    void setCollectionsEnabled(bool value);
    void setAudioEnabled(bool value);
    void setDigitalFormatsEnabled(bool value);
    void setMcpEnabled(bool value);
    void setAllowPrivateBooks(bool value);
    void setAllowLibraryCaching(bool value);
    void setAutoApproveLoanRequests(bool value);
    void setMemoryGameEnabled(bool value);
    void setSlidingPuzzleEnabled(bool value);
    void setHangmanEnabled(bool value);
    void setNetworkGamificationEnabled(bool value);
    void setShareGamificationStats(bool value);
    void setOperationLogViewerEnabled(bool value);
    // The games switch carries the three games with it.
    void setGamesEnabled(bool value);
    // Sharing with the libraries around, or reachable from afar, keeps the peer caches on.
    void setRemoteReachableEnabled(bool value);
    void setNetworkEnabled(bool value);
    void setConnectionValidationEnabled(bool value);
    // A preset never hides open loans: the lending or borrowing it would turn off stays on while
    // loans of that kind are open, and the outcome says so. Only the count of the open loans is
    // awaited; every switch then changes at once.
    QCoro::Task<PresetOutcome> applyPreset(QString presetId);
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
    QMetaObject::Connection onChange(Settings what, Receiver* receiver, void (Receiver::*slot)()) const {
        return connect(this, &ThemeProvider::changed, receiver, [what, receiver, slot](Settings touched) {
            if (touched & what) (receiver->*slot)();
        });
    }
    // The same with a function, bound to `context`'s lifetime.
    template <typename Function>
    QMetaObject::Connection onChange(Settings what, const QObject* context, Function function) const {
        return connect(this, &ThemeProvider::changed, context, [what, function](Settings touched) {
            if (touched & what) function();
        });
    }

signals:
    void changed(ThemeProvider::Settings what);
    // A preset was applied, after its changes were signalled.
    void presetApplied(const QString& presetId);

private:
    bool& sw(Switch id) { return _switches[static_cast<int>(id)]; }
    // Stores the switch under its key, without a signal.
    void storeSwitch(Switch id, bool value);
    PresetOutcome applyPresetSwitches(const QString& presetId, const OpenLoanCounts& open);
    bool _ensureLocaleConsistency();
    void _ensureLibraryTag();
    void forceCachingFlags();
    void loadLocale();
    void loadUserLanguages();
    void loadAvatarConfig();
    void persistBookshops();
    void persistPortals(const QString& key, const QList<LocalLibraryPortal>& portals);
    QList<LocalLibraryPortal> loadPortals(const QString& key) const;

    PreferencesStore& _store;
    OpenLoanSource* _openLoans = nullptr;
    LocaleTag _platformLocale;

    bool _isSetupComplete = false;
    QString _libraryName;
    bool _libraryNameCustomized = false;
    std::optional<QString> _libraryTag;
    std::optional<QJsonObject> _avatarConfig;
    // Every switch at its default until loadSettings.
    std::array<bool, kSwitchCount> _switches = defaultSwitches();
    static std::array<bool, kSwitchCount> defaultSwitches();

    QColor _bannerColor = QColor::fromRgba(0xFF2196F3);
    QString _themeStyle = QStringLiteral("default");
    double _textScaleFactor = 1.05;
    LocaleTag _locale{QStringLiteral("en")};
    QStringList _userLanguages;
    QString _country;
    QString _currency = QStringLiteral("EUR");
    int _peerCoverCacheCapMb = 100;

    QStringList _myBookshopIds;
    QList<LocalLibraryPortal> _myLibraryPortals;
    QList<LocalLibraryPortal> _myCustomBookshops;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ThemeProvider::Settings)
