/*
 * Chooses texts, titles, authors and ISBNs from curated list data that may be incomplete. Language
 * lookups go through ordered code and text pairs, trying the preferred codes in turn before
 * settling for the first entry. A book without a title or authors falls back on its note, read as
 * "Title - Author (year)". The partition at the end sorts whole lists by the languages they
 * declare.
 */
#include "models/curated_list.h"

#include <stdexcept>

#include <QRegularExpression>

namespace curated_texts {

std::optional<QString> pick(const LanguageTexts& texts, const QString& language) {
    if (texts.isEmpty()) return std::nullopt;
    // Preference goes before file order: with entries de, en and a request for fr, the result is
    // en. If a code occurs twice, its first entry wins, and a matching entry is returned even when
    // its text is empty.
    for (const QString& wanted : {language, QStringLiteral("en"), QStringLiteral("default")}) {
        for (const auto& [code, text] : texts) {
            if (code == wanted) return text;
        }
    }
    return texts.first().second;
}

}  // namespace curated_texts

std::optional<QString> CuratedBook::displayTitle() const {
    if (_f.title) {
        const QString t = _f.title->trimmed();
        if (!t.isEmpty()) return t;
    }
    if (!_f.note) return std::nullopt;
    const QString note = _f.note->trimmed();
    if (note.isEmpty()) return std::nullopt;
    // The note is already trimmed, so it cannot start with the separator: cut is either -1 or at
    // least 1, and the part before it is not blank.
    const qsizetype cut = note.indexOf(QStringLiteral(" - "));
    if (cut >= 1) return note.left(cut).trimmed();
    return note;
}

QStringList CuratedBook::allIsbns() const {
    QStringList out;
    if (!_f.isbn.trimmed().isEmpty()) out << _f.isbn;
    if (_f.altEditions) {
        for (const auto& edition : *_f.altEditions) {
            if (!edition.second.trimmed().isEmpty()) out << edition.second;
        }
    }
    return out;
}

std::optional<QString> CuratedBook::identityTitle() const {
    if (_f.title) {
        const QString t = _f.title->trimmed();
        if (!t.isEmpty()) return t;
    }
    // Unlike displayTitle, a note without the separator gives nothing, because free text used as a
    // title could match the wrong book.
    if (!_f.note) return std::nullopt;
    const qsizetype cut = _f.note->indexOf(QStringLiteral(" - "));
    if (cut < 1) return std::nullopt;
    return _f.note->left(cut).trimmed();
}

QStringList CuratedBook::identityAuthors() const {
    if (_f.authors && !_f.authors->isEmpty()) return *_f.authors;
    if (!_f.note) return {};
    const qsizetype cut = _f.note->indexOf(QStringLiteral(" - "));
    if (cut < 1) return {};
    static const QRegularExpression year(QStringLiteral("\\(\\s*[0-9]{3,4}\\s*\\)"));
    // Skips the three characters of the separator. With "Title - Author (1999)", cut is 5, the
    // rest is "Author (1999)", and removing the year and trimming leaves "Author". Several names
    // in a note stay together as one entry.
    QString rest = _f.note->mid(cut + 3);
    rest.remove(year);
    rest = rest.trimmed();
    if (rest.isEmpty()) return {};
    return {rest};
}

QString CuratedBook::isbnForLanguages(const QStringList& languages) const {
    if (!_f.altEditions) return _f.isbn;
    for (const QString& language : languages) {
        const std::optional<QString> edition = altEditionFor(language);
        // An edition filed with an empty ISBN is passed over, so the next language gets its turn.
        // The caller's order decides, not the file's.
        if (edition && !edition->isEmpty()) return *edition;
    }
    return _f.isbn;
}

std::optional<QString> CuratedBook::altEditionFor(const QString& language) const {
    if (!_f.altEditions) return std::nullopt;
    for (const auto& [code, isbn] : *_f.altEditions) {
        if (code == language) return isbn;
    }
    return std::nullopt;
}

// Returns a changed copy; passing no value clears the cover.
CuratedBook CuratedBook::withCoverUrl(std::optional<QString> coverUrl) const {
    Fields f = _f;
    f.coverUrl = std::move(coverUrl);
    return CuratedBook(std::move(f));
}

// Compares field by field, so a new member of Fields must be added here too. Alternative editions
// in a different order make books unequal.
bool CuratedBook::operator==(const CuratedBook& o) const {
    return _f.isbn == o._f.isbn && _f.note == o._f.note && _f.altEditions == o._f.altEditions &&
           _f.publisher == o._f.publisher && _f.publishedDate == o._f.publishedDate && _f.description == o._f.description &&
           _f.authors == o._f.authors && _f.pageCount == o._f.pageCount && _f.coverUrl == o._f.coverUrl && _f.title == o._f.title;
}

QString CuratedList::title(const QString& language) const {
    const std::optional<QString> t = curated_texts::pick(_f.title, language);
    // Only a list without any title entry throws; callers that can meet one may use
    // curated_texts::pick, as CuratedAffinity::title does.
    if (!t) throw std::out_of_range("the list has no title");
    return *t;
}

QString CuratedList::description(const QString& language) const {
    const std::optional<QString> d = curated_texts::pick(_f.description, language);
    if (!d) throw std::out_of_range("the list has no description");
    return *d;
}

QString CuratedCategory::title(const QString& language) const {
    if (_f.title.isEmpty()) return QString();
    // Does not use pick, which would also try "default": with entries de, default and a request
    // for fr, this returns the de text.
    for (const QString& wanted : {language, QStringLiteral("en")}) {
        for (const auto& [code, text] : _f.title) {
            if (code == wanted) return text;
        }
    }
    return _f.title.first().second;
}

CuratedListPartition partitionCuratedListsByLanguage(const QList<CuratedList>& lists, const QSet<QString>& readerLanguages) {
    CuratedListPartition out;
    for (const CuratedList& list : lists) {
        // Settled before the single append below, so a list sharing several languages with the
        // reader is still added once.
        bool inReader = false;
        for (const QString& code : list.contentLanguages()) {
            if (readerLanguages.contains(code)) {
                inReader = true;
                break;
            }
        }
        (inReader ? out.inReaderLanguages : out.otherLanguages).append(list);
    }
    return out;
}
