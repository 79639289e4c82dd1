// The book operations. Every change runs in one transaction: a failing operation leaves the
// library as it was.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/import/book_import.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "record_chunks.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;
using corewire::WireReader;

namespace {

void getAllBooks(OpContext& ctx) {
    // The first argument is always sent absent; its value, if any, would be a String.
    corewire::readOptString(ctx.args());
    const auto title = corewire::readOptString(ctx.args());
    const auto tag = corewire::readOptString(ctx.args());
    reading<BooksStore>(ctx, [&](BooksStore& store) {
        // Encoded row by row; the count goes in front once it is known.
        corewire::WireWriter& out = ctx.result();
        const int32_t countAt = out.size();
        out.writeI32(0);
        out.overwriteI32(countAt, store.encodeEach(title, tag, out));
    });
}

// The same list as getAllBooks, its records posted to a sink as they are read; the reply is the
// number of records and of messages, so the host knows it has every piece.
void getAllBooksInChunks(OpContext& ctx) {
    corewire::readOptString(ctx.args());
    const auto title = corewire::readOptString(ctx.args());
    const auto tag = corewire::readOptString(ctx.args());
    const int64_t sink = readSinkPort(ctx);
    readingAside<BooksStore>(ctx, [&](BooksStore& store) {
        RecordChunks chunks(ctx.runtime().poster(), sink);
        const int32_t records =
            store.encodeEach(title, tag, [&](int32_t position) -> corewire::WireWriter& { return chunks.writerFor(position); });
        const int32_t messages = chunks.finish();
        ctx.result().writeI32(records);
        ctx.result().writeI32(messages);
    });
}

void countBooks(OpContext& ctx) {
    reading<BooksStore>(ctx, [&](BooksStore& store) { ctx.result().writeI64(store.count()); });
}

void getBookByUuid(OpContext& ctx) {
    const std::string uuid = ctx.args().readString();
    reading<BooksStore>(ctx, [&](BooksStore& store) { corewire::sse_encode_core_book(store.get(uuid), ctx.result()); });
}

void createBook(OpContext& ctx) {
    const corewire::CoreBook book = corewire::sse_decode_core_book(ctx.args());
    inTransaction<BooksStore>(ctx, [&](BooksStore& store) {
        corewire::sse_encode_core_book(store.createUnlessHeld(book), ctx.result());
    });
}

// The books of a spreadsheet import, a batch in one transaction: one commit (and one sync) for
// the batch instead of one per book, and the reply comes only once the batch is stored. Each
// book comes with its note; a book whose ISBN the library holds completes that book instead of
// doubling it. A book that fails is left out with its error, in its place of the reply; the
// others are kept.
void importSpreadsheetBooks(OpContext& ctx) {
    const std::vector<corewire::CoreBook> books = corewire::sse_decode_list_core_book(ctx.args());
    const int32_t noteCount = ctx.args().readCount();
    if (noteCount != static_cast<int32_t>(books.size())) throw std::invalid_argument("one note per book expected");
    std::vector<std::optional<std::string>> notes;
    notes.reserve(books.size());
    for (int32_t i = 0; i < noteCount; ++i) notes.push_back(corewire::readOptString(ctx.args()));
    auto db = ctx.database();
    DbSession session = db->session();
    Transaction tx(session);
    corewire::WireWriter& out = ctx.result();
    out.writeI32(static_cast<int32_t>(books.size()));
    for (size_t i = 0; i < books.size(); ++i) {
        std::optional<std::string> failure;
        ImportedBookOutcome outcome = ImportedBookOutcome::added;
        try {
            outcome = storeImportedBook(session, books[i], notes[i], utcNowText);
        } catch (const DbError& e) {
            // SQLite undid just the failed statement, unless the failure ended the whole
            // transaction: then nothing of the batch is kept, and the batch fails.
            if (sqlite3_get_autocommit(session.handle())) throw;
            failure = e.what();
        }
        corewire::writeOptString(out, failure);
        out.writeI32(static_cast<int32_t>(outcome));
    }
    tx.commit();
}

void updateBookByUuid(OpContext& ctx) {
    const std::string uuid = ctx.args().readString();
    const corewire::CoreBook book = corewire::sse_decode_core_book(ctx.args());
    inTransaction<BooksStore>(ctx, [&](BooksStore& store) {
        corewire::sse_encode_core_book(store.update(uuid, book), ctx.result());
    });
}

void deleteBookByUuid(OpContext& ctx) {
    const std::string uuid = ctx.args().readString();
    inTransaction<BooksStore>(ctx, [&](BooksStore& store) { store.remove(uuid); });
}

void reorderBooks(OpContext& ctx) {
    const std::vector<std::string> ids = corewire::readStringList(ctx.args());
    inTransaction<BooksStore>(ctx, [&](BooksStore& store) { store.reorder(ids); });
}

void recordReadBook(OpContext& ctx) {
    const corewire::CoreBook book = corewire::sse_decode_core_book(ctx.args());
    inTransaction<BooksStore>(ctx, [&](BooksStore& store) {
        corewire::sse_encode_core_read_record(store.recordRead(book), ctx.result());
    });
}

void getLibraryIsbnStatus(OpContext& ctx) {
    const std::vector<std::string> isbns = corewire::readStringList(ctx.args());
    reading<BooksStore>(ctx, [&](BooksStore& store) {
        corewire::sse_encode_list_core_library_isbn_status(store.isbnStatus(isbns), ctx.result());
    });
}

void getLibraryViewStats(OpContext& ctx) {
    reading<BooksStore>(ctx, [&](BooksStore& store) { ctx.result().writeString(store.viewStatsJson()); });
}

}  // namespace

void registerBookOps(HandlerTable& table) {
    table.add(fn::getAllBooks, getAllBooks);
    table.add(fn::getAllBooksInChunks, getAllBooksInChunks);
    table.add(fn::countBooks, countBooks);
    table.add(fn::getBookByUuid, getBookByUuid);
    table.add(fn::createBook, createBook);
    table.add(fn::importSpreadsheetBooks, importSpreadsheetBooks);
    table.add(fn::updateBookByUuid, updateBookByUuid);
    table.add(fn::deleteBookByUuid, deleteBookByUuid);
    table.add(fn::reorderBooks, reorderBooks);
    table.add(fn::recordReadBook, recordReadBook);
    table.add(fn::getLibraryIsbnStatus, getLibraryIsbnStatus);
    table.add(fn::getLibraryViewStats, getLibraryViewStats);
}

}  // namespace core
