// The books store on a real SQLite file: what the application cannot see through the bridge —
// rollback of a failing operation, filter texts holding SQL wildcards and quotes, ISBN forms,
// the kept fields of an update — and the replies of the ops to bad requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
using core::BooksStore;
using core::DbSession;
using corewire::CoreBook;

class BooksStoreTest : public ::testing::Test {
protected:
    // Migrates in a session that ends with the constructor, so the tests start from an empty
    // library with the current schema.
    BooksStoreTest() : _db(_dir.path() / "books.db") {
        DbSession s = _db.session();
        core::applyMigrations(s, core::schemaSteps());
    }

    // A store whose clock reads the test's own time.
    template <typename Work>
    auto withStore(Work&& work) {
        // Session and store live for this one call. The result is returned by value, so it
        // outlives both, and each step of a test sees only what earlier steps left in the
        // database.
        DbSession s = _db.session();
        BooksStore store(s, [this] { return _now; });
        return work(store, s);
    }

    CoreBook add(const std::string& title, std::optional<std::string> subjects = std::nullopt,
                 std::optional<std::string> isbn = std::nullopt) {
        // The two flags are owned and private: books added here are owned and not private.
        CoreBook b = corewire::makeCoreBook(title, true, false);
        b.subjects = std::move(subjects);
        b.isbn = std::move(isbn);
        return withStore([&](BooksStore& store, DbSession&) { return store.create(b); });
    }

    // Titles come back sorted, so the expected lists don't depend on the store's own order but
    // must themselves be written in byte order.
    std::vector<std::string> titles(std::optional<std::string> title, std::optional<std::string> tag) {
        return withStore([&](BooksStore& store, DbSession&) {
            std::vector<std::string> out;
            for (const CoreBook& b : store.list(title, tag)) out.push_back(b.title);
            std::sort(out.begin(), out.end());
            return out;
        });
    }

    TempDir _dir;
    core::Database _db;
    // The clock lambda reads this each time it is asked, so a test moves time forward by assigning
    // to it between calls.
    std::string _now = "2024-01-01T00:00:00.000Z";
};

TEST_F(BooksStoreTest, TitleFilterTakesWildcardsAndQuotesLiterally) {
    for (const char* t : {"100% Pure", "It's Here", "a_b", "Plain Text", "Robert'); DROP TABLE books;--"}) add(t);
    struct Case {
        const char* filter;
        std::vector<std::string> expected;
    };
    // As a LIKE wildcard, "%" or "_" would match all five titles; taken literally each finds one.
    // "plain" and "PURE" show that letter case is ignored.
    const Case cases[] = {
        {"%", {"100% Pure"}},
        {"_", {"a_b"}},
        {"'", {"It's Here", "Robert'); DROP TABLE books;--"}},
        {"plain", {"Plain Text"}},
        {"PURE", {"100% Pure"}},
        {"DROP TABLE", {"Robert'); DROP TABLE books;--"}},
    };
    for (const Case& c : cases) EXPECT_EQ(titles(c.filter, std::nullopt), c.expected) << c.filter;
    // Without a filter all five rows are still there, so the title holding a DROP TABLE was stored
    // as plain text.
    EXPECT_EQ(titles(std::nullopt, std::nullopt).size(), 5u);
}

TEST_F(BooksStoreTest, TagFilterMatchesAShelfByNameOrFullPath) {
    add("Nested", R"(["Kid's > 50% Fun"])");
    add("Flat", R"(["50% Fun","Other"])");
    // Ends in the wanted text, but with no " > " before it, so a bare suffix comparison would
    // wrongly match it.
    add("Suffix only", R"(["Not 50% Fun"])");
    add("Broken subjects", "not json");
    // This and the broken text above must neither match a tag nor make the whole list fail.
    add("Object subjects", R"({"a":"50% Fun"})");
    add("None");
    struct Case {
        const char* tag;
        std::vector<std::string> expected;
    };
    // A tag matches the whole path or its last part: "50% Fun" finds "Kid's > 50% Fun", while the
    // parent "Kid's" alone finds nothing.
    const Case cases[] = {
        {"50% Fun", {"Flat", "Nested"}},
        {"Kid's > 50% Fun", {"Nested"}},
        {"Kid's", {}},
        {"%", {}},
        {"Other", {"Flat"}},
    };
    for (const Case& c : cases) EXPECT_EQ(titles(std::nullopt, c.tag), c.expected) << c.tag;
}

TEST_F(BooksStoreTest, IsbnNormalisationMeetsBothForms) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An ISBN-10 loses its hyphens and check digit, gains 978 and gets a new check digit. For
    // 0-441-01359-7 that leaves 978044101359; weighted 1, 3, 1, 3 and so on it sums to 97, and 3
    // more reach 100, hence the final 3. An X, in either case, is only a check digit and goes the
    // same way. Blank text becomes empty, and text of another length stays as it is.
    const Case cases[] = {
        {"0-441-01359-7", "9780441013593"},
        {"978-0-441-01359-3", "9780441013593"},
        {"080442957X", "9780804429573"},
        {"080442957x", "9780804429573"},
        {"  ", ""},
        {"12345", "12345"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::normalizeIsbn(c.in), c.out) << c.in;
}

TEST_F(BooksStoreTest, AFailingReorderChangesNothing) {
    const CoreBook a = add("A");
    const CoreBook b = add("B");
    withStore([&](BooksStore& store, DbSession& s) {
        core::Transaction tx(s);
        // The place in the list becomes the shelf position: B gets 0 and A gets 1.
        store.reorder({*b.id, *a.id});
        tx.commit();
        return 0;
    });
    EXPECT_THROW(withStore([&](BooksStore& store, DbSession& s) {
                     core::Transaction tx(s);
                     // A stands before the unknown id, so a reorder that writes as it goes has
                     // already moved it when the error comes. The exception skips the commit, and
                     // the transaction ends without one.
                     store.reorder({*a.id, "missing-id", *b.id});
                     tx.commit();
                     return 0;
                 }),
                 std::runtime_error);
    withStore([&](BooksStore& store, DbSession&) {
        // These are the positions of the first reorder; the failed one would have put A at 0.
        EXPECT_EQ(store.get(*a.id).shelfPosition, 1);
        EXPECT_EQ(store.get(*b.id).shelfPosition, 0);
        return 0;
    });
}

TEST_F(BooksStoreTest, UpdateKeepsWhatTheApplicationSendsAbsentAndStampsTheChange) {
    CoreBook original = corewire::makeCoreBook("Dune", true, false);
    original.largeCoverUrl = "large.jpg";
    original.wanted = true;
    // A quote, a backslash, a newline and a two-byte UTF-8 letter: characters that are easily lost
    // or doubled when a list is stored as text.
    original.digitalFormats = std::vector<std::string>{"epub", "quote\" back\\slash\n \xC3\xA9"};
    original.addedAt = "2023-05-05T05:05:05.000Z";
    const CoreBook created = withStore([&](BooksStore& store, DbSession&) { return store.create(original); });
    // Gives the book shelf position 0, which the edit below leaves unset, so the update has a
    // stored position to keep.
    withStore([&](BooksStore& store, DbSession&) { store.reorder({*created.id}); return 0; });

    // Time moves on between creation and update, so the two stamps can be told apart.
    _now = "2024-02-02T00:00:00.000Z";
    CoreBook edit = corewire::makeCoreBook("Dune Messiah", false, true);
    // Sent back as received, so the formats are written a second time; the last check compares
    // them with the original, not with the first reply.
    edit.digitalFormats = created.digitalFormats;
    const CoreBook updated = withStore([&](BooksStore& store, DbSession&) { return store.update(*created.id, edit); });

    EXPECT_EQ(updated.title, "Dune Messiah");
    EXPECT_FALSE(updated.owned);
    EXPECT_TRUE(updated.isPrivate);
    // From here to addedAt the edit sent nothing, so these values can only come from the stored
    // row.
    EXPECT_EQ(updated.largeCoverUrl, "large.jpg");
    EXPECT_EQ(updated.shelfPosition, 0);
    EXPECT_EQ(updated.wanted, true);
    EXPECT_EQ(updated.addedAt, "2023-05-05T05:05:05.000Z");
    EXPECT_EQ(updated.createdAt, "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(updated.updatedAt, "2024-02-02T00:00:00.000Z");
    EXPECT_EQ(updated.digitalFormats, original.digitalFormats);
}

// The op replies: bad input is refused without touching the library.
class BookOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the first op runs, so whatever the runtime posts lands in MessageLog.
        _rt.setPostFn(&MessageLog::post);
        const Message init = call(corewire::fn::initBackend, stringArg((_dir.path() / "ops.db").string()));
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // backend that did not open.
        ASSERT_EQ(init.action, 0);
    }
    // Stops the runtime before any member is destroyed, while the directory holding its database
    // still exists.
    void TearDown() override { _rt.shutdown(); }

    Message call(int32_t funcId, const std::vector<uint8_t>& args) {
        return callOp(_rt, funcId, args);
    }

    int64_t count() {
        const Message m = call(corewire::fn::countBooks, {});
        corewire::WireReader r(m.payload);
        return r.readI64();
    }

    // Static because the initialiser of _rt calls it while the fixture is still being built.
    static core::HandlerTable table() {
        core::HandlerTable t;
        core::registerAllOps(t);
        return t;
    }

    TempDir _dir;
    core::Runtime _rt{table(), 2};
};

TEST_F(BookOpsTest, BadRequestsAreRefusedAndNothingIsWritten) {
    corewire::WireWriter full;
    corewire::sse_encode_core_book(corewire::makeCoreBook("Kept", true, false), full);
    // This book is the single one that every count below expects to find.
    ASSERT_EQ(call(corewire::fn::createBook, full.bytes()).action, 0);

    std::vector<uint8_t> truncated = full.bytes();
    // The record starts out valid and breaks off near its end, so the refusal has to come from
    // decoding it to the end.
    truncated.resize(truncated.size() - 3);
    corewire::WireWriter update;
    // The arguments of an update are the uuid followed by the whole record.
    update.writeString("no-such-uuid");
    corewire::sse_encode_core_book(corewire::makeCoreBook("X", true, false), update);
    corewire::WireWriter reorder;
    corewire::writeStringList(reorder, {"no-such-uuid"});

    struct Case {
        const char* name;
        int32_t funcId;
        std::vector<uint8_t> args;
        // 0 is success, 1 an error whose text is the payload, 3 the answer to arguments that
        // cannot be decoded.
        uint8_t action;
        std::string text;  // error text, for action 1
    };
    const Case cases[] = {
        {"truncated record", corewire::fn::createBook, truncated, 3, ""},
        {"unknown uuid on update", corewire::fn::updateBookByUuid, update.bytes(), 1, "Book not found: no-such-uuid"},
        {"unknown uuid on delete", corewire::fn::deleteBookByUuid, stringArg("no-such-uuid"), 1,
         "Book not found: no-such-uuid"},
        {"unknown uuid on get", corewire::fn::getBookByUuid, stringArg("no-such-uuid"), 1,
         "Book not found: no-such-uuid"},
        {"unknown id in reorder", corewire::fn::reorderBooks, reorder.bytes(), 1, "Book not found: no-such-uuid"},
    };
    for (const Case& c : cases) {
        const Message m = call(c.funcId, c.args);
        EXPECT_EQ(m.action, c.action) << c.name;
        if (c.action == 1) {
            EXPECT_EQ(payloadString(m), c.text) << c.name;
        }
        // Counted after each case, so a request that wrote something is named by its own failure.
        EXPECT_EQ(count(), 1) << c.name;
    }
}

TEST_F(BookOpsTest, OneBookPerIsbnComesInThroughTheCreation) {
    const auto create = [this](const char* title, std::optional<std::string> isbn) {
        auto b = corewire::makeCoreBook(title, true, false);
        b.isbn = std::move(isbn);
        corewire::WireWriter w;
        corewire::sse_encode_core_book(b, w);
        return call(corewire::fn::createBook, w.bytes());
    };
    ASSERT_EQ(create("Dune", "978-0-441-01359-3").action, 0);
    struct Case {
        const char* title;
        std::optional<std::string> isbn;
        bool made;
        int64_t books;
    };
    // The cases share one library and run in order, so the counts add up: two refusals leave 1,
    // then each accepted book adds one. Two books without an ISBN don't clash, and a blank one
    // counts as none.
    const Case cases[] = {
        {"same digits", "9780441013593", false, 1},
        {"the ISBN-10 spelling", " 0-441-01359-7 ", false, 1},
        {"another edition", "9780340960196", true, 2},
        {"no ISBN", std::nullopt, true, 3},
        {"no ISBN again", std::nullopt, true, 4},
        {"blank ISBN", "  ", true, 5},
    };
    for (const Case& c : cases) {
        const Message m = create(c.title, c.isbn);
        EXPECT_EQ(m.action, c.made ? 0 : 1) << c.title;
        if (!c.made) {
            // The message quotes the ISBN as it was sent, spaces and hyphens included, not its
            // normalised form. The dereference holds because both refused cases carry an ISBN.
            EXPECT_EQ(payloadString(m), "A book with ISBN " + *c.isbn + " is already in the library") << c.title;
        }
        EXPECT_EQ(count(), c.books) << c.title;
    }
}

TEST_F(BookOpsTest, ListTakesTheApplicationsArgumentBlock) {
    corewire::WireWriter book;
    auto b = corewire::makeCoreBook("Dune", true, false);
    b.subjects = R"(["Sci-Fi"])";
    corewire::sse_encode_core_book(b, book);
    ASSERT_EQ(call(corewire::fn::createBook, book.bytes()).action, 0);
    // Each of the three optional arguments is a presence flag, followed by its value only when
    // true. Here only the third, the tag, is present; the block {0, 0, 0} leaves out all three.
    corewire::WireWriter onlyTag;
    onlyTag.writeBool(false);
    onlyTag.writeBool(false);
    onlyTag.writeBool(true);
    onlyTag.writeString("Sci-Fi");
    for (const auto& args : {std::vector<uint8_t>{0, 0, 0}, onlyTag.bytes()}) {
        const Message m = call(corewire::fn::getAllBooks, args);
        ASSERT_EQ(m.action, 0);
        corewire::WireReader r(m.payload);
        EXPECT_EQ(corewire::sse_decode_list_core_book(r).size(), 1u);
    }
}

}  // namespace

namespace {

// The list in pieces: every record of the list in one reply, in the same order, in pieces
// numbered from 0, and a reply that counts them; a sink that stops listening ends the read.
TEST_F(BookOpsTest, TheListInPiecesHoldsTheListInOrder) {
    // Enough records to need more than one piece: the test expects three.
    constexpr int kBooks = 600;
    for (int i = 0; i < kBooks; ++i) {
        corewire::WireWriter book;
        corewire::sse_encode_core_book(corewire::makeCoreBook("Book " + std::to_string(i), true, false), book);
        ASSERT_EQ(call(corewire::fn::createBook, book.bytes()).action, 0);
    }
    const Message whole = call(corewire::fn::getAllBooks, {0, 0, 0});
    corewire::WireReader wholeReader(whole.payload);
    const std::vector<corewire::CoreBook> expected = corewire::sse_decode_list_core_book(wholeReader);
    ASSERT_EQ(expected.size(), size_t(kBooks));

    auto piecesArgs = [](int64_t sink) {
        corewire::WireWriter w;
        // The same three absent arguments as for the whole list, then the sink's port written as
        // decimal text.
        for (int i = 0; i < 3; ++i) w.writePresence(false);
        w.writeString(std::to_string(sink));
        return w.bytes();
    };
    const int64_t sink = newPort();
    const Message reply = call(corewire::fn::getAllBooksInChunks, piecesArgs(sink));
    ASSERT_EQ(reply.action, 0);
    // The reply holds only two numbers, first the records and then the pieces; the records
    // themselves went to the sink.
    corewire::WireReader counts(reply.payload);
    EXPECT_EQ(counts.readI32(), kBooks);
    const int32_t pieces = counts.readI32();
    EXPECT_EQ(pieces, 3);
    const std::vector<Message> posted = MessageLog::instance().messages(sink);
    // Fatal because the loop indexes the posted messages by piece number. It also requires every
    // piece to have been posted by the time the reply is read.
    ASSERT_EQ(posted.size(), size_t(pieces));
    size_t next = 0;
    for (int32_t p = 0; p < pieces; ++p) {
        ASSERT_EQ(posted[size_t(p)].action, 0);
        corewire::WireReader r(posted[size_t(p)].payload);
        // Each piece opens with its own number and its record count, then holds that many records.
        EXPECT_EQ(r.readI32(), p);
        const int32_t records = r.readI32();
        for (int32_t i = 0; i < records; ++i) {
            // Stops before reading past the expected list if the pieces hold too many records; the
            // check after the loop catches too few.
            ASSERT_LT(next, expected.size());
            EXPECT_EQ(corewire::sse_decode_core_book(r).id, expected[next++].id);
        }
        EXPECT_EQ(r.remaining(), 0u);
    }
    EXPECT_EQ(next, expected.size());

    const int64_t gone = newPort();
    MessageLog::instance().refuse(gone);
    EXPECT_EQ(call(corewire::fn::getAllBooksInChunks, piecesArgs(gone)).action, 1);
    // One attempt, not three: the first refused piece ends the read, and the call replies with an
    // error.
    EXPECT_EQ(MessageLog::instance().attempts(gone), 1u);
}

}  // namespace
