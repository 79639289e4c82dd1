/*
 * Keeps at most one account and one pairing, each in a table whose single row has id 1. Reads give
 * nothing when the row is absent, and saving replaces it whole. Sealed values pass through as
 * text; nothing is encrypted or opened here. No transaction is opened either, so the caller must
 * wrap saveAccount and clear in one for their steps to hold together.
 */
#include "account_store.h"

#include "database.h"

namespace core {

AccountStore::AccountStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::optional<AccountRow> AccountStore::account() {
    Statement st(_session, "SELECT email, account_id, device_id, device_name, device_token_sealed, data_key_sealed,"
                           " full_push, pull_cursor FROM account_state WHERE id = 1");
    if (!st.step()) return std::nullopt;
    // Filled by position: the column order of the SELECT must match the field order of AccountRow.
    return AccountRow{st.columnText(0), st.columnText(1), st.columnText(2), st.columnText(3),
                      st.columnText(4), st.columnText(5), st.columnBool(6), st.columnInt64(7)};
}

std::optional<AccountSummary> AccountStore::summary() {
    // Leaves the sealed token and data key unread.
    Statement st(_session, "SELECT email, account_id, device_id FROM account_state WHERE id = 1");
    if (!st.step()) return std::nullopt;
    return AccountSummary{st.columnText(0), st.columnText(1), st.columnText(2)};
}

bool AccountStore::signedIn() {
    Statement st(_session, "SELECT 1 FROM account_state WHERE id = 1");
    return st.step();
}

void AccountStore::saveAccount(const std::string& email, const std::string& accountId, const std::string& deviceId,
                               const std::string& deviceName, const std::string& tokenSealed,
                               const std::string& dataKeySealed) {
    // REPLACE drops an earlier row, so last_sync_at, not listed here, falls back to NULL.
    // full_push 1 and pull_cursor 0 make the device start over in both directions.
    Statement st(_session, "INSERT OR REPLACE INTO account_state (id, email, account_id, device_id, device_name,"
                           " device_token_sealed, data_key_sealed, full_push, pull_cursor, created_at)"
                           " VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, 1, 0, ?7)");
    st.bindText(1, email).bindText(2, accountId).bindText(3, deviceId).bindText(4, deviceName);
    st.bindText(5, tokenSealed);
    st.bindText(6, dataKeySealed);
    st.bindText(7, _now()).run();
    _session.exec("DELETE FROM account_changes");  // the first sync sends everything
}

void AccountStore::clear() {
    _session.exec("DELETE FROM account_state; DELETE FROM account_pairing; DELETE FROM account_changes;");
}

void AccountStore::savePairing(const std::string& deviceName, const std::string& publicKey,
                               const std::string& secretKeySealed) {
    // A second pairing overwrites the first, whose sealed secret key is then gone.
    Statement st(_session, "INSERT OR REPLACE INTO account_pairing (id, device_name, public_key, secret_key_sealed, created_at)"
                           " VALUES (1, ?1, ?2, ?3, ?4)");
    st.bindText(1, deviceName).bindText(2, publicKey);
    st.bindText(3, secretKeySealed).bindText(4, _now()).run();
}

std::optional<PairingRow> AccountStore::pairing() {
    Statement st(_session, "SELECT public_key, secret_key_sealed FROM account_pairing WHERE id = 1");
    if (!st.step()) return std::nullopt;
    return PairingRow{st.columnText(0), st.columnText(1)};
}

void AccountStore::dropPairing() { _session.exec("DELETE FROM account_pairing"); }

}  // namespace core
