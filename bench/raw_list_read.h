#pragma once

// The raw limit the list benchmarks compare with: a plain sqlite3 read of the book list's rows
// into memory, as a C program keeps them. Timing helpers shared by those benchmarks.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The list op's query: the same columns, derived flags and order.
constexpr const char* kListSql =
    "SELECT b.id, b.title, b.author, b.isbn, b.summary, b.publisher, b.publication_year, b.cover_url, "
    "b.large_cover_url, b.reading_status, b.shelf_position, b.user_rating, b.subjects, b.created_at, "
    "b.updated_at, b.finished_reading_at, b.started_reading_at, b.owned, b.price, b.digital_formats, "
    "b.private, b.page_count, b.added_at, b.hub_cover_upload_failed_at, b.wanted, "
    "EXISTS (SELECT 1 FROM copies c WHERE c.book_id = b.id"
    " AND (c.status = 'borrowed' OR c.is_temporary = 1)) AS is_borrowed, "
    "EXISTS (SELECT 1 FROM copies c JOIN loans l ON l.copy_id = c.id"
    " WHERE c.book_id = b.id AND l.status = 'active') AS is_lent, "
    "(SELECT group_concat(r.name, char(31)) FROM reader_wishes w JOIN readers r ON r.id = w.reader_id"
    " WHERE w.book_id = b.id) AS wished_by FROM books b "
    "ORDER BY b.shelf_position IS NULL, b.shelf_position, b.added_at DESC";

// The rows as a C program keeps them: every value, length-prefixed, in 1 MB chunks.
struct RawRows {
    std::vector<std::unique_ptr<char[]>> chunks;
    size_t used = 0;
    size_t rows = 0;
    static constexpr size_t kChunk = 1 << 20;

    void put(const void* p, size_t n) {
        if (chunks.empty() || used + n + sizeof(uint32_t) > kChunk) {
            chunks.push_back(std::make_unique<char[]>(std::max(kChunk, n + sizeof(uint32_t))));
            used = 0;
        }
        const auto len = static_cast<uint32_t>(n);
        std::memcpy(chunks.back().get() + used, &len, sizeof len);
        if (n > 0) std::memcpy(chunks.back().get() + used + sizeof len, p, n);
        used += n + sizeof len;
    }
};

inline RawRows rawRead(sqlite3* db) {
    RawRows out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kListSql, -1, &st, nullptr);
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: {
                    const sqlite3_int64 v = sqlite3_column_int64(st, c);
                    out.put(&v, sizeof v);
                    break;
                }
                case SQLITE_FLOAT: {
                    const double v = sqlite3_column_double(st, c);
                    out.put(&v, sizeof v);
                    break;
                }
                case SQLITE_NULL:
                    out.put(nullptr, 0);
                    break;
                default: {
                    const unsigned char* t = sqlite3_column_text(st, c);
                    out.put(t, static_cast<size_t>(sqlite3_column_bytes(st, c)));
                }
            }
        }
        ++out.rows;
    }
    sqlite3_finalize(st);
    return out;
}

// Opens the library read-only and reads the rows once; the milliseconds it took, or -1 when the
// read did not find `expectedRows` rows.
inline double timedRawRead(const char* path, size_t expectedRows) {
    sqlite3* db = nullptr;
    const auto start = Clock::now();
    sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr);
    const RawRows rows = rawRead(db);
    sqlite3_close(db);
    const double ms = msSince(start);
    return rows.rows == expectedRows ? ms : -1;
}

}  // namespace bench
