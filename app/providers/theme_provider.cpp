/*
 * Keeps the application's settings in memory, backed by a preferences store, and tells listeners
 * through changed() which group of settings moved. Loading fills the fields in an order that
 * matters, since the languages and the default library name depend on the locale, and that name
 * also on the tag. A typical setter updates the field, stores it and then signals; the library
 * name, the avatar and the cover cache limit are also passed to hooks, where these are set. The
 * collapsed and discovery view states live in memory only.
 */
#include "providers/theme_provider.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimeZone>

#include "platform/preferences_store.h"
#include "services/translation_service.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/errors.h"
#include "utils/bounded_json.h"

using language_constants::LocaleTag;
using language_constants::localeToTag;
using language_constants::normalizeToKnownLanguage;
using language_constants::parseLocaleTag;

namespace {

// A stored name equal to this counts as not chosen, and loading replaces it with a derived one
// unless the name is marked as customized.
const QString kMyLibrary = QStringLiteral("My Library");

LocaleTag systemLocale() { return parseLocaleTag(QLocale::system().name()); }

// The country of the system's time zone (Europe/Berlin: "DE"); empty for zones of no country.
QString systemTimeZoneCountry() {
    const QLocale::Territory territory = QTimeZone::systemTimeZone().territory();
    return territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(territory);
}

// Either form is enough, so a regional locale passes when only its bare language is listed.
bool isSupported(const LocaleTag& locale) {
    const QStringList& supported = ThemeProvider::supportedLanguages();
    return supported.contains(localeToTag(locale)) || supported.contains(locale.languageCode());
}

// Keeps the first occurrence and the order: fr, en, fr becomes fr, en.
QStringList withoutDuplicates(const QStringList& list) {
    QStringList result;
    for (const QString& item : list) {
        if (!result.contains(item)) result.append(item);
    }
    return result;
}

// Missing text and text that does not parse look the same to the caller. Whether the result is an
// array or an object is left for the caller to check.
std::optional<QJsonDocument> decodeJson(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = parseBoundedJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

QString jsonText(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)); }

}  // namespace

// The hooks object exists from the start with its hooks unset, so the setters test the single hook
// and never the pointer. The system locale is read once here; a later change of it is not noticed
// by this object.
ThemeProvider::ThemeProvider(PreferencesStore& store, QObject* parent)
    : QObject(parent), _store(store), _hooks(std::make_unique<ModuleSyncHooks>()), _platformLocale(systemLocale()) {}

// Defined here, where ModuleSyncHooks is a complete type, which the owning pointer needs in order
// to delete it.
ThemeProvider::~ThemeProvider() = default;

const QStringList& ThemeProvider::supportedLanguages() { return TranslationService::supportedLanguages(); }

// Sent with changed() when the whole state may have moved, after loading and after a reset.
ThemeProvider::Settings ThemeProvider::allSettings() {
    return {Setting::Identity, Setting::Appearance, Setting::Language, Setting::Modules, Setting::Network,
            Setting::Notifications, Setting::Display, Setting::ViewState, Setting::Lists};
}

ThemeProvider::Setting ThemeProvider::groupOfSwitch(const QString& key) {
    static const QHash<QString, Setting> groups = {
        {QStringLiteral("bottomNavEnabled"), Setting::Display},
        {QStringLiteral("showViewCount"), Setting::Display},
        {QStringLiteral("groupByCollections"), Setting::Display},
        {QStringLiteral("carousel_hidden_own_lib"), Setting::Display},
        {QStringLiteral("carousel_hidden_peer_lib"), Setting::Display},
        {QStringLiteral("notificationsEnabled"), Setting::Notifications},
        {QStringLiteral("notifConnectionsEnabled"), Setting::Notifications},
        {QStringLiteral("notifLoansEnabled"), Setting::Notifications},
        {QStringLiteral("notifDiscoveriesEnabled"), Setting::Notifications},
        {QStringLiteral("peerCoverDisplayEnabled"), Setting::Network},
        {QStringLiteral("peerOfflineCachingEnabled"), Setting::Network},
        {QStringLiteral("allowLibraryCaching"), Setting::Network},
        {QStringLiteral("autoApproveLoanRequests"), Setting::Network},
    };
    // A key missing from the table counts as a module switch: "canBorrowBooks" gives Modules. A
    // new switch of another group must be added above, or its listeners are told of the wrong
    // group.
    return groups.value(key, Setting::Modules);
}

// Replaces the whole set, so a hook left unset in the new one is switched off.
void ThemeProvider::setModuleSyncHooks(ModuleSyncHooks hooks) { _hooks = std::make_unique<ModuleSyncHooks>(std::move(hooks)); }

QJsonObject ThemeProvider::defaultAvatarConfig() {
    return QJsonObject{{QStringLiteral("style"), QStringLiteral("initials")},
                       {QStringLiteral("eyes"), QStringLiteral("default")},
                       {QStringLiteral("eyebrows"), QStringLiteral("default")},
                       {QStringLiteral("seed"), QStringLiteral("shelvio")}};
}

// An empty field is never shown; the default name is built on the spot and not stored.
QString ThemeProvider::libraryName() const { return _libraryName.isEmpty() ? buildDefaultLibraryName() : _libraryName; }

QString ThemeProvider::localeTag() const { return localeToTag(_locale); }

// ---- loading ------------------------------------------------------------------------------

void ThemeProvider::loadSettings() {
    const PreferencesStore& s = _store;
    // A missing key takes the fallback without writing it, so a switch the user never touched
    // follows the default given here.
    auto flag = [&s](const char* key, bool fallback) { return s.getBool(QString::fromLatin1(key)).value_or(fallback); };

    if (const std::optional<int> argb = s.getInt(QStringLiteral("bannerColor"))) {
        // The colour is stored as a signed integer. Going through the unsigned type keeps its
        // bits: -16777216 is 0xFF000000, opaque black.
        _bannerColor = QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(*argb)));
    }
    _isSetupComplete = flag("isSetupComplete", false);
    _themeStyle = s.getString(QStringLiteral("themeStyle")).value_or(QStringLiteral("default"));
    _textScaleFactor = s.getDouble(QStringLiteral("textScaleFactor")).value_or(1.05);

    // The locale comes first because the user languages fall back on it. The check after them may
    // replace it with English, and then the stored code is corrected too.
    loadLocale();
    loadUserLanguages();
    if (_ensureLocaleConsistency()) _store.setString(QStringLiteral("languageCode"), QStringLiteral("en"));

    _currency = s.getString(QStringLiteral("currency")).value_or(QStringLiteral("EUR"));
    if (const std::optional<QString> country = s.getString(QStringLiteral("country"))) {
        _country = *country;
    } else {
        // The region of the system locale wins over the time zone. Once found, the country is
        // stored, so a later change of locale or time zone does not move it.
        const std::optional<QString> region = _platformLocale.countryCode();
        _country = region && !region->isEmpty() ? region->toUpper() : systemTimeZoneCountry();
        // With neither (a "C" locale in UTC) no country is made up: it is derived again next time.
        if (!_country.isEmpty()) _store.setString(QStringLiteral("country"), _country);
    }

    _canBorrowBooks = flag("canBorrowBooks", true);
    // The store holds the opposite, whether the hint was dismissed, so a missing key means it is
    // shown.
    _showBookshopFinder = !flag("bookshop_finder_dismissed", false);
    _showLibraryLinks = !flag("library_intro_dismissed", false);

    if (const std::optional<QJsonDocument> ids = decodeJson(s.getString(QStringLiteral("my_bookshop_ids")))) {
        _myBookshopIds.clear();
        // Elements that are not strings are skipped, and a document that is not an array gives an
        // empty list.
        for (const QJsonValue& id : ids->array()) {
            if (id.isString()) _myBookshopIds.append(id.toString());
        }
    } else {
        _myBookshopIds.clear();
    }
    _myLibraryPortals = loadPortals(QStringLiteral("my_library_portals"));
    _myCustomBookshops = loadPortals(QStringLiteral("my_custom_bookshops"));

    // Read ahead of its own field because it decides other defaults: with commerce on, lending,
    // private books and speech input start switched off. A value stored for one of them still
    // wins.
    const bool commerce = flag("commerceEnabled", false);
    const QString profileType = s.getString(QStringLiteral("profileType")).value_or(QString());
    _canLendBooks = flag("canLendBooks", !commerce);
    // On by default only for the two profile types named here; a missing profile type reads as
    // empty and gives off.
    _inventoryStatusesEnabled = flag("inventoryStatusesEnabled", profileType == QLatin1String("librarian") ||
                                                                     profileType == QLatin1String("professional"));
    _allowPrivateBooks = flag("allowPrivateBooks", !commerce);
    _commerceEnabled = commerce;
    _networkDiscoveryEnabled = flag("networkDiscoveryEnabled", false);
    _peerOfflineCachingEnabled = flag("peerOfflineCachingEnabled", true);
    _allowLibraryCaching = flag("allowLibraryCaching", true);
    _peerCoverDisplayEnabled = flag("peerCoverDisplayEnabled", true);
    const int cap = s.getInt(QStringLiteral("peerCoverCacheCapMb")).value_or(100);
    // Only the four steps that the setter accepts are taken over; a stored 300 becomes 100.
    _peerCoverCacheCapMb = (cap == 50 || cap == 100 || cap == 200 || cap == 500) ? cap : 100;
    _remoteReachableEnabled = flag("remoteReachableEnabled", true);
    _connectionValidationEnabled = flag("connectionValidationEnabled", false);
    _autoApproveLoanRequests = flag("autoApproveLoanRequests", false);
    _networkGamificationEnabled = flag("networkGamificationEnabled", true);
    _shareGamificationStats = flag("shareGamificationStats", false);
    _carouselHiddenOwnLib = flag("carousel_hidden_own_lib", false);
    _carouselHiddenPeerLib = flag("carousel_hidden_peer_lib", false);
    _showViewCount = flag("showViewCount", true);
    _collectionsEnabled = flag("collectionsEnabled", false);
    _groupByCollections = flag("groupByCollections", true);
    _quotesEnabled = flag("quotesEnabled", true);
    _digitalFormatsEnabled = flag("digitalFormatsEnabled", false);
    _audioEnabled = flag("audioEnabled", false);
    _mcpEnabled = flag("mcpEnabled", false);
    _gamesEnabled = flag("gamesEnabled", true);
    _memoryGameEnabled = flag("memoryGameEnabled", true);
    _slidingPuzzleEnabled = flag("slidingPuzzleEnabled", true);
    _hangmanEnabled = flag("hangmanEnabled", true);
    _operationLogViewerEnabled = flag("operationLogViewerEnabled", false);
    _speechToTextEnabled = flag("speechToTextEnabled", !commerce);
    _syncSafetyEnabled = flag("syncSafetyEnabled", true);
    _bottomNavEnabled = flag("bottomNavEnabled", true);
    _notificationsEnabled = flag("notificationsEnabled", true);
    _notifConnectionsEnabled = flag("notifConnectionsEnabled", true);
    _notifLoansEnabled = flag("notifLoansEnabled", true);
    _notifDiscoveriesEnabled = flag("notifDiscoveriesEnabled", true);
    _gamificationEnabled = flag("gamificationEnabled", true);

    loadAvatarConfig();
    // The tag must exist before the name is derived below, since the default name ends with it.
    _ensureLibraryTag();

    _libraryNameCustomized = flag("libraryNameCustomized", false);
    const QString storedName = s.getString(QStringLiteral("libraryName")).value_or(QString());
    // A user who really typed "My Library" keeps it through the customized mark. Otherwise that
    // text, like an empty name, gives way to the derived name.
    if (!storedName.isEmpty() && (storedName != kMyLibrary || _libraryNameCustomized)) {
        _libraryName = storedName;
    } else {
        _libraryName = buildDefaultLibraryName();
        // Once stored, the derived name is read back as it is, so a later change of language does
        // not rename the library.
        _store.setString(QStringLiteral("libraryName"), _libraryName);
    }
    // One signal at the end, so listeners do not read a half-loaded state.
    emit changed(allSettings());
}

void ThemeProvider::loadLocale() {
    // The stored code is taken without a check; loadSettings() tests it afterwards through
    // _ensureLocaleConsistency().
    if (const std::optional<QString> stored = _store.getString(QStringLiteral("languageCode"))) {
        _locale = parseLocaleTag(*stored);
        return;
    }
    const QStringList& supported = supportedLanguages();
    if (supported.contains(localeToTag(_platformLocale)) || supported.contains(_platformLocale.languageCode())) {
        // The choice is not stored here, so while no code is stored the interface follows the
        // system language at the next load.
        _locale = _platformLocale;
    } else {
        _locale = LocaleTag(QStringLiteral("en"));
    }
}

void ThemeProvider::loadUserLanguages() {
    const QString uiTag = normalizeToKnownLanguage(localeToTag(_locale));
    const std::optional<QString> stored = _store.getString(QStringLiteral("userLanguages"));
    if (!stored) {
        // The interface language comes first and the system language second: a French interface on
        // a German system gives both, in that order. If they are equal, one entry remains.
        _userLanguages = withoutDuplicates({uiTag, normalizeToKnownLanguage(localeToTag(_platformLocale))});
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = parseBoundedJson(stored->toUtf8(), &error);
    QString problem;
    if (error.error != QJsonParseError::NoError) problem = error.errorString();
    else if (!document.isArray()) problem = QStringLiteral("not a list");
    QStringList languages;
    if (problem.isEmpty()) {
        for (const QJsonValue& value : document.array()) {
            // One wrong element rejects the whole list, unlike the bookshop ids, where only the
            // bad element is dropped.
            if (!value.isString()) {
                problem = QStringLiteral("an element is not a string");
                break;
            }
            languages.append(normalizeToKnownLanguage(value.toString()));
        }
    }
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Error loading userLanguages: " + problem;
        // The stored text is left alone, so the warning returns at each load until a new list is
        // set.
        _userLanguages = {uiTag};
        return;
    }
    // An empty stored list falls back to the interface language, so loading leaves at least one
    // entry.
    _userLanguages = languages.isEmpty() ? QStringList{uiTag} : withoutDuplicates(languages);
}

void ThemeProvider::loadAvatarConfig() {
    const std::optional<QString> stored = _store.getString(QStringLiteral("avatarConfig"));
    if (!stored) {
        _avatarConfig = defaultAvatarConfig();
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = parseBoundedJson(stored->toUtf8(), &error);
    // Text that cannot be used is only logged: the field keeps the value it had, and the stored
    // text is not overwritten.
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "Error loading avatar config: " + error.errorString();
    } else if (!document.isObject()) {
        qWarning().noquote() << QStringLiteral("Error loading avatar config: not an object");
    } else {
        _avatarConfig = document.object();
    }
}

QList<LocalLibraryPortal> ThemeProvider::loadPortals(const QString& key) const {
    QList<LocalLibraryPortal> portals;
    const std::optional<QJsonDocument> document = decodeJson(_store.getString(key));
    if (!document || !document->isArray()) return portals;
    for (const QJsonValue& value : document->array()) {
        // An entry that fails validation is dropped and the others are kept. The store is not
        // rewritten here; the next addition or removal writes the list without it.
        if (std::optional<LocalLibraryPortal> portal = LocalLibraryPortal::fromJson(value)) portals.append(*portal);
    }
    return portals;
}

// Corrects only the field and reports whether it did; storing the new code is left to the caller.
bool ThemeProvider::_ensureLocaleConsistency() {
    if (isSupported(_locale)) return false;
    _locale = LocaleTag(QStringLiteral("en"));
    return true;
}

// Generates a tag only when none is stored, so the library keeps the same one from one start to
// the next.
void ThemeProvider::_ensureLibraryTag() {
    if (const std::optional<QString> tag = _store.getString(QStringLiteral("libraryTag"))) {
        _libraryTag = *tag;
        return;
    }
    _libraryTag = generateTag();
    _store.setString(QStringLiteral("libraryTag"), *_libraryTag);
}

// ---- first run and reset ------------------------------------------------------------------

void ThemeProvider::initializeDefaults() {
    // Does nothing once setup is complete, so a finished setup is not overwritten with defaults.
    if (_isSetupComplete) return;
    const QString language = _platformLocale.languageCode();
    // Only the language part is used: a system set to fr_CA gives "fr" if that is listed,
    // otherwise "en".
    _locale = LocaleTag(supportedLanguages().contains(language) ? language : QStringLiteral("en"));
    _store.setString(QStringLiteral("languageCode"), _locale.languageCode());
    // Comes after the locale and before the name, because the default name is worded in the
    // locale's language and ends with the tag.
    _ensureLibraryTag();
    const QString storedName = _store.getString(QStringLiteral("libraryName")).value_or(QString());
    if (!storedName.isEmpty() && storedName != kMyLibrary) {
        _libraryName = storedName;
    } else {
        _libraryName = buildDefaultLibraryName();
        _store.setString(QStringLiteral("libraryName"), _libraryName);
    }
    _avatarConfig = defaultAvatarConfig();
    _store.setString(QStringLiteral("avatarConfig"),
                     QString::fromUtf8(QJsonDocument(*_avatarConfig).toJson(QJsonDocument::Compact)));
    _isSetupComplete = true;
    _store.setBool(QStringLiteral("isSetupComplete"), true);
    qInfo().noquote() << QStringLiteral("✅ ThemeProvider: Initialized defaults (setup skipped)");
    emit changed(Setting::Identity);
}

void ThemeProvider::resetSetup() {
    _isSetupComplete = false;
    _libraryNameCustomized = false;
    // Must run before the new tag is stored, or it would wipe that tag as well.
    _store.clear();
    _libraryTag = generateTag();
    _store.setString(QStringLiteral("libraryTag"), *_libraryTag);
    // Built after the new tag so that it carries it. The name is not stored here; the next load
    // finds none and derives it again.
    _libraryName = buildDefaultLibraryName();
    // Clearing the store does not touch the fields in memory. They are written directly and not
    // through setFlag(), which would put the values back into the store and signal for each one.
    for (bool* field : {&_gamificationEnabled, &_quotesEnabled, &_groupByCollections, &_gamesEnabled,
                        &_memoryGameEnabled, &_slidingPuzzleEnabled, &_hangmanEnabled, &_canBorrowBooks,
                        &_allowPrivateBooks, &_syncSafetyEnabled, &_notificationsEnabled, &_notifConnectionsEnabled,
                        &_notifLoansEnabled, &_notifDiscoveriesEnabled, &_speechToTextEnabled, &_bottomNavEnabled}) {
        *field = true;
    }
    for (bool* field : {&_collectionsEnabled, &_commerceEnabled, &_audioEnabled, &_networkDiscoveryEnabled,
                        &_networkGamificationEnabled, &_operationLogViewerEnabled}) {
        *field = false;
    }
    emit changed(allSettings());
}

// ---- library name and tag -----------------------------------------------------------------

QString ThemeProvider::buildDefaultLibraryName(const std::optional<QString>& deviceName) const {
    // Only the language part selects the translation, so regional variants share one wording.
    const QString language = _locale.languageCode();
    QString name;
    if (deviceName && !deviceName->isEmpty()) {
        name = TranslationService::translateByLocale(language, QStringLiteral("library_of_device"));
        // The translated text holds "%s" as the place of the device name; a translation without it
        // would leave the name out.
        name.replace(QStringLiteral("%s"), *deviceName);
    } else {
        name = TranslationService::translateByLocale(language, QStringLiteral("my_library_title"));
    }
    // A tag of K7QM adds " #K7QM", which helps to tell apart libraries that share the same default
    // wording.
    if (_libraryTag) name += QStringLiteral(" #") + *_libraryTag;
    return name;
}

QString ThemeProvider::generateTag() {
    // Leaves out I, L, O, U, 0 and 1, several of which are easily confused when read aloud or
    // copied. The 30 characters give 30^4 = 810,000 tags; whether another library has the same one
    // is not checked.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTVWXYZ23456789");
    QString tag;
    for (int i = 0; i < 4; ++i) tag.append(alphabet.at(QRandomGenerator::global()->bounded(alphabet.size())));
    return tag;
}

QCoro::Task<> ThemeProvider::setLibraryName(QString name, bool userInitiated) {
    // An unchanged name ends here, before the store, the signal and the hook.
    if (name == _libraryName) co_return;
    _libraryName = name;
    _store.setString(QStringLiteral("libraryName"), name);
    // Set before the signal, so listeners that read the mark see it together with the new name.
    if (userInitiated) markLibraryNameCustomized();
    emit changed(Setting::Identity);
    if (!_hooks->updateLibraryName) co_return;
    try {
        // The name is already stored and shown, so a failure here is logged and the local name
        // stands. No member is used after this wait, which is why no guarded pointer is needed;
        // keep one if code is added below it.
        co_await _hooks->updateLibraryName(name);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error syncing library name to backend: " + QString::fromUtf8(e.what());
    }
}

// Lets loading tell a name the user chose from the neutral one, even when both have the same text.
void ThemeProvider::markLibraryNameCustomized() {
    _libraryNameCustomized = true;
    _store.setBool(QStringLiteral("libraryNameCustomized"), true);
}

QCoro::Task<> ThemeProvider::setAvatarConfig(QJsonObject avatar) {
    // Stored and signalled before the hook runs, so the new avatar shows without waiting for the
    // network and stays if sending fails.
    _avatarConfig = avatar;
    _store.setString(QStringLiteral("avatarConfig"), QString::fromUtf8(QJsonDocument(avatar).toJson(QJsonDocument::Compact)));
    emit changed(Setting::Identity);
    if (!_hooks->sendAvatarConfig) co_return;
    try {
        co_await _hooks->sendAvatarConfig(avatar);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error syncing avatar config: " + QString::fromUtf8(e.what());
    }
}

// ---- plain setters ------------------------------------------------------------------------

void ThemeProvider::setFlag(bool& field, const QString& key, bool value) {
    // There is no test for an unchanged value: each call stores and signals. The key also picks
    // the group, so it must match both the one read in loadSettings() and the one in
    // groupOfSwitch().
    field = value;
    _store.setBool(key, value);
    emit changed(groupOfSwitch(key));
}

void ThemeProvider::setThemeStyle(const QString& style) {
    _themeStyle = style;
    _store.setString(QStringLiteral("themeStyle"), style);
    emit changed(Setting::Appearance);
}

void ThemeProvider::setTextScaleFactor(double factor) {
    // Values outside the range are pulled to its edge and stored that way: 2.0 becomes 1.4.
    _textScaleFactor = std::clamp(factor, 0.85, 1.4);
    _store.setDouble(QStringLiteral("textScaleFactor"), _textScaleFactor);
    emit changed(Setting::Appearance);
}

void ThemeProvider::setLocale(const LocaleTag& locale) {
    // Taken as given. Whether the locale is supported is tested when settings are loaded or the
    // user languages change.
    _locale = locale;
    _store.setString(QStringLiteral("languageCode"), localeToTag(locale));
    emit changed(Setting::Language);
}

void ThemeProvider::setUserLanguages(const QStringList& languages) {
    // An empty list is ignored, so the user is never left without a language.
    if (languages.isEmpty()) return;
    _userLanguages = withoutDuplicates(languages);
    _store.setString(QStringLiteral("userLanguages"), jsonText(QJsonArray::fromStringList(_userLanguages)));
    if (_ensureLocaleConsistency()) _store.setString(QStringLiteral("languageCode"), QStringLiteral("en"));
    emit changed(Setting::Language);
}

void ThemeProvider::setCountry(const QString& country) {
    // Upper case, the same form loadSettings() gives a derived country: "de" is stored as "DE".
    _country = country.toUpper();
    _store.setString(QStringLiteral("country"), _country);
    emit changed(Setting::Language);
}

void ThemeProvider::setBottomNavEnabled(bool v) { setFlag(_bottomNavEnabled, QStringLiteral("bottomNavEnabled"), v); }
void ThemeProvider::setShowViewCount(bool v) { setFlag(_showViewCount, QStringLiteral("showViewCount"), v); }
void ThemeProvider::setGroupByCollections(bool v) { setFlag(_groupByCollections, QStringLiteral("groupByCollections"), v); }
void ThemeProvider::setSpeechToTextEnabled(bool v) { setFlag(_speechToTextEnabled, QStringLiteral("speechToTextEnabled"), v); }
void ThemeProvider::setNotificationsEnabled(bool v) { setFlag(_notificationsEnabled, QStringLiteral("notificationsEnabled"), v); }
void ThemeProvider::setNotifConnectionsEnabled(bool v) {
    setFlag(_notifConnectionsEnabled, QStringLiteral("notifConnectionsEnabled"), v);
}
void ThemeProvider::setNotifLoansEnabled(bool v) { setFlag(_notifLoansEnabled, QStringLiteral("notifLoansEnabled"), v); }
void ThemeProvider::setNotifDiscoveriesEnabled(bool v) {
    setFlag(_notifDiscoveriesEnabled, QStringLiteral("notifDiscoveriesEnabled"), v);
}
void ThemeProvider::setCarouselHiddenOwnLib(bool v) { setFlag(_carouselHiddenOwnLib, QStringLiteral("carousel_hidden_own_lib"), v); }
void ThemeProvider::setCarouselHiddenPeerLib(bool v) {
    setFlag(_carouselHiddenPeerLib, QStringLiteral("carousel_hidden_peer_lib"), v);
}
void ThemeProvider::setPeerCoverDisplayEnabled(bool v) {
    setFlag(_peerCoverDisplayEnabled, QStringLiteral("peerCoverDisplayEnabled"), v);
}
void ThemeProvider::setPeerOfflineCachingEnabled(bool v) {
    setFlag(_peerOfflineCachingEnabled, QStringLiteral("peerOfflineCachingEnabled"), v);
}
// This key is not in the table of groupOfSwitch(), so the change is announced under Modules, as it
// is for the two switches after it.
void ThemeProvider::setCanBorrowBooks(bool v) { setFlag(_canBorrowBooks, QStringLiteral("canBorrowBooks"), v); }
void ThemeProvider::setCanLendBooks(bool v) { setFlag(_canLendBooks, QStringLiteral("canLendBooks"), v); }
void ThemeProvider::setInventoryStatusesEnabled(bool v) {
    setFlag(_inventoryStatusesEnabled, QStringLiteral("inventoryStatusesEnabled"), v);
}

void ThemeProvider::setShowBookshopFinder(bool value) {
    _showBookshopFinder = value;
    // Stored inverted to match loadSettings(): showing the finder writes false for dismissed.
    _store.setBool(QStringLiteral("bookshop_finder_dismissed"), !value);
    emit changed(Setting::Display);
}

void ThemeProvider::setShowLibraryLinks(bool value) {
    _showLibraryLinks = value;
    _store.setBool(QStringLiteral("library_intro_dismissed"), !value);
    emit changed(Setting::Display);
}

QCoro::Task<> ThemeProvider::setPeerCoverCacheCapMb(int megabytes) {
    // Other sizes are ignored without an error, whereas loading turns them into 100.
    if (megabytes != 50 && megabytes != 100 && megabytes != 200 && megabytes != 500) co_return;
    if (megabytes == _peerCoverCacheCapMb) co_return;
    _peerCoverCacheCapMb = megabytes;
    _store.setInt(QStringLiteral("peerCoverCacheCapMb"), megabytes);
    // The wait below can outlast this object, and the signal after it needs the object alive.
    QPointer<ThemeProvider> self(this);
    if (_hooks->configurePeerCoverCache) co_await _hooks->configurePeerCoverCache(megabytes);
    // Sent after the hook has finished, so listeners react once the cache has been given its new
    // limit.
    if (self) emit changed(Setting::Network);
}

void ThemeProvider::setCarouselCollapsedOwnLib(bool value) {
    // This state is not stored, so it is gone after a restart. An unchanged value returns early to
    // spare listeners a needless signal.
    if (value == _carouselCollapsedOwnLib) return;
    _carouselCollapsedOwnLib = value;
    emit changed(Setting::ViewState);
}

void ThemeProvider::setCarouselCollapsedPeerLib(bool value) {
    if (value == _carouselCollapsedPeerLib) return;
    _carouselCollapsedPeerLib = value;
    emit changed(Setting::ViewState);
}

void ThemeProvider::setBooksSlotShowsDiscovery(bool value) {
    if (value == _booksSlotShowsDiscovery) return;
    _booksSlotShowsDiscovery = value;
    emit changed(Setting::ViewState);
}

// ---- lists --------------------------------------------------------------------------------

void ThemeProvider::persistBookshops() {
    // Writes the list as it stands in the field, so callers must update the field first.
    _store.setString(QStringLiteral("my_bookshop_ids"), jsonText(QJsonArray::fromStringList(_myBookshopIds)));
    emit changed(Setting::Lists);
}

void ThemeProvider::persistPortals(const QString& key, const QList<LocalLibraryPortal>& portals) {
    QJsonArray array;
    for (const LocalLibraryPortal& portal : portals) array.append(portal.toJson());
    // The whole list is rewritten on each change, under the key of the list it came from; a wrong
    // key would overwrite the other list.
    _store.setString(key, jsonText(array));
    emit changed(Setting::Lists);
}

void ThemeProvider::addMyBookshop(const QString& id) {
    // Adding a known id changes nothing and sends no signal.
    if (_myBookshopIds.contains(id)) return;
    QStringList ids = _myBookshopIds;
    ids.append(id);
    _myBookshopIds = ids;
    persistBookshops();
}

void ThemeProvider::removeMyBookshop(const QString& id) {
    QStringList ids = _myBookshopIds;
    // An id that is not listed leaves the list as it was, but the list is still stored and
    // signalled.
    ids.removeAll(id);
    _myBookshopIds = ids;
    persistBookshops();
}

namespace {

// The address alone identifies a portal. The comparison is exact, so a difference in case makes
// two portals, while a different name does not.
bool hasTemplate(const QList<LocalLibraryPortal>& portals, const QString& urlTemplate) {
    return std::any_of(portals.begin(), portals.end(),
                       [&urlTemplate](const LocalLibraryPortal& p) { return p.urlTemplate == urlTemplate; });
}

QList<LocalLibraryPortal> withoutTemplate(const QList<LocalLibraryPortal>& portals, const QString& urlTemplate) {
    QList<LocalLibraryPortal> kept;
    for (const LocalLibraryPortal& p : portals) {
        if (p.urlTemplate != urlTemplate) kept.append(p);
    }
    return kept;
}

// Adding reports a bad portal to the caller by an exception, whereas loading drops one silently.
void requireValid(const LocalLibraryPortal& portal) {
    if (!portal.isValid()) {
        throw ArgumentError("A portal needs a name and an https address with {ean13} or {title}");
    }
}

// Refuses an invalid portal; false when one with the same address is already listed.
bool appendNewPortal(QList<LocalLibraryPortal>& portals, const LocalLibraryPortal& portal) {
    // Runs before the list is touched, so after an exception it is unchanged and nothing has been
    // stored.
    requireValid(portal);
    if (hasTemplate(portals, portal.urlTemplate)) return false;
    portals.append(portal);
    return true;
}

}  // namespace

void ThemeProvider::addMyLibraryPortal(const LocalLibraryPortal& portal) {
    // A duplicate address is passed over without storing or signalling; the entry already listed
    // keeps its name.
    if (appendNewPortal(_myLibraryPortals, portal)) {
        persistPortals(QStringLiteral("my_library_portals"), _myLibraryPortals);
    }
}

void ThemeProvider::removeMyLibraryPortal(const QString& urlTemplate) {
    // Matches on the address, so a name cannot be used to remove an entry. An unknown address
    // still stores and signals.
    _myLibraryPortals = withoutTemplate(_myLibraryPortals, urlTemplate);
    persistPortals(QStringLiteral("my_library_portals"), _myLibraryPortals);
}

void ThemeProvider::addMyCustomBookshop(const LocalLibraryPortal& portal) {
    // Kept apart from the library portals: duplicates are looked for in this list only, so one
    // address may stand in both.
    if (appendNewPortal(_myCustomBookshops, portal)) {
        persistPortals(QStringLiteral("my_custom_bookshops"), _myCustomBookshops);
    }
}

void ThemeProvider::removeMyCustomBookshop(const QString& urlTemplate) {
    _myCustomBookshops = withoutTemplate(_myCustomBookshops, urlTemplate);
    persistPortals(QStringLiteral("my_custom_bookshops"), _myCustomBookshops);
}

// Built anew on each call from the style and the banner colour; the text scale is not part of it.
ThemeData ThemeProvider::themeData() const { return buildThemeData(_themeStyle, _bannerColor); }
