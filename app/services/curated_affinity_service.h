#pragma once

// How well each curated list fits the library, from the core's identity sets of the owned and
// of the liked books (DiscoveryLookupInputs). A list qualifies when the library holds a fair
// share of it but not all of it: at least 2 books held when they are 40 % of it or more, else at
// least 3, and at least 20 %; and at least 2 books not held. Its score counts each held book 1
// and each held and liked one 2, over the list's size, plus 0.05 per genre its tags share with
// the user's favourite genres (at most 0.15). A book is held when one of its ISBNs (main, then
// alternative editions) is, else by its title and one of its authors in identity form
// (DiscoveryIdentityIndex, author words in any order).
//
//   const QList<CuratedAffinity> ranked = CuratedAffinityService::rank(
//       inputs, CuratedListsService::instance().loadAllLists(), coverIndex, favouriteGenreKeys, {"fr", "en"});
//
// Only reviewed lists declaring one of the reader's languages are ranked. Synchronous and
// stateless but for the genre label index (built once from the genre names of the eight UI
// languages).

#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "models/curated_affinity.h"
#include "models/curated_list.h"
#include "models/discovery_lookup_inputs.h"
#include "utils/discovery_identity_index.h"
#include "utils/translation_lookup.h"

class CuratedAffinityService final {
public:
    CuratedAffinityService() = delete;

    struct EntryMatch {
        bool matched = false;
        bool liked = false;
        std::optional<QString> coverUrl;
    };

    // Highest score first; then most books held; then list id ascending. Empty when the library
    // has no identity at all. `coverIndex`: ISBN identity form, or identity key, → cover address
    // of the owned copy.
    static QList<CuratedAffinity> rank(const DiscoveryLookupInputs& inputs, const QList<CuratedList>& lists,
                                       const QHash<QString, QString>& coverIndex, const QSet<QString>& userGenreKeys,
                                       const QStringList& readerLanguages);
    // None when the list does not qualify.
    static std::optional<CuratedAffinity> measure(const CuratedList& list, const DiscoveryIdentityIndex& owned,
                                                  const DiscoveryIdentityIndex& liked,
                                                  const QHash<QString, QString>& coverIndex,
                                                  const QSet<QString>& userGenreKeys);
    static EntryMatch matchOne(const CuratedBook& book, const DiscoveryIdentityIndex& owned,
                               const DiscoveryIdentityIndex& liked, const QHash<QString, QString>& coverIndex);
    // Positions (from 0) in `list.books()` of the books the library holds.
    static QSet<int> ownedEntryIndexes(const DiscoveryLookupInputs& inputs, const CuratedList& list);

    static DiscoveryIdentityIndex ownedIndex(const DiscoveryLookupInputs& inputs);
    static DiscoveryIdentityIndex likedIndex(const DiscoveryLookupInputs& inputs);
};

namespace curated_genres {

// The genre keys ("genre_…") that free list tags stand for, in order of first appearance: a
// tag's token is looked up among the genre names of the eight UI languages, then in the alias
// table below. Tags that name no genre are skipped.
QStringList genreKeysForTags(const QStringList& tags);
// The same with another label source (tests); nothing is kept.
QStringList genreKeysForTags(const QStringList& tags, const TranslateByLocaleFn& translateByLocale);

// Lower case, common Latin accents folded ("œ" → "oe", "ß" → "ss"), then the runs of a–z and
// 0–9 joined by single blanks: "Science-Fiction" → "science fiction", "XXe siècle" → "xxe siecle".
QString normalizeGenreToken(const QString& text);
QString foldDiacritics(const QString& text);
// Normalised tag word → genre key, for words the genre names do not cover.
const QHash<QString, QString>& genreTagAliases();

}  // namespace curated_genres
