#pragma once

// Language tags from locales and back, the reader languages as primary codes, and the table of
// languages the pickers offer, each under its own name.

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

namespace language_constants {

// A language and an optional country, as free texts (QLocale cannot hold a country such as
// "HANT"). Deprecated subtags read back in their registry-preferred form: "iw" as "he", "DD" as
// "DE".
class LocaleTag final {
public:
    explicit LocaleTag(QString languageCode, std::optional<QString> countryCode = std::nullopt);

    QString languageCode() const;
    std::optional<QString> countryCode() const;

    bool operator==(const LocaleTag& other) const;

private:
    QString _languageCode;
    std::optional<QString> _countryCode;
};

// "pt-BR"; the language alone when the country is absent or empty.
QString localeToTag(const LocaleTag& locale);
// Split at "-" or "_": the first part lower-cased as language, the second upper-cased as country,
// further parts dropped.
LocaleTag parseLocaleTag(const QString& tag);
// The distinct primary codes of the UI language followed by the reader languages, lower-cased, in
// order of first appearance; codes that name no language ("", "c", "posix") dropped.
QStringList resolveReaderLanguages(const QString& uiLanguage, const QStringList& readerLanguages);
// The tag itself when it is a key of languageNames(), else its lower-cased primary subtag when
// that is one, else the tag unchanged.
QString normalizeToKnownLanguage(const QString& tag);

// The 30 known languages, tag → own name, in the pickers' order. Keys are case-sensitive.
const QList<std::pair<QString, QString>>& languageNames();

}  // namespace language_constants
