#include "hub_store.h"

#include "database.h"

namespace core {

HubStore::HubStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::optional<HubRegistration> HubStore::registration() {
    Statement st(_session, "SELECT node_id, write_token, recovery_code, is_listed, requires_approval, accept_from,"
                           " allow_borrowing FROM hub_registration WHERE id = 1");
    if (!st.step()) return std::nullopt;
    HubRegistration r;
    r.config.nodeId = st.columnText(0);
    r.writeToken = st.columnText(1);
    r.recoveryCode = st.columnOptText(2);
    r.config.isListed = st.columnBool(3);
    r.config.requiresApproval = st.columnBool(4);
    r.config.acceptFrom = st.columnText(5);
    r.config.allowBorrowing = st.columnBool(6);
    return r;
}

void HubStore::saveRegistration(const corewire::CoreDirectoryConfig& c, const std::optional<std::string>& token,
                                const std::optional<std::string>& code) {
    Statement st(_session,
                 "INSERT INTO hub_registration (id, node_id, write_token, recovery_code, is_listed, requires_approval,"
                 " accept_from, allow_borrowing, updated_at) VALUES (1, ?1, COALESCE(?2, ''), ?3, ?4, ?5, ?6, ?7, ?8)"
                 " ON CONFLICT (id) DO UPDATE SET node_id = excluded.node_id,"
                 " write_token = COALESCE(?2, write_token), recovery_code = COALESCE(?3, recovery_code),"
                 " is_listed = excluded.is_listed, requires_approval = excluded.requires_approval,"
                 " accept_from = excluded.accept_from, allow_borrowing = excluded.allow_borrowing,"
                 " updated_at = excluded.updated_at");
    st.bindText(1, c.nodeId)
        .bindOptText(2, token)
        .bindOptText(3, code)
        .bindBool(4, c.isListed)
        .bindBool(5, c.requiresApproval)
        .bindText(6, c.acceptFrom)
        .bindBool(7, c.allowBorrowing)
        .bindText(8, _now());
    st.run();
}

void HubStore::forgetRegistration() { _session.exec("DELETE FROM hub_registration"); }

void HubStore::forgetOtherNodes(const std::string& nodeId) {
    Statement clear(_session, "DELETE FROM hub_registration WHERE node_id <> ?1");
    clear.bindText(1, nodeId);
    clear.run();
}

bool HubStore::markSeen(const std::string& kind, const std::string& ref) {
    Statement seen(_session, "INSERT INTO hub_seen (kind, ref) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    seen.bindText(1, kind).bindText(2, ref);
    seen.run();
    return _session.changes() != 0;
}

std::vector<SharedCatalogEntry> HubStore::sharedCatalog() {
    std::vector<SharedCatalogEntry> out;
    Statement st(_session, "SELECT isbn, title, author, cover_url FROM books WHERE owned = 1 AND private = 0"
                           " AND isbn IS NOT NULL AND trim(isbn) <> '' GROUP BY isbn ORDER BY min(added_at), isbn");
    while (st.step()) out.push_back({st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnOptText(3)});
    return out;
}

}  // namespace core
