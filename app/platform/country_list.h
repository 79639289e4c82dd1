#pragma once

// The countries of the world for the place settings: ISO 3166-1 codes, flag emoji and names,
// read from the system's iso-codes data, with the names in a given language where the system
// carries its translation catalogue (else in English).

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

struct Country {
    QString code;  // upper-case two-letter code
    QString flag;
    QString name;

    bool operator==(const Country&) const = default;
};

namespace country_list {

// Every country, favourites first ("FR", "BE", "CH", "CA"), then the rest by name in
// `language`. Read once per language and kept.
const QList<Country>& countries(const QString& language);
// The country of a code in any case; none for an unknown code.
std::optional<Country> lookup(const QString& code, const QString& language);
// Whether the country's name, code or its name without accents contains the typed text.
bool matches(const Country& country, const QString& typed);
const QStringList& favourites();

// Where the data lives (tests point these at their own files and drop what was read).
void setDataPaths(const QString& json, const QString& localeRoot);
void resetForTesting();

}  // namespace country_list

namespace mo_catalog {

// The translations of a GNU gettext catalogue file (.mo), msgid → msgstr; empty when the file
// is missing or not a catalogue.
QHash<QString, QString> read(const QString& path);

}  // namespace mo_catalog
