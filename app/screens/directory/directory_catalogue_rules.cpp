/*
 * Turns catalogue entries, looked-up metadata and profile fields into values that widgets can show
 * or store. These are free functions without shared state; the current time and the translator
 * come in as arguments, so results depend on the input alone. Catalogue entries carry std::string
 * fields, which small helpers convert to QString, while metadata is read through helpers that fold
 * the various forms of "missing" into one. The sheet's functions mostly prefer the metadata and
 * fall back to the entry, each with its own last resort.
 */
#include "screens/directory/directory_catalogue_rules.h"

#include <algorithm>

#include "models/book.h"
#include "models/hub_profile.h"
#include "utils/book_display.h"
#include "utils/core_timestamp.h"
#include "utils/publication_year.h"

namespace directory_rules {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Keeps an absent text apart from an empty one: nothing stays nothing, and "" becomes an empty
// QString.
std::optional<QString> qs(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

// Three cases give nothing: no metadata at all, a key that is not there (QHash::value then returns
// an empty optional), and a key that holds nothing. An empty string is passed through as a value.
std::optional<QString> value(const std::optional<BookMetadata>& metadata, const char* key) {
    if (!metadata) return std::nullopt;
    return metadata->value(QLatin1String(key));
}

// Used where an empty text should count as missing, so that a fallback can take over.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

Book entryToBook(const corewire::CoreCatalogEntry& entry) {
    std::optional<QDateTime> added;
    // The date stays unset when the entry has none; isEntryNew relies on that state as well, since
    // it asks the book built here.
    if (entry.addedAt) added = parseCoreTimestamp(qs(*entry.addedAt));
    return Book({.title = qs(entry.title),
                 .isbn = qs(entry.isbn),
                 .author = qs(entry.author),
                 .coverUrl = qs(entry.coverUrl),
                 .owned = true,
                 .isPrivate = false,
                 .addedAt = added});
}

// Goes through the converted book, so that the rule for "new" lives in Book alone and the
// catalogue cannot drift away from it.
bool isEntryNew(const corewire::CoreCatalogEntry& entry, const QDateTime& now) { return entryToBook(entry).isNew(now); }

// The newness and the converted title are worked out once per entry rather than in each
// comparison. A single `now` serves all entries, so none can change group while the sort runs.
QList<corewire::CoreCatalogEntry> sortEntries(QList<corewire::CoreCatalogEntry> entries, const QDateTime& now) {
    struct Keyed {
        bool isNew;
        QString title;
        corewire::CoreCatalogEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    for (corewire::CoreCatalogEntry& e : entries) {
        const bool fresh = isEntryNew(e, now);
        QString title = qs(e.title);
        // Both keys are read before this line, because the move leaves the entry's strings
        // unspecified.
        keyed.push_back({fresh, std::move(title), std::move(e)});
    }
    // New "B", old "A", new "A" come out as new "A", new "B", old "A". Entries equal in both keys
    // keep their incoming order, as the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.isNew != b.isNew) return a.isNew;
        return a.title < b.title;
    });
    QList<corewire::CoreCatalogEntry> out;
    out.reserve(qsizetype(keyed.size()));
    for (Keyed& k : keyed) out.append(std::move(k.entry));
    return out;
}

QList<corewire::CoreCatalogEntry> filterEntries(const QList<corewire::CoreCatalogEntry>& entries, const QString& query) {
    if (query.isEmpty()) return entries;
    QList<corewire::CoreCatalogEntry> out;
    for (const corewire::CoreCatalogEntry& e : entries) {
        const bool title = qs(e.title).contains(query, Qt::CaseInsensitive);
        // The author is optional; an entry without one can still match by title or ISBN.
        const bool author = e.author && qs(*e.author).contains(query, Qt::CaseInsensitive);
        const bool isbn = qs(e.isbn).contains(query, Qt::CaseInsensitive);
        if (title || author || isbn) out.append(e);
    }
    return out;
}

std::optional<QUrl> safeWebsite(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // A scheme is needed before parsing, since a bare host name would otherwise be read as a
    // relative path and have no host.
    if (!t.startsWith(QLatin1String("http://")) && !t.startsWith(QLatin1String("https://"))) t.prepend(QStringLiteral("https://"));
    // Strict mode refuses malformed text instead of repairing it, such as a host with a space
    // inside.
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    // Turns down single words such as "localhost", which become a formally valid URL once the
    // scheme is in front.
    if (!url.host().contains(QLatin1Char('.'))) return std::nullopt;
    return url;
}

SheetValues sheetValues(const corewire::CoreCatalogEntry& entry, const std::optional<BookMetadata>& metadata,
                        const TranslateFn& translate) {
    SheetValues v;
    const QString isbn = qs(entry.isbn);
    const std::optional<QString> title = nonEmpty(value(metadata, "title"));
    // An empty metadata title counts as missing; titleFor then gets the entry's own title and the
    // ISBN to work with.
    v.title = title ? *title : BookDisplay::titleFor(translate, qs(entry.title), isbn);
    const std::optional<QString> author = value(metadata, "author");
    v.author = author ? author : qs(entry.author);
    v.coverUrl = nonEmpty(value(metadata, "cover_url"));
    // Collecting the known parts first avoids a stray separator: "P" and "1999" give "P - 1999",
    // the year alone gives "1999", and neither gives an empty text.
    QStringList edition;
    if (const std::optional<QString> publisher = nonEmpty(value(metadata, "publisher"))) edition << *publisher;
    if (const std::optional<QString> year = nonEmpty(value(metadata, "publication_year"))) edition << *year;
    v.edition = edition.join(QStringLiteral(" - "));
    v.summary = value(metadata, "summary").value_or(QString());
    return v;
}

QString requestTitle(const corewire::CoreCatalogEntry& entry, const std::optional<BookMetadata>& metadata) {
    const std::optional<QString> title = value(metadata, "title");
    return title ? *title : qs(entry.title);
}

BookChanges bookToAdd(const corewire::CoreCatalogEntry& entry, const std::optional<BookMetadata>& metadata) {
    BookChanges b;
    const QString isbn = qs(entry.isbn);
    QString title = nonEmpty(value(metadata, "title")).value_or(qs(entry.title));
    // Last step of the title's fallback: metadata, then entry, then ISBN. With both titles empty,
    // a book with ISBN 123 is added under the title "123".
    if (title.isEmpty()) title = isbn;
    b.title = title;
    const std::optional<QString> author = nonEmpty(value(metadata, "author"));
    b.author = author ? author : qs(entry.author);
    b.isbn = std::optional<QString>(isbn);
    b.summary = value(metadata, "summary");
    b.publisher = value(metadata, "publisher");
    b.publicationYear = publication_year::parsePublicationYear(value(metadata, "publication_year"));
    b.coverUrl = value(metadata, "cover_url");
    std::optional<int> pages;
    if (const std::optional<QString> text = value(metadata, "page_count")) {
        // Only a text that is a whole number after trimming counts: " 312 " gives 312, while "312
        // p." leaves the page count unset instead of storing the 0 that a failed toInt returns.
        bool ok = false;
        const int n = text->trimmed().toInt(&ok);
        if (ok) pages = n;
    }
    b.pageCount = pages;
    b.owned = true;
    b.isPrivate = false;
    return b;
}

// A running request outranks the stored status, so the control shows Busy until it ends. An absent
// status compares unequal to both words and, like an unknown one, ends in Request or Follow.
FollowControl followControlFor(bool busy, const std::optional<QString>& status, bool requiresApproval) {
    if (busy) return FollowControl::Busy;
    if (status == QLatin1String("active")) return FollowControl::Following;
    if (status == QLatin1String("pending")) return FollowControl::Pending;
    return requiresApproval ? FollowControl::Request : FollowControl::Follow;
}

QString followControlLabel(FollowControl control, const TranslateFn& translate) {
    switch (control) {
        case FollowControl::Busy: return {};
        case FollowControl::Following: return translate(QStringLiteral("directory_following"));
        case FollowControl::Pending: return translate(QStringLiteral("directory_pending"));
        case FollowControl::Request: return translate(QStringLiteral("directory_request"));
        case FollowControl::Follow: return translate(QStringLiteral("directory_follow"));
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new control lacks a label.
    return {};
}

QString badgeLetter(const QString& displayName) {
    if (displayName.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane, such as an emoji, takes two UTF-16 units; taking only
    // the first would leave half a surrogate pair. The size check covers a name that ends after a
    // lone high surrogate.
    const int length = displayName.at(0).isHighSurrogate() && displayName.size() > 1 ? 2 : 1;
    return displayName.left(length).toUpper();
}

// Name "North" with 12 books and "books" as the translated word gives "North, 12 books"; each mark
// that applies is then appended after a comma, own library first.
QString cardAccessibleLabel(const HubProfile& profile, bool ownLibrary, bool wantsToFollow, const TranslateFn& translate) {
    QString label = profile.displayName + QStringLiteral(", ") + QString::number(profile.bookCount) + QLatin1Char(' ') +
                    translate(QStringLiteral("directory_books"));
    if (ownLibrary) label += QStringLiteral(", ") + translate(QStringLiteral("directory_your_library"));
    if (wantsToFollow) label += QStringLiteral(", ") + translate(QStringLiteral("directory_wants_to_follow_you"));
    return label;
}

}  // namespace directory_rules
