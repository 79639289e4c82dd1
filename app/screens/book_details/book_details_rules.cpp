/*
 * Works out the texts and small decisions of the book page from plain model values, without
 * widgets or stored state. Every function depends on its arguments alone, so the page can call
 * them in any order and again on each rebuild. Labels that need a language go through the
 * translate function or locale passed in, while the date cells carry a caption key for the caller
 * to translate.
 */
#include "screens/book_details/book_details_rules.h"

#include <algorithm>

#include "models/book.h"
#include "models/collection.h"
#include "models/copy.h"
#include "theme/material_palette.h"
#include "utils/collection_display.h"
#include "utils/date_display.h"

namespace book_details_rules {

namespace {

// Material palette primaries.
const QColor kSubjectCycle[] = {material_palette::kBlue, material_palette::kTeal, material_palette::kPurple,
                                material_palette::kOrange, QColor(0xE9, 0x1E, 0x63), material_palette::kIndigo};
// A collection takes its colour from its place among the collections, not among all pills: the
// first one is amber even when four subjects precede it.
const QColor kCollectionCycle[] = {material_palette::kAmber, material_palette::kDeepPurple, material_palette::kCyan,
                                   material_palette::kRed, material_palette::kGreen, material_palette::kBrown};
using material_palette::kBlueGrey;

// QString::number ignores the locale, so 1234.5 gives "1234.50" everywhere, with a point and no
// grouping.
QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

}  // namespace

// Subjects use up the places first, and collections get what is left. With 4 subjects and 5
// collections, 4 subject pills and 2 collection pills fill the six places; the total is 9, so a
// seventh pill reads "+3". With six subjects or more no collection is shown, only counted.
QList<TaxonomyPill> taxonomyPills(const QStringList& subjects, const QList<Collection>& collections,
                                  const TranslateFn& translate) {
    QList<TaxonomyPill> pills;
    for (int i = 0; i < subjects.size() && pills.size() < kMaxPills; ++i) {
        pills.append({TaxonomyPill::Kind::subject, kSubjectCycle[i % 6], QStringLiteral("tag"), subjects[i], subjects[i]});
    }
    for (int i = 0; i < collections.size() && pills.size() < kMaxPills; ++i) {
        const Collection& c = collections[i];
        // The last value is the position in `collections`, which lets a click find the collection
        // again; subject pills keep the default -1.
        pills.append({TaxonomyPill::Kind::collection, kCollectionCycle[i % 6],
                      QStringLiteral("collections_bookmark_outlined"),
                      collection_display::collectionDisplayName(translate, c.source(), c.name()), c.id(), i});
    }
    const int total = int(subjects.size() + collections.size());
    if (total > pills.size()) {
        pills.append({TaxonomyPill::Kind::more, kBlueGrey, QStringLiteral("keyboard_control"),
                      QStringLiteral("+") + QString::number(total - int(pills.size())), QString()});
    }
    return pills;
}

// A single priced copy is enough to set the book's own price aside. Copies priced 9, 9 and 0 give
// "9.00 EUR": the zero is skipped and the duplicate is merged, so no range appears.
std::optional<QString> priceText(const QList<Copy>& copies, std::optional<double> bookPrice, const QString& currency) {
    QList<double> prices;
    for (const Copy& copy : copies) {
        if (copy.price() && *copy.price() > 0) prices.append(*copy.price());
    }
    if (!prices.isEmpty()) {
        // std::unique drops only neighbouring duplicates, so the sort must come first; it also
        // puts the lowest price first and the highest last.
        std::sort(prices.begin(), prices.end());
        prices.erase(std::unique(prices.begin(), prices.end()), prices.end());
        if (prices.size() == 1) return twoDecimals(prices.first()) + QLatin1Char(' ') + currency;
        return twoDecimals(prices.first()) + QStringLiteral(" - ") + twoDecimals(prices.last()) + QLatin1Char(' ') +
               currency;
    }
    if (bookPrice && *bookPrice > 0) return twoDecimals(*bookPrice) + QLatin1Char(' ') + currency;
    return std::nullopt;
}

// The status decides which dates count: "reading" shows the start, "read" shows start and finish,
// and any other status shows nothing even if dates are stored. A missing date leaves out its cell.
QList<DateCell> readingDateCells(const Book& book, const QLocale& locale) {
    QList<DateCell> cells;
    const QString status = book.readingStatus().value_or(QString());
    const bool reading = status == QLatin1String("reading");
    const bool read = status == QLatin1String("read");
    if ((reading || read) && book.startedReadingAt()) {
        cells.append({QStringLiteral("started_on"), formatDate(*book.startedReadingAt(), locale)});
    }
    if (read && book.finishedReadingAt()) cells.append({QStringLiteral("finished_on"), formatDate(*book.finishedReadingAt(), locale)});
    return cells;
}

QString formatDate(const QDateTime& date, const QLocale& locale) { return date_display::day(date.date(), locale); }

QString translateStatus(const TranslateFn& translate, const std::optional<QString>& value) {
    if (!value) return QStringLiteral("-");
    static const QList<std::pair<const char*, const char*>> keys{
        {"read", "reading_status_read"},       {"reading", "reading_status_reading"},
        {"to_read", "reading_status_to_read"}, {"wanting", "reading_status_wanting"},
        {"owned", "owned_status"},             {"loaned", "availability_loaned"},
        {"borrowed", "borrowed_status"},
    };
    for (const auto& [status, key] : keys) {
        if (*value == QLatin1String(status)) return translate(QLatin1String(key));
    }
    // An unknown status stays readable without a translation: "on_hold" becomes "ON HOLD". The
    // copy is needed because replace changes the string in place.
    return QString(*value).replace(QLatin1Char('_'), QLatin1Char(' ')).toUpper();
}

bool hasBorrowedCopies(const QList<Copy>& copies) {
    return std::any_of(copies.begin(), copies.end(), [](const Copy& c) { return c.status() == QLatin1String("borrowed"); });
}

// All the conditions must hold together; a status such as "wanting" is enough to answer false even
// without rating or dates.
bool returnedBookLooksUntouched(const Book& book) {
    const QString status = book.readingStatus().value_or(QString());
    return !book.userRating() && !book.startedReadingAt() && !book.finishedReadingAt() &&
           (status.isEmpty() || status == QLatin1String("to_read"));
}

}  // namespace book_details_rules
