/*
 * Holds the fixed list of quick actions and finds them by id or by typed text. Ids tie the list to
 * a separate route table, which decides what may be suggested and where it leads. Suggestions run
 * the text through the search, drop actions that cannot be opened and keep the first few in list
 * order.
 */
#include "widgets/quick_action_registry.h"

#include <QHash>

namespace {

// Material palette primaries.
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kTeal(0x00, 0x96, 0x88);
const QColor kDeepOrange(0xFF, 0x57, 0x22);
const QColor kPurple(0x9C, 0x27, 0xB0);
const QColor kBlueGrey(0x60, 0x7D, 0x8B);
const QColor kIndigo(0x3F, 0x51, 0xB5);
const QColor kCyan(0x00, 0xBC, 0xD4);
const QColor kAmber(0xFF, 0xC1, 0x07);

// A marker in the route table and not a path: it makes share_library count as routable, while
// actionRoute returns nothing for it.
const QString kInviteScreen = QStringLiteral("invite");

}  // namespace

// Built on the first call from the colours above, so it must not be called from another file's
// static initialiser. The order here is the order of search results. Ids and keywords must be
// lower case, because search lowers only the query.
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

// Follows the order of the given ids: unknown ones are skipped and repeated ones appear again.
QList<QuickActionDef> QuickActionRegistry::byIds(const QStringList& ids) {
    QList<QuickActionDef> found;
    for (const QString& id : ids) {
        if (std::optional<QuickActionDef> action = byId(id)) found.append(*action);
    }
    return found;
}

QList<QuickActionDef> QuickActionRegistry::search(const QString& query) {
    if (query.isEmpty()) return actions();
    // Not trimmed: "scan " is looked for as typed.
    const QString q = query.toLower();
    QList<QuickActionDef> matches;
    for (const QuickActionDef& action : actions()) {
        bool match = action.id.contains(q);
        for (qsizetype i = 0; !match && i < action.keywords.size(); ++i) {
            // Matches both ways, so part of a keyword and a longer phrase both work. "inv" finds
            // inventory and, through "invite", share_library; "scan a book" contains "scan" and
            // finds scan_barcode and batch_scan. Short keywords also match inside words, as "lot"
            // does in "pilot".
            match = action.keywords[i].contains(q) || q.contains(action.keywords[i]);
        }
        if (match) matches.append(action);
    }
    return matches;
}

namespace quick_actions {

namespace {

// Keys must equal the ids in actions(). The actions inventory, create_shelf and batch_scan have no
// entry.
const QHash<QString, QString>& routes() {
    static const QHash<QString, QString> table = {
        {"scan_barcode", "/scan"},
        {"search_online", "/search/external"},
        {"add_manual", "/books/add"},
        {"import_csv", "/settings/migration-wizard"},
        {"import_gleeph", "/settings/migration-wizard"},
        {"import_goodreads", "/settings/migration-wizard"},
        {"manage_shelves", "/shelves-management"},
        {"my_contacts", "/contacts"},
        {"share_library", kInviteScreen},
    };
    return table;
}

}  // namespace

// Empty for an unknown id, but also for share_library and batch_scan, which isRoutable accepts. A
// caller has to handle those two by id.
std::optional<QString> actionRoute(const QString& id) {
    const auto it = routes().constFind(id);
    if (it == routes().constEnd() || *it == kInviteScreen) return std::nullopt;
    return *it;
}

bool isRoutable(const QString& id) { return routes().contains(id) || id == QLatin1String("batch_scan"); }

QList<QuickActionDef> suggestionsFor(const QString& text) {
    QList<QuickActionDef> list;
    // Also keeps an empty text from reaching search, which would return the whole list.
    if (text.size() < 2) return list;
    for (const QuickActionDef& action : QuickActionRegistry::search(text)) {
        // Filtered before counting, so skipped actions use up no place. "er" matches six actions;
        // inventory and create_shelf are dropped, which leaves scan_barcode, search_online,
        // add_manual and manage_shelves.
        if (!isRoutable(action.id)) continue;
        list.append(action);
        if (list.size() == 4) break;
    }
    return list;
}

}  // namespace quick_actions
