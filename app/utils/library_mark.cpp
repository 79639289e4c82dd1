/*
 * Reduces ownership and reading status to a single mark, then gives the icon and label key for it.
 * Owning a book outranks reading it, and reading it outranks wanting it.
 */
#include "library_mark.h"

std::optional<LibraryMark> libraryMarkFor(std::optional<bool> owned, const std::optional<QString>& readingStatus,
                                          bool isRead) {
    // An absent status compares unequal to any text, so it needs no check of its own.
    const bool read = isRead || readingStatus == QLatin1String("read");
    if (owned.value_or(false)) return read ? LibraryMark::ownedAndRead : LibraryMark::owned;
    if (read) return LibraryMark::read;
    if (readingStatus == QLatin1String("wanting")) return LibraryMark::wanted;
    return std::nullopt;
}

LibraryMarkLook libraryMarkLook(LibraryMark mark) {
    switch (mark) {
    case LibraryMark::ownedAndRead: return {QStringLiteral("done_all"), QStringLiteral("library_mark_owned_read")};
    case LibraryMark::owned: return {QStringLiteral("library_books_outlined"), QStringLiteral("library_mark_owned")};
    case LibraryMark::read: return {QStringLiteral("check"), QStringLiteral("library_mark_read")};
    case LibraryMark::wanted: return {QStringLiteral("favorite_border"), QStringLiteral("library_mark_wanted")};
    }
    // Reached only by a value outside the enum; both texts are then empty.
    return {};
}
