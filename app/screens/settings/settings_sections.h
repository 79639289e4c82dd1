#pragma once

// The settings page's sections as a registry: each section says where it stands on the page,
// its title and icon, the translation keys (and extra words) the page search matches, the focus
// names that open it from "/settings?focus=", and how its body is built. A new section is one
// registration, not an edit of the page.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "backends/account_backend.h"
#include "utils/translation_lookup.h"

class AuthService;
class HubDirectoryProvider;
class LendingBackend;
class OwnershipPreferenceProvider;
class PreferencesStore;
class ProfileBackend;
class QWidget;
class SettingsBackend;
struct SettingsNetworkServices;
class ShellNavigator;
class ThemeProvider;
struct BackupRecoveryDeps;

// What the page loaded and what its sections share; the page fills it, sections read it and
// follow its signals.
class SettingsPageState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPageState)

public:
    explicit SettingsPageState(QObject* parent = nullptr) : QObject(parent) {}

    // The signed-in user's details; no password and no second factor until read (or when refused).
    UserInfo userInfo;
    // Source id → whether the search asks it; a source without an entry has its default.
    QList<std::pair<QString, bool>> fallbackPreferences;
    // The Google Books key as last loaded or saved.
    QString googleBooksApiKey;
    bool showGoogleBooksAdvanced = false;
    // Not wider than 600: the navigation style is offered.
    bool narrow = false;
    // The relay as the page last read or changed it; busy while a relay button's flow runs.
    bool relayConnected = false;
    std::optional<QString> relayMailboxUuid;
    bool relayBusy = false;
    // The page's search text as typed (untrimmed); empty when not searching. Sections that hide
    // their own rows follow queryChanged.
    QString query;

    std::optional<bool> sourcePreference(const QString& source) const;
    void setSourcePreference(const QString& source, bool enabled);

signals:
    // The search sources were loaded (or the page changed them).
    void searchSourcesLoaded();
    void narrowChanged(bool narrow);
    void relayChanged();
    void queryChanged();
    // The user's details were read (at every load of the page).
    void userInfoLoaded();
    // A section asks the page to read the remote settings again.
    void reloadRequested();
};

// What a section's body is built over; everything outlives the page.
struct SettingsSectionServices {
    ThemeProvider* settings = nullptr;
    TranslateFn translate;
    SettingsBackend* searchSettings = nullptr;
    ShellNavigator* navigator = nullptr;
    // The relay, the directory, the peer caches and the place; unset: those sections build nothing.
    const SettingsNetworkServices* network = nullptr;
    // The sections beyond appearance and sources; a section whose service is missing leaves the
    // rows that need it out.
    // The sign-in's second factor, and the assistant configuration.
    AccountBackend* account = nullptr;
    ProfileBackend* profile = nullptr;
    LendingBackend* lending = nullptr;
    HubDirectoryProvider* hub = nullptr;
    OwnershipPreferenceProvider* ownership = nullptr;
    PreferencesStore* preferences = nullptr;
    // The spreadsheet import with its dialogs, over the given page.
    std::function<void(QWidget* page)> importCsv;
    // The backup and recovery entries and the second factor.
    std::shared_ptr<const BackupRecoveryDeps> backup;
};

struct SettingsSectionContext {
    const SettingsSectionServices& services;
    SettingsPageState& state;
    QWidget* parent;
};

struct SettingsSection {
    // Page order: 1 contact, 2 content, 3 backup and recovery, 4 appearance, 5 languages and
    // place, 6 modules, 7 network and directory, 8 search sources, 9 bookshops.
    int order = 0;
    // "theme_": names the section's widgets and the section itself.
    QString idPrefix;
    QString icon;
    QString titleKey;
    // A help topic shown beside the title; empty: none.
    QString helpTopicId;
    // The keys the search matches, given whether the window is narrow.
    std::function<QStringList(bool narrow)> searchKeys;
    // Names of "/settings?focus=" that open this section.
    QStringList focusNames;
    std::function<QWidget*(SettingsSectionContext& context)> build;
};

class SettingsSectionRegistry final {
public:
    // Keeps the page order whatever the order of registration.
    void add(SettingsSection section);
    const std::vector<SettingsSection>& sections() const { return _sections; }
    // The section a focus name opens, or null.
    const SettingsSection* forFocus(const QString& focus) const;

private:
    std::vector<SettingsSection> _sections;
};

namespace settings_search {

// Translation key → extra search words (lower case, without accents).
const QList<std::pair<QString, QString>>& synonyms();
// The page's search rule: an empty query matches; otherwise the lower-cased query (untrimmed)
// is part of a key's lower-cased translation or of the key's synonyms.
bool matches(const QString& query, const QStringList& keys, const TranslateFn& translate);

}  // namespace settings_search
