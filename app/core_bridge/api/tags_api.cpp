/*
 * Sends the calls for tags, bulk shelving and book notes to the core and decodes their replies.
 * Creating and updating calls reply with the full record, which the caller can use in place of its
 * old copy, while deleting calls reply with no value. Tags are addressed by uuid text and notes by
 * a 32-bit id. Nothing is cached here, so each call goes to the core.
 */
#include "tags_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

QCoro::Task<std::vector<corewire::CoreTag>> getAllTags() {
    return finishCall(startCall(fn::getAllTags, noArgs), corewire::sse_decode_list_core_tag);
}

QCoro::Task<corewire::CoreTag> createTag(const QString& name, const std::optional<QString>& parentId) {
    return finishCall(startCall(fn::createTag,
                                [&](WireWriter& w) {
                                    writeString(w, name);
                                    // A tag without a parent is sent with an absent parent, which
                                    // is not the same as an empty string.
                                    writeOptString(w, parentId);
                                }),
                      corewire::sse_decode_core_tag);
}

QCoro::Task<corewire::CoreTag> updateTagByUuid(const QString& uuid, const QString& name,
                                               const std::optional<QString>& parentId) {
    return finishCall(startCall(fn::updateTagByUuid,
                                [&](WireWriter& w) {
                                    // The uuid picks the tag and goes first. The name and parent
                                    // follow as in createTag, and both are sent on each update,
                                    // even when only one of them changed.
                                    writeString(w, uuid);
                                    writeString(w, name);
                                    writeOptString(w, parentId);
                                }),
                      corewire::sse_decode_core_tag);
}

QCoro::Task<> deleteTagByUuid(const QString& uuid) {
    return finishCall(startCall(fn::deleteTagByUuid, [&](WireWriter& w) { writeString(w, uuid); }), decodeUnit);
}

// The subject is given by its text, not by a uuid as in deleteTagByUuid.
QCoro::Task<> removeSubject(const QString& subject) {
    return finishCall(startCall(fn::removeSubject, [&](WireWriter& w) { writeString(w, subject); }), decodeUnit);
}

QCoro::Task<uint32_t> assignBooksToShelvesAndCollections(const QStringList& bookIds, const QStringList& addShelves,
                                                         const QStringList& addCollectionIds,
                                                         const QStringList& removeShelves,
                                                         const QStringList& removeCollectionIds) {
    return finishCall(startCall(fn::assignBooksToShelvesAndCollections,
                                [&](WireWriter& w) {
                                    // Five lists of the same type follow each other, so their
                                    // order alone separates adding from removing. An empty list
                                    // must still be written to hold its place: to add one shelf
                                    // only, the message carries the books, that shelf and three
                                    // empty lists.
                                    writeStringList(w, bookIds);
                                    writeStringList(w, addShelves);
                                    writeStringList(w, addCollectionIds);
                                    writeStringList(w, removeShelves);
                                    writeStringList(w, removeCollectionIds);
                                }),
                      [](WireReader& r) { return r.readU32(); });
}

QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(const QString& bookId) {
    return finishCall(startCall(fn::getBookNotes, [&](WireWriter& w) { writeString(w, bookId); }),
                      corewire::sse_decode_list_core_book_note);
}

QCoro::Task<corewire::CoreBookNote> createBookNote(const QString& bookId, const QString& content,
                                                   std::optional<int32_t> page) {
    return finishCall(startCall(fn::createBookNote,
                                [&](WireWriter& w) {
                                    writeString(w, bookId);
                                    writeString(w, content);
                                    // A note without a page is sent as absent, so page 0 remains a
                                    // value of its own.
                                    corewire::writeOptI32(w, page);
                                }),
                      corewire::sse_decode_core_book_note);
}

QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, const QString& content, std::optional<int32_t> page) {
    return finishCall(startCall(fn::updateBookNote,
                                [&](WireWriter& w) {
                                    // The note's own id is enough to find it, so the book id that
                                    // createBookNote sends is left out. Content and page are both
                                    // sent each time, so a caller changing one has to pass the
                                    // current value of the other as well.
                                    w.writeI32(id);
                                    writeString(w, content);
                                    corewire::writeOptI32(w, page);
                                }),
                      corewire::sse_decode_core_book_note);
}

QCoro::Task<> deleteBookNote(int32_t id) {
    // Takes the note's integer id, the same key as updateBookNote.
    return finishCall(startCall(fn::deleteBookNote, [&](WireWriter& w) { w.writeI32(id); }), decodeUnit);
}

}  // namespace core_api
