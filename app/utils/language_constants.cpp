/*
 * Parses and writes language tags, and maps them onto the languages that the application knows. A
 * LocaleTag keeps its subtags as given and replaces deprecated ones each time they are read, so
 * comparison and localeToTag both see the preferred forms. The other functions work on plain tags,
 * which they cut to the primary subtag where needed. The tables are built on first use and shared
 * by later calls.
 */
#include "utils/language_constants.h"

#include <QHash>
#include <QLocale>

namespace language_constants {

namespace {

// Preferred values of deprecated language subtags in the IANA language subtag registry.
const QHash<QString, QString>& deprecatedLanguages() {
    // A code is looked up once and its value is not looked up again, so each entry has to give the
    // final code. The keys are lower-case, the case that parseLocaleTag produces for a language.
    static const QHash<QString, QString> table{
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},
        {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
        {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
        {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
        {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
        {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
        {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
        {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
        {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
        {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
        {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
        {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
        {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
        {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
    };
    return table;
}

// Preferred values of deprecated region subtags in the same registry.
const QHash<QString, QString>& deprecatedRegions() {
    // Keys are upper-case, to match the country part that parseLocaleTag produces.
    static const QHash<QString, QString> table{
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    return table;
}

// Cuts at the first separator and keeps the case: "pt-BR" and "pt_BR" both give "pt". A tag
// without a separator comes back whole.
QString primarySubtag(const QString& tag) {
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag[i] == u'-' || tag[i] == u'_') return tag.left(i);
    }
    return tag;
}

// An exact, case-sensitive search, so "pt-BR" is found but "pt-br" is not.
bool isKnownLanguage(const QString& tag) {
    for (const auto& entry : languageNames()) {
        if (entry.first == tag) return true;
    }
    return false;
}

}  // namespace

LocaleTag::LocaleTag(QString languageCode, std::optional<QString> countryCode)
    : _languageCode(std::move(languageCode)), _countryCode(std::move(countryCode)) {}

// The stored code doubles as the default of the lookup, so a code that is not deprecated comes
// back as it was given.
QString LocaleTag::languageCode() const {
    return deprecatedLanguages().value(_languageCode, _languageCode);
}

std::optional<QString> LocaleTag::countryCode() const {
    if (!_countryCode) return std::nullopt;
    return deprecatedRegions().value(*_countryCode, *_countryCode);
}

// Compares what the getters return, so "iw" equals "he". An absent country and an empty one are
// different here, although localeToTag writes both as the language alone.
bool LocaleTag::operator==(const LocaleTag& other) const {
    return languageCode() == other.languageCode() && countryCode() == other.countryCode();
}

QString localeToTag(const LocaleTag& locale) {
    const std::optional<QString> country = locale.countryCode();
    if (!country || country->isEmpty()) return locale.languageCode();
    return locale.languageCode() + u'-' + *country;
}

// "zh-Hant-TW" splits into three parts and gives the language "zh" with the country "HANT". A
// trailing separator, as in "en-", gives an empty country rather than none.
LocaleTag parseLocaleTag(const QString& tag) {
    QString part;
    QStringList parts;
    for (QChar c : tag) {
        if (c == u'-' || c == u'_') {
            parts.append(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    // The last part has no separator after it and is added here, so there is at least one part,
    // even for an empty tag, and parts[0] exists.
    parts.append(part);
    if (parts.size() == 1) return LocaleTag(parts[0].toLower());
    return LocaleTag(parts[0].toLower(), parts[1].toUpper());
}

QStringList resolveReaderLanguages(const QString& uiLanguage, const QStringList& readerLanguages) {
    QStringList codes;
    auto take = [&codes](const QString& tag) {
        // Lower-casing comes before the duplicate check, so the UI language "fr" followed by
        // "FR-ca" and "en_US" gives "fr", "en".
        const QString code = primarySubtag(tag).toLower();
        // A locale without a language (the C or POSIX locale of a bare system) adds none.
        const QLocale::Language language = QLocale::codeToLanguage(code);
        if (language == QLocale::AnyLanguage || language == QLocale::C) return;
        if (!codes.contains(code)) codes.append(code);
    };
    // The UI language goes first, as the order of the calls is the order of the result.
    take(uiLanguage);
    for (const QString& tag : readerLanguages) take(tag);
    return codes;
}

QString normalizeToKnownLanguage(const QString& tag) {
    // The whole tag is tried before its primary subtag, or "pt-BR" would be reduced to "pt".
    // "en-GB" becomes "en", while "zh-HK" stays as it is, because "zh" alone is not in the table.
    if (isKnownLanguage(tag)) return tag;
    const QString primary = primarySubtag(tag).toLower();
    if (isKnownLanguage(primary)) return primary;
    return tag;
}

const QList<std::pair<QString, QString>>& languageNames() {
    // A list rather than a hash, since the order of the entries matters to the pickers. Chinese is
    // listed only with a region, Portuguese both with and without one.
    static const QList<std::pair<QString, QString>> names{
        {"fr", QStringLiteral("Français")},
        {"en", QStringLiteral("English")},
        {"es", QStringLiteral("Español")},
        {"de", QStringLiteral("Deutsch")},
        {"it", QStringLiteral("Italiano")},
        {"pt", QStringLiteral("Português")},
        {"pt-BR", QStringLiteral("Português (Brasil)")},
        {"pt-PT", QStringLiteral("Português (Portugal)")},
        {"nl", QStringLiteral("Nederlands")},
        {"ru", QStringLiteral("Русский")},
        {"ja", QStringLiteral("日本語")},
        {"zh-CN", QStringLiteral("中文 (简体)")},
        {"zh-TW", QStringLiteral("中文 (繁體)")},
        {"ar", QStringLiteral("العربية")},
        {"ko", QStringLiteral("한국어")},
        {"pl", QStringLiteral("Polski")},
        {"sv", QStringLiteral("Svenska")},
        {"da", QStringLiteral("Dansk")},
        {"nb", QStringLiteral("Norsk")},
        {"fi", QStringLiteral("Suomi")},
        {"cs", QStringLiteral("Čeština")},
        {"el", QStringLiteral("Ελληνικά")},
        {"tr", QStringLiteral("Türkçe")},
        {"he", QStringLiteral("עברית")},
        {"la", QStringLiteral("Latina")},
        {"ro", QStringLiteral("Română")},
        {"hu", QStringLiteral("Magyar")},
        {"ca", QStringLiteral("Català")},
        {"uk", QStringLiteral("Українська")},
        {"bg", QStringLiteral("Български")},
    };
    return names;
}

}  // namespace language_constants
