#pragma once

// The catalogue's epoch and the cursors peers keep. The change counter (book_changes) goes back
// when the library is restored from an archive or reset, so a number alone could name a point
// of an earlier history; every cursor handed out therefore carries the epoch it belongs to,
// and the epoch changes on every restore, reset and replacement of the database. A cursor of
// another epoch, or one from before epochs (epoch 0), is expired: its reader reads in full.
//
// A cursor is epoch * 2^33 + change number, below 2^53 so that it stays exact wherever it is
// read as a JSON number.

#include <cstdint>

namespace core {
class DbSession;
}

namespace core::catalog_epoch {

inline constexpr int kSequenceBits = 33;
inline constexpr int64_t kMaxEpoch = (int64_t{1} << 20) - 1;

// This library's epoch, chosen (and stored) on first use.
int64_t current(DbSession& session);
// A new epoch, different from the one stored and from `alsoAvoid` (the epoch of the library
// being replaced, when that is another database).
void renew(DbSession& session, int64_t alsoAvoid = 0);

int64_t cursorOf(int64_t epoch, int64_t sequence);
struct Cursor {
    int64_t epoch = 0;
    int64_t sequence = 0;
};
Cursor split(int64_t cursor);

}  // namespace core::catalog_epoch
