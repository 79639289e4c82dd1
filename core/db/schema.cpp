#include "schema.h"

#include "account_changes.h"
#include "user_data_changes.h"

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
    // Address book, physical copies, loans and their settings, household readers' wishes, what
    // the network's libraries hold and want (cached from their catalogues), borrow requests
    // exchanged with them, and the notifications the core raises. A loan goes with its copy
    // (and a copy with its book); loan_reminders remembers which reminder a loan got on which
    // day, so the periodic check raises each one once. loan_settings holds exactly one row.
    {4,
     "CREATE TABLE contacts (id TEXT PRIMARY KEY, contact_type TEXT NOT NULL, name TEXT NOT NULL,"
     " first_name TEXT, email TEXT, phone TEXT, address TEXT, street_address TEXT, postal_code TEXT,"
     " city TEXT, country TEXT, latitude REAL, longitude REAL, notes TEXT, user_id INTEGER,"
     " library_owner_id INTEGER, is_active INTEGER NOT NULL DEFAULT 1,"
     " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE TABLE copies (id TEXT PRIMARY KEY,"
     " book_id TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE,"
     " library_id INTEGER NOT NULL DEFAULT 0, acquisition_date TEXT, notes TEXT,"
     " status TEXT NOT NULL DEFAULT 'available', is_temporary INTEGER NOT NULL DEFAULT 0, price REAL,"
     " lender_name TEXT, lender_peer_id INTEGER, due_date TEXT, source TEXT,"
     " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE INDEX copies_book ON copies (book_id);"
     "CREATE TABLE loans (id TEXT PRIMARY KEY,"
     " copy_id TEXT NOT NULL REFERENCES copies(id) ON DELETE CASCADE,"
     " contact_id TEXT NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,"
     " library_id INTEGER NOT NULL DEFAULT 0, loan_date TEXT NOT NULL, due_date TEXT NOT NULL,"
     " return_date TEXT, status TEXT NOT NULL DEFAULT 'active', notes TEXT,"
     " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE INDEX loans_copy ON loans (copy_id, status);"
     "CREATE INDEX loans_contact ON loans (contact_id);"
     "CREATE UNIQUE INDEX loans_one_active_per_copy ON loans (copy_id) WHERE status = 'active';"
     "CREATE TABLE loan_reminders (loan_id TEXT NOT NULL REFERENCES loans(id) ON DELETE CASCADE,"
     " day TEXT NOT NULL, kind TEXT NOT NULL, PRIMARY KEY (loan_id, day));"
     "CREATE TABLE loan_settings (id INTEGER PRIMARY KEY CHECK (id = 1),"
     " default_duration_days INTEGER NOT NULL, per_book_enabled INTEGER NOT NULL,"
     " reminder_days_before_due INTEGER NOT NULL);"
     "INSERT INTO loan_settings VALUES (1, 21, 0, 2);"
     "CREATE TABLE book_loan_durations (book_id TEXT PRIMARY KEY REFERENCES books(id) ON DELETE CASCADE,"
     " days INTEGER NOT NULL);"
     "CREATE TABLE readers (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL);"
     "CREATE TABLE reader_wishes (reader_id TEXT NOT NULL REFERENCES readers(id) ON DELETE CASCADE,"
     " book_id TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE, PRIMARY KEY (reader_id, book_id));"
     "CREATE INDEX reader_wishes_book ON reader_wishes (book_id);"
     "CREATE TABLE peers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, url TEXT,"
     " library_uuid TEXT, hub_node_id TEXT, status TEXT NOT NULL DEFAULT 'pending',"
     " ed25519_public_key TEXT, x25519_public_key TEXT, relay_url TEXT, relay_mailbox_id TEXT,"
     " relay_write_token TEXT, relay_write_token_invalid_at TEXT, delta_cursor INTEGER, catalog_etag TEXT,"
     " last_synced_at TEXT, avatar_config TEXT, avatar_etag TEXT, profile_json TEXT,"
     " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE TABLE peer_books (peer_id INTEGER NOT NULL REFERENCES peers(id) ON DELETE CASCADE,"
     " remote_id TEXT NOT NULL, isbn TEXT, isbn_norm TEXT, title TEXT NOT NULL, author TEXT, cover_url TEXT,"
     " publisher TEXT, publication_year INTEGER, subjects TEXT, available_copies INTEGER,"
     " owned INTEGER NOT NULL DEFAULT 1, wanted INTEGER NOT NULL DEFAULT 0, data_json TEXT,"
     " cached_at TEXT NOT NULL, PRIMARY KEY (peer_id, remote_id));"
     "CREATE INDEX peer_books_isbn ON peer_books (isbn_norm);"
     "CREATE TABLE peer_requests (id TEXT PRIMARY KEY, direction TEXT NOT NULL,"
     " peer_id INTEGER, peer_name TEXT, peer_url TEXT, book_id TEXT, isbn TEXT, book_title TEXT,"
     " status TEXT NOT NULL DEFAULT 'pending', message TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE TABLE notifications (id INTEGER PRIMARY KEY AUTOINCREMENT, event_type TEXT NOT NULL,"
     " category TEXT NOT NULL, title TEXT NOT NULL, body TEXT, source_kind TEXT, source_ref TEXT,"
     " read_at TEXT, created_at TEXT NOT NULL, dedupe_key TEXT UNIQUE);"},
    // Search settings and where the public book sources are reached. search_preferences and
    // search_api_keys keep the order in which the maps were given; an API key is stored only
    // sealed (see SearchSettingsStore). metadata_sources overrides a source's base URL.
    {5,
     "CREATE TABLE search_preferences (source TEXT PRIMARY KEY, enabled INTEGER NOT NULL,"
     " position INTEGER NOT NULL);"
     "CREATE TABLE search_api_keys (source TEXT PRIMARY KEY, sealed BLOB NOT NULL,"
     " position INTEGER NOT NULL);"
     "CREATE TABLE metadata_sources (source TEXT PRIMARY KEY, base_url TEXT NOT NULL);"},
    // Server logins, gamification and sales. users and the two login tables serve the standalone
    // server only: passwords as crypto_pwhash strings, second-factor secrets sealed under the
    // auth key file beside the database, sessions by the hash of their token. login_failures is
    // keyed by the name as typed, so unknown names slow down like known ones. achievements holds
    // what has been unlocked; the rest of gamification is computed from the library itself.
    {6,
     "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE,"
     " password_hash TEXT NOT NULL, role TEXT NOT NULL DEFAULT 'admin', mfa_secret BLOB,"
     " mfa_pending_secret BLOB, mfa_last_step INTEGER, created_at TEXT NOT NULL);"
     "CREATE TABLE auth_sessions (token_hash TEXT PRIMARY KEY,"
     " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, created_at TEXT NOT NULL);"
     "CREATE TABLE login_failures (username TEXT PRIMARY KEY, failures INTEGER NOT NULL,"
     " locked_until INTEGER NOT NULL DEFAULT 0);"
     "CREATE TABLE achievements (id TEXT PRIMARY KEY, unlocked_at TEXT NOT NULL);"
     "CREATE TABLE sales (id TEXT PRIMARY KEY, copy_id TEXT, book_id TEXT, contact_id TEXT,"
     " price REAL NOT NULL, notes TEXT, sold_at TEXT NOT NULL);"},
    // Logins expire (expires_at, seconds since 1970; a session from before gets the default
    // lifetime from its creation), and failed attempts count per name and caller address, so a
    // stranger's failures never lock the owner out. last_failure orders the bounded table.
    {7,
     "ALTER TABLE auth_sessions ADD COLUMN expires_at INTEGER NOT NULL DEFAULT 0;"
     "UPDATE auth_sessions SET expires_at = COALESCE(CAST(strftime('%s', created_at) AS INTEGER), 0) + 2592000;"
     "DROP TABLE login_failures;"
     "CREATE TABLE login_failures (username TEXT NOT NULL, address TEXT NOT NULL, failures INTEGER NOT NULL,"
     " locked_until INTEGER NOT NULL DEFAULT 0, last_failure INTEGER NOT NULL DEFAULT 0,"
     " PRIMARY KEY (username, address));"
     "CREATE INDEX auth_sessions_expiry ON auth_sessions (expires_at);"},
    // Peers: the user's caption, whether the connection was accepted without the user, and when
    // the peer was last heard from; this library's relay mailbox (one row at most); and the log
    // of catalogue changes whose sequence number is the cursor other libraries read deltas by.
    {8,
     "ALTER TABLE peers ADD COLUMN display_name TEXT;"
     "ALTER TABLE peers ADD COLUMN auto_approve INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE peers ADD COLUMN last_seen TEXT;"
     "CREATE TABLE relay_config (id INTEGER PRIMARY KEY CHECK (id = 1), relay_url TEXT NOT NULL,"
     " mailbox_id TEXT NOT NULL, write_token TEXT NOT NULL, created_at TEXT NOT NULL);"
     "CREATE TABLE book_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, book_id TEXT NOT NULL);"
     "CREATE INDEX book_changes_book ON book_changes (book_id, seq);"
     "CREATE TRIGGER book_changes_insert AFTER INSERT ON books"
     " BEGIN INSERT INTO book_changes (book_id) VALUES (new.id); END;"
     "CREATE TRIGGER book_changes_update AFTER UPDATE ON books"
     " BEGIN INSERT INTO book_changes (book_id) VALUES (new.id); END;"
     "CREATE TRIGGER book_changes_delete AFTER DELETE ON books"
     " BEGIN INSERT INTO book_changes (book_id) VALUES (old.id); END;"},
    // The user-data watermark (triggers on the library's own tables) and the journal of values
    // written by imports.
    {9, nullptr, &applyUserDataChangeStep},
    // Games and household readings. game_scores holds this library's finished games (the
    // columns a game does not use stay 0); game_leaderboard the other libraries' best lines as
    // last collected. reader_readings is what a household reader read, apart from the
    // library's own reading status.
    {11,
     "CREATE TABLE game_scores (id INTEGER PRIMARY KEY AUTOINCREMENT, game TEXT NOT NULL,"
     " difficulty TEXT NOT NULL, elapsed_seconds REAL NOT NULL, errors INTEGER NOT NULL DEFAULT 0,"
     " hints_used INTEGER NOT NULL DEFAULT 0, won INTEGER NOT NULL DEFAULT 0, moves INTEGER NOT NULL DEFAULT 0,"
     " par_moves INTEGER NOT NULL DEFAULT 0, pairs INTEGER NOT NULL DEFAULT 0, grid_size INTEGER NOT NULL DEFAULT 0,"
     " word_id TEXT, score REAL NOT NULL, played_at TEXT NOT NULL);"
     "CREATE INDEX game_scores_rank ON game_scores (game, score DESC, id);"
     "CREATE TABLE game_leaderboard (game TEXT NOT NULL,"
     " peer_id INTEGER NOT NULL REFERENCES peers(id) ON DELETE CASCADE, library_name TEXT NOT NULL,"
     " score REAL NOT NULL, difficulty TEXT NOT NULL, played_at TEXT, refreshed_at TEXT NOT NULL,"
     " PRIMARY KEY (game, peer_id));"
     "CREATE TABLE reader_readings (reader_id TEXT NOT NULL REFERENCES readers(id) ON DELETE CASCADE,"
     " book_id TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE, reading_status TEXT, user_rating INTEGER,"
     " started_at TEXT, finished_at TEXT, imported_at TEXT NOT NULL, PRIMARY KEY (reader_id, book_id));"
     "CREATE INDEX reader_readings_book ON reader_readings (book_id);"},
    // The directory hub: this library's registration (one row at most; the write token and
    // recovery code are the user's, kept in this owner-only file and never logged), the hub
    // events already notified, and the operation log of every write (its triggers:
    // operation_log.cpp).
    {12,
     "CREATE TABLE hub_registration (id INTEGER PRIMARY KEY CHECK (id = 1), node_id TEXT NOT NULL,"
     " write_token TEXT NOT NULL, recovery_code TEXT, is_listed INTEGER NOT NULL DEFAULT 0,"
     " requires_approval INTEGER NOT NULL DEFAULT 0, accept_from TEXT NOT NULL DEFAULT 'anyone',"
     " allow_borrowing INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL);"
     "CREATE TABLE operation_log (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_type TEXT NOT NULL,"
     " entity_id TEXT NOT NULL DEFAULT '', operation TEXT NOT NULL, payload TEXT,"
     " status TEXT NOT NULL DEFAULT 'applied', error_message TEXT, pinned INTEGER NOT NULL DEFAULT 0,"
     " created_at TEXT NOT NULL);"
     "CREATE INDEX operation_log_filters ON operation_log (entity_type, operation, status);"
     "CREATE TABLE hub_seen (kind TEXT NOT NULL, ref TEXT NOT NULL, PRIMARY KEY (kind, ref));"},

    // Metadata-fill runs: a run's books in order with their state (so a run resumes where it
    // stopped, also after a restart), which journal entries were undone, and the books whose
    // cover no source had when last asked (keyed by the ISBN asked, so a new ISBN asks again).
    {13,
     "CREATE TABLE metadata_fill_runs (batch_id TEXT PRIMARY KEY, seq INTEGER NOT NULL, status TEXT NOT NULL,"
     " languages TEXT, scope_field TEXT, total INTEGER NOT NULL, done INTEGER NOT NULL DEFAULT 0,"
     " filled INTEGER NOT NULL DEFAULT 0, skipped INTEGER NOT NULL DEFAULT 0, errored INTEGER NOT NULL DEFAULT 0,"
     " current_title TEXT, started_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
     "CREATE TABLE metadata_fill_queue (batch_id TEXT NOT NULL REFERENCES metadata_fill_runs(batch_id)"
     " ON DELETE CASCADE, position INTEGER NOT NULL, book_id TEXT NOT NULL,"
     " state TEXT NOT NULL DEFAULT 'pending', PRIMARY KEY (batch_id, position));"
     "ALTER TABLE metadata_fill_journal ADD COLUMN undone_at TEXT;"
     "CREATE INDEX metadata_fill_journal_book ON metadata_fill_journal (book_id);"
     "CREATE TABLE metadata_fill_cover_misses (book_id TEXT PRIMARY KEY REFERENCES books(id) ON DELETE CASCADE,"
     " isbn_norm TEXT NOT NULL, checked_at TEXT NOT NULL);"},
    // This device's account, a pairing in progress and the log of rows to push (see
    // account_changes.h).
    {14, nullptr, &applyAccountStep},
    // Loans between libraries: the request keeps the lender's loan or the borrower's copy, and
    // the contact that stands for a connected library names it.
    {15,
     "ALTER TABLE peer_requests ADD COLUMN loan_id TEXT;"
     "ALTER TABLE peer_requests ADD COLUMN copy_id TEXT;"
     "ALTER TABLE peer_requests ADD COLUMN due_date TEXT;"
     "ALTER TABLE contacts ADD COLUMN peer_id INTEGER;"},
};

}  // namespace

std::span<const SchemaStep> schemaSteps() { return kSteps; }

}  // namespace core
