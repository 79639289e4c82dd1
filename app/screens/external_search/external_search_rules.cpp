/*
 * Turns the route's query, the stored settings and the reading languages into the values the
 * external search screen works with. The functions are stateless and depend on their arguments and
 * fixed tables. An absent optional has a meaning of its own here, such as every source or no
 * language sent, and must not be swapped for an empty string.
 */
#include "screens/external_search/external_search_rules.h"

#include <QUrlQuery>

#include "models/external_search_result.h"
#include "utils/language_constants.h"

namespace external_search_rules {

RouteInputs routeInputs(const QUrlQuery& query) {
    RouteInputs out;
    // A parameter that is not in the query gives none, while "q=" gives an empty string.
    const auto value = [&query](const char* key) -> std::optional<QString> {
        const QString name = QLatin1String(key);
        if (!query.hasQueryItem(name)) return std::nullopt;
        return query.queryItemValue(name, QUrl::FullyDecoded);
    };
    out.query = value("q");
    // Only the exact value "1" turns the mode on. A missing parameter is none, which compares
    // unequal.
    out.attach = value("attach") == QStringLiteral("1");
    if (out.attach) {
        // After trimming, a title made of blanks counts as no title.
        out.attachTitle = value("title").value_or(QString()).trimmed();
        out.attachAuthor = value("author");
    }
    return out;
}

QList<SourceOption> sourceOptions(const SearchSourceSettings& settings, const QString& displayLanguage,
                                  const QString& allLabel) {
    struct Known {
        const char* value;
        const char* label;
        bool on;
    };
    const Known known[] = {
        {"inventaire", "Inventaire", true},
        {"openlibrary", "Open Library", true},
        {"bnf", "BNF", displayLanguage == QLatin1String("fr")},
        {"google_books", "Google Books", false},
    };
    QList<SourceOption> out{{std::nullopt, allLabel}};
    for (const Known& k : known) {
        const QString value = QLatin1String(k.value);
        // A stored setting wins over the default. With nothing stored and the display language
        // "fr", the list is "all", Inventaire, Open Library and BNF; with "en" it stops after Open
        // Library.
        const bool on = settings.enabled.value(value, k.on);
        if (on) out.append({value, QLatin1String(k.label)});
    }
    return out;
}

std::optional<QString> languageParameter(const std::optional<QString>& filter, const QStringList& readingLanguages) {
    // With the reading languages fr and en, no filter gives "fr,en", the filter "*" gives none and
    // the filter "en" gives "en".
    if (!filter) return readingLanguages.join(QLatin1Char(','));
    if (*filter == QLatin1String("*")) return std::nullopt;
    return *filter;
}

QList<LanguageItem> languageItems(const QStringList& readingLanguages, const QString& myLanguagesLabel,
                                  const QString& allLabel) {
    QList<LanguageItem> out{{std::nullopt, myLanguagesLabel}};
    const auto& names = language_constants::languageNames();
    for (const QString& code : readingLanguages) {
        // The code stands as the label until a name is found, so a language missing from the table
        // still gets an item.
        QString label = code;
        for (const auto& [tag, name] : names) {
            if (tag == code) {
                label = name;
                break;
            }
        }
        out.append({code, label});
    }
    out.append({QStringLiteral("*"), allLabel});
    return out;
}

}  // namespace external_search_rules
