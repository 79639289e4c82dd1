#pragma once

// Accounts for multi-device sync in SQLite. The hub never sees a passphrase nor the library in
// the clear: it keeps a password hash of the key a device derives from the passphrase, the data
// key only as the devices sealed it, and the sync blobs as sealed texts. Device tokens are kept
// as BLAKE2b hashes, like the relay's.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/db/database.h"


namespace hub {

struct EnrolledDevice {
    std::string accountId;
    std::string deviceId;
    std::string deviceToken;  // given out once
};

struct AccountDevice {
    std::string deviceId;
    std::string name;
    std::string createdAt;
};

struct SyncBlob {
    int64_t seq = 0;
    std::string deviceId;
    std::string lane;
    std::string blob;
};

struct AccountKeys {
    std::string accountId;
    std::string keySalt;
    std::string wrappedKey;
    std::string passwordHash;
};

enum class DeviceAccess { Granted, UnknownAccount, Refused };

class AccountStore final {
public:
    static constexpr size_t kMaxBlobBytes = 4 * 1024 * 1024;
    // The blobs of one page, unless its first blob alone is larger.
    static constexpr size_t kMaxPageBytes = 4 * 1024 * 1024;
    static constexpr int64_t kMaxDevices = 50;

    // On the hub's one connection to its file (hub_sql.h), which outlives the store.
    explicit AccountStore(core::Database& db);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Nothing when the e-mail address has an account already.
    std::optional<EnrolledDevice> create(const std::string& email, const std::string& keySalt,
                                         const std::string& passwordHash, const std::string& wrappedKey,
                                         const std::string& recoveryWrappedKey, const std::string& deviceName);
    std::optional<AccountKeys> keysByEmail(const std::string& email);
    // What a login of an address without an account is shown instead of its absence: an id and
    // a key salt of the real shapes, derived from the address with this hub's own secret, so
    // they are the same at every ask and tell a stranger nothing about who has an account.
    AccountKeys decoyKeys(const std::string& email);
    // Nothing when the account is gone or has its full count of devices.
    std::optional<EnrolledDevice> addDevice(const std::string& accountId, const std::string& deviceName);

    // The device a token belongs to, in `deviceId`.
    DeviceAccess check(const std::string& accountId, const std::string& token, std::string* deviceId);
    std::vector<AccountDevice> devices(const std::string& accountId);
    bool removeDevice(const std::string& accountId, const std::string& deviceId);
    void replaceKeys(const std::string& accountId, const std::string& keySalt, const std::string& passwordHash,
                     const std::string& wrappedKey);

    int64_t push(const std::string& accountId, const std::string& deviceId, const std::string& lane,
                 const std::string& blob);
    // Blobs of the account's other devices after `after`, oldest first, at most `limit` and
    // kMaxPageBytes of blobs (at least one).
    std::vector<SyncBlob> blobsAfter(const std::string& accountId, const std::string& exceptDevice, int64_t after,
                                     int limit, bool* hasMore);

    // Lower case without surrounding blanks: one account per address however it is typed.
    static std::string normalizeEmail(const std::string& email);

private:
    EnrolledDevice insertDevice(core::DbSession& s, const std::string& accountId, const std::string& deviceName);

    core::Database& _db;
    std::string _decoySecret;  // kept in the database, made at its first open
};

}  // namespace hub
