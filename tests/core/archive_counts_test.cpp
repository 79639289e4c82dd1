// The counts an archive's manifest carries, read from the library while it is copied: the same
// as the copy's own, or none when another connection committed during the copy.

#include <gtest/gtest.h>

#include <string>

#include "core/db/archive_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core_test_support.h"

namespace {

using namespace core_test;

// Fills the half-open range [from, to), so 0 to 30 gives ids b0 to b29. A later call on the same
// library starts at 30 to keep the ids distinct.
void addBooks(core::DbSession& s, int from, int to) {
    core::Statement st(s, "INSERT INTO books (id, title, author, created_at, updated_at) VALUES (?1, ?2, ?3, 'x', 'x')");
    for (int i = from; i < to; ++i) {
        // Multiples of 3 get "ann" and the rest " Ann ": of 30 rows, 10 and 20. The two spellings
        // differ only in case and outer blanks, and the test below expects them to count as one
        // author.
        st.bindText(1, "b" + std::to_string(i)).bindText(2, "Title " + std::to_string(i)).bindText(3, i % 3 ? " Ann " : "ann");
        st.run();
        // SQLite takes new bindings only once a stepped statement has been reset.
        st.reset();
    }
}

TEST(ArchiveCounts, CountsReadWhileCopyingMatchTheCopyOrAreNoneAfterACommitBesideIt) {
    struct Case {
        const char* name;
        bool commitBeside;  // another connection commits while the copy runs
    };
    const Case cases[] = {{"quiet", false}, {"a commit beside the copy", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.path() / "library.db";
        core::Database db(path);
        {
            core::DbSession s = db.session();
            core::applyMigrations(s, core::schemaSteps());
            addBooks(s, 0, 30);
        }
        const auto copy = dir.path() / "copy.db";
        std::optional<core::CountedLibrary> counted;
        {
            core::DbSession s = db.session();
            counted = core::countWhileCopying(path, [&] {
                core::ArchiveStore(s).copyInto(copy);
                if (c.commitBeside) {
                    // A second Database on the same path makes this a commit from another
                    // connection. It comes after copyInto but still inside the callback, so it
                    // falls within the span being counted.
                    core::Database other(path);
                    core::DbSession o = other.session();
                    addBooks(o, 30, 31);
                }
            });
        }
        if (c.commitBeside) {
            EXPECT_FALSE(counted);
            continue;
        }
        ASSERT_TRUE(counted);
        core::Database snap(copy, core::Database::Scratch{});
        core::DbSession s = snap.session();
        const core::LibraryCounts own = core::ArchiveStore(s).counts();
        // The fixed 30 keeps two equally wrong counts from passing as a match.
        EXPECT_EQ(counted->counts.books, 30);
        EXPECT_EQ(counted->counts.books, own.books);
        EXPECT_EQ(counted->counts.authors, 1);
        EXPECT_EQ(counted->counts.authors, own.authors);
        EXPECT_EQ(counted->schemaVersion, core::schemaVersion(s));
    }
}

TEST(ArchiveCounts, AFailedCopyIsThrownAndTheCountingEnds) {
    TempDir dir;
    const auto path = dir.path() / "library.db";
    core::Database db(path);
    {
        core::DbSession s = db.session();
        core::applyMigrations(s, core::schemaSteps());
    }
    // The callback throws before any copy exists; the exception must come out of countWhileCopying
    // as a runtime_error, though its text is not checked.
    EXPECT_THROW(core::countWhileCopying(path, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
}

}  // namespace
