/*
 * Turns a flat list of search results into ranked works, each holding its distinct editions with
 * the best one first. groupResultsByWork drives the rest: it keys results by normalised title and
 * author, merges works of one author whose titles nearly agree, ranks the editions, drops
 * duplicates and finally orders the works. The key "title|author" is also the work's id and is
 * split again for the title comparison, so building and splitting must change together. The
 * language list steers both the edition scores and the order of works.
 */
#include "utils/work_grouping.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QDebug>
#include <QHash>
#include <QSet>

namespace work_grouping {

namespace {

// The first entry of each group is its two-letter code.
const std::array<QStringList, 10>& groupingLanguageAliases() {
    // Entries must be lower case, because langMatches looks up lower-cased stems in them.
    static const std::array<QStringList, 10> groups{
        QStringList{QStringLiteral("fr"), QStringLiteral("fre"), QStringLiteral("fra"), QStringLiteral("french"),
                    QStringLiteral("français")},
        QStringList{QStringLiteral("en"), QStringLiteral("eng"), QStringLiteral("english")},
        QStringList{QStringLiteral("es"), QStringLiteral("spa"), QStringLiteral("spanish"), QStringLiteral("español")},
        QStringList{QStringLiteral("de"), QStringLiteral("ger"), QStringLiteral("deu"), QStringLiteral("german"),
                    QStringLiteral("deutsch")},
        QStringList{QStringLiteral("it"), QStringLiteral("ita"), QStringLiteral("italian"), QStringLiteral("italiano")},
        QStringList{QStringLiteral("pt"), QStringLiteral("por"), QStringLiteral("portuguese"), QStringLiteral("português")},
        QStringList{QStringLiteral("nl"), QStringLiteral("dut"), QStringLiteral("nld"), QStringLiteral("dutch"),
                    QStringLiteral("nederlands")},
        QStringList{QStringLiteral("ru"), QStringLiteral("rus"), QStringLiteral("russian")},
        QStringList{QStringLiteral("ja"), QStringLiteral("jpn"), QStringLiteral("japanese")},
        QStringList{QStringLiteral("zh"), QStringLiteral("chi"), QStringLiteral("zho"), QStringLiteral("chinese")},
    };
    return groups;
}

// Looked for in the lower-cased publisher, in this order.
const QStringList& selfPublishingMarkers() {
    static const QStringList markers{QStringLiteral("createspace"),  QStringLiteral("independently published"),
                                     QStringLiteral("autopublié"),   QStringLiteral("auto-édition"),
                                     QStringLiteral("lulu.com"),     QStringLiteral("kindle direct")};
    return markers;
}

QString groupingText(const std::optional<QString>& field) { return field.value_or(QString()); }

// Only a plain whole number counts: "1987-05" gives no year, so that edition ranks behind dated
// ones of equal score.
std::optional<qint64> groupingYear(const BookMetadata& o) {
    if (!o.publicationYear) return std::nullopt;
    bool ok = false;
    const qint64 year = o.publicationYear->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(year) : std::nullopt;
}

// The text before the first "-" or "_", lower-cased.
QString languageStem(const QString& value) {
    qsizetype cut = value.size();
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'-' || value.at(i) == u'_') {
            cut = i;
            break;
        }
    }
    return value.left(cut).toLower();
}

// The text after the first "|" and up to a further one.
QString authorPartOfKey(const QString& key) {
    // normalizeTitle drops every "|", so in a key built by groupResultsByWork the first bar is the
    // separator.
    const qsizetype bar = key.indexOf(u'|');
    if (bar < 0) return QString();
    const qsizetype next = key.indexOf(u'|', bar + 1);
    return next < 0 ? key.mid(bar + 1) : key.mid(bar + 1, next - bar - 1);
}

// Words of one or two letters, such as "le" or "of", are left out so that they cannot decide a
// match. A title made only of such words gives an empty list, which keeps its work out of the
// merging.
QStringList longTitleWords(const QString& key) {
    const qsizetype bar = key.indexOf(u'|');
    const QString title = bar < 0 ? key : key.left(bar);
    QStringList out;
    for (const QString& word : title.split(u' ', Qt::SkipEmptyParts)) {
        if (word.size() > 2) out.append(word);
    }
    return out;
}

// Each word of the shorter title needs a similar word anywhere in the longer one; order and
// surplus words do not matter, so "sapiens" matches "sapiens brief history". An empty shorter list
// would match anything, so the caller rules it out first.
bool titlesMatch(const QStringList& shorter, const QStringList& longer) {
    for (const QString& word : shorter) {
        const bool found = std::any_of(longer.begin(), longer.end(), [&](const QString& other) { return similarWords(word, other); });
        if (!found) return false;
    }
    return true;
}

// Google Books, by the services' display name or by the core's source id.
bool isGoogleSource(const QString& source) {
    return source == QLatin1String("Google") || source == QLatin1String("google_books");
}

}  // namespace

// A chosen filter replaces the reading languages altogether. "*" gives an empty list, which
// switches off both the language part of editionScore and the boost for works.
QStringList scoringLanguages(const std::optional<QString>& filter, const QStringList& readingLanguages) {
    if (!filter) return readingLanguages;
    if (*filter == QLatin1String("*")) return {};
    return {*filter};
}

bool langMatches(const QString& a, const QString& b) {
    // An unknown language matches nothing, not even another unknown one.
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString x = languageStem(a);
    const QString y = languageStem(b);
    if (x == y) return true;
    // Reached when the stems differ: "pt-BR" and "por" become "pt" and "por", which meet in one
    // group.
    for (const QStringList& group : groupingLanguageAliases()) {
        if (group.contains(x) && group.contains(y)) return true;
    }
    return false;
}

// Accented letters are dropped, not replaced by their base letter: "L'Été à Paris" becomes "lt
// paris". The final simplification closes the gaps that removed characters leave between words.
QString normalizeTitle(const QString& title) {
    const QString lower = title.toLower();
    QString kept;
    kept.reserve(lower.size());
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (ascii || c.isSpace()) kept.append(c);
    }
    return kept.simplified();
}

// Reduces a name to the part both word orders share: "Verne, Jules" and "Jules Verne" both give
// "verne". An empty result marks a work as having no author, which excludes it from the merging of
// similar titles.
QString normalizeAuthorForGrouping(const QString& author) {
    const QString a = author.toLower().trimmed();
    if (a.isEmpty()) return QString();
    const qsizetype comma = a.indexOf(u',');
    if (comma >= 0) return a.left(comma).trimmed();
    const QStringList words = a.simplified().split(u' ', Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.last();
}

// Compares letters at equal positions and divides by the longer length. "theatre" and "theater"
// share their first five of seven letters, about 0.71, and pass; "colour" and "color" share four
// of six and fail.
bool similarWords(const QString& a, const QString& b) {
    if (a == b) return true;
    const qsizetype shorter = std::min(a.size(), b.size());
    const qsizetype longer = std::max(a.size(), b.size());
    if (longer == 0) return true;
    int same = 0;
    for (qsizetype k = 0; k < shorter; ++k) {
        if (a.at(k) == b.at(k)) ++same;
    }
    return static_cast<double>(same) / static_cast<double>(longer) > 0.7;
}

int bestRelevanceScore(const QList<BookMetadata>& editions) {
    int best = 0;
    for (const BookMetadata& e : editions) {
        if (!e.relevanceScore) continue;
        const double truncated = std::trunc(*e.relevanceScore);
        // Infinite and NaN scores are skipped, and the clamp below keeps the conversion within int
        // with room for the later boost. Negative scores cannot beat the starting 0, so 0 is also
        // the answer when no edition has a score.
        if (!std::isfinite(truncated)) continue;
        best = std::max(best, static_cast<int>(std::clamp(truncated, -1e9, 1e9)));
    }
    return best;
}

// The parts simply add up: a wanted language, a cover, an ISBN and an ordinary publisher give 100
// + 80 + 10 + 20 = 210. A self-publishing marker costs 150, more than a cover and an ISBN bring in
// together.
int editionScore(const BookMetadata& edition, const QStringList& languages) {
    int score = 0;
    const QString language = groupingText(edition.language).toLower();
    if (!languages.isEmpty() && !language.isEmpty()) {
        const bool matches = std::any_of(languages.begin(), languages.end(),
                                         [&](const QString& wanted) { return langMatches(language, wanted); });
        // A known but unwanted language costs 50, while a missing one leaves the score at 0.
        score = matches ? 100 : -50;
    }
    if (!groupingText(edition.coverUrl).isEmpty()) score += 80;
    if (!groupingText(edition.isbn).isEmpty()) score += 10;
    const QString publisher = groupingText(edition.publisher).toLower().trimmed();
    if (!publisher.isEmpty()) {
        const QStringList& markers = selfPublishingMarkers();
        const bool self = std::any_of(markers.begin(), markers.end(), [&](const QString& m) { return publisher.contains(m); });
        score += self ? -150 : 20;
    }
    if (isGoogleSource(groupingText(edition.source))) score -= 25;
    return score;
}

QString normalizeIsbn(const QString& isbn) {
    QString clean;
    for (const QChar c : isbn) {
        if ((c >= u'0' && c <= u'9') || c == u'X' || c == u'x') clean.append(c);
    }
    // A ten-digit ISBN and its 978 form share nine digits and differ in the check digit, so both
    // are cut to those nine: 978-0-306-40615-7 and 0-306-40615-2 give "030640615". Other
    // thirteen-digit numbers stay whole.
    if (clean.size() == 13 && clean.startsWith(QLatin1String("978"))) return clean.mid(3, 9);
    if (clean.size() == 10) return clean.left(9);
    return clean;
}

// Two editions count as duplicates as soon as they share one key. The prefixes keep an ISBN from
// ever equalling a cover address.
QStringList editionKeys(const BookMetadata& edition) {
    QStringList keys;
    const QString isbn = groupingText(edition.isbn).trimmed();
    if (isbn.size() >= 10) keys.append(QStringLiteral("isbn:") + normalizeIsbn(isbn));
    const QString cover = groupingText(edition.coverUrl).trimmed();
    if (!cover.isEmpty()) keys.append(QStringLiteral("cover:") + cover);
    // Title, publisher and year stand in only when neither an ISBN nor a cover identifies the
    // edition, so the list is never empty.
    if (keys.isEmpty()) {
        const std::optional<qint64> year = groupingYear(edition);
        keys.append(QStringLiteral("visual:") + groupingText(edition.title).toLower().trimmed() + u'|' +
                    groupingText(edition.publisher).toLower().trimmed() + u'|' +
                    (year ? QString::number(*year) : QString()));
    }
    return keys;
}

QList<SearchWork> groupResultsByWork(const QList<BookMetadata>& results, const QStringList& languages) {
    // Step 1: one work per normalised title and author, in order of first appearance.
    QList<SearchWork> works;
    // Holds positions in works, not pointers, because appending may move the elements.
    QHash<QString, qsizetype> byKey;
    for (const BookMetadata& r : results) {
        const QString title = groupingText(r.title);
        const QString author = groupingText(r.author);
        const QString key = normalizeTitle(title) + u'|' + normalizeAuthorForGrouping(author);
        const auto found = byKey.constFind(key);
        if (found != byKey.constEnd()) {
            works[*found].editions.append(r);
            continue;
        }
        byKey.insert(key, works.size());
        SearchWork w;
        w.workId = key;
        // The title and author shown are those of the first result with this key; later ones add
        // only their edition.
        w.title = title;
        if (!author.isEmpty()) w.author = author;
        w.editions.append(r);
        works.append(std::move(w));
    }

    // Step 2: near-identical titles of one author merge into the more relevant work.
    QList<bool> absorbed(works.size(), false);
    for (qsizetype a = 0; a < works.size(); ++a) {
        if (absorbed[a]) continue;
        const QString authorA = authorPartOfKey(works[a].workId);
        // Without an author a similar title is not enough to merge on.
        if (authorA.isEmpty()) continue;
        for (qsizetype b = a + 1; b < works.size(); ++b) {
            if (absorbed[b]) continue;
            if (authorPartOfKey(works[b].workId) != authorA) continue;
            const QStringList wordsA = longTitleWords(works[a].workId);
            const QStringList wordsB = longTitleWords(works[b].workId);
            if (wordsA.isEmpty() || wordsB.isEmpty()) continue;
            const bool bShorter = wordsB.size() < wordsA.size();
            if (!titlesMatch(bShorter ? wordsB : wordsA, bShorter ? wordsA : wordsB)) continue;
            // The later work wins only with a strictly higher relevance. It then takes over the
            // editions, and the outer loop compares it with the works after it once its turn
            // comes; this work is finished, hence the break.
            if (bestRelevanceScore(works[b].editions) > bestRelevanceScore(works[a].editions)) {
                works[b].editions.append(works[a].editions);
                absorbed[a] = true;
                break;
            }
            // The surviving work keeps its id, so further titles are still compared with its own
            // words, not with those of the work it took in.
            works[a].editions.append(works[b].editions);
            absorbed[b] = true;
        }
    }
    QList<SearchWork> kept;
    for (qsizetype i = 0; i < works.size(); ++i) {
        if (!absorbed[i]) kept.append(std::move(works[i]));
    }

    // Steps 3 and 4: editions ranked, duplicates dropped.
    for (SearchWork& w : kept) {
        QList<QPair<int, BookMetadata>> scored;
        for (const BookMetadata& e : w.editions) scored.append({editionScore(e, languages), e});
        // Higher score first, then the newer year, then dated before undated; full ties keep the
        // order in which the editions were gathered.
        std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) {
            if (x.first != y.first) return x.first > y.first;
            const std::optional<qint64> yx = groupingYear(x.second);
            const std::optional<qint64> yy = groupingYear(y.second);
            if (yx && yy) return *yx > *yy;
            return yx.has_value() && !yy.has_value();
        });
        // Runs after the sort, so the best-ranked of several duplicates is the one that stays.
        QSet<QString> seen;
        QList<BookMetadata> unique;
        for (const auto& [score, e] : scored) {
            const QStringList keys = editionKeys(e);
            const bool duplicate = std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return seen.contains(k); });
            // A dropped edition leaves no keys behind. If the first has ISBN x, the second ISBN x
            // and cover y, and the third only cover y, the second goes and the third stays.
            if (duplicate) continue;
            for (const QString& k : keys) seen.insert(k);
            unique.append(e);
        }
        w.editions = unique;
    }

    // Logged before the final ranking, so these are the first five works in order of appearance,
    // not the top five of the answer.
    qDebug().noquote() << QStringLiteral("🔄 SORTING WORKS v2 (langs=[") + languages.join(QStringLiteral(", ")) +
                              QStringLiteral("]):");
    int logged = 0;
    for (const SearchWork& w : kept) {
        if (logged >= 5) break;
        if (w.editions.isEmpty()) continue;
        ++logged;
        const QString lang = groupingText(w.editions.first().language);
        qDebug().noquote() << QStringLiteral("  📖 \"") + w.title + QStringLiteral("\" → lang=") +
                                  (lang.isEmpty() ? QStringLiteral("NULL") : lang) + QStringLiteral(", relevance=") +
                                  QString::number(bestRelevanceScore(w.editions));
    }

    // Step 5: works by relevance, boosted when their first edition is in a scoring language.
    struct Ranked {
        // Includes the boost, unlike the relevance logged above.
        int relevance;
        int firstScore;
        SearchWork work;
    };
    QList<Ranked> ranked;
    for (SearchWork& w : kept) {
        const int first = w.editions.isEmpty() ? 0 : editionScore(w.editions.first(), languages);
        // Read after duplicates were dropped, so only the remaining editions count.
        int relevance = bestRelevanceScore(w.editions);
        // A relevance of 50 whose first edition scores 210 becomes 130 and passes an unboosted
        // 120.
        if (!languages.isEmpty() && first >= 100) relevance += 80;
        // The work is moved away only here, after both numbers have been read from its editions.
        ranked.append({relevance, first, std::move(w)});
    }
    // Works equal in both numbers keep their order of first appearance, because the sort is
    // stable.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
        if (x.relevance != y.relevance) return x.relevance > y.relevance;
        return x.firstScore > y.firstScore;
    });
    QList<SearchWork> out;
    for (Ranked& r : ranked) out.append(std::move(r.work));
    return out;
}

}  // namespace work_grouping
