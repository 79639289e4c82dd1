#pragma once

// Wishlist matches between this library and the libraries of its network, read from the peers'
// cached catalogues (peer_books: what each peer owns, and what it wants).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "corewire/records/core_book.h"
#include "corewire/records/core_wishlist.h"

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

class WishlistsStore final {
public:
    using Clock = std::function<std::string()>;

    explicit WishlistsStore(DbSession& session, Clock now = utcNowText);

    // For every wanted book with an ISBN, each peer whose catalogue holds that ISBN (either
    // spelling); by ISBN, then peer name.
    std::vector<corewire::CoreWishlistProvider> providers();
    // The same for the given ISBNs, each answered under the ISBN as asked.
    std::vector<corewire::CoreWishlistProvider> providersOf(const std::vector<std::string>& isbns);
    // For each given ISBN, every peer whose cached catalogue holds an owned copy of it (one
    // element per catalogue entry), under the ISBN as asked; by peer name, then id.
    std::vector<corewire::CoreWishlistProvider> ownersOf(const std::vector<std::string>& isbns);
    // The peers that want `isbn`, each with the titles it owns that this library wants.
    std::vector<corewire::CoreWishlistSeeker> seekers(const std::string& isbn);
    // What this library tells its connected peers it wants: (ISBN, title) of the wished books it
    // does not own, private ones left out.
    std::vector<std::pair<std::string, std::string>> sharedWishes();
    // Takes the book off the wishlist (and off every household reader's wishes); the book.
    // Throws "Book not found: <id>".
    corewire::CoreBook removeBook(const std::string& bookId);
    // Counts the peers' holdings of the imported ISBNs and, when there is any, raises one
    // "wishlist_match" notification naming the collection. The count.
    int32_t notifyImport(const std::string& collectionId, const std::string& collectionName,
                         const std::vector<std::string>& isbns);

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
