// Shelves, subjects, bulk shelving and book notes. Every change runs in one transaction.

#include <optional>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/collections_store.h"
#include "core/db/database.h"
#include "core/db/notes_store.h"
#include "core/db/tags_store.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_tag.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;

namespace {

void getAllTags(OpContext& ctx) {
    reading<TagsStore>(ctx, [&](TagsStore& s) { corewire::sse_encode_list_core_tag(s.list(), ctx.result()); });
}

void createTag(OpContext& ctx) {
    const std::string name = ctx.args().readString();
    const auto parentId = corewire::readOptString(ctx.args());
    // The tag is encoded inside the work, before inTransaction commits, so a failure while
    // encoding also abandons the new tag.
    inTransaction<TagsStore>(ctx, [&](TagsStore& s) { corewire::sse_encode_core_tag(s.create(name, parentId), ctx.result()); });
}

// The uuid and the name are both Strings, so only the order of these reads tells them apart.
void updateTagByUuid(OpContext& ctx) {
    const std::string uuid = ctx.args().readString();
    const std::string name = ctx.args().readString();
    const auto parentId = corewire::readOptString(ctx.args());
    inTransaction<TagsStore>(ctx, [&](TagsStore& s) {
        corewire::sse_encode_core_tag(s.update(uuid, name, parentId), ctx.result());
    });
}

void deleteTagByUuid(OpContext& ctx) {
    const std::string uuid = ctx.args().readString();
    // Nothing is written to the result: success is a reply without payload, and an exception from
    // the store becomes the error reply.
    inTransaction<TagsStore>(ctx, [&](TagsStore& s) { s.remove(uuid); });
}

void removeSubject(OpContext& ctx) {
    const std::string subject = ctx.args().readString();
    inTransaction<TagsStore>(ctx, [&](TagsStore& s) { s.removeSubject(subject); });
}

// Applies the same additions and removals to every listed book, all or nothing: an exception on a
// later book leaves the transaction uncommitted for the earlier ones too. The five lists have the
// same wire type, so they must be read in exactly the order the host writes them.
void assignBooksToShelvesAndCollections(OpContext& ctx) {
    const auto bookIds = corewire::readStringList(ctx.args());
    const auto addShelves = corewire::readStringList(ctx.args());
    const auto addCollections = corewire::readStringList(ctx.args());
    const auto removeShelves = corewire::readStringList(ctx.args());
    const auto removeCollections = corewire::readStringList(ctx.args());
    auto db = ctx.database();
    DbSession session = db->session();
    // Written out instead of using inTransaction, which builds a single store: here two stores
    // must share one session and one transaction.
    Transaction tx(session);
    TagsStore tags(session, utcNowText);
    CollectionsStore collections(session, utcNowText);
    uint32_t changed = 0;
    for (const std::string& book : bookIds) {
        bool any = tags.changeShelves(book, addShelves, removeShelves);
        // The call stands left of the || so that it runs for every collection. With any first, the
        // first change would short-circuit all later calls. Additions come before removals, so a
        // collection in both lists is added and then removed.
        for (const std::string& c : addCollections) any = collections.addBook(c, book) || any;
        for (const std::string& c : removeCollections) any = collections.removeBook(c, book) || any;
        // Counts books, not single changes: a book that gains two collections adds 1. If the calls
        // report a change for two books out of three, the reply is 2.
        if (any) ++changed;
    }
    tx.commit();
    // Written only after the commit has succeeded. An empty book list skips the loop and replies
    // 0.
    ctx.result().writeU32(changed);
}

void getBookNotes(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    reading<NotesStore>(ctx, [&](NotesStore& s) { corewire::sse_encode_list_core_book_note(s.list(bookId), ctx.result()); });
}

void createBookNote(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    const std::string content = ctx.args().readString();
    // The page is optional on the wire, and an absent one is handed to the store as such.
    const auto page = corewire::readOptI32(ctx.args());
    inTransaction<NotesStore>(ctx, [&](NotesStore& s) {
        corewire::sse_encode_core_book_note(s.create(bookId, content, page), ctx.result());
    });
}

void updateBookNote(OpContext& ctx) {
    // A note is addressed by its own number, so the request carries no book id, unlike
    // createBookNote.
    const int32_t id = ctx.args().readI32();
    const std::string content = ctx.args().readString();
    const auto page = corewire::readOptI32(ctx.args());
    inTransaction<NotesStore>(ctx, [&](NotesStore& s) {
        corewire::sse_encode_core_book_note(s.update(id, content, page), ctx.result());
    });
}

void deleteBookNote(OpContext& ctx) {
    const int32_t id = ctx.args().readI32();
    inTransaction<NotesStore>(ctx, [&](NotesStore& s) { s.remove(id); });
}

}  // namespace

void registerTagOps(HandlerTable& table) {
    table.add(fn::getAllTags, getAllTags);
    table.add(fn::createTag, createTag);
    table.add(fn::updateTagByUuid, updateTagByUuid);
    table.add(fn::deleteTagByUuid, deleteTagByUuid);
    table.add(fn::removeSubject, removeSubject);
    table.add(fn::assignBooksToShelvesAndCollections, assignBooksToShelvesAndCollections);
    table.add(fn::getBookNotes, getBookNotes);
    table.add(fn::createBookNote, createBookNote);
    table.add(fn::updateBookNote, updateBookNote);
    table.add(fn::deleteBookNote, deleteBookNote);
}

}  // namespace core
