#pragma once

// The rules of the add-book form that need no widget: ISBN normalisation, placeholder authors,
// the fill from an ISBN lookup (only empty fields) and from a chosen search result (every
// field it has), the map a save sends, and the helpers of the title suggestions.

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "models/book_metadata.h"

namespace add_book_rules {

// What the form holds, as texts and lists.
struct FormValues {
    QString title;
    // Always `authors` joined by ", " after the form's own edits.
    QString authorText;
    QStringList authors;
    QString isbn, publisher, year, summary, pageCount, price;
    QString readingStatus;
    QStringList subjects;
    QStringList digitalFormats{QStringLiteral("paper")};
    bool owned = true;
    bool isPrivate = false;
    std::optional<QString> coverUrl;
};

// Whitespace and hyphens removed, then everything but the digits and a capital X.
QString normaliseIsbn(const QString& text);
bool isPlaceholderAuthor(const QString& name);

struct LookupFill {
    bool foundTitle = false;
    // The title field was written (the next title change offers no suggestions).
    bool wroteTitle = false;
    // Set where the lookup listed its authors.
    std::optional<QList<BookMetadata::AuthorProfile>> authorProfiles;
};
// Fills only what is still empty.
LookupFill fillFromLookup(FormValues& form, const BookMetadata& result);

// Overwrites with every field the result has. Gives the normalised ISBN when it had one.
struct SelectionFill {
    bool wroteTitle = false;
    std::optional<QString> isbn;
};
SelectionFill fillFromSelection(FormValues& form, const BookMetadata& result);

// The typed author text joins the list when it differs from it; a blank text empties it.
void settleAuthors(FormValues& form);
// The create map. Fails with std::invalid_argument for a price that is no number.
QJsonObject buildCreateMap(const FormValues& form, const QDateTime& now = QDateTime::currentDateTime());

// The create map's keys that the form sets, for updating a book a save already created.
QJsonObject formFieldsOnly(const QJsonObject& createMap);

// Title suggestions.
QString normalizeTitle(const QString& title);
QString languageLabel(const QString& language);
QString sourceLabel(const QString& source);
QColor sourceColor(const QString& source);
QColor coverColor(const QString& title);
// Drops what "Independently Published" put out.
QList<BookMetadata> withoutSelfPublished(const QList<BookMetadata>& results);
// The editions of the chosen result's work among the results cached for its title.
QList<BookMetadata> findEditionsForWork(const BookMetadata& chosen, const std::optional<QList<BookMetadata>>& cached);

}  // namespace add_book_rules
