/*
 * Keeps the user's settings in memory, backed by the preferences store. loadSettings() fills the
 * fields from stored values and derives defaults where none exist; the setters then update a
 * field, write its key and emit changed() with the group concerned. On/off settings go through
 * switchTable(), which ties a switch to its key, default and group. The library name is built from
 * the locale and the tag, so both must be set before buildDefaultLibraryName() runs.
 * initializeDefaults() and resetSetup() rewrite part of this state for a first run and for
 * starting over.
 */
#include "state/theme_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>

#include "platform/preferences_store.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "utils/bounded_json.h"

using language_constants::LocaleTag;
using language_constants::localeToTag;
using language_constants::normalizeToKnownLanguage;
using language_constants::parseLocaleTag;

namespace {

// Counts as a name nobody chose: loadSettings() replaces it with a generated one unless it was
// marked as customized.
const QString kMyLibrary = QStringLiteral("My Library");

// QLocale::name() joins language and territory with an underscore, as in de_DE.
LocaleTag systemLocale() { return parseLocaleTag(QLocale::system().name()); }

// The country of the system's time zone (Europe/Berlin: "DE"); empty for zones of no country.
QString systemTimeZoneCountry() {
    const QLocale::Territory territory = QTimeZone::systemTimeZone().territory();
    return territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(territory);
}

// Accepts the full tag or the bare language, so a regional locale passes when just its language is
// listed.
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

// An absent value and unparsable text give the same empty result. The shape is not checked here:
// callers test for an array or rely on array() being empty for other documents.
std::optional<QJsonDocument> decodeJson(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = parseBoundedJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

QString jsonText(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)); }

}  // namespace

// The system locale is taken once, here; later defaults for language and country come from this
// copy. Stored settings are not read until loadSettings() runs.
ThemeProvider::ThemeProvider(PreferencesStore& store, QObject* parent)
    : QObject(parent), _store(store), _platformLocale(systemLocale()) {}

ThemeProvider::~ThemeProvider() = default;

const QStringList& ThemeProvider::supportedLanguages() { return TranslationService::supportedLanguages(); }

// Announced when everything may have changed, after a load or a reset. A new Setting must be added
// here, or its listeners miss those signals.
ThemeProvider::Settings ThemeProvider::allSettings() {
    return {Setting::Identity, Setting::Appearance, Setting::Language, Setting::Modules, Setting::Network,
            Setting::Notifications, Setting::Display, Setting::ViewState, Setting::Lists};
}

// Each row holds the switch, its key, its default rule, the group to announce and optionally
// whether the key stores the opposite. switchKey() uses the enum value as the index, so the rows
// must stand in the order of the Switch enum. A null key makes a switch last for this run alone.
const std::array<ThemeProvider::SwitchKey, ThemeProvider::kSwitchCount>& ThemeProvider::switchTable() {
    using S = Setting;
    static const std::array<SwitchKey, kSwitchCount> table = {{
        {Switch::CommerceEnabled, "commerceEnabled", SwitchDefault::Off, S::Modules},
        {Switch::CanBorrowBooks, "canBorrowBooks", SwitchDefault::On, S::Modules},
        {Switch::CanLendBooks, "canLendBooks", SwitchDefault::UnlessCommerce, S::Modules},
        {Switch::AllowPrivateBooks, "allowPrivateBooks", SwitchDefault::UnlessCommerce, S::Modules},
        {Switch::SpeechToTextEnabled, "speechToTextEnabled", SwitchDefault::UnlessCommerce, S::Modules},
        {Switch::InventoryStatusesEnabled, "inventoryStatusesEnabled", SwitchDefault::ForStaffProfiles, S::Modules},
        {Switch::NetworkDiscoveryEnabled, "networkDiscoveryEnabled", SwitchDefault::Off, S::Modules},
        {Switch::GamificationEnabled, "gamificationEnabled", SwitchDefault::On, S::Modules},
        {Switch::NetworkGamificationEnabled, "networkGamificationEnabled", SwitchDefault::On, S::Modules},
        {Switch::ShareGamificationStats, "shareGamificationStats", SwitchDefault::Off, S::Modules},
        {Switch::GamesEnabled, "gamesEnabled", SwitchDefault::On, S::Modules},
        {Switch::MemoryGameEnabled, "memoryGameEnabled", SwitchDefault::On, S::Modules},
        {Switch::SlidingPuzzleEnabled, "slidingPuzzleEnabled", SwitchDefault::On, S::Modules},
        {Switch::HangmanEnabled, "hangmanEnabled", SwitchDefault::On, S::Modules},
        {Switch::CollectionsEnabled, "collectionsEnabled", SwitchDefault::Off, S::Modules},
        {Switch::QuotesEnabled, "quotesEnabled", SwitchDefault::On, S::Modules},
        {Switch::DigitalFormatsEnabled, "digitalFormatsEnabled", SwitchDefault::Off, S::Modules},
        {Switch::AudioEnabled, "audioEnabled", SwitchDefault::Off, S::Modules},
        {Switch::McpEnabled, "mcpEnabled", SwitchDefault::Off, S::Modules},
        {Switch::OperationLogViewerEnabled, "operationLogViewerEnabled", SwitchDefault::Off, S::Modules},
        {Switch::SyncSafetyEnabled, "syncSafetyEnabled", SwitchDefault::On, S::Modules},
        // Off until the user chooses: on, the library asks the hub for a relay mailbox.
        {Switch::RemoteReachableEnabled, "remoteReachableEnabled", SwitchDefault::Off, S::Network},
        {Switch::ConnectionValidationEnabled, "connectionValidationEnabled", SwitchDefault::Off, S::Network},
        {Switch::AutoApproveLoanRequests, "autoApproveLoanRequests", SwitchDefault::Off, S::Network},
        {Switch::PeerOfflineCachingEnabled, "peerOfflineCachingEnabled", SwitchDefault::On, S::Network},
        {Switch::AllowLibraryCaching, "allowLibraryCaching", SwitchDefault::On, S::Network},
        {Switch::PeerCoverDisplayEnabled, "peerCoverDisplayEnabled", SwitchDefault::On, S::Network},
        {Switch::NotificationsEnabled, "notificationsEnabled", SwitchDefault::On, S::Notifications},
        {Switch::NotifConnectionsEnabled, "notifConnectionsEnabled", SwitchDefault::On, S::Notifications},
        {Switch::NotifLoansEnabled, "notifLoansEnabled", SwitchDefault::On, S::Notifications},
        {Switch::NotifDiscoveriesEnabled, "notifDiscoveriesEnabled", SwitchDefault::On, S::Notifications},
        {Switch::BottomNavEnabled, "bottomNavEnabled", SwitchDefault::On, S::Display},
        {Switch::GroupByCollections, "groupByCollections", SwitchDefault::On, S::Display},
        {Switch::ShowViewCount, "showViewCount", SwitchDefault::On, S::Display},
        {Switch::ShowBookshopFinder, "bookshop_finder_dismissed", SwitchDefault::On, S::Display, true},
        {Switch::ShowLibraryLinks, "library_intro_dismissed", SwitchDefault::On, S::Display, true},
        {Switch::CarouselHiddenOwnLib, "carousel_hidden_own_lib", SwitchDefault::Off, S::Display},
        {Switch::CarouselHiddenPeerLib, "carousel_hidden_peer_lib", SwitchDefault::Off, S::Display},
        {Switch::ReducedMotion, "reduceMotion", SwitchDefault::Off, S::Appearance},
        {Switch::CarouselCollapsedOwnLib, nullptr, SwitchDefault::Off, S::ViewState},
        {Switch::CarouselCollapsedPeerLib, nullptr, SwitchDefault::Off, S::ViewState},
        {Switch::BooksSlotShowsDiscovery, nullptr, SwitchDefault::Off, S::ViewState},
    }};
    return table;
}

const ThemeProvider::SwitchKey& ThemeProvider::switchKey(Switch id) { return switchTable()[static_cast<int>(id)]; }

std::array<bool, ThemeProvider::kSwitchCount> ThemeProvider::defaultSwitches() {
    std::array<bool, kSwitchCount> values{};
    for (const SwitchKey& entry : switchTable()) {
        // Works without the store: UnlessCommerce counts as on because commerce is off by default,
        // ForStaffProfiles as off because no profile type is known. loadSettings() decides both
        // again from stored values.
        values[static_cast<int>(entry.id)] = entry.fallback == SwitchDefault::On || entry.fallback == SwitchDefault::UnlessCommerce;
    }
    return values;
}

QJsonObject ThemeProvider::defaultAvatarConfig() {
    return QJsonObject{{QStringLiteral("style"), QStringLiteral("initials")},
                       {QStringLiteral("eyes"), QStringLiteral("default")},
                       {QStringLiteral("eyebrows"), QStringLiteral("default")},
                       {QStringLiteral("seed"), QStringLiteral("shelvio")}};
}

// The fallback name is neither kept nor stored, so it follows the current locale and tag.
QString ThemeProvider::libraryName() const { return _libraryName.isEmpty() ? buildDefaultLibraryName() : _libraryName; }

QString ThemeProvider::localeTag() const { return localeToTag(_locale); }

// ---- loading ------------------------------------------------------------------------------

void ThemeProvider::loadSettings() {
    const PreferencesStore& s = _store;
    // The fallback applies when the key is absent; a stored false is respected.
    auto flag = [&s](const char* key, bool fallback) { return s.getBool(QString::fromLatin1(key)).value_or(fallback); };

    if (const std::optional<int> argb = s.getInt(QStringLiteral("bannerColor"))) {
        // The colour is stored as a signed int with the bits of 0xAARRGGBB: opaque black,
        // 0xFF000000, is held as -16777216. The unsigned cast recovers the bits and fromRgba keeps
        // the alpha.
        _bannerColor = QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(*argb)));
    }
    _isSetupComplete = flag("isSetupComplete", false);
    _themeStyle = s.getString(QStringLiteral("themeStyle")).value_or(QStringLiteral("default"));
    _textScaleFactor = s.getDouble(QStringLiteral("textScaleFactor")).value_or(1.05);

    // The locale comes first: the user languages take their fallback from it, and the default
    // library name below is translated with it.
    loadLocale();
    loadUserLanguages();
    // loadLocale() takes a stored tag unchecked, so an unsupported one is replaced here, in memory
    // and in the store.
    if (_ensureLocaleConsistency()) _store.setString(QStringLiteral("languageCode"), QStringLiteral("en"));

    _currency = s.getString(QStringLiteral("currency")).value_or(QStringLiteral("EUR"));
    if (const std::optional<QString> country = s.getString(QStringLiteral("country"))) {
        _country = *country;
    } else {
        // The region of the system locale wins over the time zone, so de_DE gives DE even in
        // another zone. The result is stored, and later changes to the system region no longer
        // alter it.
        const std::optional<QString> region = _platformLocale.countryCode();
        _country = region && !region->isEmpty() ? region->toUpper() : systemTimeZoneCountry();
        // With neither (a "C" locale in UTC) no country is made up: it is derived again next time.
        if (!_country.isEmpty()) _store.setString(QStringLiteral("country"), _country);
    }

    // Clearing in both branches makes a repeated load replace the list instead of adding to it. A
    // document that is not an array gives no ids, and elements that are not strings are skipped.
    if (const std::optional<QJsonDocument> ids = decodeJson(s.getString(QStringLiteral("my_bookshop_ids")))) {
        _myBookshopIds.clear();
        for (const QJsonValue& id : ids->array()) {
            if (id.isString()) _myBookshopIds.append(id.toString());
        }
    } else {
        _myBookshopIds.clear();
    }
    _myLibraryPortals = loadPortals(QStringLiteral("my_library_portals"));
    _myCustomBookshops = loadPortals(QStringLiteral("my_custom_bookshops"));

    // Some defaults follow other stored values: the commerce switch, the profile type.
    const bool commerce = flag("commerceEnabled", false);
    const QString profileType = s.getString(QStringLiteral("profileType")).value_or(QString());
    const bool staffProfile = profileType == QLatin1String("librarian") || profileType == QLatin1String("professional");
    for (const SwitchKey& entry : switchTable()) {
        // A switch without a key is not touched by a load and keeps its value of this run.
        if (!entry.key) continue;
        bool fallback = false;
        switch (entry.fallback) {
        case SwitchDefault::Off: fallback = false; break;
        case SwitchDefault::On: fallback = true; break;
        // With commerce stored as true these start off, otherwise on. A stored choice for the
        // switch itself still wins.
        case SwitchDefault::UnlessCommerce: fallback = !commerce; break;
        case SwitchDefault::ForStaffProfiles: fallback = staffProfile; break;
        }
        // The fallback describes the switch, not the stored flag, so an inverted key flips it on
        // the way in and flips the result back. ShowBookshopFinder defaults to true: with nothing
        // stored, flag() returns false and the switch becomes true; a stored true, meaning
        // dismissed, makes it false.
        const bool stored = flag(entry.key, entry.storedInverted ? !fallback : fallback);
        sw(entry.id) = entry.storedInverted ? !stored : stored;
    }
    const int cap = s.getInt(QStringLiteral("peerCoverCacheCapMb")).value_or(100);
    // Takes just the sizes that setPeerCoverCacheCapMb() accepts: a stored 75 becomes 100 in
    // memory, and the store is left as it is.
    _peerCoverCacheCapMb = (cap == 50 || cap == 100 || cap == 200 || cap == 500) ? cap : 100;

    loadAvatarConfig();
    // Must run before the name is built, because buildDefaultLibraryName() appends the tag.
    _ensureLibraryTag();

    _libraryNameCustomized = flag("libraryNameCustomized", false);
    const QString storedName = s.getString(QStringLiteral("libraryName")).value_or(QString());
    // "My Library" survives only when the user chose it. Otherwise a translated name with the tag
    // is stored, and the next load finds it as an ordinary stored name, so it does not change with
    // a later change of language.
    if (!storedName.isEmpty() && (storedName != kMyLibrary || _libraryNameCustomized)) {
        _libraryName = storedName;
    } else {
        _libraryName = buildDefaultLibraryName();
        _store.setString(QStringLiteral("libraryName"), _libraryName);
    }
    // One signal after all fields are set, so listeners never see a half-loaded state from this
    // method.
    emit changed(allSettings());
}

void ThemeProvider::loadLocale() {
    if (const std::optional<QString> stored = _store.getString(QStringLiteral("languageCode"))) {
        _locale = parseLocaleTag(*stored);
        return;
    }
    // The system locale is used whole, region included, when it or its language is supported. The
    // choice is not stored here, so it can follow the system until a language is saved.
    const QStringList& supported = supportedLanguages();
    if (supported.contains(localeToTag(_platformLocale)) || supported.contains(_platformLocale.languageCode())) {
        _locale = _platformLocale;
    } else {
        _locale = LocaleTag(QStringLiteral("en"));
    }
}

void ThemeProvider::loadUserLanguages() {
    const QString uiTag = normalizeToKnownLanguage(localeToTag(_locale));
    const std::optional<QString> stored = _store.getString(QStringLiteral("userLanguages"));
    if (!stored) {
        // Both tags are normalized before duplicates go, so an interface and a system language
        // that normalize alike give one entry.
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
            if (!value.isString()) {
                // One element of another type discards the whole list, not just that element.
                problem = QStringLiteral("an element is not a string");
                break;
            }
            languages.append(normalizeToKnownLanguage(value.toString()));
        }
    }
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Error loading userLanguages: " + problem;
        // The stored text is left alone, so the warning returns on each load until the value is
        // replaced.
        _userLanguages = {uiTag};
        return;
    }
    // An empty stored list also becomes the interface language, so a load does not leave the user
    // without a language.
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
    // Unparsable text or a value that is not an object leaves _avatarConfig as it was before the
    // call; the defaults above are for an absent key.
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
        // Entries that fromJson() refuses are dropped singly, so one bad entry does not cost the
        // rest. They leave the store at the next persistPortals() for this key.
        if (std::optional<LocalLibraryPortal> portal = LocalLibraryPortal::fromJson(value)) portals.append(*portal);
    }
    return portals;
}

// Changes memory alone. True tells the caller that English was put in and that the language code
// must be written too.
bool ThemeProvider::_ensureLocaleConsistency() {
    if (isSupported(_locale)) return false;
    _locale = LocaleTag(QStringLiteral("en"));
    return true;
}

// The tag is drawn once and then read back, so it stays the same across runs until resetSetup()
// draws another. _libraryTag is set on return in both branches.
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
    // Makes later calls do nothing. loadSettings() must run first, or the flag does not reflect
    // what is stored.
    if (_isSetupComplete) return;
    const QString language = _platformLocale.languageCode();
    // The region is dropped here: de_DE gives de when that is listed, and an unlisted language
    // gives en.
    _locale = LocaleTag(supportedLanguages().contains(language) ? language : QStringLiteral("en"));
    _store.setString(QStringLiteral("languageCode"), _locale.languageCode());
    // Locale and tag are settled before the name, which is built from both.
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
    // Marked after the other values are written, so a run that stops earlier sets the defaults
    // again next time.
    _isSetupComplete = true;
    _store.setBool(QStringLiteral("isSetupComplete"), true);
    qInfo().noquote() << QStringLiteral("✅ ThemeProvider: Initialized defaults (setup skipped)");
    emit changed(Setting::Identity);
}

void ThemeProvider::resetSetup() {
    _isSetupComplete = false;
    _libraryNameCustomized = false;
    // Clearing comes before the new tag is written; the other way round the tag would be lost.
    _store.clear();
    _libraryTag = generateTag();
    _store.setString(QStringLiteral("libraryTag"), *_libraryTag);
    // Built after the new tag so that it carries it. The name is held in memory here;
    // loadSettings() builds and stores one when the key is absent.
    _libraryName = buildDefaultLibraryName();
    // These are set through sw(), not storeSwitch(), so no switch key is written back to the
    // cleared store.
    for (Switch id : {Switch::GamificationEnabled, Switch::QuotesEnabled, Switch::GroupByCollections, Switch::GamesEnabled,
                      Switch::MemoryGameEnabled, Switch::SlidingPuzzleEnabled, Switch::HangmanEnabled,
                      Switch::CanBorrowBooks, Switch::AllowPrivateBooks, Switch::SyncSafetyEnabled,
                      Switch::NotificationsEnabled, Switch::NotifConnectionsEnabled, Switch::NotifLoansEnabled,
                      Switch::NotifDiscoveriesEnabled, Switch::SpeechToTextEnabled, Switch::BottomNavEnabled}) {
        sw(id) = true;
    }
    for (Switch id : {Switch::CollectionsEnabled, Switch::CommerceEnabled, Switch::AudioEnabled, Switch::NetworkDiscoveryEnabled,
                      Switch::NetworkGamificationEnabled, Switch::OperationLogViewerEnabled, Switch::RemoteReachableEnabled}) {
        sw(id) = false;
    }
    emit changed(allSettings());
}

// ---- library name and tag -----------------------------------------------------------------

QString ThemeProvider::buildDefaultLibraryName(const std::optional<QString>& deviceName) const {
    // The language alone picks the translation; the region plays no part.
    const QString language = _locale.languageCode();
    QString name;
    if (deviceName && !deviceName->isEmpty()) {
        name = TranslationService::translateByLocale(language, QStringLiteral("library_of_device"));
        // A plain text replacement, not printf formatting, so a percent sign in the device name
        // does no harm.
        name.replace(QStringLiteral("%s"), *deviceName);
    } else {
        name = TranslationService::translateByLocale(language, QStringLiteral("my_library_title"));
    }
    // With the tag K7MP the name ends in " #K7MP".
    if (_libraryTag) name += QStringLiteral(" #") + *_libraryTag;
    return name;
}

QString ThemeProvider::generateTag() {
    // Leaves out I, L, O, U, 0 and 1, several of which are easily misread. Four draws from 30
    // characters give 810,000 tags, so two libraries can share one: the tag must not serve as a
    // unique id.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTVWXYZ23456789");
    QString tag;
    for (int i = 0; i < 4; ++i) tag.append(alphabet.at(QRandomGenerator::global()->bounded(alphabet.size())));
    return tag;
}

void ThemeProvider::setLibraryName(const QString& name, bool userInitiated) {
    if (name == _libraryName) return;
    _libraryName = name;
    _store.setString(QStringLiteral("libraryName"), name);
    if (userInitiated) markLibraryNameCustomized();
    emit changed(Setting::Identity);
}

// Keeps a user's own "My Library" from being replaced in loadSettings(). It emits nothing itself;
// setLibraryName() signals after calling it.
void ThemeProvider::markLibraryNameCustomized() {
    _libraryNameCustomized = true;
    _store.setBool(QStringLiteral("libraryNameCustomized"), true);
}

void ThemeProvider::setAvatarConfig(const QJsonObject& avatar) {
    _avatarConfig = avatar;
    _store.setString(QStringLiteral("avatarConfig"), QString::fromUtf8(QJsonDocument(avatar).toJson(QJsonDocument::Compact)));
    emit changed(Setting::Identity);
}

// ---- plain setters ------------------------------------------------------------------------

void ThemeProvider::storeSwitch(Switch id, bool value) {
    sw(id) = value;
    const SwitchKey& entry = switchKey(id);
    // Hiding the bookshop finder writes bookshop_finder_dismissed as true, which loadSettings()
    // flips back. Without a key the value stays in memory.
    if (entry.key) _store.setBool(QString::fromLatin1(entry.key), entry.storedInverted ? !value : value);
}

void ThemeProvider::setSwitch(Switch id, bool value) {
    const SwitchKey& entry = switchKey(id);
    // An unchanged value is skipped just for switches without a key. The others are written and
    // announced even when equal, which also turns a default into a stored choice.
    if (!entry.key && value == this->value(id)) return;
    storeSwitch(id, value);
    emit changed(entry.group);
}

void ThemeProvider::setThemeStyle(const QString& style) {
    _themeStyle = style;
    _store.setString(QStringLiteral("themeStyle"), style);
    emit changed(Setting::Appearance);
}

void ThemeProvider::setTextScaleFactor(double factor) {
    // A factor of 2.0 becomes 1.4 and 0.5 becomes 0.85. The limited value is the one stored, so
    // memory and store agree.
    _textScaleFactor = std::clamp(factor, 0.85, 1.4);
    _store.setDouble(QStringLiteral("textScaleFactor"), _textScaleFactor);
    emit changed(Setting::Appearance);
}

// Stores the full tag, region included, without checking it; an unsupported one is replaced by
// English in loadSettings() or setUserLanguages().
void ThemeProvider::setLocale(const LocaleTag& locale) {
    _locale = locale;
    _store.setString(QStringLiteral("languageCode"), localeToTag(locale));
    emit changed(Setting::Language);
}

void ThemeProvider::setUserLanguages(const QStringList& languages) {
    // An empty list is ignored without a signal, so the previous languages stay.
    if (languages.isEmpty()) return;
    _userLanguages = withoutDuplicates(languages);
    _store.setString(QStringLiteral("userLanguages"), jsonText(QJsonArray::fromStringList(_userLanguages)));
    if (_ensureLocaleConsistency()) _store.setString(QStringLiteral("languageCode"), QStringLiteral("en"));
    emit changed(Setting::Language);
}

void ThemeProvider::setCountry(const QString& country) {
    // Upper case matches the form loadSettings() derives: de becomes DE.
    _country = country.toUpper();
    _store.setString(QStringLiteral("country"), _country);
    emit changed(Setting::Language);
}

// The named setters from here on are thin forms of setSwitch(), which stores the value and
// announces the group from the table row.
void ThemeProvider::setBottomNavEnabled(bool v) { setSwitch(Switch::BottomNavEnabled, v); }
void ThemeProvider::setShowViewCount(bool v) { setSwitch(Switch::ShowViewCount, v); }
void ThemeProvider::setGroupByCollections(bool v) { setSwitch(Switch::GroupByCollections, v); }
void ThemeProvider::setSpeechToTextEnabled(bool v) { setSwitch(Switch::SpeechToTextEnabled, v); }
void ThemeProvider::setNotificationsEnabled(bool v) { setSwitch(Switch::NotificationsEnabled, v); }
void ThemeProvider::setNotifConnectionsEnabled(bool v) { setSwitch(Switch::NotifConnectionsEnabled, v); }
void ThemeProvider::setNotifLoansEnabled(bool v) { setSwitch(Switch::NotifLoansEnabled, v); }
void ThemeProvider::setNotifDiscoveriesEnabled(bool v) { setSwitch(Switch::NotifDiscoveriesEnabled, v); }
void ThemeProvider::setCarouselHiddenOwnLib(bool v) { setSwitch(Switch::CarouselHiddenOwnLib, v); }
void ThemeProvider::setCarouselHiddenPeerLib(bool v) { setSwitch(Switch::CarouselHiddenPeerLib, v); }
void ThemeProvider::setPeerCoverDisplayEnabled(bool v) { setSwitch(Switch::PeerCoverDisplayEnabled, v); }
void ThemeProvider::setReducedMotion(bool v) { setSwitch(Switch::ReducedMotion, v); }
void ThemeProvider::setPeerOfflineCachingEnabled(bool v) { setSwitch(Switch::PeerOfflineCachingEnabled, v); }
void ThemeProvider::setCanBorrowBooks(bool v) { setSwitch(Switch::CanBorrowBooks, v); }
void ThemeProvider::setCanLendBooks(bool v) { setSwitch(Switch::CanLendBooks, v); }
void ThemeProvider::setInventoryStatusesEnabled(bool v) { setSwitch(Switch::InventoryStatusesEnabled, v); }

// Takes whether the finder is shown. storeSwitch() does the inversion for the dismissed key, so
// callers must not invert the value; the same holds for setShowLibraryLinks().
void ThemeProvider::setShowBookshopFinder(bool value) { setSwitch(Switch::ShowBookshopFinder, value); }

void ThemeProvider::setShowLibraryLinks(bool value) { setSwitch(Switch::ShowLibraryLinks, value); }

void ThemeProvider::setPeerCoverCacheCapMb(int megabytes) {
    // Other sizes are ignored without a signal, which keeps the field to the values loadSettings()
    // accepts.
    if (megabytes != 50 && megabytes != 100 && megabytes != 200 && megabytes != 500) return;
    if (megabytes == _peerCoverCacheCapMb) return;
    _peerCoverCacheCapMb = megabytes;
    _store.setInt(QStringLiteral("peerCoverCacheCapMb"), megabytes);
    emit changed(Setting::Network);
}

// This switch and the two after it have no key: they are forgotten when the run ends, and setting
// the same value again emits nothing.
void ThemeProvider::setCarouselCollapsedOwnLib(bool value) { setSwitch(Switch::CarouselCollapsedOwnLib, value); }

void ThemeProvider::setCarouselCollapsedPeerLib(bool value) { setSwitch(Switch::CarouselCollapsedPeerLib, value); }

void ThemeProvider::setBooksSlotShowsDiscovery(bool value) { setSwitch(Switch::BooksSlotShowsDiscovery, value); }

// ---- lists --------------------------------------------------------------------------------

void ThemeProvider::persistBookshops() {
    // Writes the whole list, so callers must update _myBookshopIds first.
    _store.setString(QStringLiteral("my_bookshop_ids"), jsonText(QJsonArray::fromStringList(_myBookshopIds)));
    emit changed(Setting::Lists);
}

void ThemeProvider::persistPortals(const QString& key, const QList<LocalLibraryPortal>& portals) {
    QJsonArray array;
    for (const LocalLibraryPortal& portal : portals) array.append(portal.toJson());
    // The whole list replaces the stored one, under the key that loadPortals() reads back.
    _store.setString(key, jsonText(array));
    emit changed(Setting::Lists);
}

void ThemeProvider::addMyBookshop(const QString& id) {
    // A known id causes no write and no signal; removal, by contrast, writes and signals even when
    // the id was not listed.
    if (_myBookshopIds.contains(id)) return;
    QStringList ids = _myBookshopIds;
    ids.append(id);
    _myBookshopIds = ids;
    persistBookshops();
}

void ThemeProvider::removeMyBookshop(const QString& id) {
    QStringList ids = _myBookshopIds;
    ids.removeAll(id);
    _myBookshopIds = ids;
    persistBookshops();
}

namespace {

// The address template is what identifies a portal in a list: two portals with different names and
// the same template count as one. The comparison is exact, case included.
bool hasTemplate(const QList<LocalLibraryPortal>& portals, const QString& urlTemplate) {
    return std::any_of(portals.begin(), portals.end(),
                       [&urlTemplate](const LocalLibraryPortal& p) { return p.urlTemplate == urlTemplate; });
}

// Drops each match and keeps the order of the rest; an unknown template gives back an equal list.
QList<LocalLibraryPortal> withoutTemplate(const QList<LocalLibraryPortal>& portals, const QString& urlTemplate) {
    QList<LocalLibraryPortal> kept;
    for (const LocalLibraryPortal& p : portals) {
        if (p.urlTemplate != urlTemplate) kept.append(p);
    }
    return kept;
}

// Throws before a list is changed, so a refused portal leaves list, store and listeners as they
// were. Callers of the add methods must be ready for ArgumentError.
void requireValid(const LocalLibraryPortal& portal) {
    if (!portal.isValid()) {
        throw ArgumentError("A portal needs a name and an https address with {ean13} or {title}");
    }
}

// Refuses an invalid portal; false when one with the same address is already listed.
bool appendNewPortal(QList<LocalLibraryPortal>& portals, const LocalLibraryPortal& portal) {
    // Checked before the duplicate test, so an invalid portal throws even when its address is
    // listed.
    requireValid(portal);
    if (hasTemplate(portals, portal.urlTemplate)) return false;
    portals.append(portal);
    return true;
}

}  // namespace

void ThemeProvider::addMyLibraryPortal(const LocalLibraryPortal& portal) {
    // A duplicate ends here, with no write and no signal.
    if (appendNewPortal(_myLibraryPortals, portal)) {
        persistPortals(QStringLiteral("my_library_portals"), _myLibraryPortals);
    }
}

// Stores and signals even when nothing matched.
void ThemeProvider::removeMyLibraryPortal(const QString& urlTemplate) {
    _myLibraryPortals = withoutTemplate(_myLibraryPortals, urlTemplate);
    persistPortals(QStringLiteral("my_library_portals"), _myLibraryPortals);
}

// Custom bookshops share the portal type and its rules but have their own list and key, so one
// address may stand in both lists.
void ThemeProvider::addMyCustomBookshop(const LocalLibraryPortal& portal) {
    if (appendNewPortal(_myCustomBookshops, portal)) {
        persistPortals(QStringLiteral("my_custom_bookshops"), _myCustomBookshops);
    }
}

void ThemeProvider::removeMyCustomBookshop(const QString& urlTemplate) {
    _myCustomBookshops = withoutTemplate(_myCustomBookshops, urlTemplate);
    // The key must be the one loadSettings() reads, or a removed shop would return at the next
    // load.
    persistPortals(QStringLiteral("my_custom_bookshops"), _myCustomBookshops);
}

