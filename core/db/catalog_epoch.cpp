/*
 * Keeps the catalogue's epoch as decimal text in the meta table and packs it with a change number
 * into one cursor. current() reads the epoch and stores a random one on first use; renew()
 * replaces it with a different one. cursorOf() and split() are plain bit arithmetic without
 * database access.
 */
#include "catalog_epoch.h"

#include <charconv>
#include <optional>
#include <string>

#include <sodium.h>

#include "database.h"
#include "meta_values.h"

namespace core::catalog_epoch {

namespace {

constexpr const char* kMetaEpoch = "catalog_epoch";

std::optional<int64_t> storedEpoch(DbSession& session) {
    const auto text = meta::read(session, kMetaEpoch);
    if (!text) return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // The whole text must be a number in 1..kMaxEpoch; "12x" or "0" counts as no epoch.
    if (ec != std::errc() || end != text->data() + text->size() || v < 1 || v > kMaxEpoch) return std::nullopt;
    return v;
}

int64_t randomEpochOtherThan(int64_t previous, int64_t alsoAvoid = 0) {
    for (;;) {
        // randombytes_uniform(n) yields 0..n-1, so v lies in 1..kMaxEpoch and an argument of 0
        // excludes nothing.
        const int64_t v = 1 + static_cast<int64_t>(randombytes_uniform(static_cast<uint32_t>(kMaxEpoch)));
        if (v != previous && v != alsoAvoid) return v;
    }
}

}  // namespace

int64_t current(DbSession& session) {
    if (const auto v = storedEpoch(session)) return *v;
    const int64_t chosen = randomEpochOtherThan(0);
    // Two first readers at once keep the same one.
    Statement st(session, "INSERT OR IGNORE INTO meta (key, value) VALUES (?1, ?2)");
    st.bindText(1, kMetaEpoch).bindText(2, std::to_string(chosen));
    st.run();
    return storedEpoch(session).value_or(chosen);
}

void renew(DbSession& session, int64_t alsoAvoid) {
    const int64_t previous = storedEpoch(session).value_or(0);
    meta::write(session, kMetaEpoch, std::to_string(randomEpochOtherThan(previous, alsoAvoid)));
}

int64_t cursorOf(int64_t epoch, int64_t sequence) {
    constexpr int64_t kSequenceMask = (int64_t{1} << kSequenceBits) - 1;
    // Epoch 2 with sequence 5 gives 2 * 2^33 + 5 = 17179869189; the mask keeps a larger sequence
    // out of the epoch bits.
    return (epoch << kSequenceBits) | (sequence & kSequenceMask);
}

Cursor split(int64_t cursor) {
    // Epoch 0 matches no stored epoch, so a negative cursor counts as expired.
    if (cursor < 0) return {};
    return Cursor{cursor >> kSequenceBits, cursor & ((int64_t{1} << kSequenceBits) - 1)};
}

}  // namespace core::catalog_epoch
