/*
 * Holds the lookups behind the settings page: the stored choice for each search source, the
 * ordered list of sections and the words a page search matches. All are small lists walked from
 * the front, where the first match decides. The registry is sorted at insertion, so readers get
 * page order without sorting.
 */
#include "screens/settings/settings_sections.h"

#include <algorithm>

// An empty result means no choice is stored, which a caller must tell apart from a stored false.
std::optional<bool> SettingsPageState::sourcePreference(const QString& source) const {
    for (const auto& [name, on] : fallbackPreferences) {
        if (name == source) return on;
    }
    return std::nullopt;
}

// Overwrites the entry in place or appends one, so repeated calls do not pile up entries for a
// source. It emits nothing itself.
void SettingsPageState::setSourcePreference(const QString& source, bool enabled) {
    for (auto& entry : fallbackPreferences) {
        if (entry.first == source) {
            entry.second = enabled;
            return;
        }
    }
    fallbackPreferences.append({source, enabled});
}

void SettingsSectionRegistry::add(SettingsSection section) {
    // upper_bound lands after entries of equal order: adding a 4 to 1, 4, 7 inserts at index 2, so
    // ties keep their order of registration.
    const auto at = std::upper_bound(_sections.begin(), _sections.end(), section.order,
                                     [](int order, const SettingsSection& s) { return order < s.order; });
    _sections.insert(at, std::move(section));
}

// The pointer goes into the registry's vector, so a later add can leave it dangling.
const SettingsSection* SettingsSectionRegistry::forFocus(const QString& focus) const {
    for (const SettingsSection& section : _sections) {
        if (section.focusNames.contains(focus)) return &section;
    }
    return nullptr;
}

namespace settings_search {

const QList<std::pair<QString, QString>>& synonyms() {
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("settings_linked_devices"),
         QStringLiteral("appairage pairing jumeler jumelage code synchro synchronisation synchroniser multi appareil "
                        "multi device tablette mobile bureau desktop wifi lan")},
        {QStringLiteral("backup_section_title"),
         QStringLiteral("sauvegarde sauvegarder backup restaurer restauration restore export archive copie compte "
                        "account chiffre chiffrement encrypted recuperation recovery partage partager acces access "
                        "securite security mot de passe password mfa 2fa session connexion deconnexion login logout "
                        "csv tableur tableau excel spreadsheet listing liste inventaire inventory assurance")},
        {QStringLiteral("theme_title"),
         QStringLiteral("theme apparence couleur dark mode sombre clair police texte taille font lisibilite")},
        {QStringLiteral("settings_network_title"),
         QStringLiteral("reseau network wifi lan connexion pair peer relais relay annuaire directory portee reachability")},
        {QStringLiteral("modules"),
         QStringLiteral("modules fonctionnalites features citations quotes jeux games gamification mcp audio "
                        "collections commerce")},
        {QStringLiteral("search_sources"), QStringLiteral("sources recherche search isbn google books bnf babelio scan")},
    };
    return table;
}

bool matches(const QString& query, const QStringList& keys, const TranslateFn& translate) {
    if (query.isEmpty()) return true;
    const QString wanted = query.toLower();
    for (const QString& key : keys) {
        if (translate(key).toLower().contains(wanted)) return true;
        for (const auto& [synonymKey, words] : synonyms()) {
            // The words form one string, so a query may span neighbours: "wifi lan" finds the
            // linked devices as well as the network. They are compared as written, which is why
            // the table has to be lower case.
            if (synonymKey == key && words.contains(wanted)) return true;
        }
    }
    return false;
}

}  // namespace settings_search
