/*
 * Splits CSV text into records and fields, guesses the delimiter, finds columns by their headers
 * and cleans ISBN and text cells. The record splitter follows quotes only to tell which line feeds
 * end a record and leaves them in the text; parseCsvLine resolves them afterwards. The column
 * finders normalise the headers themselves, so they take them raw.
 */
#include "import_columns.h"

#include <QRegularExpression>

#include "isbn_validator.h"

namespace import_columns {

namespace {

// Line feeds kept inside quotes in one record. The next one ends the record and clears the quote
// state, so a stray quote cannot swallow the rest of the file.
constexpr int kMaxQuotedLineFeeds = 8;

QStringList normalised(const QStringList& headers) {
    QStringList out;
    out.reserve(headers.size());
    for (const QString& h : headers) out << normaliseHeader(h);
    return out;
}

// The leftmost matching header wins, whatever the order of the names; in firstAlias the order of
// the aliases decides.
int firstEqual(const QStringList& headers, std::initializer_list<const char*> names) {
    for (int i = 0; i < headers.size(); ++i) {
        for (const char* n : names) {
            if (headers[i] == QLatin1String(n)) return i;
        }
    }
    return -1;
}

int firstContaining(const QStringList& headers, std::initializer_list<const char*> parts) {
    for (int i = 0; i < headers.size(); ++i) {
        for (const char* p : parts) {
            if (headers[i].contains(QLatin1String(p))) return i;
        }
    }
    return -1;
}

// The aliases decide, in their order: the first alias some header equals wins.
int firstAlias(const QStringList& rawHeaders, std::initializer_list<const char*> aliases) {
    const QStringList headers = normalised(rawHeaders);
    for (const char* a : aliases) {
        // Some aliases carry accents, so they are decoded as UTF-8 and not compared as Latin-1
        // like the names above.
        const int i = headers.indexOf(QString::fromUtf8(a));
        if (i >= 0) return i;
    }
    return -1;
}

QString cutToCodePoints(const QString& text, int maxChars) {
    int units = 0;
    int points = 0;
    while (units < text.size() && points < maxChars) {
        // A surrogate pair counts as one character and is taken whole, so the cut never leaves
        // half of it.
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
        ++points;
    }
    QString out = text.left(units);
    while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    return out;
}

}  // namespace

QString normaliseHeader(const QString& header) { return header.toLower().trimmed(); }

// Tries the whole cell as one ISBN first, then looks for an ISBN inside its text. An absent or
// empty cell gives neither an ISBN nor a rejection.
IsbnCell cleanImportedIsbn(const std::optional<QString>& raw) {
    if (!raw) return {};
    QString t = raw->trimmed();
    // Unwraps a cell written as a formula, ="9782070612758", which keeps a spreadsheet from
    // reading it as a number.
    if (t.startsWith(QLatin1Char('='))) t.remove(0, 1);
    t.remove(QLatin1Char('"'));
    t = t.trimmed();
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    // Must run before the other characters are stripped: 9782070612758.0 would otherwise keep its
    // last 0 and have 14 digits, and 9.78207E+12 would lose its exponent form.
    if (number.match(t).hasMatch() &&
        (t.contains(QLatin1Char('.')) || t.contains(QLatin1Char('e')) || t.contains(QLatin1Char('E')))) {
        t = QString::number(t.toDouble(), 'f', 0);
    }
    static const QRegularExpression notIsbn(QStringLiteral("[^0-9Xx]"));
    t.remove(notIsbn);
    // A cell without a digit or an X, such as "n/a", counts as empty, not as rejected.
    if (t.isEmpty()) return {};
    t = t.toUpper();
    // A wrong check digit is a typing slip or a number the spreadsheet rounded: not an ISBN.
    if ((t.size() == 10 || t.size() == 13) && IsbnValidator::isValid(t)) return {t, false};
    // The search reads the raw cell because stripping has run its numbers together: "Poche
    // 2070612759 (2007)" became 14 digits. A semicolon or tab turns the search off, and the cell
    // is rejected.
    if (!raw->contains(QLatin1Char(';')) && !raw->contains(QLatin1Char('\t'))) {
        // Matches 1 + 8 to 11 + 1 characters, so 10 to 13, with single hyphens allowed between
        // them. The look-arounds refuse a run that is part of a longer number or word.
        static const QRegularExpression embedded(QStringLiteral(
            "(?<![0-9A-Za-z])(?<![0-9]-)[0-9](?:-?[0-9]){8,11}-?[0-9Xx](?![0-9A-Za-z])(?!-[0-9])"));
        auto it = embedded.globalMatch(*raw);
        while (it.hasNext()) {
            QString candidate = it.next().captured(0);
            candidate.remove(QLatin1Char('-'));
            candidate = candidate.toUpper();
            if (IsbnValidator::isValid(candidate)) return {candidate, false};
        }
    }
    return {std::nullopt, true};
}

QString cleanImportedText(const std::optional<QString>& text, std::optional<int> maxChars) {
    if (!text) return {};
    QString out = text->simplified();
    // size() counts UTF-16 units, never fewer than the code points, so no text that is too long
    // slips past this test.
    if (maxChars && out.size() > *maxChars) out = cutToCodePoints(out, *maxChars);
    return out;
}

QString detectCsvDelimiter(const QString& header) {
    const auto s = header.count(QLatin1Char(';'));
    const auto t = header.count(QLatin1Char('\t'));
    const auto c = header.count(QLatin1Char(','));
    // A tie with the comma goes to the comma, and a tie between semicolon and tab to the
    // semicolon. "Title;Author;ISBN, EAN" has two semicolons and one comma, so it gives ";".
    if (c < s && s >= t) return QStringLiteral(";");
    if (c < t && s < t) return QStringLiteral("\t");
    return QStringLiteral(",");
}

// Quotes switch the quoted state wherever they stand in a field, and delimiters inside them are
// plain text: a;"b;""c""";d gives a, then b;"c", then d.
QStringList parseCsvLine(const QString& line, const QString& delimiter) {
    QStringList fields;
    QString field;
    bool quoted = false;
    const QChar quote(QLatin1Char('"'));
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (quoted) {
            if (ch == quote) {
                if (i + 1 < line.size() && line[i + 1] == quote) {
                    field += quote;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
        } else if (ch == quote) {
            quoted = true;
        } else if (!delimiter.isEmpty() && line.mid(i, delimiter.size()) == delimiter) {
            fields << field;
            field.clear();
            i += delimiter.size() - 1;
        } else {
            field += ch;
        }
    }
    // Added even when empty, so a line ending in a delimiter has an empty last field.
    fields << field;
    return fields;
}

// The quote state and the unfinished record outlive the call, so a piece may end anywhere, even
// inside quotes.
void CsvRecordSplitter::feed(QStringView text) {
    for (const QChar ch : text) {
        if (ch == QLatin1Char('"')) {
            // A doubled quote flips the state twice and so leaves it as it was.
            _quoted = !_quoted;
            _current += ch;
        } else if (ch == QLatin1Char('\n')) {
            if (_quoted && _keptLineFeeds < kMaxQuotedLineFeeds) {
                _current += ch;
                ++_keptLineFeeds;
            } else {
                endRecord();
            }
        } else {
            _current += ch;
        }
    }
}

// Call it after the last piece, or a last record without a line feed is lost. After a closing line
// feed nothing is pending and nothing is emitted.
void CsvRecordSplitter::finish() { endRecord(); }

void CsvRecordSplitter::endRecord() {
    if (!_current.trimmed().isEmpty()) _emit(_current);
    _current.clear();
    _quoted = false;
    _keptLineFeeds = 0;
}

QStringList splitCsvRecords(const QString& text) {
    QStringList records;
    CsvRecordSplitter splitter([&](const QString& r) { records << r; });
    splitter.feed(text);
    splitter.finish();
    return records;
}

int findIsbnColumn(const QStringList& rawHeaders) {
    const QStringList headers = normalised(rawHeaders);
    // An ISBN-13 column wins over a plain "isbn" column to its left. The EAN names come last and
    // must match whole, since "ean" also occurs inside other words.
    int i = firstEqual(headers, {"isbn13", "isbn 13", "isbn-13", "isbn_13"});
    if (i >= 0) return i;
    i = firstContaining(headers, {"isbn"});
    if (i >= 0) return i;
    return firstEqual(headers, {"ean", "ean13", "ean 13", "ean-13", "ean_13"});
}

int findAuthorColumn(const QStringList& rawHeaders) {
    const QStringList headers = normalised(rawHeaders);
    // Exact names go first, so "Author" wins over an earlier "Additional Authors".
    const int i = firstEqual(headers, {"author", "authors", "book_author", "book_authors", "auteur", "auteurs",
                                       "primary author", "authors labels"});
    if (i >= 0) return i;
    return firstContaining(headers, {"author", "auteur"});
}

int findRatingColumn(const QStringList& headers) {
    // Only whole headers match, so "Average Rating" is not taken for the user's own rating.
    return firstAlias(headers,
                      {"note", "ma note", "my rating", "rating", "user_rating", "user rating", "évaluation", "evaluation"});
}

int findReadingStatusColumn(const QStringList& headers) {
    return firstAlias(headers, {"statut", "statut de lecture", "état de lecture", "etat de lecture", "exclusive shelf",
                                "reading status", "reading_status", "status", "état", "etat"});
}

int findStartedDateColumn(const QStringList& headers) {
    return firstAlias(headers, {"date started", "date de début", "date de debut", "date de début de lecture",
                                "début de lecture", "debut de lecture", "started", "started_reading_at"});
}

int findFinishedDateColumn(const QStringList& headers) {
    return firstAlias(headers, {"date read", "date de lecture", "date de fin de lecture", "date de fin",
                                "fin de lecture", "lu le", "date finished", "finished", "finished_reading_at"});
}

}  // namespace import_columns
