#pragma once

// The rules of the external search screen that need no widget: the route's query, the source
// chips from the library's settings, the language sent with a search, and the languages the
// language filter offers.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

struct SearchSourceSettings;
class QUrlQuery;

namespace external_search_rules {

struct RouteInputs {
    std::optional<QString> query;
    bool attach = false;
    QString attachTitle;
    std::optional<QString> attachAuthor;
};
RouteInputs routeInputs(const QUrlQuery& query);

struct SourceOption {
    // None: every source.
    std::optional<QString> value;
    QString label;
    bool operator==(const SourceOption&) const = default;
};
// "all" first (its label already translated), then the enabled sources in their fixed order.
// BnF is on by default only when the display language is French.
QList<SourceOption> sourceOptions(const SearchSourceSettings& settings, const QString& displayLanguage,
                                  const QString& allLabel);

// The "lang" of a search: the reading languages joined with "," while no filter is set, none
// for "*", else the filter's code.
std::optional<QString> languageParameter(const std::optional<QString>& filter, const QStringList& readingLanguages);

struct LanguageItem {
    std::optional<QString> value;
    QString label;
};
// "my languages", one item per reading language (its own name, else its code), "all".
QList<LanguageItem> languageItems(const QStringList& readingLanguages, const QString& myLanguagesLabel,
                                  const QString& allLabel);

}  // namespace external_search_rules
