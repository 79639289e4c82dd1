// Account sync between real cores (each its own library) through a real shelvio-hub process on
// 127.0.0.1: sign-up, enrolment by passphrase and by pairing, devices, passphrase change, sync
// of the library, and what is refused. The hub's file and log never hold the library or a
// passphrase in the clear.

#include <gtest/gtest.h>

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/recovery_words.h"
#include "core/crypto/sealed_text.h"
#include "core/db/books_store.h"
#include "core/db/copies_store.h"
#include "core/db/tags_store.h"
#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "support/hub_process_plain.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

const std::string kEmail = "reader@example.org";
// Blanks at both ends belong to it: passphrases are taken as typed.
const std::string kPassphrase = " violet tramway 47 orchard lantern ";
const std::string kNewPassphrase = "quartz harbour mosaic 1993 meadow";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// shelvio-hub on a free loopback port, its stderr (the request log) kept in a file.
class HubProcess final {
public:
    HubProcess() : _process(SHELVIO_HUB_PATH, _dir.path()) {}

    std::string url() const { return _process.url(); }
    int port() const { return _process.port(); }
    std::filesystem::path dbPath() const { return _process.dbPath(); }
    std::filesystem::path logPath() const { return _process.logPath(); }
    // Everything the hub keeps on disk.
    std::string files() const {
        std::string all;
        for (const char* f : {"hub.sqlite", "hub.sqlite-wal"})
            if (std::filesystem::exists(_dir.path() / f)) all += slurp(_dir.path() / f);
        return all;
    }

private:
    TempDir _dir;
    test_support::PlainHubProcess _process;
};

class Core final {
public:
    explicit Core(const std::string& hubUrl) {
        _rt.setPostFn(&MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.sqlite");
        EXPECT_EQ(callOp(_rt, fn::setHubUrlFfi, stringArg(hubUrl)).action, CORE_ACTION_SUCCESS);
    }
    ~Core() { _rt.shutdown(); }

    Message call(int32_t funcId, const std::vector<std::string>& args = {}) {
        corewire::WireWriter w;
        for (const auto& a : args) w.writeString(a);
        return callOp(_rt, funcId, w.bytes());
    }
    // The JSON text of a successful call.
    json ok(int32_t funcId, const std::vector<std::string>& args = {}) {
        const Message m = call(funcId, args);
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS) << payloadString(m);
        return m.action == CORE_ACTION_SUCCESS ? json::parse(payloadString(m)) : json();
    }
    std::string text(int32_t funcId, const std::vector<std::string>& args = {}) {
        const Message m = call(funcId, args);
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS) << payloadString(m);
        return payloadString(m);
    }
    // The error text of a failing call.
    std::string error(int32_t funcId, const std::vector<std::string>& args = {}) {
        const Message m = call(funcId, args);
        EXPECT_EQ(m.action, CORE_ACTION_ERROR);
        return payloadString(m);
    }

    std::string addBook(const std::string& title) {
        corewire::CoreBook b = corewire::makeCoreBook(title, true, false);
        b.author = "Ann Author";
        auto db = _rt.database();
        core::DbSession s = db->session();
        return *core::BooksStore(s).create(b).id;
    }
    void addCopy(const std::string& bookId) {
        core::CopyRecord c;
        c.bookId = bookId;
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::CopiesStore(s).create(c);
    }
    void addShelf(const std::string& name) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::TagsStore(s, core::utcNowText).create(name, std::nullopt);
    }
    // Row counts of some synced tables.
    int64_t count(const char* table) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::Statement st(s, std::string("SELECT count(*) FROM ") + table);
        st.step();
        return st.columnInt64(0);
    }
    std::vector<std::string> titles() {
        auto db = _rt.database();
        core::DbSession s = db->session();
        std::vector<std::string> out;
        for (const auto& b : core::BooksStore(s).list(std::nullopt, std::nullopt)) out.push_back(b.title);
        std::sort(out.begin(), out.end());
        return out;
    }
    void removeAccountKey() { std::filesystem::remove(_dir.path() / "account.key"); }
    std::string files() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(_dir.path())) all += slurp(e.path());
        return all;
    }

private:
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AccountSync, TwoCoresShareOneLibraryThroughTheHub) {
    HubProcess hub;
    ASSERT_GT(hub.port(), 0);
    Core a(hub.url());
    Core b(hub.url());

    EXPECT_EQ(a.ok(fn::accountStatusFfi)["signed_in"], false);
    // A weak passphrase is refused before anything reaches the hub.
    EXPECT_TRUE(contains(a.error(fn::accountSignupFfi, {kEmail, "password1", "laptop"}), "E_WEAK_PASSPHRASE"));

    const json signedUp = a.ok(fn::accountSignupFfi, {kEmail, kPassphrase, "laptop"});
    EXPECT_EQ(signedUp["signed_in"], true);
    EXPECT_EQ(signedUp["email"], kEmail);
    EXPECT_EQ(signedUp["restart_required"], false);
    EXPECT_FALSE(signedUp["recovery_phrase"].get<std::string>().empty());
    const std::string accountId = signedUp["account_id"];

    EXPECT_TRUE(contains(b.error(fn::accountSignupFfi, {kEmail, kPassphrase, "desktop"}), "E_ACCOUNT_EXISTS"));
    // Trimmed, it is another passphrase.
    EXPECT_TRUE(contains(b.error(fn::accountEnrollPassphraseFfi, {kEmail, "violet tramway 47 orchard lantern", "desktop"}),
                         "E_WRONG_PASSPHRASE"));
    EXPECT_EQ(b.ok(fn::accountStatusFfi)["signed_in"], false);
    const json joined = b.ok(fn::accountEnrollPassphraseFfi, {kEmail, kPassphrase, "desktop"});
    EXPECT_EQ(joined["signed_in"], true);
    EXPECT_EQ(joined["account_id"], accountId);
    EXPECT_NE(joined["device_id"], signedUp["device_id"]);

    // A book added on one core is on the other after sync now.
    b.addBook("Already on B");
    a.addBook("Le Rouge et le Noir");
    const json pushedFromA = a.ok(fn::accountSyncNowFfi);
    EXPECT_EQ(pushedFromA["pushed"], 1);
    EXPECT_EQ(pushedFromA["failed"], 0);
    const json onB = b.ok(fn::accountSyncNowFfi);
    EXPECT_EQ(onB["applied"], 1);
    EXPECT_EQ(onB["pushed"], 1);
    EXPECT_EQ(b.titles(), (std::vector<std::string>{"Already on B", "Le Rouge et le Noir"}));
    const json onA = a.ok(fn::accountSyncNowFfi);
    EXPECT_EQ(onA["applied"], 1);
    EXPECT_EQ(onA["pushed"], 0);  // what arrived is not sent back
    EXPECT_EQ(a.titles(), b.titles());
    const json quiet = b.ok(fn::accountSyncNowFfi);
    EXPECT_EQ(quiet["applied"], 0);
    EXPECT_EQ(quiet["pushed"], 0);

    // Copies and shelves travel too; a shelf of the same name made on both stays one per side.
    const std::string onlyOnA = a.addBook("Dune");
    a.addCopy(onlyOnA);
    a.addShelf("Classics");
    b.addShelf("Classics");
    EXPECT_EQ(a.ok(fn::accountSyncNowFfi)["pushed"], 3);
    const json mixed = b.ok(fn::accountSyncNowFfi);
    EXPECT_EQ(mixed["applied"], 2);  // the book and its copy; the shelf name is taken here
    EXPECT_EQ(mixed["failed"], 0);
    EXPECT_EQ(b.count("copies"), 1);
    EXPECT_EQ(b.count("tags"), 1);
    a.ok(fn::accountSyncNowFfi);
    EXPECT_EQ(a.titles(), b.titles());

    // A third device joins by pairing: its code, sealed by an enrolled device.
    Core c(hub.url());
    const std::string code = c.text(fn::accountGetDevicePairingQrFfi, {"tablet"});
    EXPECT_TRUE(contains(code, "sv-pair"));
    const std::string sealed = a.text(fn::accountAuthorizeDeviceFfi, {code});
    EXPECT_TRUE(contains(sealed, "sv-sealed"));
    EXPECT_TRUE(contains(b.error(fn::accountEnrollFromSealedFfi, {sealed}), "E_ALREADY_SIGNED_IN"));
    const json paired = c.ok(fn::accountEnrollFromSealedFfi, {sealed});
    EXPECT_EQ(paired["signed_in"], true);
    EXPECT_EQ(paired["account_id"], accountId);
    EXPECT_EQ(c.ok(fn::accountSyncNowFfi)["applied"], 5);  // three books, a copy and a shelf
    EXPECT_EQ(c.titles(), a.titles());

    const json devices = a.ok(fn::accountRefreshDevicesFfi)["devices"];
    ASSERT_EQ(devices.size(), 3u);
    int selves = 0;
    for (const auto& d : devices) selves += d["is_self"].get<bool>() ? 1 : 0;
    EXPECT_EQ(selves, 1);

    // A removed device is refused from then on.
    const json left = a.ok(fn::accountRemoveDeviceFfi, {paired["device_id"].get<std::string>()})["devices"];
    EXPECT_EQ(left.size(), 2u);
    EXPECT_TRUE(contains(c.error(fn::accountSyncNowFfi), "401"));

    // A new passphrase: weak refused; afterwards only the new one opens the account.
    EXPECT_TRUE(contains(a.error(fn::accountChangePassphraseFfi, {"abc12345"}), "E_WEAK_PASSPHRASE"));
    a.ok(fn::accountChangePassphraseFfi, {kNewPassphrase});
    Core d(hub.url());
    EXPECT_TRUE(contains(d.error(fn::accountEnrollPassphraseFfi, {kEmail, kPassphrase, "phone"}), "E_WRONG_PASSPHRASE"));
    EXPECT_EQ(d.ok(fn::accountEnrollPassphraseFfi, {kEmail, kNewPassphrase, "phone"})["signed_in"], true);
    EXPECT_EQ(d.ok(fn::accountSyncNowFfi)["applied"], 5);

    // Keys it can no longer open (its key file gone): the device reads as signed out.
    d.removeAccountKey();
    EXPECT_EQ(d.ok(fn::accountStatusFfi)["signed_in"], false);
    EXPECT_TRUE(contains(d.error(fn::accountSyncNowFfi), "E_NOT_SIGNED_IN"));

    b.ok(fn::accountLogoutFfi);
    const json out = b.ok(fn::accountStatusFfi);
    EXPECT_EQ(out["signed_in"], false);
    EXPECT_EQ(out["account_id"], "");

    // The hub holds sealed blobs and hashes only; nobody logged a secret.
    const std::string hubFiles = hub.files() + slurp(hub.logPath());
    for (const std::string& secret : {std::string("Le Rouge et le Noir"), std::string("violet tramway"),
                                      std::string("quartz harbour"), signedUp["recovery_phrase"].get<std::string>()})
        EXPECT_FALSE(contains(hubFiles, secret)) << secret;
    for (const std::string& secret : {std::string("violet tramway"), std::string("quartz harbour")})
        EXPECT_FALSE(contains(a.files(), secret)) << secret;

    // The account gone from the hub: a sync says so.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(hub.dbPath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA foreign_keys = ON; DELETE FROM accounts", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::string gone = a.error(fn::accountSyncNowFfi);
    EXPECT_TRUE(contains(gone, "404") && contains(gone, "Account not found")) << gone;
}

// The recovery phrase is words a person writes down: twelve of the list, drawn anew for each
// account, and the phrase as given still opens the recovery wrap of the data key the hub keeps.
TEST(AccountSync, TheRecoveryPhraseIsWordsThatOpenTheHubsRecoveryWrap) {
    const auto& list = core::crypto::kRecoveryWords;
    const std::set<std::string_view> distinct(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), list.size());
    for (std::string_view w : list) {
        EXPECT_TRUE(w.size() >= 3 && w.size() <= 7) << w;
        EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << w;
    }
    EXPECT_GE(core::crypto::kRecoveryPhraseWords * std::log2(static_cast<double>(list.size())), 128.0);

    HubProcess hub;
    ASSERT_GT(hub.port(), 0);
    std::vector<std::string> phrases;
    for (const char* email : {"first@example.org", "second@example.org"}) {
        Core core(hub.url());
        const json signedUp = core.ok(fn::accountSignupFfi, {email, kPassphrase, "laptop"});
        const std::string phrase = signedUp["recovery_phrase"];
        phrases.push_back(phrase);
        std::vector<std::string> words;
        std::istringstream in(phrase);
        for (std::string w; in >> w;) words.push_back(w);
        ASSERT_EQ(words.size(), static_cast<size_t>(core::crypto::kRecoveryPhraseWords)) << phrase;
        for (const std::string& w : words) EXPECT_TRUE(distinct.count(w)) << w;
        std::string joined;
        for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
        EXPECT_EQ(joined, phrase);

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(hub.dbPath().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT recovery_wrapped_key FROM accounts WHERE email = ?1", -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_text(st, 1, email, -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        const std::string wrap = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        core::crypto::SealKey key{};
        crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(phrase.data()), phrase.size(), nullptr, 0);
        const std::optional<std::string> dataKey = core::crypto::unseal(key, "account-key", wrap);
        ASSERT_TRUE(dataKey.has_value());
        EXPECT_EQ(dataKey->size(), core::crypto::kSealKeyBytes);
        // One blank more is another phrase.
        const std::string spaced = phrase + " ";
        crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(spaced.data()), spaced.size(), nullptr, 0);
        EXPECT_FALSE(core::crypto::unseal(key, "account-key", wrap).has_value());
    }
    EXPECT_NE(phrases[0], phrases[1]);
}

TEST(AccountSync, PassphraseStrengthAndCapability) {
    core::Runtime rt(allOps(), 1);
    rt.setPostFn(&MessageLog::post);
    const struct {
        const char* passphrase;
        bool acceptable;
        int maxScore;
        const char* warning;
    } cases[] = {
        {"password", false, 0, "passphrase_warning_common"},
        {"aaaaaaaaaaaa", false, 0, "passphrase_warning_repeats"},
        {"abcdefgh", false, 1, "passphrase_warning_sequence"},
        {"Tr0ub4dor&3", true, 4, ""},
        {"asdfghjkl;", false, 1, "passphrase_warning_keyboard"},
        {"19121988", false, 1, "passphrase_warning_dates"},
        {"violet tramway 47 orchard lantern", true, 4, ""},
    };
    for (const auto& c : cases) {
        const Message m = callOp(rt, fn::accountCheckPassphraseFfi, stringArg(c.passphrase));
        ASSERT_EQ(m.action, CORE_ACTION_SUCCESS);
        const json r = json::parse(payloadString(m));
        EXPECT_EQ(r["acceptable"], c.acceptable) << c.passphrase;
        EXPECT_LE(r["score"].get<int>(), c.maxScore) << c.passphrase;
        EXPECT_EQ(r["length"], static_cast<int>(std::string(c.passphrase).size()));
        EXPECT_EQ(r["warning"], c.warning) << c.passphrase;
        EXPECT_TRUE(r["suggestions"].is_array());
    }
    const Message capable = callOp(rt, fn::accountSyncCapableFfi);
    ASSERT_EQ(capable.action, CORE_ACTION_SUCCESS);
    ASSERT_EQ(capable.payload.size(), 1u);
    EXPECT_EQ(capable.payload[0], 1);
    rt.shutdown();
}

}  // namespace
