/*
 * Keeps the genres as a constant tree built on first use and answers questions about it by walking
 * that tree. To get from shelf names to genres, each genre key is translated into the UI
 * languages, both sides are trimmed and lower-cased, and a common name is looked for. The tree
 * stores keys and no display text; the caller passes in the translators.
 */
#include "utils/book_genres.h"

#include <QStringList>

BookGenre::BookGenre(QString key, std::optional<QString> icon, std::vector<BookGenre> subGenres)
    : _key(std::move(key)), _icon(std::move(icon)), _subGenres(std::move(subGenres)) {}

namespace book_genres {

namespace {

// The order in which aliases are read; the UI languages of the translation files.
const QStringList& uiLanguages() {
    static const QStringList languages{"en", "fr", "es", "de", "pt-BR", "it", "tr", "bg"};
    return languages;
}

// Sub-genres get neither an icon nor children, which keeps the tree at two levels; parentOfGenre
// relies on that depth.
BookGenre top(const char* key, const char* icon, std::initializer_list<const char*> subKeys) {
    std::vector<BookGenre> subs;
    subs.reserve(subKeys.size());
    for (const char* sub : subKeys) subs.emplace_back(QString::fromLatin1(sub));
    return BookGenre(QString::fromLatin1(key), QString::fromLatin1(icon), std::move(subs));
}

}  // namespace

// Built once, on the first call, and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<BookGenre>& bookGenres() {
    static const std::vector<BookGenre> genres{
        top("genre_novel", "menu_book",
            {"genre_contemporary_fiction", "genre_classic_fiction", "genre_historical_fiction",
             "genre_romance", "genre_short_stories"}),
        top("genre_crime", "local_police_outlined",
            {"genre_detective", "genre_thriller", "genre_noir", "genre_spy", "genre_true_crime"}),
        top("genre_scifi", "rocket_launch_outlined",
            {"genre_near_future", "genre_space_opera", "genre_dystopia", "genre_cyberpunk",
             "genre_alternate_history"}),
        top("genre_fantasy", "auto_awesome_outlined",
            {"genre_epic_fantasy", "genre_urban_fantasy", "genre_supernatural", "genre_horror"}),
        top("genre_comics", "brush_outlined",
            {"genre_franco_belgian", "genre_comics_us", "genre_manga", "genre_graphic_novel"}),
        top("genre_youth", "child_care_outlined",
            {"genre_picture_book", "genre_first_reads", "genre_teen_fiction", "genre_young_adult"}),
        top("genre_essay", "lightbulb_outline",
            {"genre_philosophy", "genre_science", "genre_politics_society", "genre_spirituality"}),
        top("genre_history", "account_balance_outlined",
            {"genre_antiquity", "genre_middle_ages", "genre_early_modern", "genre_twentieth_century"}),
        top("genre_biography", "person_outline", {}),
        top("genre_poetry_theatre", "theater_comedy_outlined", {}),
        top("genre_practical", "handyman_outlined",
            {"genre_cooking", "genre_travel", "genre_nature_garden", "genre_wellbeing", "genre_sport"}),
        top("genre_arts", "palette_outlined",
            {"genre_fine_arts", "genre_photography", "genre_architecture", "genre_music", "genre_cinema"}),
    };
    return genres;
}

std::vector<BookGenre> allBookGenres() {
    std::vector<BookGenre> all;
    // 12 top genres and 45 sub-genres make 57. This is only a capacity, so a longer table still
    // works, at the cost of a reallocation.
    all.reserve(57);
    for (const BookGenre& genre : bookGenres()) {
        // The copy of a top genre keeps its sub-genres, so they appear both nested in it and as
        // entries right after it.
        all.push_back(genre);
        all.insert(all.end(), genre.subGenres().begin(), genre.subGenres().end());
    }
    return all;
}

QString genreLabel(const TranslateFn& translate, const BookGenre& genre) { return translate(genre.key()); }

std::optional<BookGenre> parentOfGenre(const BookGenre& genre) {
    for (const BookGenre& candidate : bookGenres()) {
        for (const BookGenre& sub : candidate.subGenres()) {
            // Equality looks at the key alone, so a genre built from just "genre_noir" is enough
            // to find "genre_crime".
            if (sub == genre) return candidate;
        }
    }
    return std::nullopt;
}

QSet<QString> genreAliases(const QString& key, const TranslateByLocaleFn& translateByLocale) {
    QSet<QString> aliases;
    for (const QString& language : uiLanguages()) aliases.insert(translateByLocale(language, key).trimmed().toLower());
    // The names are lower-cased already, so the key must be too, or it would not be found and
    // removed.
    aliases.remove(key.toLower());
    return aliases;
}

std::vector<BookGenre> selectedGenres(const QStringList& names, const TranslateByLocaleFn& translateByLocale) {
    QSet<QString> wanted;
    for (const QString& name : names) wanted.insert(name.trimmed().toLower());
    std::vector<BookGenre> selected;
    // Leaves before the loop below, which asks for 57 times 8 translations.
    if (wanted.isEmpty()) return selected;
    for (const BookGenre& genre : allBookGenres()) {
        // Each genre is tested once, so two names for one genre select it once, while a name
        // shared by several genres selects them all.
        if (genreAliases(genre.key(), translateByLocale).intersects(wanted)) selected.push_back(genre);
    }
    return selected;
}

}  // namespace book_genres
