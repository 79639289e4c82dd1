#pragma once

// Books that have an ISBN but no cover, and the covers found for them afterwards.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

class MissingCoversStore final {
public:
    using Clock = std::function<std::string()>;

    struct Book {
        std::string id;
        std::string isbn;  // normalised, 10 or 13 characters
    };

    explicit MissingCoversStore(DbSession& session, Clock now = utcNowText);

    // The most recently added books without a cover whose ISBN can be looked up, newest first.
    std::vector<Book> booksWithoutCover(int32_t limit);
    // Gives each book (id → cover) its cover unless it has one by now; the books given one.
    // Belongs in the caller's transaction.
    int32_t fillCovers(const std::vector<std::pair<std::string, std::string>>& covers);

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
