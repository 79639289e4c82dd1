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
    // Shelves, book notes and collections. A book is on a shelf when its subjects hold the
    // shelf's full path (or its own name); the tags table only holds the tree. prev_source keeps
    // what a collection was before it was marked as a series.
    {3,
     "CREATE TABLE tags (id TEXT PRIMARY KEY, name TEXT NOT NULL, parent_id TEXT REFERENCES tags(id),"
     " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE UNIQUE INDEX tags_sibling ON tags (COALESCE(parent_id, ''), name);"
     "CREATE TABLE book_notes (id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " book_id TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE,"
     " content TEXT NOT NULL, page INTEGER, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE INDEX book_notes_book ON book_notes (book_id);"
     "CREATE TABLE collections (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT,"
     " source TEXT NOT NULL DEFAULT 'manual', prev_source TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE TABLE collection_books ("
     " collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
     " book_id TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE, volume_number INTEGER,"
     " added_at TEXT NOT NULL, PRIMARY KEY (collection_id, book_id));"
     "CREATE INDEX collection_books_book ON collection_books (book_id);"},
};

}  // namespace

std::span<const SchemaStep> schemaSteps() { return kSteps; }

}  // namespace core
