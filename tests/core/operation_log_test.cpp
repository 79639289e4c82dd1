// The operation log's stored form on a real database: what is left out of it, how compact its
// entries are, bulk writes as one entry, and the retention rule.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/peers_store.h"
#include "core/db/schema.h"
#include "core_test_support.h"

namespace {

using namespace core_test;
using core::DbSession;
using core::Statement;
using nlohmann::json;

class OperationLogForm : public ::testing::Test {
protected:
    void SetUp() override {
        DbSession s = _db.session();
        core::applyMigrations(s, core::schemaSteps());
        core::syncOperationLogTriggers(s);
    }

    int64_t count(const std::string& sql) {
        DbSession s = _db.session();
        Statement st(s, sql);
        return st.step() ? st.columnInt64(0) : -1;
    }
    void exec(const std::string& sql) {
        DbSession s = _db.session();
        s.exec(sql.c_str());
    }
    // The payload of the newest entry of this entity type and operation.
    json newest(const std::string& type, const std::string& operation) {
        DbSession s = _db.session();
        Statement st(s, "SELECT payload FROM operation_log WHERE entity_type = ?1 AND operation = ?2 ORDER BY id DESC LIMIT 1");
        st.bindText(1, type).bindText(2, operation);
        if (!st.step()) return json();
        return st.isNull(0) ? json(nullptr) : json::parse(st.columnText(0));
    }

    TempDir _dir;
    core::Database _db{_dir.path() / "library.sqlite"};
};

TEST_F(OperationLogForm, APeersCachedCatalogueIsNotThisLibrarysChange) {
    int64_t peer = 0;
    {
        DbSession s = _db.session();
        core::PeersStore store(s, [] { return std::string("2026-01-01T00:00:00Z"); });
        peer = store.upsert({.name = "Other", .url = "http://127.0.0.1:1"}, core::kPeerAccepted, false).id;
        json books = json::array();
        for (int i = 0; i < 30; ++i) books.push_back({{"id", "b" + std::to_string(i)}, {"title", "Book " + std::to_string(i)}});
        core::Transaction tx(s);
        store.replaceBooks(peer, books, 7, std::nullopt);
        store.replaceBooks(peer, books, 8, std::nullopt);
        const json one = {{"id", "b1"}, {"title", "Renamed"}};
        store.applyOperations(peer, {{.remove = true, .bookId = "b2"}, {.bookId = "b1", .book = &one}});
        tx.commit();
        EXPECT_EQ(store.bookCount(peer), 29);
    }
    EXPECT_EQ(count("SELECT count(*) FROM operation_log WHERE entity_type = 'peer_books'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'peer_books'"
                    " AND name LIKE 'oplog%'"),
              0);
    // The peer itself is this library's data.
    EXPECT_GE(count("SELECT count(*) FROM operation_log WHERE entity_type = 'peers'"), 1);
}

}  // namespace
