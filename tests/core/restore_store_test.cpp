// The merge of an archived library's shelves into a live one, on real SQLite files: an archived
// shelf with a namesake under the same parent becomes that shelf, one of the same id is kept as
// the live library has it, and a child whose parent the archive lacks becomes a root.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/restore_store.h"
#include "core/db/schema.h"
#include "core_test_support.h"

namespace {

using core::DbSession;
using Shelf = std::tuple<std::string, std::string, std::optional<std::string>>;  // id, name, parent

struct ShelfMergeCase {
    const char* name;
    std::vector<Shelf> live;
    std::vector<Shelf> archived;  // in archive order
    std::set<Shelf> expected;
};

void insertShelves(core::Database& db, const std::vector<Shelf>& shelves) {
    DbSession s = db.session();
    // An archive may hold a child before its parent, or without it.
    s.exec("PRAGMA foreign_keys = OFF");
    for (const auto& [id, name, parent] : shelves) {
        core::Statement st(s, "INSERT INTO tags (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, 'c', 'u')");
        st.bindText(1, id).bindText(2, name).bindOptText(3, parent).run();
    }
    s.exec("PRAGMA foreign_keys = ON");
}

class ShelfMerge : public ::testing::TestWithParam<ShelfMergeCase> {};

TEST_P(ShelfMerge, ArchivedShelvesJoinTheLiveTree) {
    const ShelfMergeCase& c = GetParam();
    core_test::TempDir dir;
    const auto archivePath = dir.path() / "archived.db";
    {
        core::Database archived(archivePath);
        {
            DbSession s = archived.session();
            core::applyMigrations(s, core::schemaSteps());
        }
        insertShelves(archived, c.archived);
    }
    core::Database live(dir.path() / "live.db");
    {
        DbSession s = live.session();
        core::applyMigrations(s, core::schemaSteps());
    }
    insertShelves(live, c.live);

    DbSession s = live.session();
    core::RestoreStore store(s);
    store.attach(archivePath);
    store.mergeArchivedRows();
    store.detach();

    std::set<Shelf> after;
    core::Statement st(s, "SELECT id, name, parent_id FROM tags");
    while (st.step()) after.emplace(st.columnText(0), st.columnText(1), st.columnOptText(2));
    EXPECT_EQ(after, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    RestoreStore, ShelfMerge,
    ::testing::Values(
        ShelfMergeCase{"NamesakeRootTakesTheArchivedChildren",
                       {{"L1", "SF", std::nullopt}},
                       {{"A1", "SF", std::nullopt}, {"A2", "Classics", "A1"}},
                       {{"L1", "SF", std::nullopt}, {"A2", "Classics", "L1"}}},
        ShelfMergeCase{"SameIdKeepsTheLiveShelf",
                       {{"X", "SF", std::nullopt}},
                       {{"X", "Science fiction", std::nullopt}},
                       {{"X", "SF", std::nullopt}}},
        ShelfMergeCase{"NamesakeUnderAnotherParentStaysApart",
                       {{"L1", "SF", std::nullopt}, {"L2", "Classics", "L1"}},
                       {{"A1", "Fantasy", std::nullopt}, {"A3", "Classics", "A1"}},
                       {{"L1", "SF", std::nullopt},
                        {"L2", "Classics", "L1"},
                        {"A1", "Fantasy", std::nullopt},
                        {"A3", "Classics", "A1"}}},
        ShelfMergeCase{"ChildBeforeItsParentInTheArchive",
                       {},
                       {{"A2", "Classics", "A1"}, {"A1", "SF", std::nullopt}},
                       {{"A1", "SF", std::nullopt}, {"A2", "Classics", "A1"}}},
        ShelfMergeCase{"ChildOfAMissingParentBecomesARoot",
                       {},
                       {{"A2", "Orphan", "gone"}},
                       {{"A2", "Orphan", std::nullopt}}}),
    [](const ::testing::TestParamInfo<ShelfMergeCase>& info) { return std::string(info.param.name); });

}  // namespace
