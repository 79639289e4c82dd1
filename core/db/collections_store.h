#pragma once

// Collections and their members. The favourites are the collection whose source is "favorites".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corewire/records/core_collection.h"

namespace core {

class DbSession;

class CollectionsStore final {
public:
    using Clock = std::function<std::string()>;

    explicit CollectionsStore(DbSession& session, Clock now);

    std::vector<corewire::CoreCollection> list();
    corewire::CoreCollection create(const std::string& name, const std::optional<std::string>& description);
    void rename(const std::string& id, const std::string& name);
    // The books stay in the catalogue.
    void remove(const std::string& id);
    // Also deletes the members that belong to no other collection; their ids.
    std::vector<std::string> removeWithBooks(const std::string& id);
    corewire::CoreCollectionDeletionPreview deletionPreview(const std::string& id);
    // Numbered volumes first, in number order, then the others as they were added.
    std::vector<corewire::CoreCollectionBook> books(const std::string& id);
    // The first `limit` non-empty cover values of the books of each collection, in the order of
    // books(), as (collection id, cover) pairs: the collections' groups follow one another.
    std::vector<std::pair<std::string, std::string>> firstCovers(int limit);
    // Idempotent; true when the book was not in the collection before.
    bool addBook(const std::string& id, const std::string& bookId);
    // True when the book was in the collection.
    bool removeBook(const std::string& id, const std::string& bookId);
    void setVolumeNumber(const std::string& id, const std::string& bookId, const std::optional<int32_t>& volume);
    void markAsSeries(const std::string& id, bool isSeries);
    std::vector<corewire::CoreCollection> bookCollections(const std::string& bookId);
    void setBookCollections(const std::string& bookId, const std::vector<std::string>& ids);

    bool toggleFavorite(const std::string& bookId);
    std::vector<std::string> favoriteIds();
    // True when it had to be created.
    bool seedFavorites();
    std::optional<corewire::CoreCollection> adoptionCandidate();
    void adopt(const std::string& id);

private:
    std::vector<corewire::CoreCollection> query(const std::string& where, const std::string& bindValue);
    corewire::CoreCollection get(const std::string& id);
    void requireBook(const std::string& bookId);
    std::optional<std::string> favoritesId();
    std::string ensureFavorites();

    DbSession& _session;
    Clock _now;
};

}  // namespace core
