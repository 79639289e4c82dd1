/*
 * Decides whether a candidate matches a set of books, by ISBN first and then by "title|author"
 * key. An index keeps its keys twice, as given and with the author's words sorted; a lookup sorts
 * its own key the same way, so the order of a name's words does not matter. The index compares
 * exactly, so matchesLibraryIdentity brings the raw texts into identity form before it asks.
 */
#include "utils/discovery_identity_index.h"

#include <algorithm>

#include "corewire/identity_forms.h"
#include "utils/discovery_service.h"

DiscoveryIdentityIndex DiscoveryIdentityIndex::of(QSet<QString> isbns, QSet<QString> keys) {
    DiscoveryIdentityIndex index;
    index._isbns = std::move(isbns);
    index._keys = std::move(keys);
    index._sortedKeys.reserve(index._keys.size());
    // Iterating through as_const keeps the set from detaching, which would copy it while the
    // caller still shares it. Keys that differ only in the order of the author's words fall
    // together here.
    for (const QString& key : std::as_const(index._keys)) index._sortedKeys.insert(sortAuthorWords(key));
    return index;
}

DiscoveryIdentityIndex DiscoveryIdentityIndex::of(const QStringList& isbns, const QStringList& keys) {
    return of(QSet<QString>(isbns.begin(), isbns.end()), QSet<QString>(keys.begin(), keys.end()));
}

bool DiscoveryIdentityIndex::hasKey(const QString& title, const QString& author) const {
    const QString key = title + QLatin1Char('|') + author;
    return _keys.contains(key) || _sortedKeys.contains(sortAuthorWords(key));
}

QString DiscoveryIdentityIndex::sortAuthorWords(const QString& key) {
    // The last bar is taken as the separator, so a bar within the title does no harm: "a|b|voss
    // mara" becomes "a|b|mara voss".
    const qsizetype bar = key.lastIndexOf(QLatin1Char('|'));
    if (bar < 0) return key;
    QStringList words = key.mid(bar + 1).split(QLatin1Char(' '));
    // QString's operator< compares UTF-16 code units, the order the core's copy uses too.
    std::sort(words.begin(), words.end());
    return key.left(bar + 1) + words.join(QLatin1Char(' '));
}

QString DiscoveryIdentityIndex::isbnIdentityForm(const QString& isbn) {
    return QString::fromStdString(corewire::isbnIdentityForm(isbn.toStdString()));
}

bool matchesLibraryIdentity(const QStringList& titles, const QStringList& authors, const QStringList& editionIsbns,
                            const DiscoveryIdentityIndex& index, const DiscoveryIdentityIndex* members) {
    for (const QString& raw : editionIsbns) {
        const QString isbn = DiscoveryIdentityIndex::isbnIdentityForm(raw);
        if (isbn.isEmpty()) continue;
        if (index.hasIsbn(isbn) || (members && members->hasIsbn(isbn))) return true;
    }
    // Names are normalised once, ahead of the title loop that reuses them; when none is left, no
    // title can match.
    QStringList names;
    for (const QString& author : authors) {
        const QString name = DiscoveryService::normalizeIdentityText(author);
        if (!name.isEmpty()) names << name;
    }
    for (const QString& rawTitle : titles) {
        const QString title = DiscoveryService::normalizeIdentityText(rawTitle);
        if (title.isEmpty()) continue;
        for (const QString& name : std::as_const(names)) {
            if (index.hasKey(title, name) || (members && members->hasKey(title, name))) return true;
        }
    }
    return false;
}
