#pragma once

// How a book of another library's catalogue relates to the user's own library.

#include <optional>

#include <QString>

enum class LibraryMark { ownedAndRead, owned, read, wanted };

// `owned` absent counts as not owned; the book counts as read when `isRead` or its status is "read".
std::optional<LibraryMark> libraryMarkFor(std::optional<bool> owned, const std::optional<QString>& readingStatus,
                                          bool isRead);

struct LibraryMarkLook {
    QString icon;      // Material icon name
    QString labelKey;  // translation key
};
LibraryMarkLook libraryMarkLook(LibraryMark mark);
