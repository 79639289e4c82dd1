#include "core_collection.h"

#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_collection(const CoreCollection& v, WireWriter& w) {
    w.writeString(v.id);
    w.writeString(v.name);
    writeOptString(w, v.description);
    w.writeString(v.source);
    w.writeI64(v.totalBooks);
    w.writeI64(v.ownedBooks);
    w.writeString(v.createdAt);
    w.writeString(v.updatedAt);
}

CoreCollection sse_decode_core_collection(WireReader& r) {
    CoreCollection c;
    c.id = r.readString();
    c.name = r.readString();
    c.description = readOptString(r);
    c.source = r.readString();
    c.totalBooks = r.readI64();
    c.ownedBooks = r.readI64();
    c.createdAt = r.readString();
    c.updatedAt = r.readString();
    return c;
}

void sse_encode_list_core_collection(const std::vector<CoreCollection>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreCollection& c) { sse_encode_core_collection(c, ww); });
}

std::vector<CoreCollection> sse_decode_list_core_collection(WireReader& r) {
    return readList(r, sse_decode_core_collection);
}

void sse_encode_core_collection_book(const CoreCollectionBook& v, WireWriter& w) {
    w.writeString(v.bookId);
    w.writeString(v.title);
    writeOptString(w, v.isbn);
    writeOptString(w, v.author);
    writeOptString(w, v.coverUrl);
    writeOptString(w, v.publisher);
    writeOptI32(w, v.publicationYear);
    w.writeString(v.addedAt);
    w.writeBool(v.owned);
    writeOptStringList(w, v.extraTexts);
    writeOptString(w, v.readingStatus);
    writeOptI32(w, v.volumeNumber);
}

CoreCollectionBook sse_decode_core_collection_book(WireReader& r) {
    CoreCollectionBook b;
    b.bookId = r.readString();
    b.title = r.readString();
    b.isbn = readOptString(r);
    b.author = readOptString(r);
    b.coverUrl = readOptString(r);
    b.publisher = readOptString(r);
    b.publicationYear = readOptI32(r);
    b.addedAt = r.readString();
    b.owned = r.readBool();
    b.extraTexts = readOptStringList(r);
    b.readingStatus = readOptString(r);
    b.volumeNumber = readOptI32(r);
    return b;
}

void sse_encode_list_core_collection_book(const std::vector<CoreCollectionBook>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreCollectionBook& b) { sse_encode_core_collection_book(b, ww); });
}

std::vector<CoreCollectionBook> sse_decode_list_core_collection_book(WireReader& r) {
    return readList(r, sse_decode_core_collection_book);
}

void sse_encode_core_collection_deletion_preview(const CoreCollectionDeletionPreview& v, WireWriter& w) {
    w.writeI64(v.totalBooks);
    w.writeI64(v.toDelete);
    w.writeI64(v.toKeep);
}

CoreCollectionDeletionPreview sse_decode_core_collection_deletion_preview(WireReader& r) {
    CoreCollectionDeletionPreview p;
    p.totalBooks = r.readI64();
    p.toDelete = r.readI64();
    p.toKeep = r.readI64();
    return p;
}

}  // namespace corewire
