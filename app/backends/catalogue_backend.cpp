/*
 * Builds shared lookups on the virtual calls, so each implementation gets them without code of its
 * own. The ISBN match and the author list both load the books through getBooks and work in memory;
 * their failures are logged and become an empty answer.
 */
#include "backends/catalogue_backend.h"

#include <algorithm>

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include "models/book.h"
#include "models/external_search_result.h"
#include "utils/errors.h"

namespace {

// Drops hyphens and spaces so that differently written ISBNs compare equal: "978-0-306-40615-7"
// becomes "9780306406157".
QString isbnDigits(const QString& isbn) {
    QString out;
    for (const QChar c : isbn) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('X')) out.append(c);
    }
    return out;
}

QStringList authorNamesOf(const QList<Book>& books) {
    static const QRegularExpression separator(QStringLiteral("[,;]\\s*"));
    // The set removes repeats, so "A; B, A" gives A and B; names differing only in case both stay.
    QSet<QString> names;
    for (const Book& b : books) {
        if (!b.author() || b.author()->isEmpty()) continue;
        for (const QString& part : b.author()->split(separator)) {
            const QString name = part.trimmed();
            if (!name.isEmpty()) names.insert(name);
        }
    }
    QStringList out(names.begin(), names.end());
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return out;
}

}  // namespace

QCoro::Task<std::optional<Book>> CatalogueBackend::findBookByIsbn(QString isbn) {
    if (isbn.isEmpty()) co_return std::nullopt;
    const QString clean = isbnDigits(isbn);
    // Only the length is tested, not the check digit, and before getBooks, so a malformed ISBN
    // loads nothing.
    if (clean.size() != 10 && clean.size() != 13) co_return std::nullopt;
    try {
        const QList<Book> books = co_await getBooks();
        for (const Book& b : books) {
            if (b.isbn() && isbnDigits(*b.isbn()) == clean) co_return b;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("findBookByIsbn error: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> CatalogueBackend::getAllAuthors() {
    std::optional<QString> failed;
    try {
        const QList<Book> books = co_await getBooks();
        co_return authorNamesOf(books);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    // Reached only after a failure, since success returns inside the try; `failed` is therefore
    // set.
    qWarning().noquote() << QStringLiteral("Error fetching all authors: ") + *failed;
    co_return QStringList();
}

// Passes on the results alone and drops the notices; there is no catch, as searchBooksWithNotices
// is declared never to fail.
QCoro::Task<QList<BookMetadata>> CatalogueBackend::searchBooks(QString query, std::optional<QString> lang) {
    // A named value: GCC 12 destroys an aggregate temporary of an awaited call twice.
    ExternalSearchQuery search{.query = query, .lang = lang, .autocomplete = true};
    QCoro::Task<ExternalSearchResult> running = searchBooksWithNotices(std::move(search));
    const ExternalSearchResult r = co_await std::move(running);
    co_return r.results;
}
