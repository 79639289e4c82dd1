// What the hub keeps on disk: a database only its owner can read, and recovery codes that a
// copy of it does not give away.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/account_store.h"
#include "hub/directory_store.h"
#include "hub/feedback_store.h"
#include "hub/mailbox_store.h"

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

TEST_F(HubStore, EveryStoreOpensTheDatabaseForItsOwnerOnly) {
    const auto db = _dir / "sub" / "hub.db";
    {
        hub::MailboxStore mailboxes(db);
        EXPECT_EQ(modeOf(db), 0600u);
    }
    // A file an older hub left readable to all is tightened by whichever store opens it first.
    using Open = void (*)(const std::filesystem::path&);
    const Open opens[] = {
        [](const std::filesystem::path& p) { hub::AccountStore s(p); },
        [](const std::filesystem::path& p) { hub::DirectoryStore s(p); },
        [](const std::filesystem::path& p) { hub::FeedbackStore s(p); },
        [](const std::filesystem::path& p) { hub::MailboxStore s(p); },
    };
    for (const Open open : opens) {
        ::chmod(db.c_str(), 0644);
        open(db);
        EXPECT_EQ(modeOf(db), 0600u);
    }
}

TEST_F(HubStore, TheRecoveryCodeIsKeptAsASaltedSlowHash) {
    hub::DirectoryStore store(_dir / "hub.db");
    const auto made = store.create("node-a", kNode);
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
        hub::DirectoryStore store(_dir / "hub.db");
        store.create("node-a", kNode);
    }
    sqlite3* db = nullptr;
    sqlite3_open((_dir / "hub.db").c_str(), &db);
    const std::string sql =
        "UPDATE nodes SET recovery_hash = '" + hub::MailboxStore::tokenHash(code) + "' WHERE node_id = 'node-a'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    hub::DirectoryStore store(_dir / "hub.db");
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
        hub::MailboxStore store(_dir / "hub.db");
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
