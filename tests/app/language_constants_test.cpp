// Language tags from locales and back, reader languages and the known-language table.

#include <gtest/gtest.h>

#include <optional>

#include <QSet>

#include "utils/language_constants.h"

using language_constants::LocaleTag;

namespace {

// Pins down the conversions of language_constants with small tables, one per function: locale to
// tag, tag to locale, the reader's languages, and the fallback to a known language. Retired codes
// are expected to come out in their current form, so "iw" gives "he" and country "DD" gives "DE".
// An empty country counts as none. The last test fixes the content and order of the table of
// names.
TEST(LanguageConstantsLocaleToTag, WritesLanguageAndCanonicalCountry) {
    const struct {
        LocaleTag locale;
        QString tag;
    } cases[] = {
        {LocaleTag("pt", QStringLiteral("BR")), "pt-BR"},
        {LocaleTag("en"), "en"},
        {LocaleTag("en", QString()), "en"},
        {LocaleTag("iw"), "he"},
        {LocaleTag("in", QStringLiteral("ID")), "id-ID"},
        {LocaleTag("de", QStringLiteral("DD")), "de-DE"},
    };
    for (const auto& c : cases) EXPECT_EQ(language_constants::localeToTag(c.locale), c.tag) << c.tag.toStdString();
}

// Case is normalised on both sides, so "pt_br" gives "pt" and "BR". Just the first two parts
// count: "zh-Hant-TW" yields "HANT" as its country and drops "TW". Retired language codes are
// replaced here as well.
TEST(LanguageConstantsParseLocaleTag, SplitsAtHyphenOrUnderscore) {
    const struct {
        QString tag;
        QString language;
        std::optional<QString> country;
    } cases[] = {
        {"pt_br", "pt", QStringLiteral("BR")},
        {"EN", "en", std::nullopt},
        {"zh-Hant-TW", "zh", QStringLiteral("HANT")},
        {"iw-IL", "he", QStringLiteral("IL")},
    };
    for (const auto& c : cases) {
        const LocaleTag locale = language_constants::parseLocaleTag(c.tag);
        EXPECT_EQ(locale.languageCode(), c.language) << c.tag.toStdString();
        EXPECT_EQ(locale.countryCode(), c.country) << c.tag.toStdString();
    }
}

// The interface language comes first, then the readers' languages in order of first appearance.
// For "fr-FR" with "fr", "en_GB", "" and "EN", the first reader repeats "fr", "en_GB" adds "en",
// the empty entry is skipped and "EN" repeats, which leaves "fr", "en".
TEST(LanguageConstantsResolveReaderLanguages, DistinctPrimaryCodesUiFirst) {
    const struct {
        QString ui;
        QStringList readers;
        QStringList codes;
    } cases[] = {
        {"fr-FR", {"fr", "en_GB", "", "EN"}, {"fr", "en"}},
        {"", {"de-AT", "DE", "it"}, {"de", "it"}},
        {"pt_BR", {}, {"pt"}},
        {"", {}, {}},
        // The locale of a bare system names no language.
        {"en", {"c", "C.UTF-8", "POSIX", "fil"}, {"en", "fil"}},
        {"C", {"fr"}, {"fr"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_constants::resolveReaderLanguages(c.ui, c.readers), c.codes) << c.ui.toStdString();
    }
}

// The exact match is case-sensitive: "pt-BR" is kept, while "pt-br" misses it and falls back to
// "pt". "zh-cn" misses "zh-CN", and the table has no plain "zh" to fall back on, so it comes back
// unchanged, as the unknown "eo" does.
TEST(LanguageConstantsNormalizeToKnownLanguage, ExactKeyThenPrimaryThenUnchanged) {
    const struct {
        QString tag;
        QString normalized;
    } cases[] = {
        {"pt-BR", "pt-BR"}, {"pt-br", "pt"}, {"fr-CA", "fr"}, {"FR_ca", "fr"},
        {"eo", "eo"},       {"zh-cn", "zh-cn"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_constants::normalizeToKnownLanguage(c.tag), c.normalized) << c.tag.toStdString();
    }
}

TEST(LanguageConstantsLanguageNames, ThirtyDistinctTagsInPickerOrder) {
    QStringList tags;
    for (const auto& [tag, name] : language_constants::languageNames()) {
        tags.append(tag);
        EXPECT_FALSE(name.isEmpty()) << tag.toStdString();
    }
    const QStringList expected{"fr", "en", "es", "de", "it", "pt", "pt-BR", "pt-PT", "nl", "ru",
                               "ja", "zh-CN", "zh-TW", "ar", "ko", "pl", "sv", "da", "nb", "fi",
                               "cs", "el", "tr", "he", "la", "ro", "hu", "ca", "uk", "bg"};
    // Comparing the whole list settles order, count and distinctness at once, since the expected
    // thirty tags hold no repeat. Adding or moving a language means changing this list.
    EXPECT_EQ(tags, expected);
    // Index 12 counts from zero and is "zh-TW", so its name must be the one in traditional
    // characters.
    EXPECT_EQ(language_constants::languageNames().at(12).second, QStringLiteral("中文 (繁體)"));
}

}  // namespace
