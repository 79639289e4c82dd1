#include "schema.h"

namespace core {

namespace {

// The whole schema history. To change the schema, append one step with the next version (a
// domain adds its tables, indexes and triggers as one step of its own). Never edit, renumber or
// remove a step once it has run anywhere: databases record the version they reached.
constexpr SchemaStep kSteps[] = {
    {1, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"},
    // The own library's books. isbn_norm is the ISBN-13 form (or the cleaned text when it is no
    // ISBN), so ISBN-10 and ISBN-13 spellings of one book meet. subjects and digital_formats hold
    // JSON array texts. Borrowed, lent and wished-by are not stored: they are computed from
    // copies, loans and reader wishes (see BooksStore). view_stats counts catalogue views per day
    // and kind ('peer' or 'follower').
    {2,
     "CREATE TABLE books ("
     " id TEXT PRIMARY KEY, title TEXT NOT NULL, author TEXT, isbn TEXT, isbn_norm TEXT,"
     " summary TEXT, publisher TEXT, publication_year INTEGER, cover_url TEXT, large_cover_url TEXT,"
     " reading_status TEXT, shelf_position INTEGER, user_rating INTEGER, subjects TEXT,"
     " created_at TEXT NOT NULL, updated_at TEXT NOT NULL, finished_reading_at TEXT, started_reading_at TEXT,"
     " owned INTEGER NOT NULL DEFAULT 0, price REAL, digital_formats TEXT, private INTEGER NOT NULL DEFAULT 0,"
     " page_count INTEGER, added_at TEXT, hub_cover_upload_failed_at TEXT, wanted INTEGER NOT NULL DEFAULT 0);"
     "CREATE INDEX books_isbn_norm ON books (isbn_norm);"
     "CREATE INDEX books_order ON books (shelf_position IS NULL, shelf_position, added_at DESC);"
     "CREATE TABLE view_stats (day TEXT NOT NULL, kind TEXT NOT NULL, count INTEGER NOT NULL DEFAULT 0,"
     " PRIMARY KEY (day, kind));"},
};

}  // namespace

std::span<const SchemaStep> schemaSteps() { return kSteps; }

}  // namespace core
