#pragma once

// How a book is named on screen, so that every view shows an untitled book the same way.

#include <functional>
#include <optional>

#include <QString>

#include "utils/translation_lookup.h"

class Book;

class BookDisplay final {
public:
    BookDisplay() = delete;

    // The title when it is not blank, else a non-blank ISBN, else the translated "book_untitled".
    // Blankness is judged on the trimmed text; what is returned is never trimmed.
    static QString titleFor(const TranslateFn& translate, const QString& title,
                            const std::optional<QString>& isbn = std::nullopt);
    static QString titleOf(const TranslateFn& translate, const Book& book);
    // The same rule; `fallback` runs only when both the title and the ISBN are blank.
    static QString resolveTitle(const std::optional<QString>& isbn, const QString& title,
                                const std::function<QString()>& fallback);
    // "<title>, <author>" when the author is not blank, else the title.
    static QString resolveCoverLabel(const std::optional<QString>& author, const QString& title);
    // The accessible label of a book's cover, also the label its cover is fetched under.
    static QString coverLabelOf(const TranslateFn& translate, const Book& book);
};
