#pragma once

// This device's account in the library's database: the signed-in account (its device token and
// data key stored only sealed, sealed and opened by the caller) and a pairing in progress.
// Inside the caller's session; writes belong in the caller's transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

struct AccountRow {
    std::string email;
    std::string accountId;
    std::string deviceId;
    std::string deviceName;
    std::string tokenSealed;
    std::string dataKeySealed;
    bool fullPush = true;
    int64_t pullCursor = 0;
};

struct AccountSummary {
    std::string email;
    std::string accountId;
    std::string deviceId;
};

struct PairingRow {
    std::string publicKey;
    std::string secretKeySealed;
};

class AccountStore final {
public:
    using Clock = std::function<std::string()>;

    explicit AccountStore(DbSession& session, Clock now = utcNowText);

    std::optional<AccountRow> account();
    std::optional<AccountSummary> summary();
    bool signedIn();
    // This device's account from now on; the change log is emptied, as the first sync sends
    // every row.
    void saveAccount(const std::string& email, const std::string& accountId, const std::string& deviceId,
                     const std::string& deviceName, const std::string& tokenSealed, const std::string& dataKeySealed);
    // Out of the account: its row, any pairing and the change log go.
    void clear();

    void savePairing(const std::string& deviceName, const std::string& publicKey, const std::string& secretKeySealed);
    std::optional<PairingRow> pairing();
    void dropPairing();

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
