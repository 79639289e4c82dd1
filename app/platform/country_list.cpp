/*
 * Lists countries with names in a given language, read from the system's iso-codes JSON file and
 * its compiled gettext catalogues. countries() keeps one sorted list per language, which
 * readCountries builds on first use with the help of mo_catalog::read; lookup searches that list
 * by code, and matches tests one country against typed text. Paths and lists sit in one shared
 * CountryData guarded by countryMutex, and changing the paths drops the lists.
 */
#include "platform/country_list.h"

#include <algorithm>
#include <map>

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct CountryData {
    QString jsonPath = QStringLiteral("/usr/share/iso-codes/json/iso_3166-1.json");
    QString localeRoot = QStringLiteral("/usr/share/locale");
    // Keyed by the language text as given, so "pt-BR" and "pt_BR" each get a list. A std::map
    // keeps its elements in place on insertion, which the references returned by countries() rely
    // on.
    std::map<QString, QList<Country>> byLanguage;
};

// To be used only while countryMutex is held.
CountryData& countryData() {
    static CountryData data;
    return data;
}

QMutex& countryMutex() {
    static QMutex mutex;
    return mutex;
}

quint32 moWord(const QByteArray& bytes, qsizetype at, bool swapped) {
    // A position outside the file reads as 0, so callers need no bounds check of their own for
    // table words.
    if (at < 0 || at + 4 > bytes.size()) return 0;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return swapped ? (quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
                   : (quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
}

// Decomposing splits "é" into "e" and a combining accent, and the accent is dropped: "Réunion"
// becomes "reunion".
QString foldedForCountrySearch(const QString& text) {
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing) out.append(c.toLower());
    }
    return out;
}

QList<Country> readCountries(const CountryData& data, const QString& language) {
    QFile file(data.jsonPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("3166-1")).toArray();
    QHash<QString, QString> names;
    const QString primary = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // The JSON names are English already, so English needs no catalogue.
    if (!primary.isEmpty() && primary != QLatin1String("en")) {
        // The catalogue of the full tag ("pt_BR") first, then of the language alone.
        QString underscored = language;
        underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
        // "pt-BR" tries pt_BR, then pt. The first catalogue with any entry is used alone; the two
        // are not merged.
        for (const QString& folder : {underscored, primary}) {
            names = mo_catalog::read(data.localeRoot + QLatin1Char('/') + folder + QStringLiteral("/LC_MESSAGES/iso_3166-1.mo"));
            if (!names.isEmpty()) break;
        }
    }
    QList<Country> out;
    for (const QJsonValue& row : rows) {
        const QJsonObject o = row.toObject();
        const QString code = o.value(QStringLiteral("alpha_2")).toString().toUpper();
        if (code.size() != 2) continue;
        // The short common name reads better in a list than the formal one.
        const QString english = o.contains(QStringLiteral("common_name")) ? o.value(QStringLiteral("common_name")).toString()
                                                                          : o.value(QStringLiteral("name")).toString();
        // The English name is the catalogue's key and also the fallback when no translation is
        // found.
        out.append({code, o.value(QStringLiteral("flag")).toString(), names.value(english, english)});
    }
    QCollator collator{QLocale(language)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QStringList& top = country_list::favourites();
    // Favourites come first in their own order, the others by name under the language's rules. FR
    // (0) goes before BE (1), and BE goes before DE, whose index is -1.
    std::stable_sort(out.begin(), out.end(), [&](const Country& a, const Country& b) {
        const qsizetype ia = top.indexOf(a.code);
        const qsizetype ib = top.indexOf(b.code);
        if (ia >= 0 || ib >= 0) return ia >= 0 && (ib < 0 || ia < ib);
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

}  // namespace

namespace mo_catalog {

// Gives an empty table for a file that cannot be opened, has another magic number or holds a text
// reaching past its end, so readCountries can move on to the next folder.
QHash<QString, QString> read(const QString& path) {
    QHash<QString, QString> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = file.readAll();
    const quint32 magic = moWord(bytes, 0, false);
    bool swapped = false;
    // The first word is read as little-endian: the bytes de 12 04 95 give 0x950412de. A big-endian
    // file starts with 95 04 12 de, which gives 0xde120495, and all its other words need swapping.
    if (magic == 0xde120495u) {
        swapped = true;
    } else if (magic != 0x950412deu) {
        return out;
    }
    const quint32 count = moWord(bytes, 8, swapped);
    const quint32 originals = moWord(bytes, 12, swapped);
    const quint32 translations = moWord(bytes, 16, swapped);
    auto textAt = [&](quint32 table, quint32 i) -> std::optional<QString> {
        // Each table row has eight bytes, the length and then the offset of a text. For a table at
        // 28, row 2 has its length at 44 and its offset at 48.
        const quint32 length = moWord(bytes, qsizetype(table) + 8 * qsizetype(i), swapped);
        const quint32 offset = moWord(bytes, qsizetype(table) + 8 * qsizetype(i) + 4, swapped);
        if (qsizetype(offset) + qsizetype(length) > bytes.size()) return std::nullopt;
        return QString::fromUtf8(bytes.constData() + offset, length);
    };
    for (quint32 i = 0; i < count; ++i) {
        const auto id = textAt(originals, i);
        const auto text = textAt(translations, i);
        if (!id || !text) return {};
        // The header entry has an empty id; plural forms are not used by country names.
        if (id->isEmpty() || text->isEmpty()) continue;
        // Forms of one translation are separated by a zero character; the first is kept.
        out.insert(*id, text->section(QChar(0), 0, 0));
    }
    return out;
}

}  // namespace mo_catalog

namespace country_list {

// The order matters: readCountries uses the index as the rank.
const QStringList& favourites() {
    static const QStringList codes{QStringLiteral("FR"), QStringLiteral("BE"), QStringLiteral("CH"), QStringLiteral("CA")};
    return codes;
}

// The lock is held while the files are read, so a second caller waits instead of reading them
// again. An empty list is cached too. The reference lasts until setDataPaths or resetForTesting
// drops the lists.
const QList<Country>& countries(const QString& language) {
    QMutexLocker lock(&countryMutex());
    CountryData& data = countryData();
    auto found = data.byLanguage.find(language);
    if (found == data.byLanguage.end()) found = data.byLanguage.emplace(language, readCountries(data, language)).first;
    return found->second;
}

std::optional<Country> lookup(const QString& code, const QString& language) {
    // " fr " becomes "FR", the form in which readCountries stores codes.
    const QString upper = code.trimmed().toUpper();
    if (upper.isEmpty()) return std::nullopt;
    for (const Country& country : countries(language)) {
        if (country.code == upper) return country;
    }
    return std::nullopt;
}

bool matches(const Country& country, const QString& typed) {
    const QString query = foldedForCountrySearch(typed.trimmed());
    if (query.isEmpty()) return true;
    // The name may contain the query anywhere, but the code has to match whole: "de" finds DE even
    // where its name is "Allemagne".
    return foldedForCountrySearch(country.name).contains(query) || country.code.toLower() == query;
}

void setDataPaths(const QString& json, const QString& localeRoot) {
    QMutexLocker lock(&countryMutex());
    countryData().jsonPath = json;
    countryData().localeRoot = localeRoot;
    // Lists built from the former paths would otherwise still be returned.
    countryData().byLanguage.clear();
}

void resetForTesting() {
    QMutexLocker lock(&countryMutex());
    // A fresh value brings back the default paths and an empty cache in one step.
    countryData() = CountryData();
}

}  // namespace country_list
