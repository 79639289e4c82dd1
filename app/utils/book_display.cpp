/*
 * Picks the text a book is shown under, falling from title to ISBN to a translated placeholder,
 * and joins it with the author for cover labels; the overloads taking a Book unpack its fields and
 * pass them to the text-based rules.
 */
#include "utils/book_display.h"

#include "models/book.h"

namespace {

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

QString BookDisplay::titleFor(const TranslateFn& translate, const QString& title,
                              const std::optional<QString>& isbn) {
    // The lambda delays the translation lookup until resolveTitle finds both texts blank.
    return resolveTitle(isbn, title, [&translate] { return translate(QStringLiteral("book_untitled")); });
}

QString BookDisplay::titleOf(const TranslateFn& translate, const Book& book) {
    return titleFor(translate, book.title(), book.isbn());
}

QString BookDisplay::resolveTitle(const std::optional<QString>& isbn, const QString& title,
                                  const std::function<QString()>& fallback) {
    if (!isBlank(title)) return title;
    if (isbn && !isBlank(*isbn)) return *isbn;
    return fallback();
}

QString BookDisplay::resolveCoverLabel(const std::optional<QString>& author, const QString& title) {
    if (author && !isBlank(*author)) return title + QStringLiteral(", ") + *author;
    return title;
}

QString BookDisplay::coverLabelOf(const TranslateFn& translate, const Book& book) {
    return resolveCoverLabel(book.author(), titleOf(translate, book));
}
