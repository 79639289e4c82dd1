/*
 * Holds the form's decisions as plain functions over FormValues and search results, with no widget
 * and no lasting state. A lookup or a chosen suggestion is merged into a FormValues by one of the
 * two fill functions, and at save time settleAuthors() should run before buildCreateMap(), which
 * prefers the author list to the typed text. The remaining functions serve the title suggestions:
 * filtering results, grouping editions of one work and choosing labels and colours.
 */
#include "screens/add_book/add_book_rules.h"

#include <random>

#include <QRegularExpression>

#include "models/book.h"
#include "theme/material_palette.h"
#include "utils/isbn_validator.h"
#include "widgets/book_form/price_field.h"

namespace add_book_rules {

namespace {

// Splits one author entry at its commas and drops blanks and placeholders: "Ann Lee, Unknown, Bo
// Roy" adds "Ann Lee" and "Bo Roy".
void addAuthorItem(QStringList& out, const QString& item) {
    if (item.contains(QLatin1Char(','))) {
        for (const QString& piece : item.split(QLatin1Char(','))) {
            const QString name = piece.trimmed();
            if (!name.isEmpty() && !isPlaceholderAuthor(name)) out.append(name);
        }
        return;
    }
    const QString name = item.trimmed();
    if (!isPlaceholderAuthor(name)) out.append(name);
}

// Gives nothing unless the whole trimmed text is an integer that fits an int: " 1999 " gives 1999,
// while "c. 1999" and an empty text give nothing.
std::optional<int> wholeNumber(const QString& value) {
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString firstWord(const QString& s) {
    const int space = s.indexOf(QLatin1Char(' '));
    return space < 0 ? s : s.left(space);
}

}  // namespace

QString normaliseIsbn(const QString& value) {
    static const QRegularExpression other(QStringLiteral("[^0-9X]"));
    return IsbnValidator::clean(value).remove(other);
}

bool isPlaceholderAuthor(const QString& name) {
    static const QStringList placeholders{QStringLiteral("unknown author"), QStringLiteral("auteur inconnu"),
                                          QStringLiteral("autor desconocido"), QStringLiteral("unbekannter autor"),
                                          QStringLiteral("unknown"), QStringLiteral("inconnu")};
    // A blank name counts as a placeholder too, which is why addAuthorItem() needs no separate
    // check for an entry without commas.
    const QString n = name.toLower().trimmed();
    return n.isEmpty() || placeholders.contains(n);
}

LookupFill fillFromLookup(FormValues& form, const BookMetadata& r) {
    LookupFill fill;
    fill.foundTitle = r.title && !r.title->isEmpty();
    if (form.title.isEmpty()) {
        fill.wroteTitle = true;
        form.title = r.title.value_or(QString());
    }
    // Authors are filled as a pair, and just when both the list and the text are empty, so a
    // half-typed name is kept. A list in the result takes precedence over its single author text.
    if (form.authors.isEmpty() && form.authorText.trimmed().isEmpty()) {
        QStringList names;
        if (r.authors) {
            for (const QString& item : *r.authors) addAuthorItem(names, item);
        } else if (r.author) {
            addAuthorItem(names, *r.author);
        }
        form.authors = names;
        form.authorText = names.join(QStringLiteral(", "));
    }
    if (form.publisher.isEmpty()) form.publisher = r.publisher.value_or(QString());
    if (form.year.isEmpty()) form.year = r.publicationYear.value_or(QString());
    if (form.summary.isEmpty()) form.summary = r.summary.value_or(QString());
    if (form.pageCount.isEmpty() && r.pageCount) form.pageCount = *r.pageCount;
    if (!form.coverUrl && r.coverUrl) form.coverUrl = r.coverUrl;
    fill.authorProfiles = r.authorProfiles;
    return fill;
}

SelectionFill fillFromSelection(FormValues& form, const BookMetadata& r) {
    SelectionFill fill;
    if (r.title) {
        fill.wroteTitle = true;
        form.title = *r.title;
    }
    if (r.authors) {
        form.authors = *r.authors;
        form.authorText = r.authors->join(QStringLiteral(", "));
    } else if (r.author) {
        form.authorText = *r.author;
        form.authors = QStringList{form.authorText};
    }
    if (r.isbn) form.isbn = *r.isbn;
    if (r.publisher) form.publisher = *r.publisher;
    if (r.summary) form.summary = *r.summary;
    if (r.publicationYear) form.year = *r.publicationYear;
    if (r.pageCount) form.pageCount = *r.pageCount;
    if (r.coverUrl) form.coverUrl = r.coverUrl;
    // The field shows the ISBN as the result spells it, while the caller gets the bare form to
    // compare with later input: "978-0-14-032872-1" is returned as "9780140328721".
    if (r.isbn) fill.isbn = normaliseIsbn(form.isbn);
    return fill;
}

void settleAuthors(FormValues& form) {
    const QString typed = form.authorText.trimmed();
    if (typed.isEmpty()) {
        form.authors.clear();
        return;
    }
    // Text equal to the joined list, or to one name in it, adds nothing; this keeps a name from
    // being stored twice when the list already holds it.
    if (typed != form.authors.join(QStringLiteral(", ")) && !form.authors.contains(typed)) form.authors.append(typed);
}

// Year and page count that are no whole numbers are left unset without an error, unlike the price,
// whose parse failure reaches the caller. Empty subjects and formats are left unset instead of
// being sent as empty lists.
QJsonObject buildCreateMap(const FormValues& form, const QDateTime& now) {
    Book::Fields f;
    f.title = form.title;
    f.isbn = IsbnValidator::clean(form.isbn);
    f.summary = form.summary;
    f.publisher = form.publisher;
    f.publicationYear = wholeNumber(form.year);
    f.readingStatus = form.readingStatus;
    f.author = form.authors.isEmpty() ? form.authorText : form.authors.join(QStringLiteral(", "));
    if (!form.subjects.isEmpty()) f.subjects = form.subjects;
    f.owned = form.owned;
    f.price = book_form::parsePrice(form.price);
    if (!form.digitalFormats.isEmpty()) f.digitalFormats = form.digitalFormats;
    f.isPrivate = form.isPrivate;
    f.pageCount = wholeNumber(form.pageCount);
    f.coverUrl = form.coverUrl;
    return Book(std::move(f)).toJson(now);
}

QJsonObject formFieldsOnly(const QJsonObject& createMap) {
    static const QStringList keys{"title",  "isbn",  "summary",         "publisher", "publication_year",
                                  "reading_status", "author", "subjects", "owned", "price",
                                  "digital_formats", "private", "page_count", "cover_url"};
    QJsonObject out;
    for (const QString& key : keys) {
        if (createMap.contains(key)) out.insert(key, createMap.value(key));
    }
    return out;
}

// Builds a comparison key, not a text to show. Case, punctuation and characters beyond ASCII go
// and runs of blanks shrink to one, so "Les  Misérables!" becomes "les misrables". Both sides of a
// comparison must pass through here.
QString normalizeTitle(const QString& title) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString t = title.toLower();
    QString ascii;
    for (const QChar c : t) {
        if (c.isSpace() || (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_')))) ascii.append(c);
    }
    return ascii.replace(blanks, QStringLiteral(" ")).trimmed();
}

QString languageLabel(const QString& language) {
    if (language.isEmpty()) return QString();
    static const QList<QPair<QString, QStringList>> table{
        {"FR", {"fr", "fre", "fra", "french"}},   {"EN", {"en", "eng", "english"}},
        {"ES", {"es", "spa", "spanish"}},         {"DE", {"de", "ger", "deu", "german"}},
        {"IT", {"it", "ita", "italian"}},         {"PT", {"pt", "por", "portuguese"}},
        {"NL", {"nl", "dut", "nld", "dutch"}},    {"RU", {"ru", "rus", "russian"}},
        {"JA", {"ja", "jpn", "japanese"}},        {"ZH", {"zh", "chi", "zho", "chinese"}},
    };
    const QString lower = language.toLower();
    for (const auto& [label, names] : table) {
        if (names.contains(lower)) return label;
    }
    // A language outside the table falls back to its first two letters: "fr-FR" is not listed and
    // still gives "FR", and "swe" gives "SW".
    return language.left(2).toUpper();
}

QString sourceLabel(const QString& source) {
    if (source.contains(QLatin1String("Inventaire"))) return QStringLiteral("INV");
    if (source.toLower().contains(QLatin1String("bnf"))) return QStringLiteral("BNF");
    if (source.contains(QLatin1String("Google"))) return QStringLiteral("GB");
    return QStringLiteral("OL");
}

// Tests the source in the same order as sourceLabel(); a source added to one needs its branch in
// the other, or badge text and colour disagree.
QColor sourceColor(const QString& source) {
    if (source.contains(QLatin1String("Inventaire"))) return material_palette::kGreen;
    if (source.toLower().contains(QLatin1String("bnf"))) return material_palette::kOrange;
    if (source.contains(QLatin1String("Google"))) return material_palette::kRed;
    return material_palette::kBlue;
}

QColor coverColor(const QString& title) {
    if (title.isEmpty()) return material_palette::kGrey;
    // The fixed hash seed makes the colour depend on the title alone, so a book keeps its colour
    // between searches. Drawing from 0 to 199 keeps the background dark enough for the white
    // initial. The three draws are separate statements because the order of evaluation of function
    // arguments is unspecified.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(qHash(title, 0x5eed)));
    std::uniform_int_distribution<int> draw(0, 199);
    const int r = draw(rng);
    const int g = draw(rng);
    const int b = draw(rng);
    return QColor(r, g, b);
}

QList<BookMetadata> withoutSelfPublished(const QList<BookMetadata>& results) {
    QList<BookMetadata> kept;
    for (const BookMetadata& r : results) {
        // An exact, case-sensitive comparison; a result without a publisher differs from the text
        // and is kept.
        if (r.publisher != QLatin1String("Independently Published")) kept.append(r);
    }
    return kept;
}

// The result has at least one entry: the chosen result stands in when nothing is cached or nothing
// matches. Titles must agree after normalizeTitle(), while authors match loosely, by the first
// word of either name inside the other. "j. tolkien" matches "j. r. r. tolkien" through "j.", and
// a missing author on either side matches too.
QList<BookMetadata> findEditionsForWork(const BookMetadata& chosen, const std::optional<QList<BookMetadata>>& cached) {
    if (!cached || cached->isEmpty()) return {chosen};
    const QString titleKey = normalizeTitle(chosen.title.value_or(QString()));
    const QString authorKey = chosen.author.value_or(QString()).toLower().trimmed();
    QList<BookMetadata> editions;
    for (const BookMetadata& r : *cached) {
        if (normalizeTitle(r.title.value_or(QString())) != titleKey) continue;
        const QString author = r.author.value_or(QString()).toLower().trimmed();
        const bool matches = author.isEmpty() || authorKey.isEmpty() || author.contains(firstWord(authorKey)) ||
                             authorKey.contains(firstWord(author));
        if (matches) editions.append(r);
    }
    return editions.isEmpty() ? QList<BookMetadata>{chosen} : editions;
}

}  // namespace add_book_rules
