// The multi-device account: sign-up, enrolment by passphrase or by pairing, devices, passphrase
// change, logout and the sync of the library between the account's devices through the hub.
//
// Keys: from the passphrase and the account's salt, Argon2id gives an auth key (shown to the
// hub, which keeps only a password hash of it) and a wrap key that seals the account's random
// data key. The data key seals every sync blob (XChaCha20-Poly1305, bound to the account and the
// lane), so the hub holds nothing in the clear. On this device the data key and the device token
// are kept sealed under a key file beside the database. Passphrases are used as typed and wiped
// after use; none of this is ever logged.
//
// Sync: one lane per table of kAccountLanes carries the rows changed since the last push (from
// the account_changes log; every row on a device's first sync), as whole rows or removals; what
// arrives is merged by last change (updated_at), so a record that comes back from another device
// changes nothing, and what the merge wrote is not sent back.
//
// The library lane carries what makes the devices one library beside its rows: its name and its
// registration at the directory (node and write token), newest change first. A device new to the
// account takes both from the account before it sends its own, so that joining renames nothing
// and registers no second library; only an account that has none gets the device's.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/base64.h"
#include "core/crypto/key_file.h"
#include "core/crypto/passphrase_strength.h"
#include "core/crypto/recovery_words.h"
#include "core/crypto/sealed_text.h"
#include "core/db/account_changes.h"
#include "core/db/account_store.h"
#include "core/db/account_sync_store.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/hub_store.h"
#include "core/db/meta_values.h"
#include "core/net/account_client.h"
#include "core/runtime/runtime.h"
#include "core/text/plain_text.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "corewire/bounded_json.h"

namespace core {

namespace fn = corewire::fn;
using nlohmann::json;

namespace {

constexpr const char* kKeyFileName = "account.key";
constexpr const char* kPairMarker = "sv-pair";
constexpr const char* kSealedMarker = "sv-sealed";
constexpr const char* kBooksLane = "books";
constexpr const char* kLibraryLane = "library";
// What this device last sent or took of the library lane, and when it last synced, for the
// account it was in then.
constexpr const char* kLibraryLaneStateKey = "account_library_lane";
constexpr size_t kRecordsPerBlob = 200;
constexpr size_t kAeadKey = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

using Key = crypto::SealKey;

// A text or key wiped when it goes.
struct SecretText {
    std::string value;
    explicit SecretText(std::string v) : value(std::move(v)) {}
    ~SecretText() { sodium_memzero(value.data(), value.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
};

struct SecretKey {
    Key key{};
    ~SecretKey() { sodium_memzero(key.data(), key.size()); }
};

std::string b64(const unsigned char* data, size_t len) { return crypto::toBase64(data, len); }

std::vector<unsigned char> unb64(const std::string& text, const char* what) {
    auto bytes = crypto::fromBase64(text);
    if (!bytes) throw std::runtime_error(std::string("E_ACCOUNT_DATA: unreadable ") + what);
    return *bytes;
}

// The auth key (shown to the hub) and the wrap key of a passphrase.
struct PassphraseKeys {
    SecretText authKey{""};
    SecretKey wrapKey;
};

void deriveKeys(const std::string& passphrase, const std::vector<unsigned char>& salt, PassphraseKeys& out) {
    if (salt.size() != crypto_pwhash_SALTBYTES) throw std::runtime_error("E_ACCOUNT_DATA: unreadable key salt");
    std::array<unsigned char, 64> master{};
    if (crypto_pwhash(master.data(), master.size(), passphrase.data(), passphrase.size(), salt.data(),
                      crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("E_ACCOUNT_KEYS: out of memory while deriving the keys");
    out.authKey.value = b64(master.data(), 32);
    std::copy(master.begin() + 32, master.end(), out.wrapKey.key.begin());
    sodium_memzero(master.data(), master.size());
}

// ---- this device's account, in the library's database ----

std::filesystem::path keyFile(Database& db) { return db.path().parent_path() / kKeyFileName; }

void localKey(Database& db, Key& key) {
    crypto::ensureSodium();
    if (crypto::readKeyFile(keyFile(db), key.data(), key.size())) return;
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    crypto::writeKeyFile(keyFile(db), key.data(), key.size(), "account");
}

struct Account {
    std::string email;
    std::string accountId;
    std::string deviceId;
    std::string deviceName;
    SecretText token{""};
    SecretKey dataKey;
    bool fullPush = true;
    int64_t pullCursor = 0;
};

bool loadAccount(Database& db, DbSession& s, Account& a) {
    const auto row = AccountStore(s, utcNowText).account();
    if (!row) return false;
    a.email = row->email;
    a.accountId = row->accountId;
    a.deviceId = row->deviceId;
    a.deviceName = row->deviceName;
    SecretKey local;
    localKey(db, local.key);
    auto token = crypto::unseal(local.key, "account-token", row->tokenSealed);
    auto dataKey = crypto::unseal(local.key, "account-data-key", row->dataKeySealed);
    if (!token || !dataKey || dataKey->size() != kAeadKey)
        throw std::runtime_error("E_ACCOUNT_DATA: this device's account keys cannot be opened");
    a.token.value = std::move(*token);
    std::copy(dataKey->begin(), dataKey->end(), a.dataKey.key.begin());
    sodium_memzero(dataKey->data(), dataKey->size());
    a.fullPush = row->fullPush;
    a.pullCursor = row->pullCursor;
    return true;
}

Account& requireAccount(Database& db, DbSession& s, Account& a) {
    if (!loadAccount(db, s, a)) throw std::runtime_error("E_NOT_SIGNED_IN: this device is in no account");
    return a;
}

void saveAccount(Database& db, DbSession& s, const std::string& email, const std::string& accountId,
                 const std::string& deviceId, const std::string& deviceName, const std::string& token,
                 const Key& dataKey) {
    SecretKey local;
    localKey(db, local.key);
    AccountStore(s, utcNowText)
        .saveAccount(email, accountId, deviceId, deviceName, crypto::seal(local.key, "account-token", token),
                     crypto::seal(local.key, "account-data-key", dataKey.data(), dataKey.size()));
}

void clearAccount(DbSession& s) { AccountStore(s, utcNowText).clear(); }

std::string hubUrl(DbSession& s) { return meta::read(s, "hub_url").value_or(""); }

std::optional<std::string> textIn(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool flagIn(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

struct LibraryLaneState {
    // Read for this account: false on a device's first sync in it.
    bool known = false;
    std::string nameAt;
    // A digest of the registration last sent or taken, never the token itself.
    std::string directoryMark;
    std::string directoryAt;
    std::string syncedAt;
};

LibraryLaneState readLibraryLane(DbSession& s, const std::string& accountId) {
    LibraryLaneState st;
    const auto text = meta::read(s, kLibraryLaneStateKey);
    const json j = text ? corewire::parseBoundedJson(*text) : json();
    if (!j.is_object() || textIn(j, "account_id") != accountId) return st;
    st.known = true;
    st.nameAt = textIn(j, "name_at").value_or("");
    st.directoryMark = textIn(j, "directory_mark").value_or("");
    st.directoryAt = textIn(j, "directory_at").value_or("");
    st.syncedAt = textIn(j, "synced_at").value_or("");
    return st;
}

void writeLibraryLane(DbSession& s, const std::string& accountId, const LibraryLaneState& st) {
    meta::write(s, kLibraryLaneStateKey, json{{"account_id", accountId},
                                              {"name_at", st.nameAt},
                                              {"directory_mark", st.directoryMark},
                                              {"directory_at", st.directoryAt},
                                              {"synced_at", st.syncedAt}}
                                             .dump());
}

std::string registrationMark(const std::string& nodeId, const std::string& token) {
    const std::string both = nodeId + '\n' + token;
    std::array<unsigned char, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(both.data()), both.size(),
                       nullptr, 0);
    return b64(digest.data(), digest.size());
}

json status(DbSession& s) {
    const auto a = AccountStore(s, utcNowText).summary();
    if (!a) return json{{"signed_in", false}, {"email", ""}, {"account_id", ""}, {"device_id", ""}, {"last_sync_at", nullptr}};
    const LibraryLaneState lane = readLibraryLane(s, a->accountId);
    return json{{"signed_in", true},
                {"email", a->email},
                {"account_id", a->accountId},
                {"device_id", a->deviceId},
                {"last_sync_at", lane.syncedAt.empty() ? json(nullptr) : json(lane.syncedAt)}};
}

void refuseIfSignedIn(DbSession& s) {
    if (AccountStore(s, utcNowText).signedIn()) throw std::runtime_error("E_ALREADY_SIGNED_IN: this device is in an account already");
}

void requireStrong(const std::string& passphrase) {
    if (!crypto::ratePassphrase(passphrase).acceptable)
        throw std::runtime_error("E_WEAK_PASSPHRASE: the passphrase is too weak");
}

std::string accountPath(const std::string& accountId, const std::string& rest) {
    return "/account/v1/accounts/" + accountId + rest;
}

void writeJson(OpContext& ctx, const json& j) { ctx.result().writeString(j.dump()); }

// The recovery phrase: kRecoveryPhraseWords words of the list, each drawn on its own, joined by
// single blanks.
std::string recoveryPhrase() {
    std::string out;
    for (int i = 0; i < crypto::kRecoveryPhraseWords; ++i) {
        if (i) out += ' ';
        out += crypto::kRecoveryWords[randombytes_uniform(static_cast<uint32_t>(crypto::kRecoveryWords.size()))];
    }
    return out;
}

// The key is hashed from the phrase's bytes as given, never from its words: the phrases of the
// accounts made before it was words (ten groups of five letters and digits) still open the
// recovery wraps the hub keeps for them.
void recoveryKey(const std::string& phrase, Key& key) {
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(phrase.data()), phrase.size(),
                       nullptr, 0);
}

json devicesAnswer(const json& hubList, const std::string& selfId) {
    json devices = json::array();
    if (hubList.contains("devices") && hubList["devices"].is_array()) {
        for (const auto& d : hubList["devices"]) {
            if (!d.is_object()) continue;
            const std::string id = d.value("device_id", "");
            devices.push_back(json{{"device_id", id}, {"name", d.value("name", "")}, {"is_self", id == selfId}});
        }
    }
    return json{{"devices", std::move(devices)}};
}

// ---- operations ----

void signup(OpContext& ctx) {
    const std::string email = trimmed(ctx.args().readString());
    SecretText passphrase(ctx.args().readString());
    const std::string deviceName = trimmed(ctx.args().readString());
    crypto::ensureSodium();
    requireStrong(passphrase.value);
    if (deviceName.empty()) throw std::runtime_error("E_INVALID_ARGUMENT: the device name is empty");
    auto db = ctx.database();
    std::string url;
    {
        DbSession s = db->session();
        refuseIfSignedIn(s);
        url = hubUrl(s);
    }
    std::vector<unsigned char> salt(crypto_pwhash_SALTBYTES);
    randombytes_buf(salt.data(), salt.size());
    PassphraseKeys keys;
    deriveKeys(passphrase.value, salt, keys);
    SecretKey dataKey;
    crypto_aead_xchacha20poly1305_ietf_keygen(dataKey.key.data());
    SecretText phrase(recoveryPhrase());
    SecretKey recovery;
    recoveryKey(phrase.value, recovery.key);

    const net::AccountClient hub(url);
    json answer = hub.post("/account/v1/accounts",
                                 json{{"email", email},
                                      {"key_salt", b64(salt.data(), salt.size())},
                                      {"auth_key", keys.authKey.value},
                                      {"wrapped_key",
                                       crypto::seal(keys.wrapKey.key, "account-key", dataKey.key.data(), kAeadKey)},
                                      {"recovery_wrapped_key",
                                       crypto::seal(recovery.key, "account-key", dataKey.key.data(), kAeadKey)},
                                      {"device_name", deviceName}});
    DbSession s = db->session();
    Transaction tx(s);
    saveAccount(*db, s, email, answer.value("account_id", ""), answer.value("device_id", ""), deviceName,
                answer.value("device_token", ""), dataKey.key);
    tx.commit();
    net::wipeTexts(answer);
    json out = status(s);
    out["restart_required"] = false;
    out["recovery_phrase"] = phrase.value;
    std::string text = out.dump();
    ctx.result().writeString(text);
    sodium_memzero(text.data(), text.size());
    net::wipeTexts(out);
}

void enrollPassphrase(OpContext& ctx) {
    const std::string email = trimmed(ctx.args().readString());
    SecretText passphrase(ctx.args().readString());
    const std::string deviceName = trimmed(ctx.args().readString());
    crypto::ensureSodium();
    if (deviceName.empty()) throw std::runtime_error("E_INVALID_ARGUMENT: the device name is empty");
    auto db = ctx.database();
    std::string url;
    {
        DbSession s = db->session();
        refuseIfSignedIn(s);
        url = hubUrl(s);
    }
    const net::AccountClient hub(url);
    const json pre = hub.post("/account/v1/prelogin", json{{"email", email}});
    PassphraseKeys keys;
    deriveKeys(passphrase.value, unb64(pre.value("key_salt", ""), "key salt"), keys);
    json login;
    try {
        login = hub.post("/account/v1/login",
                         json{{"email", email}, {"auth_key", keys.authKey.value}, {"device_name", deviceName}});
    } catch (const net::AccountHubError& e) {
        if (e.status() == 401) throw std::runtime_error("E_WRONG_PASSPHRASE: the passphrase does not open this account");
        throw;
    }
    auto dataKey = crypto::unseal(keys.wrapKey.key, "account-key", login.value("wrapped_key", ""));
    if (!dataKey || dataKey->size() != kAeadKey)
        throw std::runtime_error("E_WRONG_PASSPHRASE: the passphrase does not open this account");
    SecretKey key;
    std::copy(dataKey->begin(), dataKey->end(), key.key.begin());
    sodium_memzero(dataKey->data(), dataKey->size());
    DbSession s = db->session();
    Transaction tx(s);
    saveAccount(*db, s, email, login.value("account_id", ""), login.value("device_id", ""), deviceName,
                login.value("device_token", ""), key.key);
    tx.commit();
    net::wipeTexts(login);
    json out = status(s);
    out["restart_required"] = false;
    writeJson(ctx, out);
}

// On the new device: a key pair for the enrolled device to seal the authorisation to.
void pairingCode(OpContext& ctx) {
    const std::string deviceName = trimmed(ctx.args().readString());
    crypto::ensureSodium();
    if (deviceName.empty()) throw std::runtime_error("E_INVALID_ARGUMENT: the device name is empty");
    auto db = ctx.database();
    DbSession s = db->session();
    refuseIfSignedIn(s);
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> pk{};
    std::array<unsigned char, crypto_box_SECRETKEYBYTES> sk{};
    crypto_box_keypair(pk.data(), sk.data());
    SecretKey local;
    localKey(*db, local.key);
    const std::string publicKey = b64(pk.data(), pk.size());
    AccountStore(s, utcNowText)
        .savePairing(deviceName, publicKey, crypto::seal(local.key, "account-pairing", sk.data(), sk.size()));
    sodium_memzero(sk.data(), sk.size());
    const std::string name = b64(reinterpret_cast<const unsigned char*>(deviceName.data()), deviceName.size());
    ctx.result().writeString(std::string(kPairMarker) + ":1:" + publicKey + ":" + name);
}

// Splits "marker:1:a[:b]" into its parts after the version.
std::vector<std::string> codeParts(const std::string& code, const char* marker) {
    const std::string text = trimmed(code);
    const std::string prefix = std::string(marker) + ":1:";
    const auto at = text.find(prefix);
    if (at == std::string::npos) throw std::runtime_error(std::string("E_INVALID_CODE: not a ") + marker + " code");
    std::vector<std::string> parts;
    std::string part;
    for (char c : text.substr(at + prefix.size()) + ":") {
        if (c == ':') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// On an enrolled device: admits the new device and seals its credentials to the code's key.
void authorizeDevice(OpContext& ctx) {
    SecretText code(ctx.args().readString());
    crypto::ensureSodium();
    const auto parts = codeParts(code.value, kPairMarker);
    if (parts.size() != 2) throw std::runtime_error("E_INVALID_CODE: not a sv-pair code");
    const auto pk = crypto::fromBase64(parts[0]);
    const auto name = crypto::fromBase64(parts[1]);
    if (!pk || pk->size() != crypto_box_PUBLICKEYBYTES || !name || name->empty() || name->size() > 200)
        throw std::runtime_error("E_INVALID_CODE: not a sv-pair code");
    const std::string deviceName(name->begin(), name->end());
    auto db = ctx.database();
    Account a;
    std::string url;
    {
        DbSession s = db->session();
        requireAccount(*db, s, a);
        url = hubUrl(s);
    }
    const net::AccountClient hub(url, a.token.value);
    json added = hub.post(accountPath(a.accountId, "/devices"), json{{"device_name", deviceName}});
    json grant{{"account_id", a.accountId},
               {"email", a.email},
               {"device_id", added.value("device_id", "")},
               {"device_name", deviceName},
               {"device_token", added.value("device_token", "")},
               {"data_key", b64(a.dataKey.key.data(), kAeadKey)}};
    SecretText plain(grant.dump());
    net::wipeTexts(grant);
    net::wipeTexts(added);
    std::vector<unsigned char> sealed(crypto_box_SEALBYTES + plain.value.size());
    crypto_box_seal(sealed.data(), reinterpret_cast<const unsigned char*>(plain.value.data()), plain.value.size(),
                    pk->data());
    ctx.result().writeString(std::string(kSealedMarker) + ":1:" + b64(sealed.data(), sealed.size()));
}

void enrollFromSealed(OpContext& ctx) {
    SecretText sealedText(ctx.args().readString());
    crypto::ensureSodium();
    const auto parts = codeParts(sealedText.value, kSealedMarker);
    if (parts.size() != 1) throw std::runtime_error("E_INVALID_CODE: not a sv-sealed answer");
    const auto sealed = crypto::fromBase64(parts[0]);
    if (!sealed || sealed->size() <= crypto_box_SEALBYTES) throw std::runtime_error("E_INVALID_CODE: not a sv-sealed answer");
    auto db = ctx.database();
    DbSession s = db->session();
    refuseIfSignedIn(s);
    const auto pairing = AccountStore(s, utcNowText).pairing();
    if (!pairing) throw std::runtime_error("E_NO_PAIRING: no pairing was started on this device");
    const auto pk = crypto::fromBase64(pairing->publicKey);
    SecretKey local;
    localKey(*db, local.key);
    auto sk = crypto::unseal(local.key, "account-pairing", pairing->secretKeySealed);
    if (!pk || !sk || pk->size() != crypto_box_PUBLICKEYBYTES || sk->size() != crypto_box_SECRETKEYBYTES)
        throw std::runtime_error("E_NO_PAIRING: the pairing keys cannot be opened");
    SecretText plain(std::string(sealed->size() - crypto_box_SEALBYTES, '\0'));
    const int opened = crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.value.data()), sealed->data(),
                                            sealed->size(), pk->data(), reinterpret_cast<const unsigned char*>(sk->data()));
    sodium_memzero(sk->data(), sk->size());
    if (opened != 0) throw std::runtime_error("E_INVALID_CODE: this answer was sealed for another device");
    json grant = corewire::parseBoundedJson(plain.value);
    if (!grant.is_object()) throw std::runtime_error("E_INVALID_CODE: unreadable sv-sealed answer");
    auto dataKey = crypto::fromBase64(grant.value("data_key", ""));
    if (!dataKey || dataKey->size() != kAeadKey) throw std::runtime_error("E_INVALID_CODE: unreadable sv-sealed answer");
    SecretKey key;
    std::copy(dataKey->begin(), dataKey->end(), key.key.begin());
    sodium_memzero(dataKey->data(), dataKey->size());
    SecretText token(grant.value("device_token", ""));
    Transaction tx(s);
    saveAccount(*db, s, grant.value("email", ""), grant.value("account_id", ""), grant.value("device_id", ""),
                grant.value("device_name", ""), token.value, key.key);
    AccountStore(s, utcNowText).dropPairing();
    tx.commit();
    net::wipeTexts(grant);
    json out = status(s);
    out["restart_required"] = false;
    writeJson(ctx, out);
}

void refreshDevices(OpContext& ctx) {
    auto db = ctx.database();
    Account a;
    std::string url;
    {
        DbSession s = db->session();
        requireAccount(*db, s, a);
        url = hubUrl(s);
    }
    const net::AccountClient hub(url, a.token.value);
    writeJson(ctx, devicesAnswer(hub.get(accountPath(a.accountId, "/devices")), a.deviceId));
}

void removeDevice(OpContext& ctx) {
    const std::string deviceId = ctx.args().readString();
    bool validId = deviceId.size() == 32;
    for (char c : deviceId) validId = validId && std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c);
    if (!validId) throw std::runtime_error("E_INVALID_ARGUMENT: unknown device id");
    auto db = ctx.database();
    Account a;
    std::string url;
    {
        DbSession s = db->session();
        requireAccount(*db, s, a);
        url = hubUrl(s);
    }
    const net::AccountClient hub(url, a.token.value);
    const json left = hub.del(accountPath(a.accountId, "/devices/" + deviceId));
    if (deviceId == a.deviceId) {
        // This device removed itself: it is out of the account.
        DbSession s = db->session();
        clearAccount(s);
    }
    writeJson(ctx, devicesAnswer(left, a.deviceId));
}

void changePassphrase(OpContext& ctx) {
    SecretText passphrase(ctx.args().readString());
    crypto::ensureSodium();
    requireStrong(passphrase.value);
    auto db = ctx.database();
    Account a;
    std::string url;
    {
        DbSession s = db->session();
        requireAccount(*db, s, a);
        url = hubUrl(s);
    }
    std::vector<unsigned char> salt(crypto_pwhash_SALTBYTES);
    randombytes_buf(salt.data(), salt.size());
    PassphraseKeys keys;
    deriveKeys(passphrase.value, salt, keys);
    const net::AccountClient hub(url, a.token.value);
    hub.post(accountPath(a.accountId, "/passphrase"),
             json{{"key_salt", b64(salt.data(), salt.size())},
                  {"auth_key", keys.authKey.value},
                  {"wrapped_key", crypto::seal(keys.wrapKey.key, "account-key", a.dataKey.key.data(), kAeadKey)}});
    writeJson(ctx, json{{"ok", true}});
}

void checkPassphrase(OpContext& ctx) {
    SecretText passphrase(ctx.args().readString());
    const auto r = crypto::ratePassphrase(passphrase.value);
    writeJson(ctx, json{{"score", r.score},
                        {"length", r.length},
                        {"acceptable", r.acceptable},
                        {"warning", r.warning},
                        {"suggestions", r.suggestions}});
}

void logout(OpContext& ctx) {
    auto db = ctx.database();
    Account a;
    std::string url;
    bool signedIn = false;
    {
        DbSession s = db->session();
        try {
            signedIn = loadAccount(*db, s, a);
        } catch (const std::exception&) {
            signedIn = false;  // keys that cannot be opened: sign out all the same
        }
        url = hubUrl(s);
    }
    if (signedIn) {
        // The hub forgets this device when it can be reached; signing out never waits on it.
        try {
            net::AccountClient(url, a.token.value).post(accountPath(a.accountId, "/logout"), json::object());
        } catch (const std::exception&) {
        }
    }
    DbSession s = db->session();
    clearAccount(s);
    writeJson(ctx, json{{"ok", true}});
}

void accountStatus(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    // Account keys this device cannot open (a library restored from elsewhere, its key file
    // gone) are no account: the device is signed out rather than stuck failing.
    try {
        Account a;
        loadAccount(*db, s, a);
    } catch (const std::exception&) {
        clearAccount(s);
    }
    writeJson(ctx, status(s));
}

// ---- sync ----

bool isLane(const std::string& lane) {
    return std::find_if(kAccountLanes.begin(), kAccountLanes.end(), [&](const char* l) { return lane == l; }) !=
           kAccountLanes.end();
}

std::string laneLabel(const std::string& accountId, const std::string& lane) { return "shelvio-sync|" + accountId + "|" + lane; }

// What the library lane brought in this sync.
struct LibraryArrivals {
    std::string nameAt;
    std::string directoryAt;
    bool directory = false;
};

// Takes one record of the library lane when it is newer than what this device has; on the
// device's first sync in the account, the account's newest record wins whatever its age.
void takeLibraryRecord(DbSession& s, LibraryLaneState& st, const json& rec, LibraryArrivals& got) {
    if (!rec.is_object()) return;
    const std::string kind = textIn(rec, "kind").value_or("");
    const auto at = textIn(rec, "at");
    if (!at || at->empty()) return;
    if (kind == "name") {
        const auto name = textIn(rec, "name");
        if (!name || name->empty()) return;
        const std::string newest = st.known ? meta::read(s, meta::kLibraryNameChangedAt).value_or("") : got.nameAt;
        // Two names of the same instant: the same one wins on every device.
        if (*at < newest || (*at == newest && *name <= meta::read(s, meta::kLibraryName).value_or(""))) return;
        meta::write(s, meta::kLibraryName, *name);
        meta::write(s, meta::kLibraryNameChangedAt, *at);
        st.nameAt = *at;
        got.nameAt = *at;
    } else if (kind == "directory") {
        const auto node = textIn(rec, "node_id");
        const auto token = textIn(rec, "write_token");
        if (!node || node->empty() || !token || token->empty()) return;
        const std::string newest = st.known ? st.directoryAt : got.directoryAt;
        if (*at <= newest) return;
        const corewire::CoreDirectoryConfig config{*node, flagIn(rec, "is_listed"), flagIn(rec, "requires_approval"),
                                                   textIn(rec, "accept_from").value_or(""), flagIn(rec, "allow_borrowing")};
        HubStore hub(s, utcNowText);
        hub.forgetOtherNodes(*node);
        hub.saveRegistration(config, *token, textIn(rec, "recovery_code"));
        st.directoryMark = registrationMark(*node, *token);
        st.directoryAt = *at;
        got.directoryAt = *at;
        got.directory = true;
    }
}

// What of the library this device has to send: its name when it changed since it last sent or
// took one, its directory registration likewise.
std::vector<json> libraryRecordsToSend(DbSession& s, const LibraryLaneState& st, const std::string& now) {
    std::vector<json> out;
    const auto name = meta::read(s, meta::kLibraryName);
    const std::string nameAt = meta::read(s, meta::kLibraryNameChangedAt).value_or("");
    // A name from before names were dated is sent once, dated now.
    const bool nameChanged = nameAt.empty() ? st.nameAt.empty() : nameAt > st.nameAt;
    if (name && !name->empty() && nameChanged)
        out.push_back(json{{"kind", "name"}, {"name", *name}, {"at", nameAt.empty() ? now : nameAt}});
    const auto reg = HubStore(s, utcNowText).registration();
    if (reg && !reg->writeToken.empty() && registrationMark(reg->config.nodeId, reg->writeToken) != st.directoryMark) {
        json rec{{"kind", "directory"},
                 {"node_id", reg->config.nodeId},
                 {"write_token", reg->writeToken},
                 {"is_listed", reg->config.isListed},
                 {"requires_approval", reg->config.requiresApproval},
                 {"accept_from", reg->config.acceptFrom},
                 {"allow_borrowing", reg->config.allowBorrowing},
                 {"at", now}};
        if (reg->recoveryCode) rec["recovery_code"] = *reg->recoveryCode;
        out.push_back(std::move(rec));
    }
    return out;
}

void syncNow(OpContext& ctx) {
    auto db = ctx.database();
    Account a;
    std::string url;
    std::vector<std::pair<std::string, std::vector<json>>> outgoing;
    int64_t top = 0;
    LibraryLaneState library;
    std::optional<std::string> nameBefore;
    {
        DbSession s = db->session();
        requireAccount(*db, s, a);
        url = hubUrl(s);
        AccountSyncStore sync(s, utcNowText);
        top = sync.latestChange();
        for (const char* lane : kAccountLanes) outgoing.emplace_back(lane, sync.laneChanges(lane, a.fullPush, top));
        library = readLibraryLane(s, a.accountId);
        nameBefore = meta::read(s, meta::kLibraryName);
    }
    const net::AccountClient hub(url, a.token.value);
    const auto sendBlob = [&](const std::string& lane, const json& records) {
        const json plain{{"v", 1}, {"records", records}};
        hub.post(accountPath(a.accountId, "/blobs"),
                 json{{"lane", lane}, {"blob", crypto::seal(a.dataKey.key, laneLabel(a.accountId, lane), plain.dump())}});
    };
    int64_t pushed = 0;
    for (const auto& [lane, changes] : outgoing) {
        for (size_t from = 0; from < changes.size(); from += kRecordsPerBlob) {
            json records = json::array();
            for (size_t i = from; i < std::min(changes.size(), from + kRecordsPerBlob); ++i) records.push_back(changes[i]);
            sendBlob(lane, records);
            pushed += static_cast<int64_t>(records.size());
        }
    }
    {
        // Sent: what changed later stays for the next sync.
        DbSession s = db->session();
        Transaction tx(s);
        AccountSyncStore(s, utcNowText).markPushed(top, a.accountId);
        tx.commit();
    }

    int64_t applied = 0;
    std::set<std::string> failedLanes;
    int64_t cursor = a.pullCursor;
    bool stopped = false;
    LibraryArrivals arrived;
    for (bool more = true; more && !stopped;) {
        const json page = hub.get(accountPath(a.accountId, "/blobs?after=" + std::to_string(cursor)));
        more = page.value("has_more", false);
        const json blobs = page.value("blobs", json::array());
        if (!blobs.is_array() || blobs.empty()) break;
        DbSession s = db->session();
        Transaction tx(s);
        AccountSyncStore sync(s, utcNowText);
        const int64_t before = sync.latestChange();
        std::map<std::string, LaneTable> tables;
        LibraryLaneState pageLibrary = library;
        LibraryArrivals pageArrived = arrived;
        for (const auto& b : blobs) {
            const int64_t seq = b.value("seq", int64_t{0});
            const std::string lane = b.value("lane", "");
            const bool libraryLane = lane == kLibraryLane;
            if (!libraryLane && !isLane(lane)) {
                cursor = std::max(cursor, seq);  // a lane of a newer version: not ours to merge
                continue;
            }
            const auto plain = crypto::unseal(a.dataKey.key, laneLabel(a.accountId, lane), b.value("blob", ""));
            const json content = plain ? corewire::parseBoundedJson(*plain) : json();
            if (!content.is_object() || !content.value("records", json()).is_array()) {
                // Kept for a later sync: the cursor stays before it.
                failedLanes.insert(lane);
                stopped = true;
                break;
            }
            if (libraryLane) {
                for (const auto& rec : content["records"]) takeLibraryRecord(s, pageLibrary, rec, pageArrived);
                cursor = std::max(cursor, seq);
                continue;
            }
            auto it = tables.find(lane);
            if (it == tables.end()) it = tables.emplace(lane, sync.laneTable(lane)).first;
            for (const auto& rec : content["records"])
                if (sync.merge(it->second, rec) == LaneMerge::Changed) ++applied;
            cursor = std::max(cursor, seq);
        }
        // What was merged here is no change of this device's to send back.
        sync.markPulled(before, cursor, a.accountId);
        writeLibraryLane(s, a.accountId, pageLibrary);
        tx.commit();
        library = pageLibrary;
        arrived = pageArrived;
    }

    // The library lane goes after the pull: a device new to the account has taken the account's
    // name and registration by now, and sends its own only where the account had none.
    const std::string now = utcNowText();
    std::vector<json> libraryOut;
    {
        DbSession s = db->session();
        libraryOut = libraryRecordsToSend(s, library, now);
    }
    if (!libraryOut.empty()) {
        sendBlob(kLibraryLane, json(libraryOut));
        pushed += static_cast<int64_t>(libraryOut.size());
    }
    std::optional<std::string> nameAfter;
    {
        DbSession s = db->session();
        Transaction tx(s);
        for (const json& rec : libraryOut) {
            const std::string at = rec["at"].get<std::string>();
            if (rec["kind"] == "name") {
                if (!meta::read(s, meta::kLibraryNameChangedAt)) meta::write(s, meta::kLibraryNameChangedAt, at);
                library.nameAt = at;
            } else {
                library.directoryMark = registrationMark(rec["node_id"].get<std::string>(), rec["write_token"].get<std::string>());
                library.directoryAt = at;
            }
        }
        library.syncedAt = now;
        writeLibraryLane(s, a.accountId, library);
        tx.commit();
        nameAfter = meta::read(s, meta::kLibraryName);
    }
    for (json& rec : libraryOut) net::wipeTexts(rec);

    json report{{"applied", applied + (nameAfter != nameBefore ? 1 : 0) + (arrived.directory ? 1 : 0)},
                {"pushed", pushed},
                {"failed", static_cast<int64_t>(failedLanes.size())},
                {"reason", ""},
                {"synced_at", now},
                {"directory_adopted", arrived.directory}};
    if (nameAfter && nameAfter != nameBefore) report["library_name"] = *nameAfter;
    writeJson(ctx, report);
}

}  // namespace

void registerAccountOps(HandlerTable& table) {
    table.add(fn::accountAuthorizeDeviceFfi, authorizeDevice);
    table.add(fn::accountChangePassphraseFfi, changePassphrase);
    table.add(fn::accountCheckPassphraseFfi, checkPassphrase);
    table.add(fn::accountEnrollFromSealedFfi, enrollFromSealed);
    table.add(fn::accountEnrollPassphraseFfi, enrollPassphrase);
    table.add(fn::accountGetDevicePairingQrFfi, pairingCode);
    table.add(fn::accountLogoutFfi, logout);
    table.add(fn::accountRefreshDevicesFfi, refreshDevices);
    table.add(fn::accountRemoveDeviceFfi, removeDevice);
    table.add(fn::accountSignupFfi, signup);
    table.add(fn::accountStatusFfi, accountStatus);
    // No error decoder on the host's side: it answers false rather than fail.
    table.addWithoutErrorType(fn::accountSyncCapableFfi, [](OpContext& ctx) { ctx.result().writeBool(true); });
    table.add(fn::accountSyncNowFfi, syncNow);
}

}  // namespace core
