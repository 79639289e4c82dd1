#pragma once

// What the hub knows for series and author discovery, in SQLite: a reference of series (their
// volumes and editions) and of authors (their works and editions) that the hub's operator loads
// from a file, and the catalogues that listed libraries publish (the directory's "catalog"
// table), which add editions, covers and works the reference lacks. Answers are JSON objects in
// the protocol's own field names (discovery_routes.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"

namespace hub {

class DiscoveryStore final {
public:
    // On the hub's one connection (hub_sql.h), after the directory's store made its tables.
    explicit DiscoveryStore(core::Database& db);
    DiscoveryStore(const DiscoveryStore&) = delete;
    DiscoveryStore& operator=(const DiscoveryStore&) = delete;

    // Caps of one answer, whatever the reference or the catalogues hold.
    static constexpr size_t kMaxVolumes = 200;
    static constexpr size_t kMaxWorks = 100;
    static constexpr size_t kMaxEditions = 20;
    // The volumes or works of one answer, as JSON text; those past it are left out from the end.
    static constexpr size_t kMaxAnswerBytes = 192 * 1024;

    struct Loaded {
        int64_t series = 0;
        int64_t authors = 0;
    };
    // Replaces the whole reference with {"series": [SERIES], "authors": [AUTHOR]} (the format
    // in discovery_routes.cpp); entries without an id or a label, and items of the wrong type,
    // are skipped. Throws std::invalid_argument when `reference` is no object.
    Loaded replaceReference(const nlohmann::json& reference);

    // {"status", "series"?}: "resolved" with the series, "ambiguous" or "unknown".
    nlohmann::json answerSeries(const std::vector<std::string>& isbns, const std::string& name,
                                const std::vector<std::string>& langs);
    // {"status", "author"?}, the same way.
    nlohmann::json answerAuthor(const std::string& name, const std::vector<std::string>& anchorIsbns,
                                const std::vector<std::string>& langs);

    // An ISBN as the hub compares it: digits and X only, upper case.
    static std::string isbnKey(const std::string& isbn);

private:
    core::Database& _db;
};

}  // namespace hub
