#pragma once

// The texts and choices of the book page's sections that need no widget: the taxonomy pills,
// the price block, the reading-date cells and the status chip's fallback label.

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "utils/translation_lookup.h"

class Book;
class Collection;
class Copy;

namespace book_details_rules {

struct TaxonomyPill {
    enum class Kind { subject, collection, more };
    Kind kind = Kind::subject;
    QColor color;
    QString icon;
    QString text;
    // The subject, or the collection's id; empty for the last "+N" pill.
    QString target;
    int collectionIndex = -1;
};

inline constexpr int kMaxPills = 6;

// Subjects first, then collections, at most six, then "+N" for those left out.
QList<TaxonomyPill> taxonomyPills(const QStringList& subjects, const QList<Collection>& collections,
                                  const TranslateFn& translate);

// "8.00 - 12.50 EUR" over the copies' prices above 0, else the book's own price above 0, else nothing.
std::optional<QString> priceText(const QList<Copy>& copies, std::optional<double> bookPrice, const QString& currency);

struct DateCell {
    QString captionKey;
    QString value;
};
QList<DateCell> readingDateCells(const Book& book, const QLocale& locale);

// The day as stored (its own time zone), as every screen writes a date in `locale`.
QString formatDate(const QDateTime& date, const QLocale& locale);

// The chip's label for a status without an option.
QString translateStatus(const TranslateFn& translate, const std::optional<QString>& value);

// True when some copy has the status "borrowed" (borrowed from someone else).
bool hasBorrowedCopies(const QList<Copy>& copies);

// No rating, no reading dates and a status missing, empty or "to_read".
bool returnedBookLooksUntouched(const Book& book);

}  // namespace book_details_rules
