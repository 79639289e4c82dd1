// What the hub keeps on disk: a database only its owner can read, recovery codes that a copy of
// it does not give away, and a live WAL that another process reading the file leaves in place.

#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hub/account_store.h"
#include "hub/directory_store.h"
#include "hub/feedback_store.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"
#include "support/hub_node_proof.h"
#include "support/hub_process_plain.h"

namespace {

const nlohmann::json kNode{{"display_name", "A library"}, {"book_count", 0}, {"is_listed", false},
                           {"requires_approval", false}, {"accept_from", "anyone"}, {"allow_borrowing", false}};

class HubStore : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-store-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }

    std::string column(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open((_dir / "hub.db").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        std::string value;
        if (sqlite3_step(st) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return value;
    }

    std::filesystem::path _dir;
};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(HubStore, TheDatabaseIsOpenedForItsOwnerOnly) {
    const auto path = _dir / "sub" / "hub.db";
    {
        const auto db = hub::sql::openDatabase(path);
        hub::MailboxStore mailboxes(*db);
        hub::DirectoryStore directory(*db);
        hub::FeedbackStore feedback(*db);
        hub::AccountStore accounts(*db);
        EXPECT_EQ(modeOf(path), 0600u);
    }
    // A file an older hub left readable to all is tightened when the hub opens it.
    ::chmod(path.c_str(), 0644);
    const auto db = hub::sql::openDatabase(path);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(HubStore, TheRecoveryCodeIsKeptAsASaltedSlowHash) {
    const auto db = hub::sql::openDatabase(_dir / "hub.db");
    hub::DirectoryStore store(*db);
    const auto made = store.create("node-a", kNode, "ed25519-of-a");
    const std::string stored = column("SELECT recovery_hash FROM nodes WHERE node_id = 'node-a'");
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(stored.find(hub::MailboxStore::tokenHash(made.recoveryCode)), std::string::npos);

    std::string typed = made.recoveryCode.substr(0, 4) + "-" + made.recoveryCode.substr(4);
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(store.recover("node-a", typed).has_value());
    EXPECT_FALSE(store.recover("node-a", "WRONGWRONG12").has_value());
    EXPECT_FALSE(store.recover("node-x", made.recoveryCode).has_value());
}

TEST_F(HubStore, ARecoveryCodeStoredAsAPlainDigestStillRecovers) {
    const std::string code = "ABCDEFGHJKMN";
    {
        const auto opened = hub::sql::openDatabase(_dir / "hub.db");
        hub::DirectoryStore store(*opened);
        store.create("node-a", kNode, "ed25519-of-a");
    }
    sqlite3* db = nullptr;
    sqlite3_open((_dir / "hub.db").c_str(), &db);
    const std::string sql =
        "UPDATE nodes SET recovery_hash = '" + hub::MailboxStore::tokenHash(code) + "' WHERE node_id = 'node-a'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const auto opened = hub::sql::openDatabase(_dir / "hub.db");
    hub::DirectoryStore store(*opened);
    EXPECT_TRUE(store.recover("node-a", "abcd efgh jkmn").has_value());
    EXPECT_FALSE(store.recover("node-a", "ABCDEFGHJKMP").has_value());
}

}  // namespace

namespace {

TEST_F(HubStore, MailOfAnOlderHubIsKeptAndCountsAsEmpty) {
    sqlite3* db = nullptr;
    sqlite3_open((_dir / "hub.db").c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE mailboxes (id TEXT PRIMARY KEY, read_hash TEXT NOT NULL,"
                           " write_hash TEXT NOT NULL, created_at TEXT NOT NULL);"
                           "CREATE TABLE messages (seq INTEGER PRIMARY KEY AUTOINCREMENT, mailbox_id TEXT NOT NULL"
                           " REFERENCES mailboxes(id) ON DELETE CASCADE, payload TEXT NOT NULL, received_at TEXT NOT NULL);"
                           "INSERT INTO mailboxes VALUES ('box', 'r', 'w', 'now');"
                           "INSERT INTO messages (mailbox_id, payload, received_at) VALUES ('box', 'old mail', 'then');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (int opened = 0; opened < 2; ++opened) {
        const auto hubDb = hub::sql::openDatabase(_dir / "hub.db");
        hub::MailboxStore store(*hubDb);
        store.setMailboxByteQuota(10);
        bool more = false;
        const auto mail = store.messagesAfter("box", 0, 10, &more);
        ASSERT_FALSE(mail.empty());
        EXPECT_EQ(mail.front().payload, "old mail");
        if (opened == 0) EXPECT_TRUE(store.deposit("box", "ten bytes!"));
        else EXPECT_FALSE(store.deposit("box", "x"));
    }
}

}  // namespace

namespace {

// The node ids in the file, as a process other than the hub reads them: a connection of its own
// that reads and closes, as a backup or a look by hand does.
std::vector<std::string> nodesReadFromOutside(const std::filesystem::path& dbPath) {
    sqlite3* db = nullptr;
    std::vector<std::string> ids;
    if (sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT node_id FROM nodes ORDER BY node_id", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ids;
}

// Every store of the hub works on one connection to the file, and none opens and closes a
// descriptor of it besides: closing any descriptor of a file drops every lock the process holds
// on it, and a reader finding the file unlocked takes itself for its last user, checkpoints and
// removes the WAL the hub still writes to. What the hub writes after such a read would then be
// seen through its routes only, not by anyone reading the file, until the hub stopped.
TEST_F(HubStore, AReadFromAnotherProcessLeavesTheRunningHubsWalInPlace) {
    test_support::PlainHubProcess hub(SHELVIO_HUB_PATH, _dir);
    ASSERT_TRUE(hub.started());
    httplib::Client client("127.0.0.1", static_cast<uint16_t>(hub.port()));
    const auto registerNode = [&](const std::string& id) {
        nlohmann::json node = kNode;
        node["node_id"] = id;
        node["is_listed"] = true;
        const auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, node).dump(),
                                   "application/json");
        return r ? r->status : 0;
    };
    const std::filesystem::path wal = hub.dbPath().string() + "-wal";
    ASSERT_EQ(registerNode("node-a"), 201);
    EXPECT_EQ(nodesReadFromOutside(hub.dbPath()), std::vector<std::string>{"node-a"});
    EXPECT_TRUE(std::filesystem::exists(wal));

    ASSERT_EQ(registerNode("node-b"), 201);
    const auto profile = client.Get("/directory/v1/nodes/node-b");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200);
    EXPECT_EQ(nodesReadFromOutside(hub.dbPath()), (std::vector<std::string>{"node-a", "node-b"}));
    EXPECT_TRUE(std::filesystem::exists(wal));
}

}  // namespace
