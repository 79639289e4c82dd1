// The hub's account-sync protocol (ours; JSON over HTTP). An account joins the devices of one
// user; what they sync travels end-to-end sealed. From the passphrase a device derives (Argon2id
// over the account's key salt) two keys: the auth key it shows the hub, which keeps only a
// password hash of it, and the wrap key that seals the account's random data key. The hub keeps
// the data key only as sealed by the wrap key (and by the recovery phrase), and the blobs only as
// sealed by the data key. All binary values are standard base64 texts.
//
//   POST   /account/v1/accounts            {"email", "key_salt", "auth_key", "wrapped_key",
//                                          "recovery_wrapped_key", "device_name"} → 201
//                                          {"account_id", "device_id", "device_token"};
//                                          409 {"error": "E_ACCOUNT_EXISTS"}.
//   POST   /account/v1/prelogin            {"email"} → {"account_id", "key_salt"}, for an
//                                          address without an account too (a stable decoy),
//                                          so that no one learns who has an account.
//   POST   /account/v1/login               {"email", "auth_key", "device_name"} → 201
//                                          {"account_id", "device_id", "device_token",
//                                          "wrapped_key"}; 401 "Wrong passphrase", for an
//                                          address without an account too; 429
//                                          after 10 wrong passphrases for the address
//                                          from one caller within 15 minutes, for that
//                                          caller, until 15 minutes pass.
// Routes of an enrolled device, "Authorization: Bearer <device token>":
//   GET    /account/v1/accounts/{id}/devices               {"devices": [{"device_id", "name",
//                                                          "created_at"}]}
//   POST   /account/v1/accounts/{id}/devices               {"device_name"} → 201 {"device_id",
//                                                          "device_token"}: a device admitted
//                                                          by pairing; 429 when the account
//                                                          has its 50 devices.
//   DELETE /account/v1/accounts/{id}/devices/{device}      the devices left, as GET; 404.
//   POST   /account/v1/accounts/{id}/passphrase            {"key_salt", "auth_key",
//                                                          "wrapped_key"} → {"ok": true}
//   POST   /account/v1/accounts/{id}/logout                removes the calling device.
//   POST   /account/v1/accounts/{id}/blobs                 {"lane", "blob" (≤ 4 MiB)} → 201
//                                                          {"seq"}
//   GET    /account/v1/accounts/{id}/blobs?after=SEQ       {"blobs": [{"seq", "device_id",
//          [&limit=N]                                      "lane", "blob"}], "has_more"}: the
//                                                          other devices' blobs, oldest first,
//                                                          at most N (default and cap 100)
//                                                          and 4 MiB of blobs (at least one
//                                                          blob).
//
// Errors are {"error": text}: 404 "Account not found" for an unknown account, 401 "Device not
// enrolled" for a token of no device of the account (a removed device's included). Nothing
// secret is logged: tokens and keys travel in bodies and headers only.

#include "account_routes.h"

#include "hub_http.h"

#include <sodium.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "corewire/bounded_json.h"

#include "account_store.h"
#include "login_lockout.h"

namespace hub {

using nlohmann::json;

namespace {

using http::reply;
using http::error;
using http::bearer;
using http::text;
using http::number;

constexpr int kAccountPageCap = 100;
constexpr const char* kAccountNotFound = "Account not found";

// The auth key a device shows, kept as a password hash only.
std::optional<std::string> hashAuthKey(const std::string& key) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, key.data(), key.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(out);
}

bool plausibleEmail(const std::string& email) {
    const std::string e = AccountStore::normalizeEmail(email);
    return e.size() >= 5 && e.find('@') != std::string::npos && e.find('.') != std::string::npos;
}

json deviceList(AccountStore& accounts, const std::string& accountId) {
    json list = json::array();
    for (const auto& d : accounts.devices(accountId))
        list.push_back(json{{"device_id", d.deviceId}, {"name", d.name}, {"created_at", d.createdAt}});
    return json{{"devices", std::move(list)}};
}

// The calling device of account `id`, or the failure answered.
std::optional<std::string> device(AccountStore& accounts, const std::string& id, const http::Request& req,
                                  http::Response& res) {
    std::string deviceId;
    switch (accounts.check(id, bearer(req), &deviceId)) {
        case DeviceAccess::Granted: return deviceId;
        case DeviceAccess::UnknownAccount: error(res, 404, kAccountNotFound); return std::nullopt;
        case DeviceAccess::Refused: error(res, 401, "Device not enrolled"); return std::nullopt;
    }
    return std::nullopt;
}

std::optional<json> object(const http::Request& req, http::Response& res) {
    std::string refusal;
    json body = corewire::parseBoundedJson(req.body, &refusal);
    if (!refusal.empty()) {
        error(res, 400, refusal);
        return std::nullopt;
    }
    if (!body.is_object()) {
        error(res, 400, "expected a JSON object");
        return std::nullopt;
    }
    return body;
}

constexpr const char* kAccountPath = R"(/account/v1/accounts/([0-9a-f]{32}))";

}  // namespace

std::shared_ptr<AccountStore> registerAccountRoutes(http::Server& server, core::Database& db) {
    auto store = std::make_shared<AccountStore>(db);
    registerAccountRoutes(server, *store);
    return store;
}

void registerAccountRoutes(http::Server& server, AccountStore& accounts) {
    // The bodies of a device's routes are read only for an enrolled device of the account.
    const http::Admission enrolled = [&accounts](const http::Request& req, http::Response& res) {
        return device(accounts, req.matches[1], req, res).has_value();
    };

    server.Post("/account/v1/accounts", [&accounts](const http::Request& req, http::Response& res) {
        const auto body = object(req, res);
        if (!body) return;
        const auto email = text(*body, "email", 1, 320);
        const auto salt = text(*body, "key_salt", 8, 128);
        const auto authKey = text(*body, "auth_key", 16, 256);
        const auto wrapped = text(*body, "wrapped_key", 16, 1024);
        const auto recovery = text(*body, "recovery_wrapped_key", 16, 1024);
        const auto name = text(*body, "device_name", 1, 200);
        if (!email || !plausibleEmail(*email)) return error(res, 400, "invalid field \"email\"");
        if (!salt || !authKey || !wrapped || !recovery || !name) return error(res, 400, "missing account keys");
        const auto hash = hashAuthKey(*authKey);
        if (!hash) return error(res, 500, "cannot hash the key");
        const auto enrolled = accounts.create(*email, *salt, *hash, *wrapped, *recovery, *name);
        if (!enrolled) return error(res, 409, "E_ACCOUNT_EXISTS");
        reply(res, 201, json{{"account_id", enrolled->accountId}, {"device_id", enrolled->deviceId},
                             {"device_token", enrolled->deviceToken}});
    });

    server.Post("/account/v1/prelogin", [&accounts](const http::Request& req, http::Response& res) {
        const auto body = object(req, res);
        if (!body) return;
        const auto email = text(*body, "email", 1, 320);
        if (!email || !plausibleEmail(*email)) return error(res, 400, "invalid field \"email\"");
        const auto keys = accounts.keysByEmail(*email);
        const AccountKeys shown = keys ? *keys : accounts.decoyKeys(*email);
        reply(res, 200, json{{"account_id", shown.accountId}, {"key_salt", shown.keySalt}});
    });

    auto lockout = std::make_shared<LoginLockout>();
    std::string decoyKey(32, '\0');
    randombytes_buf(decoyKey.data(), decoyKey.size());
    auto decoyHash = std::make_shared<const std::string>(hashAuthKey(decoyKey).value_or(std::string()));
    server.Post("/account/v1/login", [&accounts, lockout, decoyHash](const http::Request& req, http::Response& res) {
        const auto body = object(req, res);
        if (!body) return;
        const auto email = text(*body, "email", 1, 320);
        const auto authKey = text(*body, "auth_key", 16, 256);
        const auto name = text(*body, "device_name", 1, 200);
        if (!email || !authKey || !name) return error(res, 400, "missing login fields");
        // Counted per address as the store knows it, so that another spelling is the same count,
        // and per caller, so that guesses from elsewhere do not lock the owner out.
        const std::string address = AccountStore::normalizeEmail(*email);
        if (lockout->lockedFor(address, req.remoteAddr).count() > 0)
            return error(res, 429, "too many wrong passphrases, try again later");
        const auto keys = accounts.keysByEmail(*email);
        // An address without an account costs the same hash check and gets the same answer.
        const std::string& hash = keys ? keys->passwordHash : *decoyHash;
        if (crypto_pwhash_str_verify(hash.c_str(), authKey->data(), authKey->size()) != 0 || !keys) {
            lockout->failed(address, req.remoteAddr);
            return error(res, 401, "Wrong passphrase");
        }
        lockout->succeeded(address, req.remoteAddr);
        const auto enrolled = accounts.addDevice(keys->accountId, *name);
        if (!enrolled) return error(res, 429, "too many devices");
        reply(res, 201, json{{"account_id", enrolled->accountId}, {"device_id", enrolled->deviceId},
                             {"device_token", enrolled->deviceToken}, {"wrapped_key", keys->wrappedKey}});
    });

    server.Get(std::string(kAccountPath) + "/devices", [&accounts](const http::Request& req, http::Response& res) {
        const std::string id = req.matches[1];
        if (!device(accounts, id, req, res)) return;
        reply(res, 200, deviceList(accounts, id));
    });

    server.Post(std::string(kAccountPath) + "/devices", [&accounts](const http::Request& req, http::Response& res) {
        const std::string id = req.matches[1];
        if (!device(accounts, id, req, res)) return;
        const auto body = object(req, res);
        if (!body) return;
        const auto name = text(*body, "device_name", 1, 200);
        if (!name) return error(res, 400, "invalid field \"device_name\"");
        const auto enrolled = accounts.addDevice(id, *name);
        if (!enrolled) return error(res, 429, "too many devices");
        reply(res, 201, json{{"device_id", enrolled->deviceId}, {"device_token", enrolled->deviceToken}});
    }, enrolled);

    server.Delete(std::string(kAccountPath) + "/devices/([0-9a-f]{32})",
                  [&accounts](const http::Request& req, http::Response& res) {
                      const std::string id = req.matches[1];
                      if (!device(accounts, id, req, res)) return;
                      if (!accounts.removeDevice(id, req.matches[2])) return error(res, 404, "Device not found");
                      reply(res, 200, deviceList(accounts, id));
                  });

    server.Post(std::string(kAccountPath) + "/passphrase", [&accounts](const http::Request& req, http::Response& res) {
        const std::string id = req.matches[1];
        if (!device(accounts, id, req, res)) return;
        const auto body = object(req, res);
        if (!body) return;
        const auto salt = text(*body, "key_salt", 8, 128);
        const auto authKey = text(*body, "auth_key", 16, 256);
        const auto wrapped = text(*body, "wrapped_key", 16, 1024);
        if (!salt || !authKey || !wrapped) return error(res, 400, "missing account keys");
        const auto hash = hashAuthKey(*authKey);
        if (!hash) return error(res, 500, "cannot hash the key");
        accounts.replaceKeys(id, *salt, *hash, *wrapped);
        reply(res, 200, json{{"ok", true}});
    }, enrolled);

    server.Post(std::string(kAccountPath) + "/logout", [&accounts](const http::Request& req, http::Response& res) {
        const std::string id = req.matches[1];
        const auto self = device(accounts, id, req, res);
        if (!self) return;
        accounts.removeDevice(id, *self);
        reply(res, 200, json{{"ok", true}});
    }, enrolled);

    server.Post(std::string(kAccountPath) + "/blobs", [&accounts](const http::Request& req, http::Response& res) {
        const std::string id = req.matches[1];
        const auto self = device(accounts, id, req, res);
        if (!self) return;
        if (req.body.size() > AccountStore::kMaxBlobBytes + 1024) return error(res, 413, "too large");
        const auto body = object(req, res);
        if (!body) return;
        const auto lane = text(*body, "lane", 1, 64);
        const auto blob = text(*body, "blob", 1, AccountStore::kMaxBlobBytes);
        if (!lane || !blob) return error(res, 400, "invalid blob");
        reply(res, 201, json{{"seq", accounts.push(id, *self, *lane, *blob)}});
    }, enrolled);

    server.Get(std::string(kAccountPath) + "/blobs", [&accounts](const http::Request& req, http::Response& res) {
        const std::string id = req.matches[1];
        const auto self = device(accounts, id, req, res);
        if (!self) return;
        const int64_t after = number(req, "after").value_or(0);
        const int limit =
            static_cast<int>(std::min<int64_t>(number(req, "limit").value_or(kAccountPageCap), kAccountPageCap));
        bool more = false;
        json list = json::array();
        for (const auto& b : accounts.blobsAfter(id, *self, after, std::max(limit, 1), &more))
            list.push_back(json{{"seq", b.seq}, {"device_id", b.deviceId}, {"lane", b.lane}, {"blob", b.blob}});
        reply(res, 200, json{{"blobs", std::move(list)}, {"has_more", more}});
    });
}

}  // namespace hub
