/*
 * Translates between a stored book record and the JSON object that HTTP clients see. On the way
 * out, optional members become null when empty, and the stored subjects text is parsed back into a
 * list. On the way in, each key is first read into a Field, which tells an absent key from a null
 * one, and only then laid over a copy of a base record. The caller's base is never modified, so
 * the same function serves both creating and updating a book.
 */
#include "book_json.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "core/net/book_sources.h"
#include "corewire/records/core_book.h"
#include "json_or_null.h"
#include "json_util.h"
#include "corewire/bounded_json.h"

namespace core::http {

using corewire::CoreBook;
using nlohmann::json;

namespace {

// The stored subjects are a JSON array text; anything else reads as none.
json subjectsJson(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    json parsed = corewire::parseBoundedJson(*text);
    if (parsed.is_discarded() || !parsed.is_array()) return nullptr;
    json out = json::array();
    for (const auto& e : parsed) {
        // Elements that are not strings are dropped one by one, so ["a", 1, "b"] reads as ["a",
        // "b"]; an array holding no strings gives an empty list, not null.
        if (e.is_string()) out.push_back(e);
    }
    return out;
}

// The book map's two integers that may come as text: a year read out of the text ("circa
// 1998" gives 1998) and a page count written in digits (anything else gives none).
Field<int32_t> yearOrText(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) {
        Field<int32_t> f;
        // The key counts as present even when no year is found in the text, so such text clears
        // the stored year instead of keeping it.
        f.present = true;
        if (const auto year = net::source_text::yearOf(it->get<std::string>())) f.value = std::stoi(*year);
        return f;
    }
    Field<int32_t> f = int32Field(obj, key);
    return f;
}

// Text is handled here; a number, a null or an absent key falls through to int32Field and follows
// its rules.
Field<int32_t> countOrText(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) {
        Field<int32_t> f;
        f.present = true;
        const std::string t = net::source_text::trim(it->get<std::string>());
        int32_t v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole trimmed text must be consumed: "320" gives 320, while "320 pages" stops at the
        // space and gives none. A number too large for 32 bits sets ec and also gives none. As
        // with the year, none clears the stored value.
        if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) f.value = v;
        return f;
    }
    return int32Field(obj, key);
}

// Three cases: an absent key leaves the target alone, a present key with a value replaces it, and
// a present key without one empties it.
template <typename T>
void overlay(const Field<T>& f, std::optional<T>& target) {
    if (f.present) target = f.value;
}

}  // namespace

json bookToJson(const CoreBook& b) {
    json out = json::object();
    out["id"] = orNull(b.id);
    out["title"] = b.title;
    out["isbn"] = orNull(b.isbn);
    out["summary"] = orNull(b.summary);
    out["publisher"] = orNull(b.publisher);
    out["publication_year"] = orNull(b.publicationYear);
    out["reading_status"] = orNull(b.readingStatus);
    out["finished_reading_at"] = orNull(b.finishedReadingAt);
    out["started_reading_at"] = orNull(b.startedReadingAt);
    out["author"] = orNull(b.author);
    out["subjects"] = subjectsJson(b.subjects);
    out["cover_url"] = orNull(b.coverUrl);
    out["large_cover_url"] = orNull(b.largeCoverUrl);
    out["user_rating"] = orNull(b.userRating);
    out["owned"] = b.owned;
    out["price"] = orNull(b.price);
    // Both branches are wrapped in json because the conditional operator needs one common type.
    out["digital_formats"] = b.digitalFormats ? json(*b.digitalFormats) : json(nullptr);
    out["private"] = b.isPrivate;
    out["page_count"] = orNull(b.pageCount);
    out["added_at"] = orNull(b.addedAt);
    out["hub_cover_upload_failed_at"] = orNull(b.hubCoverUploadFailedAt);
    out["shelf_position"] = orNull(b.shelfPosition);
    out["is_borrowed"] = orNull(b.isBorrowed);
    out["is_lent"] = orNull(b.isLent);
    out["wanted"] = orNull(b.wanted);
    out["wished_by"] = b.wishedBy ? json(*b.wishedBy) : json(nullptr);
    out["created_at"] = orNull(b.createdAt);
    out["updated_at"] = orNull(b.updatedAt);
    return out;
}

// Not every key written by bookToJson is read back: "id", "is_borrowed", "is_lent", "wished_by",
// "created_at" and "updated_at" are ignored, so these members keep the base's values even when a
// client sends a fetched book back.
CoreBook bookFromJson(const json& obj, const CoreBook& base) {
    // Every field is read before the record changes, so a wrong type leaves nothing half-done.
    const auto title = textField(obj, "title");
    const auto author = textField(obj, "author");
    const auto isbn = textField(obj, "isbn");
    const auto description = textField(obj, "description");
    const auto summary = textField(obj, "summary");
    const auto publisher = textField(obj, "publisher");
    const auto year = yearOrText(obj, "publication_year");
    const auto cover = textField(obj, "cover_url");
    const auto largeCover = textField(obj, "large_cover_url");
    const auto status = textField(obj, "reading_status");
    const auto position = int32Field(obj, "shelf_position");
    const auto rating = int32Field(obj, "user_rating");
    const auto subjects = textListField(obj, "subjects");
    const auto finished = textField(obj, "finished_reading_at");
    const auto started = textField(obj, "started_reading_at");
    const auto owned = boolField(obj, "owned");
    const auto price = numberField(obj, "price");
    const auto formats = textListField(obj, "digital_formats");
    const auto isPrivate = boolField(obj, "private");
    const auto pages = countOrText(obj, "page_count");
    const auto added = textField(obj, "added_at");
    const auto hubFailed = textField(obj, "hub_cover_upload_failed_at");
    const auto wanted = boolField(obj, "wanted");

    CoreBook b = base;
    if (title.value) b.title = *title.value;
    overlay(author, b.author);
    overlay(isbn, b.isbn);
    // Presence decides, not the value: {"description": null, "summary": "x"} clears the summary,
    // and "x" is not used.
    if (description.present) b.summary = description.value;
    else overlay(summary, b.summary);
    overlay(publisher, b.publisher);
    overlay(year, b.publicationYear);
    overlay(cover, b.coverUrl);
    overlay(largeCover, b.largeCoverUrl);
    overlay(status, b.readingStatus);
    overlay(position, b.shelfPosition);
    overlay(rating, b.userRating);
    // The record keeps subjects as JSON text, so the list is serialized here in the form that
    // subjectsJson parses; a null removes the text altogether.
    if (subjects.present) b.subjects = subjects.value ? std::optional<std::string>(json(*subjects.value).dump()) : std::nullopt;
    overlay(finished, b.finishedReadingAt);
    overlay(started, b.startedReadingAt);
    if (owned.value) b.owned = *owned.value;
    overlay(price, b.price);
    overlay(formats, b.digitalFormats);
    if (isPrivate.value) b.isPrivate = *isPrivate.value;
    overlay(pages, b.pageCount);
    overlay(added, b.addedAt);
    overlay(hubFailed, b.hubCoverUploadFailedAt);
    overlay(wanted, b.wanted);
    return b;
}

}  // namespace core::http
