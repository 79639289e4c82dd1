/*
 * Gives editions their short source and language labels, orders them for a picker, and finds a
 * cover to borrow from a sibling edition. Language labels come from two fixed tables that share
 * one lookup and fallback; the work table's labels also serve to compare languages when a cover is
 * sought. Apart from those tables nothing is kept between calls. Indexes refer to the list passed
 * in, so a caller that shows the result of pickerOrder must pass that same ordered list to
 * initialIndexFor and fallbackCover.
 */
#include "utils/edition_labels.h"

#include <algorithm>

#include <QHash>

namespace edition_labels {

namespace {

// Several spellings lead to one label, so "fre", "fra" and "french" compare as the same language.
// Keys must be lower case, since labelFrom lowers the text before looking it up.
const QHash<QString, QString>& workLanguageTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto add = [&t](const char* label, std::initializer_list<const char*> values) {
            for (const char* v : values) t.insert(QString::fromLatin1(v), QString::fromLatin1(label));
        };
        add("FR", {"fr", "fre", "fra", "french"});
        add("EN", {"en", "eng", "english"});
        add("ES", {"es", "spa", "spanish"});
        add("DE", {"de", "ger", "deu", "german"});
        add("IT", {"it", "ita", "italian"});
        add("PT", {"pt", "por", "portuguese"});
        add("NL", {"nl", "dut", "nld", "dutch"});
        add("RU", {"ru", "rus", "russian"});
        add("JA", {"ja", "jpn", "japanese"});
        add("ZH", {"zh", "chi", "zho", "chinese"});
        return t;
    }();
    return table;
}

// Holds codes only, and for fewer languages, so the two tables can differ: "spanish" gives "ES"
// from the work table, but is not found here and falls back to "SP".
const QHash<QString, QString>& sheetLanguageTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto add = [&t](const char* label, std::initializer_list<const char*> values) {
            for (const char* v : values) t.insert(QString::fromLatin1(v), QString::fromLatin1(label));
        };
        add("FR", {"fr", "fre", "fra"});
        add("EN", {"en", "eng"});
        add("ES", {"es", "spa"});
        add("DE", {"de", "ger", "deu"});
        add("IT", {"it", "ita"});
        add("PT", {"pt", "por"});
        return t;
    }();
    return table;
}

QString labelFrom(const QHash<QString, QString>& table, const QString& language) {
    if (language.isEmpty()) return QString();
    const QString lower = language.toLower();
    const auto found = table.constFind(lower);
    if (found != table.constEnd()) return *found;
    // Text that is not in the table is cut to its first two characters: "pt-BR" gives "PT".
    return language.left(2).toUpper();
}

QString lowerTextOf(const std::optional<QString>& field) { return field.value_or(QString()).toLower(); }

// The rank of an edition in the picker: lower comes first.
int pickerRank(const BookMetadata& e) {
    // Cover and publisher together rank 0, a cover alone 1, a publisher alone 2. The ISBN counts
    // only when both are missing, where it separates 3 from 4.
    const bool cover = nonEmptyText(e.coverUrl).has_value();
    const bool publisher = nonEmptyText(e.publisher).has_value();
    if (cover && publisher) return 0;
    if (cover) return 1;
    if (publisher) return 2;
    if (nonEmptyText(e.isbn)) return 3;
    return 4;
}

// Keeps ASCII digits and X alone, so punctuation and case do not matter: "2-07 x" becomes "207X".
// ISBN-10 and ISBN-13 are not converted into each other and stay different keys.
QString pickerIsbnKey(const BookMetadata& e) {
    const QString text = e.isbn.value_or(QString());
    QString clean;
    for (const QChar c : text.toUpper()) {
        if ((c >= u'0' && c <= u'9') || c == u'X') clean.append(c);
    }
    return clean;
}

}  // namespace

SourceBadge sourceBadge(const QString& source) {
    // The stand-in core names its sources by id ("inventaire", "google_books"), the services by
    // display name ("Inventaire", "Google"): both read the same.
    if (source.contains(QLatin1String("Inventaire")) || source == QLatin1String("inventaire")) return SourceBadge::Inventaire;
    if (source.toLower().contains(QLatin1String("bnf"))) return SourceBadge::Bnf;
    if (source.contains(QLatin1String("Google")) || source == QLatin1String("google_books")) return SourceBadge::Google;
    // A source not recognised above, an empty one included, ends up here.
    return SourceBadge::OpenLibrary;
}

QString sourceBadgeText(SourceBadge badge) {
    switch (badge) {
        case SourceBadge::Inventaire:
            return QStringLiteral("INV");
        case SourceBadge::Bnf:
            return QStringLiteral("BNF");
        case SourceBadge::Google:
            return QStringLiteral("GB");
        case SourceBadge::OpenLibrary:
            break;
    }
    return QStringLiteral("OL");
}

QString workLanguageLabel(const QString& language) { return labelFrom(workLanguageTable(), language); }
QString sheetLanguageLabel(const QString& language) { return labelFrom(sheetLanguageTable(), language); }

QString truncateSummary(const QString& summary) {
    constexpr qsizetype kMax = 120;
    if (summary.size() <= kMax) return summary;
    QString cut = summary.left(kMax);
    const qsizetype space = cut.lastIndexOf(u' ');
    // Goes back to a word boundary only when the last space lies beyond index 84, so that one long
    // word does not cost too much text. A space at 110 leaves 110 characters plus the dots; one at
    // 60 is ignored and all 120 stay.
    if (space > 84) cut = cut.left(space);
    return cut + QStringLiteral("...");
}

std::optional<QString> nonEmptyText(const std::optional<QString>& field) {
    if (!field || field->isEmpty()) return std::nullopt;
    return field;
}

std::optional<QString> fallbackCover(const QList<BookMetadata>& editions, qsizetype index) {
    if (index < 0 || index >= editions.size()) return std::nullopt;
    const BookMetadata& self = editions.at(index);
    const QString label = workLanguageLabel(self.language.value_or(QString()));
    const QString publisher = lowerTextOf(self.publisher);
    std::optional<QString> best;
    // Starting below 0 lets a cover with no matching language or publisher be chosen when nothing
    // better exists.
    int bestScore = -1;
    for (qsizetype i = 0; i < editions.size(); ++i) {
        if (i == index) continue;
        const std::optional<QString> cover = nonEmptyText(editions.at(i).coverUrl);
        if (!cover) continue;
        int score = 0;
        // Language weighs more than publisher: a sibling matching only the language scores 10 and
        // beats one matching only the publisher with 5, while both together give 15. Empty values
        // are not compared, so two unknown languages do not count as a match.
        if (!label.isEmpty() && label == workLanguageLabel(editions.at(i).language.value_or(QString()))) score += 10;
        if (!publisher.isEmpty() && publisher == lowerTextOf(editions.at(i).publisher)) score += 5;
        // The strict comparison keeps the earliest edition among equal scores.
        if (score > bestScore) {
            bestScore = score;
            best = cover;
        }
    }
    return best;
}

QList<BookMetadata> pickerOrder(const QList<BookMetadata>& editions) {
    QList<BookMetadata> out = editions;
    // The stable sort keeps the incoming order among editions of equal rank.
    std::stable_sort(out.begin(), out.end(), [](const BookMetadata& a, const BookMetadata& b) { return pickerRank(a) < pickerRank(b); });
    return out;
}

int initialIndexFor(const QList<BookMetadata>& editions, const BookMetadata& picked) {
    // Records compare by content here: two editions equal in every key are the same choice.
    const qsizetype same = editions.indexOf(picked);
    if (same >= 0) return static_cast<int>(same);
    const QString isbn = pickerIsbnKey(picked);
    // Without this check, a pick lacking an ISBN would match the first edition that lacks one as
    // well.
    if (isbn.isEmpty()) return 0;
    for (qsizetype i = 0; i < editions.size(); ++i) {
        if (pickerIsbnKey(editions.at(i)) == isbn) return static_cast<int>(i);
    }
    // 0 is also the answer for an empty list, so the caller must check the list before using it as
    // an index.
    return 0;
}

}  // namespace edition_labels
