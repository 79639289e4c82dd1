#pragma once

// The fixed two-level tree of book genres, and how shelf names relate to it.

#include <optional>
#include <vector>

#include <QSet>
#include <QString>

#include "utils/translation_lookup.h"

// One genre, known by its translation key; equal genres have equal keys.
class BookGenre final {
public:
    explicit BookGenre(QString key, std::optional<QString> icon = std::nullopt,
                       std::vector<BookGenre> subGenres = {});

    const QString& key() const { return _key; }
    // A Material icon-font name ("_outlined"/"_outline" names the outlined style); top genres only.
    const std::optional<QString>& icon() const { return _icon; }
    const std::vector<BookGenre>& subGenres() const { return _subGenres; }

    bool operator==(const BookGenre& other) const { return _key == other._key; }

private:
    QString _key;
    std::optional<QString> _icon;
    std::vector<BookGenre> _subGenres;
};

namespace book_genres {

// The 12 top genres in display order, each holding its sub-genres.
const std::vector<BookGenre>& bookGenres();

// All 57 genres: each top genre followed at once by its sub-genres.
std::vector<BookGenre> allBookGenres();

QString genreLabel(const TranslateFn& translate, const BookGenre& genre);

// The top genre that holds a genre of the same key; nothing for a top genre or an unknown key.
std::optional<BookGenre> parentOfGenre(const BookGenre& genre);

// The key's names in the eight UI languages, trimmed and lower-cased, without the key itself (a
// missing translation falls back to the key and must not pass for a name).
QSet<QString> genreAliases(const QString& key, const TranslateByLocaleFn& translateByLocale);

// The genres that one of the shelf names stands for, in allBookGenres() order.
std::vector<BookGenre> selectedGenres(const QStringList& names, const TranslateByLocaleFn& translateByLocale);

}  // namespace book_genres
