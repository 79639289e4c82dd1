/*
 * Holds the fixed table of help entries and answers three queries on it: the topics to show a
 * user, one entry by id, and the whole table. Two small builders fill the rows, one for topics of
 * the help centre and one for entries reached from settings, and a row may carry a gate that reads
 * the user's settings. The table is built once and not changed afterwards; the queries return
 * copies, so callers can't alter it. Row order matters, since the lists keep it.
 */
#include "screens/help/help_registry.h"

#include "state/theme_provider.h"

namespace {

// These six-digit values give opaque colours although their top byte is zero, because the QColor
// constructor for a QRgb ignores alpha. The rows copy the gradients when the table is first built.
const HelpGradient kGreenGradient{QColor(0x10B981), QColor(0x059669)};
const HelpGradient kAmberGradient{QColor(0xF59E0B), QColor(0xD97706)};
const HelpGradient kSkyGradient{QColor(0x0EA5E9), QColor(0x0284C7)};
const HelpGradient kPinkGradient{QColor(0xEC4899), QColor(0xDB2777)};
const HelpGradient kIndigoGradient{QColor(0x6366F1), QColor(0x8B5CF6)};
const HelpGradient kTealGradient{QColor(0x14B8A6), QColor(0x0D9488)};
const HelpGradient kRoseGradient{QColor(0xF43F5E), QColor(0xE11D48)};
const HelpGradient kSlateGradient{QColor(0x64748B), QColor(0x475569)};

// The gates are plain functions so that the table can store them in place of a fixed answer. They
// read the settings again at each getAllForUser() call, so a module switched on later appears in
// the next list without rebuilding the table.
bool collectionsEnabled(const ThemeProvider& s) { return s.collectionsEnabled(); }
bool audioEnabled(const ThemeProvider& s) { return s.audioEnabled(); }
bool memoryGameEnabled(const ThemeProvider& s) { return s.memoryGameEnabled(); }
bool slidingPuzzleEnabled(const ThemeProvider& s) { return s.slidingPuzzleEnabled(); }
bool hangmanEnabled(const ThemeProvider& s) { return s.hangmanEnabled(); }

// Derives both translation keys from the id: "scan" gives "help_topic_scan" and "help_desc_scan".
// Changing an id therefore also needs new translation entries, besides breaking addresses that
// name it as their topic. The action label and route are set on each of these topics, so a listed
// topic comes with a button target.
HelpTopic listed(const char* id, const char* icon, const HelpGradient& gradient, const char* cta, const char* route) {
    const QString name = QLatin1String(id);
    return {.id = name,
            .icon = QLatin1String(icon),
            .titleKey = QStringLiteral("help_topic_") + name,
            .descriptionKey = QStringLiteral("help_desc_") + name,
            .gradient = gradient,
            .ctaLabelKey = QString(QLatin1String(cta)),
            .ctaRoute = QString(QLatin1String(route)),
            .listedInHelpCenter = true};
}

// Takes the translation keys as arguments because they follow no pattern from the id:
// "two_factor_auth_setting" has the title key "two_factor_auth" and the text key
// "two_factor_auth_help". With no label and no route the entry offers no action, and the false
// flag, which overrides the default of HelpTopic, keeps it out of getAllForUser().
HelpTopic settingsOnly(const char* id, const char* titleKey, const char* descriptionKey) {
    return {.id = QLatin1String(id),
            .icon = QStringLiteral("help_outline"),
            .titleKey = QLatin1String(titleKey),
            .descriptionKey = QLatin1String(descriptionKey),
            .gradient = kSlateGradient,
            .ctaLabelKey = std::nullopt,
            .ctaRoute = std::nullopt,
            .listedInHelpCenter = false};
}

}  // namespace

const std::vector<HelpRegistry::GatedTopic>& HelpRegistry::registry() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls. Call it after static initialisation, since the rows copy the gradients
    // above. The second part of a row is its gate; empty braces mean no gate. Ids must stay
    // unique, as findById() stops at the first match, while icons, colours and routes may repeat:
    // several topics lead to "/books". A new row goes where its topic should appear on the page.
    static const std::vector<GatedTopic> entries{
        {listed("add_book", "library_add", kGreenGradient, "help_cta_go_to_library", "/books"), {}},
        {listed("scan", "qr_code_scanner", kSkyGradient, "help_cta_scan", "/scan"), {}},
        {listed("external_search", "travel_explore", kIndigoGradient, "help_cta_search_catalogs", "/search/external"), {}},
        {listed("organize_shelf", "view_week", kAmberGradient, "help_cta_manage_shelves", "/shelves-management"), {}},
        {listed("reading_progress", "auto_stories", kTealGradient, "help_cta_go_to_library", "/books"), {}},
        {listed("wishlist", "favorite_border", kPinkGradient, "help_cta_go_to_library", "/books"), {}},
        {listed("ownership", "inventory_2", kSlateGradient, "help_cta_go_to_library", "/books"), {}},
        {listed("recommendations", "lightbulb", kAmberGradient, "help_cta_see_suggestions", "/recommendations"), {}},
        {listed("curated", "collections_bookmark", kIndigoGradient, "help_cta_go_to_collections", "/collections"), {}},
        {listed("connect", "hub", kSkyGradient, "help_cta_go_to_network", "/network"), {}},
        {listed("lend", "swap_horiz", kGreenGradient, "help_cta_go_to_library", "/books"), {}},
        {listed("requests", "inbox", kAmberGradient, "help_cta_view_requests", "/requests"), {}},
        {listed("directory", "public", kTealGradient, "help_cta_explore_network", "/network"), {}},
        {listed("contact_card", "contact_mail", kPinkGradient, "help_cta_open_sharing", "/settings?focus=public"), {}},
        {listed("collections", "collections_bookmark", kIndigoGradient, "help_cta_go_to_collections", "/collections"),
         collectionsEnabled},
        {listed("share_list", "share", kSkyGradient, "help_cta_go_to_collections", "/collections"), collectionsEnabled},
        {listed("favorites", "star", kAmberGradient, "help_cta_go_to_library", "/books"), {}},
        {listed("audio", "headphones", kRoseGradient, "help_cta_go_to_profile", "/profile"), audioEnabled},
        {listed("memory_game", "extension", kPinkGradient, "help_cta_play_memory", "/memory-game"), memoryGameEnabled},
        {listed("sliding_puzzle", "grid_view", kTealGradient, "help_cta_play_puzzle", "/sliding-puzzle"), slidingPuzzleEnabled},
        {listed("hangman", "spellcheck", kIndigoGradient, "help_cta_play_hangman", "/hangman"), hangmanEnabled},
        {listed("import", "upload_file", kGreenGradient, "help_cta_import", "/settings/migration-wizard"), {}},
        {listed("statistics", "insights", kSkyGradient, "help_cta_go_to_stats", "/statistics"), {}},
        {listed("profile", "person", kIndigoGradient, "help_cta_profile", "/profile"), {}},
        {listed("data_privacy", "shield", kSlateGradient, "help_cta_go_to_profile", "/profile"), {}},
        {listed("backup", "backup", kTealGradient, "help_cta_open_backup", "/settings?focus=backup"), {}},
        {listed("device_sync", "devices", kRoseGradient, "help_cta_open_device_sync", "/account-sync"), {}},
        {settingsOnly("quotes_module", "quotes_module", "quotes_module_help"), {}},
        {settingsOnly("gamification_module", "gamification_module", "gamification_module_help"), {}},
        {settingsOnly("games_module", "games_module", "games_module_help"), {}},
        {settingsOnly("network_gamification", "network_gamification", "network_gamification_help"), {}},
        {settingsOnly("share_gamification_stats", "share_gamification_stats", "share_gamification_stats_help"), {}},
        {settingsOnly("group_by_collections", "group_by_collections_title", "group_by_collections_help"), {}},
        {settingsOnly("commerce_module", "commerce_module", "commerce_module_help"), {}},
        {settingsOnly("speech_to_text", "speech_to_text_setting", "speech_to_text_setting_help"), {}},
        {settingsOnly("auto_approve_loans", "auto_approve_loans_title", "auto_approve_loans_help"), {}},
        {settingsOnly("enable_borrowing", "enable_borrowing_module", "enable_borrowing_module_help"), {}},
        {settingsOnly("allow_private_books", "settings_allow_private_books", "settings_allow_private_books_help"), {}},
        {settingsOnly("digital_formats", "module_digital_formats", "module_digital_formats_help"), {}},
        {settingsOnly("backup_export_catalog", "backup_export_catalog_title", "backup_export_catalog_help"), {}},
        {settingsOnly("backup_export_csv", "backup_export_csv_title", "backup_export_csv_help"), {}},
        {settingsOnly("backup_full", "backup_full_title", "backup_full_help"), {}},
        {settingsOnly("backup_restore_full", "backup_restore_full_title", "backup_restore_full_help"), {}},
        {settingsOnly("backup_restore_json", "backup_restore_title", "backup_restore_help"), {}},
        {settingsOnly("search_sources", "search_sources", "search_sources_help"), {}},
        {settingsOnly("two_factor_auth_setting", "two_factor_auth", "two_factor_auth_help"), {}},
        {settingsOnly("notif_enabled", "settings_notif_enabled", "notif_enabled_help"), {}},
        {settingsOnly("notif_connections", "settings_notif_connections", "notif_connections_help"), {}},
        {settingsOnly("notif_loans", "settings_notif_loans", "notif_loans_help"), {}},
        {settingsOnly("notif_discoveries", "settings_notif_discoveries", "notif_discoveries_help"), {}},
    };
    return entries;
}

QList<HelpTopic> HelpRegistry::getAllForUser(const ThemeProvider* settings) {
    QList<HelpTopic> topics;
    for (const GatedTopic& entry : registry()) {
        if (!entry.topic.listedInHelpCenter) continue;
        // The null test comes before the gate call, which needs a real settings object. Of the 27
        // listed topics six have a gate, so a call without settings returns 21. With collections
        // switched off two topics drop out, "collections" and "share_list", and those after them
        // move up; an index into the result is therefore good for that result alone.
        if (entry.isEnabled && (!settings || !entry.isEnabled(*settings))) continue;
        topics.append(entry.topic);
    }
    return topics;
}

std::optional<HelpTopic> HelpRegistry::findById(const QString& id) {
    for (const GatedTopic& entry : registry()) {
        // The comparison is exact, including case. Skipping the gate lets a settings icon explain
        // a module that is still switched off, and an unknown id gives an empty result, not a
        // default entry.
        if (entry.topic.id == id) return entry.topic;
    }
    return std::nullopt;
}

// Ignores both the gates and the listed flag, so the result also holds texts that a given user may
// not see.
QList<HelpTopic> HelpRegistry::allEntries() {
    QList<HelpTopic> topics;
    for (const GatedTopic& entry : registry()) topics.append(entry.topic);
    return topics;
}
