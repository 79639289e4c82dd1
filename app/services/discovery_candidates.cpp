/*
 * Turns cached JSON about series and authors into recommendation cards for books the library does
 * not hold. Each builder walks the lookups of the inputs, finds the cached payload by key or name,
 * and makes a card per volume or work. A card builder returns nothing when the title is unusable
 * or the book matches the library, and the edition pickers then supply ISBN and cover. The cache
 * is untyped, so types are checked at each step and malformed items are skipped rather than
 * failing the whole build. Lookups that yield no card are left out of the result.
 */
#include "services/discovery_candidates.h"

#include <algorithm>

#include <QJsonArray>
#include <QMap>

#include "services/discovery_payload.h"
#include "utils/discovery_service.h"

namespace discovery_candidates {

using discovery_payload::asInt;
using discovery_payload::listField;
using discovery_payload::textForm;

// Drops items that are not objects, so callers can read fields without checking each item again.
QList<QJsonObject> objectItems(const QJsonObject& holder, const QString& key) {
    QList<QJsonObject> out;
    for (const QJsonValue& item : listField(holder, key)) {
        if (item.isObject()) out.append(item.toObject());
    }
    return out;
}

QStringList textItems(const QJsonObject& holder, const QString& key) {
    QStringList out;
    for (const QJsonValue& item : listField(holder, key)) {
        if (item.isString()) out.append(item.toString());
    }
    return out;
}

// The bounds reject absurd years and also guarantee that the 64-bit value fits an int before the
// cast.
std::optional<int> yearOf(const QJsonValue& value) {
    const std::optional<qint64> year = asInt(value);
    if (!year || *year < -9999 || *year > 99999) return std::nullopt;
    return static_cast<int>(*year);
}

// The two fields may come from different editions: the ISBN is from the picked edition alone,
// while the cover may be borrowed from another one.
struct Chosen {
    std::optional<QString> isbn;
    std::optional<QString> cover;
};

// A picked edition without a text ISBN leaves the ISBN empty; no other edition is asked, since its
// ISBN could belong to another language.
Chosen chooseEdition(const QList<QJsonObject>& editions, const QStringList& languages) {
    const std::optional<QJsonObject> edition = DiscoveryCandidates::pickEdition(editions, languages);
    Chosen out;
    if (edition) {
        const QJsonValue isbn = edition->value(QStringLiteral("isbn"));
        if (isbn.isString()) out.isbn = isbn.toString();
    }
    out.cover = DiscoveryCandidates::pickCoverUrl(edition, editions);
    return out;
}

// An empty author list gives no author at all instead of an empty string.
Book externalBook(const QString& title, const Chosen& chosen, std::optional<int> year, const QStringList& authors) {
    return Book({.title = title,
                 .isbn = chosen.isbn,
                 .publicationYear = year,
                 .author = authors.isEmpty() ? std::nullopt : std::optional<QString>(authors.join(QStringLiteral(", "))),
                 .coverUrl = chosen.cover,
                 .owned = false,
                 .isPrivate = false});
}

// Makes the card of one missing volume. The ordinal is required because it is shown in the reason,
// may form the key and orders the cards in buildSeries.
std::optional<Recommendation> volumeCard(const QJsonObject& volume, const QJsonObject& payload,
                                         const DiscoverySeriesLookup& lookup, const QStringList& languages,
                                         const DiscoveryIdentityIndex& owned, const DiscoveryIdentityIndex& members) {
    const std::optional<qint64> ordinal = asInt(volume.value(QStringLiteral("ordinal")));
    const QJsonValue titleValue = volume.value(QStringLiteral("title"));
    if (!ordinal || !titleValue.isString() || titleValue.toString().trimmed().isEmpty()) return std::nullopt;
    const QString title = titleValue.toString();
    const QStringList authors = textItems(volume, QStringLiteral("authors"));
    const QList<QJsonObject> editions = objectItems(volume, QStringLiteral("editions"));
    // The members of this series are checked as well as the owned books, so a volume already in
    // the series is not offered as missing.
    if (DiscoveryCandidates::matchesLibraryIdentity({title}, authors, editions, owned, &members)) return std::nullopt;
    const Chosen chosen = chooseEdition(editions, languages);
    QString series = lookup.name.trimmed();
    // The name from the library comes first; the payload's own label is used only when that name
    // is blank.
    if (series.isEmpty()) series = textForm(payload.value(QStringLiteral("label"))).value_or(QString());
    const QString number = QString::number(*ordinal);
    // The ISBN identifies the card when there is one. Otherwise source id and ordinal do: source
    // "s1" and volume 3 give "series:s1:3".
    const QString key = chosen.isbn ? QStringLiteral("isbn:") + *chosen.isbn
                                    : QStringLiteral("series:") +
                                          textForm(payload.value(QStringLiteral("source_id"))).value_or(QString()) +
                                          QLatin1Char(':') + number;
    return Recommendation(
        {.book = externalBook(title, chosen, yearOf(volume.value(QStringLiteral("year"))), authors),
         .reasons = {{QStringLiteral("series_missing_volume"), number,
                      QMap<QString, QString>{{QStringLiteral("ordinal"), number}, {QStringLiteral("series"), series}}}},
         .source = QStringLiteral("external"),
         .key = key,
         .seriesKey = lookup.key});
}

// Makes the card of one work by an author. All known titles take part in the library check, so a
// book owned under a translated or alternative title is recognised, but the card shows the main
// title.
std::optional<Recommendation> workCard(const QJsonObject& work, const QString& sourceId, const DiscoveryAuthorLookup& lookup,
                                       const QStringList& languages, const DiscoveryIdentityIndex& owned) {
    const QJsonValue titleValue = work.value(QStringLiteral("title"));
    if (!titleValue.isString() || titleValue.toString().trimmed().isEmpty()) return std::nullopt;
    const QString title = titleValue.toString();
    QStringList titles{title};
    for (const QString& t : textItems(work, QStringLiteral("titles"))) {
        // The main title is already first in the list, and the payload may repeat it.
        if (!titles.contains(t)) titles.append(t);
    }
    const QStringList workAuthors = textItems(work, QStringLiteral("authors"));
    // A work without authors takes the name that was looked up; otherwise the title would have no
    // author to be matched with.
    const QStringList authors = workAuthors.isEmpty() ? QStringList{lookup.name} : workAuthors;
    const QList<QJsonObject> editions = objectItems(work, QStringLiteral("editions"));
    if (DiscoveryCandidates::matchesLibraryIdentity(titles, authors, editions, owned)) return std::nullopt;
    const Chosen chosen = chooseEdition(editions, languages);
    // Without an ISBN the key uses the normalised title, so differences that normalising removes
    // do not change the card's identity.
    const QString key = chosen.isbn
                            ? QStringLiteral("isbn:") + *chosen.isbn
                            : QStringLiteral("author:") + sourceId + QLatin1Char(':') + DiscoveryCandidates::identityText(title);
    return Recommendation({.book = externalBook(title, chosen, yearOf(work.value(QStringLiteral("year"))), authors),
                           .reasons = {{QStringLiteral("author_completion"), lookup.name,
                                        QMap<QString, QString>{{QStringLiteral("author"), lookup.name}}}},
                           .source = QStringLiteral("external"),
                           .key = key,
                           .seriesKey = std::nullopt});
}

}  // namespace discovery_candidates

// ---- DiscoveryCandidates

QString DiscoveryCandidates::identityText(const QString& text) {
    return DiscoveryService::normalizeIdentityText(text);
}

bool DiscoveryCandidates::matchesLibraryIdentity(const QStringList& titles, const QStringList& authors,
                                                 const QList<QJsonObject>& editions, const DiscoveryIdentityIndex& owned,
                                                 const DiscoveryIdentityIndex* members) {
    QStringList isbns;
    for (const QJsonObject& edition : editions) {
        const QJsonValue value = edition.value(QStringLiteral("isbn"));
        if (value.isString()) isbns.append(value.toString());
    }
    // The leading "::" selects the free function; without it the name would resolve to this
    // class's own member.
    return ::matchesLibraryIdentity(titles, authors, isbns, owned, members);
}

// The languages form the outer loop, so the reader's first language wins over the order of the
// editions. With {"fr", "en"} and editions tagged en, then fr, the fr edition is picked. If no
// language matches, the first edition is returned, so only an empty list gives nothing.
std::optional<QJsonObject> DiscoveryCandidates::pickEdition(const QList<QJsonObject>& editions, const QStringList& languages) {
    if (editions.isEmpty()) return std::nullopt;
    for (const QString& language : languages) {
        const QString want = language.toLower();
        const qsizetype dash = want.indexOf(QLatin1Char('-'));
        // A regional wish also accepts the plain language: "fr-CA" matches editions tagged "fr-ca"
        // or "fr", whichever comes first. The reverse does not hold, as "fr" does not match
        // "fr-ca". A dash at position 0 is not cut, which would leave an empty base.
        const QString base = dash >= 1 ? want.left(dash) : want;
        for (const QJsonObject& edition : editions) {
            const QJsonValue lang = edition.value(QStringLiteral("lang"));
            if (!lang.isString()) continue;
            const QString tag = lang.toString().toLower();
            if (tag == want || tag == base) return edition;
        }
    }
    return editions.first();
}

// The picked edition's cover is preferred so that the image suits the language; the other editions
// are tried in order only when it has no accepted address.
std::optional<QString> DiscoveryCandidates::pickCoverUrl(const std::optional<QJsonObject>& edition,
                                                         const QList<QJsonObject>& editions) {
    const auto usable = [](const QJsonValue& v) {
        return v.isString() && !v.toString().isEmpty() && discovery_payload::isAcceptedCoverUrl(v.toString());
    };
    if (edition && usable(edition->value(QStringLiteral("cover_url")))) {
        return edition->value(QStringLiteral("cover_url")).toString();
    }
    for (const QJsonObject& e : editions) {
        if (usable(e.value(QStringLiteral("cover_url")))) return e.value(QStringLiteral("cover_url")).toString();
    }
    return std::nullopt;
}

// Result entries follow the order of the series lookups. A series without a cached object, or with
// no volume left to offer, has no entry.
DiscoveryCandidateMap DiscoveryCandidates::buildSeries(const QJsonObject& cache, const DiscoveryLookupInputs& inputs,
                                                       const QStringList& languages) {
    const DiscoveryIdentityIndex owned = DiscoveryIdentityIndex::of(inputs.ownedIsbns, inputs.ownedTitleAuthorKeys);
    DiscoveryCandidateMap out;
    for (const DiscoverySeriesLookup& lookup : inputs.seriesLookups) {
        const QJsonValue entry = cache.value(lookup.key);
        if (!entry.isObject()) continue;
        const QJsonValue payload = entry.toObject().value(QStringLiteral("series"));
        if (!payload.isObject()) continue;
        const DiscoveryIdentityIndex members = DiscoveryIdentityIndex::of(lookup.memberIsbns, lookup.memberTitleAuthorKeys);
        QList<QPair<qint64, Recommendation>> kept;
        for (const QJsonObject& volume : discovery_candidates::objectItems(payload.toObject(), QStringLiteral("volumes"))) {
            std::optional<Recommendation> card =
                discovery_candidates::volumeCard(volume, payload.toObject(), lookup, languages, owned, members);
            // The fallback 0 is not reached in practice, because volumeCard makes no card without
            // an ordinal.
            if (card)
                kept.append({discovery_payload::asInt(volume.value(QStringLiteral("ordinal"))).value_or(0), std::move(*card)});
        }
        if (kept.isEmpty()) continue;
        // Volumes may be cached in any order, so they are sorted by ordinal; the stable sort keeps
        // the cached order where two share a number.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<Recommendation> cards;
        for (auto& [ordinal, card] : kept) cards.append(std::move(card));
        out.append({lookup.key, std::move(cards)});
    }
    return out;
}

// Works with the most editions come first, and the limit applies to each author separately. A
// limit of 0 or less gives an empty result.
DiscoveryCandidateMap DiscoveryCandidates::buildAuthors(const QJsonObject& cache, const DiscoveryLookupInputs& inputs,
                                                        const QStringList& languages, int limit,
                                                        const std::optional<QList<DiscoveryAuthorLookup>>& lookups) {
    const DiscoveryIdentityIndex owned = DiscoveryIdentityIndex::of(inputs.ownedIsbns, inputs.ownedTitleAuthorKeys);
    QSet<QString> seenSources;
    DiscoveryCandidateMap out;
    // Lookups passed by the caller replace those of the inputs entirely, so an empty list that is
    // passed yields no cards.
    for (const DiscoveryAuthorLookup& lookup : lookups.value_or(inputs.authorLookups)) {
        const QJsonValue entry = cache.value(lookup.name);
        if (!entry.isObject()) continue;
        const QJsonValue payloadValue = entry.toObject().value(QStringLiteral("author"));
        if (!payloadValue.isObject()) continue;
        const QJsonObject payload = payloadValue.toObject();
        const QString sourceId = discovery_payload::textForm(payload.value(QStringLiteral("source_id"))).value_or(QString());
        if (!sourceId.isEmpty()) {
            // Two spellings of a name can lead to the same source author. The first lookup keeps
            // the works and later ones are skipped, even if the first produced no card. Payloads
            // without a source id cannot be compared and are all processed.
            if (seenSources.contains(sourceId)) continue;
            seenSources.insert(sourceId);
        }
        QList<QPair<qint64, QJsonObject>> works;
        for (const QJsonObject& work : discovery_candidates::objectItems(payload, QStringLiteral("works"))) {
            // A missing count becomes -1 and so sorts after a real count of 0.
            works.append({discovery_payload::asInt(work.value(QStringLiteral("editions_count"))).value_or(-1), work});
        }
        std::stable_sort(works.begin(), works.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<Recommendation> cards;
        for (const auto& [count, work] : works) {
            // The limit counts cards made, not works examined: with a limit of 3 and the first two
            // works owned, the search goes on to the third work and beyond until three cards
            // exist.
            if (cards.size() >= limit) break;
            if (std::optional<Recommendation> card = discovery_candidates::workCard(work, sourceId, lookup, languages, owned)) {
                cards.append(std::move(*card));
            }
        }
        if (!cards.isEmpty()) out.append({lookup.name, std::move(cards)});
    }
    return out;
}
