/*
 * Holds the fixed table of quick actions, finds entries by id or by typed text, and maps ids to
 * routes. Searches walk the table from top to bottom, so its order is also the order of results.
 * suggestionsFor narrows a search to the ids isRoutable accepts, and actionRoute then gives the
 * path for an id where there is one.
 */
#include "widgets/shell/quick_action_registry.h"

#include <QHash>

#include "theme/material_palette.h"

namespace {

// Material palette primaries.
using material_palette::kOrange;
using material_palette::kBlue;
using material_palette::kGreen;
using material_palette::kTeal;
using material_palette::kDeepOrange;
using material_palette::kPurple;
using material_palette::kBlueGrey;
using material_palette::kIndigo;
using material_palette::kCyan;
using material_palette::kAmber;

// A marker in the route table rather than a path: it makes isRoutable accept share_library while
// actionRoute returns nothing for it.
const QString kInviteScreen = QStringLiteral("invite");

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Ids and keywords have to be in lower case, because search lowers only the query.
const QList<QuickActionDef>& QuickActionRegistry::actions() {
    static const QList<QuickActionDef> list = {
        {"scan_barcode", "quick_scan_barcode", {"scan", "scanner", "barcode", "isbn", "code-barres"}, "qr_code_scanner", kOrange},
        {"search_online", "quick_search_online", {"search", "chercher", "rechercher", "online", "en ligne"}, "travel_explore", kBlue},
        {"add_manual", "quick_add_manual", {"add", "ajouter", "saisir", "manual", "manuel"}, "edit_note", kGreen},
        {"inventory", "quick_inventory", {"inventory", "inventaire", "inventorier", "batch", "shelf"}, "inventory_2_outlined", kTeal},
        {"batch_scan", "quick_batch_scan", {"batch", "scan", "lot", "multiple"}, "document_scanner_outlined", kDeepOrange},
        {"create_shelf", "quick_create_shelf", {"create", "creer", "shelf", "etagere", "new"}, "create_new_folder_outlined", kPurple},
        {"manage_shelves", "quick_manage_shelves", {"manage", "gerer", "shelves", "etageres", "organiser"}, "edit_note", kBlueGrey},
        {"import_csv", "quick_import_csv", {"import", "csv", "fichier", "file"}, "upload_file", kIndigo},
        {"import_gleeph", "quick_import_gleeph", {"import", "gleeph", "migration"}, "downloading", kCyan},
        {"import_goodreads", "quick_import_goodreads", {"import", "goodreads", "migration"}, "downloading", kAmber},
        {"import_shared_list", "import_shared_list", {"import", "list", "liste", "shared", "partagee", "yaml"}, "playlist_add",
         kGreen},
        {"share_library", "quick_share_library",
         {"invite", "inviter", "invitation", "share", "partager", "library", "bibliotheque"}, "qr_code_2", kTeal},
        {"my_contacts", "quick_my_contacts", {"contacts", "friends", "amis", "network", "reseau"}, "people_outline", kPurple},
    };
    return list;
}

std::optional<QuickActionDef> QuickActionRegistry::byId(const QString& id) {
    for (const QuickActionDef& action : actions()) {
        if (action.id == id) return action;
    }
    return std::nullopt;
}

// Results follow the order of ids. An unknown id is skipped, and a repeated id gives a repeated
// entry.
QList<QuickActionDef> QuickActionRegistry::byIds(const QStringList& ids) {
    QList<QuickActionDef> found;
    for (const QString& id : ids) {
        if (std::optional<QuickActionDef> action = byId(id)) found.append(*action);
    }
    return found;
}

QList<QuickActionDef> QuickActionRegistry::search(const QString& query) {
    // An empty string is contained in every id, so the loop would match everything anyway; this
    // returns the shared list without building a new one.
    if (query.isEmpty()) return actions();
    // Not trimmed: "scan " is looked for as typed.
    const QString q = query.toLower();
    QList<QuickActionDef> matches;
    for (const QuickActionDef& action : actions()) {
        bool match = action.id.contains(q);
        for (qsizetype i = 0; !match && i < action.keywords.size(); ++i) {
            // Containment is tested both ways. "invit" finds share_library because it lies inside
            // "invite"; "scan " finds scan_barcode because the query contains "scan", although no
            // id or keyword contains the trailing space.
            match = action.keywords[i].contains(q) || q.contains(action.keywords[i]);
        }
        if (match) matches.append(action);
    }
    return matches;
}

namespace quick_actions {

namespace {

// The three file and service imports share one wizard page. The actions inventory, create_shelf
// and batch_scan have no row here.
const QHash<QString, QString>& routes() {
    static const QHash<QString, QString> table = {
        {"scan_barcode", "/scan"},
        {"search_online", "/search/external"},
        {"add_manual", "/books/add"},
        {"import_csv", "/settings/migration-wizard"},
        {"import_gleeph", "/settings/migration-wizard"},
        {"import_goodreads", "/settings/migration-wizard"},
        {"import_shared_list", "/shared-lists/import"},
        {"manage_shelves", "/shelves-management"},
        {"my_contacts", "/contacts"},
        {"share_library", kInviteScreen},
    };
    return table;
}

}  // namespace

std::optional<QString> actionRoute(const QString& id) {
    const auto it = routes().constFind(id);
    // The end test has to come first, as the end iterator must not be dereferenced.
    if (it == routes().constEnd() || *it == kInviteScreen) return std::nullopt;
    return *it;
}

// True does not promise a path: batch_scan and share_library pass here, yet actionRoute returns
// nothing for both, so a caller has to handle these two by id.
bool isRoutable(const QString& id) { return routes().contains(id) || id == QLatin1String("batch_scan"); }

QList<QuickActionDef> suggestionsFor(const QString& text) {
    QList<QuickActionDef> list;
    if (text.size() < 2) return list;
    for (const QuickActionDef& action : QuickActionRegistry::search(text)) {
        // Filtering before counting keeps unroutable matches from using up the four places.
        // "batch" matches inventory and batch_scan, and only batch_scan is kept.
        if (!isRoutable(action.id)) continue;
        list.append(action);
        if (list.size() == 4) break;
    }
    return list;
}

}  // namespace quick_actions
