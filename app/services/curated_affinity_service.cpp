/*
 * Ranks curated book lists by how much of each one the library already holds, and turns free list
 * tags into genre keys that feed the score. Ranking builds one index of owned books and one of
 * liked books, keeps the reviewed lists in the reader's languages, then measures each of them book
 * by book. Tags, genre names and alias words must all be in the same normalised form, because they
 * are compared as plain strings. Nothing is kept between calls except the static accent, alias and
 * label tables.
 */
#include "services/curated_affinity_service.h"

#include <algorithm>

#include "services/translation_service.h"
#include "utils/book_genres.h"
#include "utils/discovery_service.h"

namespace curated_genres {

namespace {

// The first genre to claim a token keeps it, in the order of allBookGenres(), so a name shared by
// two genres resolves to the earlier one. Names are normalised here because lookups arrive as
// normalised tokens.
QHash<QString, QString> buildLabelIndex(const TranslateByLocaleFn& translateByLocale) {
    QHash<QString, QString> index;
    for (const BookGenre& genre : book_genres::allBookGenres()) {
        const QSet<QString> names = book_genres::genreAliases(genre.key(), translateByLocale);
        for (const QString& name : names) {
            const QString token = normalizeGenreToken(name);
            // A name without a–z or 0–9 after folding, such as one in a non-Latin script,
            // normalises to an empty token and must not become a key.
            if (!token.isEmpty() && !index.contains(token)) index.insert(token, genre.key());
        }
    }
    return index;
}

// Kept once it holds something: before the translations are loaded it comes out empty.
const QHash<QString, QString>& labelIndex() {
    static QHash<QString, QString> index;
    if (index.isEmpty()) index = buildLabelIndex(TranslationService::lookupByLocale());
    return index;
}

// Whole tokens are matched, not words inside them, so the alias "science" does not catch "science
// fiction". The result keeps the order of the tags.
QStringList keysFor(const QStringList& tags, const QHash<QString, QString>& labels) {
    QStringList out;
    const QHash<QString, QString>& aliases = genreTagAliases();
    for (const QString& tag : tags) {
        const QString token = normalizeGenreToken(tag);
        if (token.isEmpty()) continue;
        QString key = labels.value(token);
        // The alias table is asked only when no genre name matches, so a genre name wins over an
        // alias with the same spelling.
        if (key.isEmpty()) key = aliases.value(token);
        // Two tags can lead to one genre: the aliases "sf" and "science fiction" both give
        // genre_scifi, which is listed once. Without this check the genre would count twice in the
        // score bonus.
        if (!key.isEmpty() && !out.contains(key)) out << key;
    }
    return out;
}

}  // namespace

// Replaces the letters of the table and passes everything else through. The table holds lower-case
// letters only, so callers must lower the case first, or "É" stays as it is.
QString foldDiacritics(const QString& text) {
    static const QHash<QChar, QString> table = [] {
        QHash<QChar, QString> t;
        const std::pair<const char16_t*, const char*> rows[] = {
            {u"àâäáãå", "a"}, {u"ç", "c"}, {u"èéêë", "e"}, {u"ìíîï", "i"}, {u"ñ", "n"}, {u"òóôöõ", "o"},
            {u"ùúûü", "u"},   {u"ýÿ", "y"}, {u"œ", "oe"},   {u"æ", "ae"},   {u"ß", "ss"}};
        for (const auto& [letters, base] : rows) {
            for (const char16_t* l = letters; *l; ++l) t.insert(QChar(*l), QString::fromLatin1(base));
        }
        return t;
    }();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto it = table.constFind(c);
        if (it != table.constEnd()) {
            out += *it;
        } else {
            out += c;
        }
    }
    return out;
}

// The order of steps matters: case is lowered for the accent table, and accents are folded before
// filtering, since an unfolded "ê" would count as a separator. "Bien-être" becomes "bien-être",
// then "bien-etre", then the pieces "bien" and "etre", joined as "bien etre", which is an alias
// word.
QString normalizeGenreToken(const QString& text) {
    const QString folded = foldDiacritics(text.toLower());
    QStringList pieces;
    QString current;
    for (const QChar c : folded) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            current += c;
        } else if (!current.isEmpty()) {
            // Reached only when a word has just ended, so a run of separators such as " - " adds
            // no empty piece.
            pieces << current;
            current.clear();
        }
    }
    // The last word has no separator after it to close it.
    if (!current.isEmpty()) pieces << current;
    return pieces.join(QLatin1Char(' '));
}

// New words must be written as normalizeGenreToken would return them, lower case, unaccented and
// with blanks for hyphens, or no tag can ever reach them.
const QHash<QString, QString>& genreTagAliases() {
    static const QHash<QString, QString> table = [] {
        // Genre key, then its words separated by "|".
        const std::pair<const char*, const char*> rows[] = {
            {"genre_arts", "art"},
            {"genre_biography", "autobiographie|biographie"},
            {"genre_classic_fiction", "classics|classiques"},
            {"genre_comics_us", "comics"},
            {"genre_contemporary_fiction", "contemporain"},
            {"genre_cooking", "cuisine|gastronomie|recettes"},
            {"genre_cyberpunk", "cyberpunk"},
            {"genre_detective", "polar"},
            {"genre_dystopia", "dystopie"},
            {"genre_epic_fantasy", "epique"},
            {"genre_essay", "essai|non fiction"},
            {"genre_fantasy", "fantasy"},
            {"genre_franco_belgian", "bd"},
            {"genre_history", "histoire"},
            {"genre_horror", "epouvante|horreur"},
            {"genre_manga", "manga|seinen|shonen"},
            {"genre_near_future", "anticipation"},
            {"genre_philosophy", "philosophie"},
            {"genre_picture_book", "album"},
            {"genre_poetry_theatre", "poesie|theatre|vers"},
            {"genre_politics_society", "antiracisme|droits civiques|feminisme|lgbtq|politique|societe"},
            {"genre_romance", "amour|romance"},
            {"genre_science", "science|vulgarisation"},
            {"genre_scifi", "science fiction|sf"},
            {"genre_spirituality", "meditation|sagesse|spiritualite"},
            {"genre_teen_fiction", "adolescent"},
            {"genre_thriller", "suspense|thriller"},
            {"genre_twentieth_century", "xxe siecle|20th century"},
            {"genre_wellbeing", "bien etre|dev personnel"},
            {"genre_young_adult", "young adult"},
            {"genre_youth", "jeunesse"},
        };
        QHash<QString, QString> t;
        for (const auto& [key, words] : rows) {
            const QStringList list = QString::fromLatin1(words).split(QLatin1Char('|'));
            // insert replaces an existing value, so a word put in two rows would belong to the
            // later row.
            for (const QString& w : list) t.insert(w, QString::fromLatin1(key));
        }
        return t;
    }();
    return table;
}

QStringList genreKeysForTags(const QStringList& tags) { return keysFor(tags, labelIndex()); }

// Builds the label index anew on each call, so the given source takes effect at once and the
// shared index stays untouched.
QStringList genreKeysForTags(const QStringList& tags, const TranslateByLocaleFn& translateByLocale) {
    return keysFor(tags, buildLabelIndex(translateByLocale));
}

}  // namespace curated_genres

namespace curated_affinity_service {

QSet<QString> setOf(const QStringList& texts) { return QSet<QString>(texts.begin(), texts.end()); }

}  // namespace curated_affinity_service

// Both rank and ownedEntryIndexes take their index from here, so they agree on which books are
// held.
DiscoveryIdentityIndex CuratedAffinityService::ownedIndex(const DiscoveryLookupInputs& inputs) {
    return DiscoveryIdentityIndex::of(curated_affinity_service::setOf(inputs.ownedIsbns),
                                      curated_affinity_service::setOf(inputs.ownedTitleAuthorKeys));
}

// Liked means the read sets of the inputs; this index is consulted only for books already found in
// the owned one.
DiscoveryIdentityIndex CuratedAffinityService::likedIndex(const DiscoveryLookupInputs& inputs) {
    return DiscoveryIdentityIndex::of(curated_affinity_service::setOf(inputs.readIsbns),
                                      curated_affinity_service::setOf(inputs.readTitleAuthorKeys));
}

QList<CuratedAffinity> CuratedAffinityService::rank(const DiscoveryLookupInputs& inputs, const QList<CuratedList>& lists,
                                                    const QHash<QString, QString>& coverIndex,
                                                    const QSet<QString>& userGenreKeys, const QStringList& readerLanguages) {
    QList<CuratedAffinity> out;
    if (inputs.hasNoIdentity()) return out;
    const QSet<QString> languages = curated_affinity_service::setOf(readerLanguages);
    const DiscoveryIdentityIndex owned = ownedIndex(inputs);
    const DiscoveryIdentityIndex liked = likedIndex(inputs);
    QList<CuratedList> reviewed;
    for (const CuratedList& list : lists) {
        if (list.curationStatus() == QLatin1String("reviewed")) reviewed.append(list);
    }
    // The filter on status runs first, so only reviewed lists are partitioned; the lists outside
    // the reader's languages are dropped here.
    const QList<CuratedList> inReaderLanguages = partitionCuratedListsByLanguage(reviewed, languages).inReaderLanguages;
    for (const CuratedList& list : inReaderLanguages) {
        if (std::optional<CuratedAffinity> a = measure(list, owned, liked, coverIndex, userGenreKeys)) out.append(std::move(*a));
    }
    // The list id settles full ties, which keeps the order independent of the order in which the
    // lists were loaded.
    std::stable_sort(out.begin(), out.end(), [](const CuratedAffinity& a, const CuratedAffinity& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.matchedCount != b.matchedCount) return a.matchedCount > b.matchedCount;
        return a.list.id() < b.list.id();
    });
    return out;
}

// Counts held books (m) and those also liked (r) among the n books of the list. The share and the
// score both divide by n, hence the early return for an empty list.
std::optional<CuratedAffinity> CuratedAffinityService::measure(const CuratedList& list, const DiscoveryIdentityIndex& owned,
                                                               const DiscoveryIdentityIndex& liked,
                                                               const QHash<QString, QString>& coverIndex,
                                                               const QSet<QString>& userGenreKeys) {
    const qsizetype n = list.books().size();
    if (n == 0) return std::nullopt;
    int m = 0;
    int r = 0;
    QStringList covers;
    for (const CuratedBook& book : list.books()) {
        const EntryMatch match = matchOne(book, owned, liked, coverIndex);
        if (!match.matched) continue;
        ++m;
        if (match.liked) ++r;
        // Keeps up to four different covers in list order; a held book without a cover still
        // counts towards m.
        if (match.coverUrl && covers.size() < 4 && !covers.contains(*match.coverUrl)) covers << *match.coverUrl;
    }
    const double share = double(m) / double(n);
    // A short list can qualify with two books: 2 of 5 is a share of 0.4 and passes, while 2 of 6
    // is about 0.33 and needs a third.
    const int threshold = share >= 0.4 ? 2 : 3;
    // The last test drops lists with little left to discover: 3 of 4 leaves one book and fails, so
    // the smallest list that can qualify has four books, two of them held.
    if (m < threshold || share < 0.2 || n - m < 2) return std::nullopt;
    int shared = 0;
    for (const QString& key : curated_genres::genreKeysForTags(list.tags())) {
        if (userGenreKeys.contains(key)) ++shared;
    }
    const double bonus = std::clamp(shared * 0.05, 0.0, 0.15);
    // With n = 10, m = 4 and r = 1 the base is (2 + 3) / 10 = 0.5; two shared genres add 0.1,
    // giving 0.6. Four shared genres would add 0.2 but are capped at 0.15.
    const double score = double(2 * r + (m - r)) / double(n) + bonus;
    return CuratedAffinity(list, m, r, score, covers);
}

// ISBNs are tried before title and author, and the first one the library owns decides the result.
// Liked state and cover are then looked up under that same ISBN, with no second try by title.
CuratedAffinityService::EntryMatch CuratedAffinityService::matchOne(const CuratedBook& book, const DiscoveryIdentityIndex& owned,
                                                                    const DiscoveryIdentityIndex& liked,
                                                                    const QHash<QString, QString>& coverIndex) {
    const QStringList isbns = book.allIsbns();
    for (const QString& raw : isbns) {
        const QString isbn = DiscoveryIdentityIndex::isbnIdentityForm(raw);
        if (isbn.isEmpty() || !owned.hasIsbn(isbn)) continue;
        const auto cover = coverIndex.constFind(isbn);
        return {true, liked.hasIsbn(isbn), cover != coverIndex.constEnd() ? std::optional<QString>(*cover) : std::nullopt};
    }
    const std::optional<QString> rawTitle = book.identityTitle();
    if (!rawTitle) return {};
    const QString title = DiscoveryService::normalizeIdentityText(*rawTitle);
    if (title.isEmpty()) return {};
    const QStringList authors = book.identityAuthors();
    for (const QString& rawAuthor : authors) {
        const QString author = DiscoveryService::normalizeIdentityText(rawAuthor);
        if (author.isEmpty()) continue;
        const QString key = title + QLatin1Char('|') + author;
        // Accepts the exact key, or the key with its author words sorted, so "title|first last"
        // also meets "title|last first". The cover below is looked up under the exact key only.
        if (!owned.keys().contains(key) && !owned.sortedKeys().contains(DiscoveryIdentityIndex::sortAuthorWords(key))) continue;
        const auto cover = coverIndex.constFind(key);
        return {true, liked.hasKey(title, author),
                cover != coverIndex.constEnd() ? std::optional<QString>(*cover) : std::nullopt};
    }
    return {};
}

// Uses the same matching as the ranking, with an empty cover index because only the matched flag
// is read.
QSet<int> CuratedAffinityService::ownedEntryIndexes(const DiscoveryLookupInputs& inputs, const CuratedList& list) {
    QSet<int> out;
    if (inputs.hasNoIdentity()) return out;
    const DiscoveryIdentityIndex owned = ownedIndex(inputs);
    const DiscoveryIdentityIndex liked = likedIndex(inputs);
    const QHash<QString, QString> noCovers;
    for (int i = 0; i < int(list.books().size()); ++i) {
        if (matchOne(list.books()[i], owned, liked, noCovers).matched) out.insert(i);
    }
    return out;
}
