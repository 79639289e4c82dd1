#pragma once

// The own library's books in SQLite. A store works inside the caller's session and, for
// changes, inside the caller's transaction: one operation, one transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corewire/records/core_book.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"

namespace corewire {
class WireWriter;
}

namespace core {

class DbSession;

// Digits and X only; an ISBN-10 becomes its ISBN-13 form, so both spellings of one book match.
std::string normalizeIsbn(std::string_view isbn);

// A random (version 4) UUID text.
std::string newUuid();

// The current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utcNowText();

// A new book refused because the library has a book of its ISBN already.
class IsbnAlreadyHeld final : public std::runtime_error {
public:
    explicit IsbnAlreadyHeld(const std::string& isbn);
};

class BooksStore final {
public:
    using Clock = std::function<std::string()>;

    explicit BooksStore(DbSession& session, Clock now = utcNowText);

    // Every book; `title` keeps those whose title contains it (case-insensitive), `tag` those
    // with a subject equal to it or ending in " > " followed by it.
    std::vector<corewire::CoreBook> list(const std::optional<std::string>& title,
                                         const std::optional<std::string>& tag);
    // The same books handed over one at a time, so a large list is never held whole.
    void forEach(const std::optional<std::string>& title, const std::optional<std::string>& tag,
                 const std::function<void(const corewire::CoreBook&)>& visit);
    // The same books written straight to `out` as CoreBook records, without building them: the
    // list op's reply. The number of records.
    int32_t encodeEach(const std::optional<std::string>& title, const std::optional<std::string>& tag,
                       corewire::WireWriter& out);
    // The same, each record into the writer that `writerFor` gives for its position in the list:
    // the list sent in pieces while it is still being read.
    int32_t encodeEach(const std::optional<std::string>& title, const std::optional<std::string>& tag,
                       const std::function<corewire::WireWriter&(int32_t position)>& writerFor);
    int64_t count();
    std::optional<corewire::CoreBook> find(const std::string& uuid);
    // Throws "Book not found: <uuid>".
    corewire::CoreBook get(const std::string& uuid);

    // A new book under a new id, stamped by the core; the stored record.
    corewire::CoreBook create(const corewire::CoreBook& book);
    // The same, refused with IsbnAlreadyHeld when a book of the library has the ISBN (either
    // spelling): the way in for one new book, where a second copy of an edition must not become
    // a second book. Files and merges that keep two books of one ISBN go through create().
    corewire::CoreBook createUnlessHeld(const corewire::CoreBook& book);
    // The same without reading the record back, for bulk work: the new id.
    std::string add(const corewire::CoreBook& book);
    // Overwrites the book, except what the application never sends (kept when absent) and the
    // core's own stamps.
    corewire::CoreBook update(const std::string& uuid, const corewire::CoreBook& book);
    void remove(const std::string& uuid);

    struct ImportCounts {
        int64_t created = 0;
        int64_t updated = 0;
    };
    // The books of an export file: each updates the book with its id, else one with its
    // normalised ISBN (a book of the library is matched once per call); the others are created,
    // under the file's id when that is free. The created and updated dates of the file are kept.
    ImportCounts importBooks(const std::vector<corewire::CoreBook>& books);
    // The first copy of the book that is lent out or borrowed: what deleting the book would
    // silently end. "lent" or "borrowed" with the copy's id.
    std::optional<std::pair<std::string, std::string>> busyCopy(const std::string& uuid);
    // shelf_position := index in `bookIds`. Throws "Book not found: …" for an unknown id.
    void reorder(const std::vector<std::string>& bookIds);

    // Marks the matching book (normalised ISBN, else title and author) as read, adding it
    // unowned when the library lacks it.
    corewire::CoreReadRecord recordRead(const corewire::CoreBook& book);
    // One element per asked ISBN that the library holds, the ISBN as asked.
    std::vector<corewire::CoreLibraryIsbnStatus> isbnStatus(const std::vector<std::string>& isbns);
    // {"total_peer", "total_follower", "total", "daily": [{"day", "peer", "follower"}]}.
    std::string viewStatsJson();

private:
    void insert(const std::string& id, const corewire::CoreBook& book, const std::string& now);
    std::optional<std::string> findReadMatch(const corewire::CoreBook& book);

    DbSession& _session;
    Clock _now;
};

}  // namespace core
