#pragma once

// The rules of the directory's screens that need no widget: a directory library's catalogue
// entries as books, which of them are new, their order and the search over them, the book sheet's
// shown values and the book it adds, and the discover card's follow control and spoken label.

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include "backends/book_changes.h"
#include "corewire/records/core_hub.h"
#include "utils/translation_lookup.h"

class Book;
struct HubProfile;

namespace directory_rules {

// The metadata the sheet looks up by ISBN ("title", "author", "publisher", "publication_year",
// "cover_url", "summary", "page_count"); a key may hold nothing.
using BookMetadata = QHash<QString, std::optional<QString>>;

// The entry as a book: title, ISBN, author, cover and added date; owned, not private.
Book entryToBook(const corewire::CoreCatalogEntry& entry);
// Added less than 7 whole days before `now` (a date still to come counts as new); an absent or
// unreadable date is not new.
bool isEntryNew(const corewire::CoreCatalogEntry& entry, const QDateTime& now);
// New entries first, each group by title in code-unit order.
QList<corewire::CoreCatalogEntry> sortEntries(QList<corewire::CoreCatalogEntry> entries, const QDateTime& now);
// The entries whose title, author or ISBN contains the query, all compared case-insensitively
// (so an ISBN ending in "X" is found by "x"); all of them for an empty query. Order kept.
QList<corewire::CoreCatalogEntry> filterEntries(const QList<corewire::CoreCatalogEntry>& entries, const QString& query);

// The website to show and open: trimmed, "https://" put in front of a text without a scheme,
// http or https only, and a host with a dot; none otherwise.
std::optional<QUrl> safeWebsite(const QString& text);

// What the book sheet shows.
struct SheetValues {
    QString title;
    std::optional<QString> author;
    std::optional<QString> coverUrl;
    // The publisher and the year joined by " - "; empty when neither is known.
    QString edition;
    QString summary;
};
SheetValues sheetValues(const corewire::CoreCatalogEntry& entry, const std::optional<BookMetadata>& metadata,
                        const TranslateFn& translate);
// The title a borrow request and the contact message carry: the metadata's, else the entry's.
QString requestTitle(const corewire::CoreCatalogEntry& entry, const std::optional<BookMetadata>& metadata);
// The book added to the own library from the entry and what its ISBN looked up.
BookChanges bookToAdd(const corewire::CoreCatalogEntry& entry, const std::optional<BookMetadata>& metadata);

// The discover card's follow control, by the first rule that holds.
enum class FollowControl { Busy, Following, Pending, Request, Follow };
FollowControl followControlFor(bool busy, const std::optional<QString>& status, bool requiresApproval);
// The translated label of a control; empty for Busy.
QString followControlLabel(FollowControl control, const TranslateFn& translate);
// The badge letter: the name's first character upper-cased, "?" for an empty name.
QString badgeLetter(const QString& displayName);
// The card as one button: name, count and "directory_books", then the own-library and
// wants-to-follow marks.
QString cardAccessibleLabel(const HubProfile& profile, bool ownLibrary, bool wantsToFollow, const TranslateFn& translate);

}  // namespace directory_rules
