#include "screens/add_book/add_book_rules.h"

#include <random>

#include <QRegularExpression>

#include "models/book.h"
#include "utils/isbn_validator.h"
#include "widgets/book_form/price_field.h"

namespace add_book_rules {

namespace {

QString text(const QJsonValue& value) { return value.isUndefined() || value.isNull() ? QString() : Book::jsonText(value); }

void addAuthorItem(QStringList& out, const QJsonValue& item) {
    if (item.isString() && item.toString().contains(QLatin1Char(','))) {
        for (const QString& piece : item.toString().split(QLatin1Char(','))) {
            const QString name = piece.trimmed();
            if (!name.isEmpty() && !isPlaceholderAuthor(name)) out.append(name);
        }
        return;
    }
    const QString name = text(item).trimmed();
    if (!isPlaceholderAuthor(name)) out.append(name);
}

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
    const QString n = name.toLower().trimmed();
    return n.isEmpty() || placeholders.contains(n);
}

LookupFill fillFromLookup(FormValues& form, const QJsonObject& r) {
    LookupFill fill;
    fill.foundTitle = r.value(QStringLiteral("title")).isString() && !r.value(QStringLiteral("title")).toString().isEmpty();
    if (form.title.isEmpty()) {
        fill.wroteTitle = true;
        form.title = text(r.value(QStringLiteral("title")));
    }
    if (form.authors.isEmpty() && form.authorText.trimmed().isEmpty()) {
        QStringList names;
        const QJsonValue list = r.value(QStringLiteral("authors"));
        if (list.isArray()) {
            for (const QJsonValue& item : list.toArray()) addAuthorItem(names, item);
        } else if (r.contains(QStringLiteral("author")) && !r.value(QStringLiteral("author")).isNull()) {
            addAuthorItem(names, r.value(QStringLiteral("author")));
        }
        form.authors = names;
        form.authorText = names.join(QStringLiteral(", "));
    }
    if (form.publisher.isEmpty()) form.publisher = text(r.value(QStringLiteral("publisher")));
    if (form.year.isEmpty()) form.year = text(r.value(QStringLiteral("year")));
    if (form.summary.isEmpty()) form.summary = text(r.value(QStringLiteral("summary")));
    const QJsonValue pages = r.value(QStringLiteral("page_count"));
    if (form.pageCount.isEmpty() && !pages.isUndefined() && !pages.isNull()) form.pageCount = text(pages);
    const QJsonValue cover = r.value(QStringLiteral("cover_url"));
    if (!form.coverUrl && !cover.isUndefined() && !cover.isNull()) form.coverUrl = text(cover);
    const QJsonValue data = r.value(QStringLiteral("authors_data"));
    if (data.isArray()) fill.authorsData = data.toArray();
    return fill;
}

SelectionFill fillFromSelection(FormValues& form, const QJsonObject& r) {
    SelectionFill fill;
    auto has = [&r](const char* key) {
        const QJsonValue v = r.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    };
    if (has("title")) {
        fill.wroteTitle = true;
        form.title = text(r.value(QStringLiteral("title")));
    }
    if (r.value(QStringLiteral("authors")).isArray()) {
        QStringList names;
        for (const QJsonValue& item : r.value(QStringLiteral("authors")).toArray()) names.append(text(item));
        form.authors = names;
        form.authorText = names.join(QStringLiteral(", "));
    } else if (has("author")) {
        form.authorText = text(r.value(QStringLiteral("author")));
        form.authors = QStringList{form.authorText};
    }
    if (has("isbn")) form.isbn = text(r.value(QStringLiteral("isbn")));
    if (has("publisher")) form.publisher = text(r.value(QStringLiteral("publisher")));
    if (has("summary")) form.summary = text(r.value(QStringLiteral("summary")));
    if (has("publication_year")) form.year = text(r.value(QStringLiteral("publication_year")));
    if (has("page_count")) form.pageCount = text(r.value(QStringLiteral("page_count")));
    if (has("cover_url")) form.coverUrl = text(r.value(QStringLiteral("cover_url")));
    if (has("isbn")) fill.isbn = normaliseIsbn(form.isbn);
    return fill;
}

void settleAuthors(FormValues& form) {
    const QString typed = form.authorText.trimmed();
    if (typed.isEmpty()) {
        form.authors.clear();
        return;
    }
    if (typed != form.authors.join(QStringLiteral(", ")) && !form.authors.contains(typed)) form.authors.append(typed);
}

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
    return language.left(2).toUpper();
}

QString sourceLabel(const QString& source) {
    if (source.contains(QLatin1String("Inventaire"))) return QStringLiteral("INV");
    if (source.toLower().contains(QLatin1String("bnf"))) return QStringLiteral("BNF");
    if (source.contains(QLatin1String("Google"))) return QStringLiteral("GB");
    return QStringLiteral("OL");
}

QColor sourceColor(const QString& source) {
    if (source.contains(QLatin1String("Inventaire"))) return QColor(0x4C, 0xAF, 0x50);
    if (source.toLower().contains(QLatin1String("bnf"))) return QColor(0xFF, 0x98, 0x00);
    if (source.contains(QLatin1String("Google"))) return QColor(0xF4, 0x43, 0x36);
    return QColor(0x21, 0x96, 0xF3);
}

QColor coverColor(const QString& title) {
    if (title.isEmpty()) return QColor(0x9E, 0x9E, 0x9E);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(qHash(title, 0x5eed)));
    std::uniform_int_distribution<int> draw(0, 199);
    const int r = draw(rng);
    const int g = draw(rng);
    const int b = draw(rng);
    return QColor(r, g, b);
}

QList<QJsonObject> withoutSelfPublished(const QList<QJsonObject>& results) {
    QList<QJsonObject> kept;
    for (const QJsonObject& r : results) {
        if (r.value(QStringLiteral("publisher")).toString() != QLatin1String("Independently Published")) kept.append(r);
    }
    return kept;
}

QList<QJsonObject> findEditionsForWork(const QJsonObject& chosen, const std::optional<QList<QJsonObject>>& cached) {
    if (!cached || cached->isEmpty()) return {chosen};
    const QString titleKey = normalizeTitle(text(chosen.value(QStringLiteral("title"))));
    const QString authorKey = text(chosen.value(QStringLiteral("author"))).toLower().trimmed();
    QList<QJsonObject> editions;
    for (const QJsonObject& r : *cached) {
        if (normalizeTitle(text(r.value(QStringLiteral("title")))) != titleKey) continue;
        const QString author = text(r.value(QStringLiteral("author"))).toLower().trimmed();
        const bool matches = author.isEmpty() || authorKey.isEmpty() || author.contains(firstWord(authorKey)) ||
                             authorKey.contains(firstWord(author));
        if (matches) editions.append(r);
    }
    return editions.isEmpty() ? QList<QJsonObject>{chosen} : editions;
}

}  // namespace add_book_rules
