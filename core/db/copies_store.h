#pragma once

// Physical copies of the own library's books. Like every store it works inside the caller's
// session and, for changes, inside the caller's transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

// One copy as stored. `lenderName`, `lenderPeerId`, `dueDate` and `source` describe a copy
// borrowed from another library; `status` is "available", "loaned", "borrowed", "sold" or "lost".
struct CopyRecord {
    std::string id;
    std::string bookId;
    int32_t libraryId = 0;
    std::optional<std::string> acquisitionDate;
    std::optional<std::string> notes;
    std::string status = "available";
    bool isTemporary = false;
    std::optional<double> price;
    std::optional<std::string> lenderName;
    std::optional<int32_t> lenderPeerId;
    std::optional<std::string> dueDate;
    std::optional<std::string> source;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const CopyRecord&) const = default;
};

class CopiesStore final {
public:
    using Clock = std::function<std::string()>;

    explicit CopiesStore(DbSession& session, Clock now = utcNowText);

    // Every copy, oldest first.
    std::vector<CopyRecord> list();
    // The copies of one book, oldest first (empty for an unknown book).
    std::vector<CopyRecord> listForBook(const std::string& bookId);
    // Copies borrowed from elsewhere: status "borrowed" or temporary.
    std::vector<CopyRecord> listBorrowed();
    std::optional<CopyRecord> find(const std::string& id);
    // Throws "Copy not found: <id>".
    CopyRecord get(const std::string& id);
    int64_t count();

    // Stores `copy` under a new id (its id and stamps are ignored) and returns it as stored.
    // Throws "Book not found: <bookId>" when the book does not exist.
    CopyRecord create(const CopyRecord& copy);
    // Overwrites every field but the id, the book and the creation stamp; returns it as stored.
    // Throws "Copy not found: <id>".
    CopyRecord update(const std::string& id, const CopyRecord& copy);
    // Deletes the copy and its loan history. Throws "Copy not found: <id>", or
    // "Copy is currently lent: <id>" while a loan of it runs (nothing is deleted then).
    void remove(const std::string& id);
    // True while an active loan of the copy exists.
    bool isLent(const std::string& id);

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
