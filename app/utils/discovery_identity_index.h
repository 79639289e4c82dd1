#pragma once

// Whether a book from outside the library (a hub's volume or work, a curated list's entry) is
// one of a set of books, by identity: an ISBN, or a title and one author name, compared in the
// identity forms of corewire/identity_forms.h (the forms the core writes its sets in). Author
// names also meet with their words in another order ("voss mara" for "mara voss").
//
// An index is built for one pass (one build of candidates, one ranking) and then dropped; it
// holds the two sets as given (implicitly shared, not copied) and the word-sorted keys it
// computes once.

#include <QSet>
#include <QString>
#include <QStringList>

class DiscoveryIdentityIndex final {
public:
    // `isbns` in ISBN identity form, `keys` as "title|author" in text identity form.
    static DiscoveryIdentityIndex of(QSet<QString> isbns, QSet<QString> keys);
    static DiscoveryIdentityIndex of(const QStringList& isbns, const QStringList& keys);

    const QSet<QString>& isbns() const { return _isbns; }
    const QSet<QString>& keys() const { return _keys; }
    const QSet<QString>& sortedKeys() const { return _sortedKeys; }

    // Exact membership: the caller passes an ISBN already in identity form.
    bool hasIsbn(const QString& isbn) const { return _isbns.contains(isbn); }
    // Both texts already in identity form; true for the key or its word-sorted form.
    bool hasKey(const QString& title, const QString& author) const;

    // The words after the last "|" sorted by code unit; a key without "|" as it is.
    static QString sortAuthorWords(const QString& key);
    // Trimmed, "-" and white space removed, upper case.
    static QString isbnIdentityForm(const QString& isbn);

private:
    DiscoveryIdentityIndex() = default;

    QSet<QString> _isbns;
    QSet<QString> _keys;
    QSet<QString> _sortedKeys;
};

// True when a candidate from outside is already held: one of its editions' ISBNs is in `index`
// (or in `members`, the books already filed in a series collection), else one of its titles
// with one of its authors, all taken as the hub gives them. ISBNs are tried first, so a title
// spelt differently still meets an owned edition. Empty ISBNs, titles and names take no part.
bool matchesLibraryIdentity(const QStringList& titles, const QStringList& authors, const QStringList& editionIsbns,
                            const DiscoveryIdentityIndex& index, const DiscoveryIdentityIndex* members = nullptr);
