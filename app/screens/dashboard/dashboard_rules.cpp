/*
 * Turns the book list and the quote into what the dashboard shows, keeping no state between calls.
 * At the centre, derive sorts a copy of the books by date added, deals them out to the strips in
 * one pass, then re-sorts the reading strip by start date. The borrowed filter is a separate step
 * and has to run before derive, or borrowed books reach the strips.
 */
#include "screens/dashboard/dashboard_rules.h"

#include <algorithm>

#include "models/quote.h"

namespace dashboard_rules {

namespace {

constexpr int kStripLimit = 10;

QString idText(const Book& book) { return book.id().value_or(QString()); }

// Newest first; a missing date last; equal dates by id text, descending.
bool newerThan(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b, const Book& x, const Book& y) {
    // Exactly one date present: the book that has it goes first. Past this line both are present
    // or both missing.
    if (a.has_value() != b.has_value()) return a.has_value();
    if (a && *a != *b) return *a > *b;
    // Compared as text, so id "9" comes before id "10".
    return idText(x) > idText(y);
}

void sortByAdded(QList<Book>& books) {
    std::stable_sort(books.begin(), books.end(),
                     [](const Book& x, const Book& y) { return newerThan(x.addedAt(), y.addedAt(), x, y); });
}

std::optional<QDateTime> startedOrAdded(const Book& book) {
    return book.startedReadingAt() ? book.startedReadingAt() : book.addedAt();
}

QString statusOf(const Book& book) { return book.readingStatus().value_or(QString()); }

}  // namespace

int clampedTab(int tab) { return std::clamp(tab, 0, 1); }

QList<Book> recentlyFinishedBooks(const QList<Book>& books) {
    QList<Book> finished;
    for (const Book& b : books) {
        if (b.finishedReadingAt()) finished.append(b);
    }
    // Two finished books give an empty list, three give all three.
    if (finished.size() < 3) return {};
    // Only books with a finish date were appended, so both can be dereferenced. Equal dates keep
    // the library's order.
    std::stable_sort(finished.begin(), finished.end(),
                     [](const Book& x, const Book& y) { return *x.finishedReadingAt() > *y.finishedReadingAt(); });
    if (finished.size() > kStripLimit) finished = finished.mid(0, kStripLimit);
    return finished;
}

DerivedLists derive(QList<Book> books) {
    DerivedLists out;
    QList<Book> byAdded = books;
    sortByAdded(byAdded);
    // A book being read lands in both `recent` and `reading`. The limit stops only `recent`: with
    // twelve such books the last two still reach `reading` and the owned count.
    for (const Book& b : byAdded) {
        const QString status = statusOf(b);
        if (b.owned()) ++out.ownedCount;
        if (status == QLatin1String("to_read")) out.toRead.append(b);
        else if (out.recent.size() < kStripLimit) out.recent.append(b);
        if (status == QLatin1String("reading")) out.reading.append(b);
    }
    // The pass left this strip in order of date added; a book added in January but started in May
    // has to move ahead of one started in March.
    std::stable_sort(out.reading.begin(), out.reading.end(),
                     [](const Book& x, const Book& y) { return newerThan(startedOrAdded(x), startedOrAdded(y), x, y); });
    out.recentlyFinished = recentlyFinishedBooks(books);
    // Moved last, because the finished strip above still reads `books`.
    out.all = std::move(books);
    return out;
}

QList<Book> applyBorrowedFilter(QList<Book> books, bool showBorrowedBooks) {
    if (showBorrowedBooks) return books;
    // A book with no borrowed flag counts as not borrowed and stays.
    books.removeIf([](const Book& b) { return b.isBorrowed().value_or(false); });
    return books;
}

bool isLongQuote(const QString& text) { return text.size() > 120; }

std::optional<Attribution> attributionFor(const Quote& quote, const QList<Book>& books) {
    const QLatin1String wiki("Wikiquote");
    const QString author = quote.author() == wiki ? QString() : quote.author();
    const QString source = quote.source() == wiki ? QString() : quote.source();
    if (author.isEmpty() && source.isEmpty()) return std::nullopt;
    Attribution a;
    a.label = quote.author();
    if (!source.isEmpty()) {
        const QString wanted = source.toLower();
        for (const Book& b : books) {
            // A book without a title lies within every source: it names nothing.
            const QString title = b.title().trimmed().toLower();
            if (title.isEmpty()) continue;
            // Either text may hold the other: source "Emma, chapter 3" finds the title "Emma", and
            // so does the reverse. The first match in library order wins.
            if (title.contains(wanted) || wanted.contains(title)) {
                a.book = b;
                break;
            }
        }
    }
    if (!a.book) a.searchQuery = source.isEmpty() ? author : author + u' ' + source;
    return a;
}

bool countersInOneRow(int availableWidth, int cardCount) { return availableWidth >= 400 || cardCount <= 2; }

QString stripIconForTitle(const QString& title) {
    const QString t = title.toLower();
    // The order of the tests decides: "Recent reading" gets the history icon, not the bookmark.
    if (t.contains(QLatin1String("recent")) || t.contains(QStringLiteral("récent"))) return QStringLiteral("history");
    if (t.contains(QLatin1String("reading")) || t.contains(QLatin1String("lecture"))) return QStringLiteral("bookmark");
    if (t.contains(QLatin1String("action"))) return QStringLiteral("bolt");
    return QStringLiteral("menu_book");
}

}  // namespace dashboard_rules
