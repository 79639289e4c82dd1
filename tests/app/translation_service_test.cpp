// Translations: the PO subset parser, the lookup's fallback order, placeholders, the cached
// dynamic table, and that every key the code looks up is in the English file.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "support/log_capture.h"
#include "platform/preferences_store.h"
#include "services/translation_service.h"
#include "utils/book_genres.h"
#include "widgets/book_views/book_status.h"
#include "utils/language_constants.h"
#include "widgets/shell/shell_text_keys.h"

using language_constants::LocaleTag;

namespace {

using test_support::LogCapture;

// Returns void because ASSERT_TRUE needs that. A failed open ends only this function, and the
// caller goes on.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Loads the given PO texts (language → file text); languages not given get no file.
void loadPo(const QTemporaryDir& dir, const QList<std::pair<QString, QByteArray>>& files) {
    // A test may load several times into one directory, so files from an earlier call are removed
    // first; otherwise a language left out this time would still be found.
    for (const QString& language : TranslationService::supportedLanguages()) QFile::remove(dir.filePath(language + ".po"));
    for (const auto& [language, text] : files) writeText(dir.filePath(language + ".po"), text);
    TranslationService::loadTranslations(dir.path() + u'/');
}

// Goes through a real preferences file, so the text takes the same way as a stored cache. A later
// call in the same directory overwrites the value.
void loadCache(const QTemporaryDir& dir, const QString& json) {
    IniPreferencesStore store(dir.filePath("prefs.ini"));
    store.setString("cached_translations", json);
    TranslationService::loadFromCache(store);
}

// The lookup tables are the process's own: the shipped ones and no cached texts are put back
// for whatever runs next, however the test ends.
class ShippedTablesAfter final {
public:
    // Has to be spelled out, since declaring the copy constructor takes away the implicit default
    // one.
    ShippedTablesAfter() = default;
    ShippedTablesAfter(const ShippedTablesAfter&) = delete;
    ShippedTablesAfter& operator=(const ShippedTablesAfter&) = delete;
    ~ShippedTablesAfter() {
        TranslationService::loadTranslations();
        QTemporaryDir dir;
        // An empty object is a valid cache without languages and so clears the dynamic texts.
        // Malformed text would not do: it is ignored, and the old texts would stay.
        loadCache(dir, "{}");
    }
};

// One file text with the keys that must be found in it and those that must not.
struct PoCase {
    const char* name;
    QByteArray po;
    QList<std::pair<QString, QString>> found;  // key → text
    QStringList absent;
};

class PoParser : public ::testing::TestWithParam<PoCase> {
protected:
    // Being a member, it is destroyed after the test body even when an ASSERT leaves the body
    // early.
    ShippedTablesAfter _restore;
};

TEST_P(PoParser, StoresExactlyTheCommittedEntries) {
    QTemporaryDir dir;
    // Loaded as English because that is where the lookup ends: there is no further language that
    // could supply a text and hide a missing entry.
    loadPo(dir, {{"en", GetParam().po}});
    for (const auto& [key, text] : GetParam().found) EXPECT_EQ(TranslationService::translateByLocale("en", key), text) << key.toStdString();
    // A key without an entry comes back unchanged, so getting the key itself means that nothing
    // was stored for it.
    for (const QString& key : GetParam().absent) EXPECT_EQ(TranslationService::translateByLocale("en", key), key) << key.toStdString();
}

// The texts are escaped for C++ first, so "\\n" here is a backslash and an n in the file. In
// multiLineTextJoined the pieces "", "one " and "two\nthree" are joined without a separator and
// the escape then becomes a line break. In escapes, the unknown \z keeps its backslash. In
// trailingBackslashStays the last quote closes the text although a backslash precedes it. Escapes
// are resolved in texts only: idNotUnescaped finds its key with the backslash still in it. The
// names become test names, which allow no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PoParser,
    ::testing::Values(
        PoCase{"plain", "msgid \"a\"\nmsgstr \"A\"\n", {{"a", "A"}}, {}},
        PoCase{"crlfAndIndent", "  msgid \"a\"  \r\n\tmsgstr \"A\"\r\n", {{"a", "A"}}, {}},
        PoCase{"noFinalNewline", "msgid \"a\"\nmsgstr \"A\"", {{"a", "A"}}, {}},
        PoCase{"multiLineTextJoined", "msgid \"a\"\nmsgstr \"\"\n\"one \"\n\"two\\nthree\"\n",
               {{"a", "one two\nthree"}}, {}},
        PoCase{"escapes", "msgid \"a\"\nmsgstr \"t\\tq\\\"b\\\\x\\ze\"\n", {{"a", "t\tq\"b\\x\\ze"}}, {}},
        PoCase{"trailingBackslashStays", "msgid \"a\"\nmsgstr \"end\\\"\n", {{"a", "end\\"}}, {}},
        PoCase{"emptyTextNotStored", "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\nmsgstr \"B\"\n", {{"b", "B"}}, {"a"}},
        PoCase{"commentDoesNotCommit", "msgid \"a\"\n# note\nmsgstr \"A\"\n", {{"a", "A"}}, {}},
        PoCase{"laterEntryWins", "msgid \"a\"\nmsgstr \"1\"\n\nmsgid \"a\"\nmsgstr \"2\"\n", {{"a", "2"}}, {}},
        PoCase{"msgstrDoesNotCommit", "msgid \"a\"\nmsgstr \"1\"\nmsgstr \"2\"\n", {{"a", "2"}}, {}},
        PoCase{"idContinued", "msgid \"\"\n\"long_\"\n\"key\"\nmsgstr \"V\"\n", {{"long_key", "V"}}, {}},
        PoCase{"idNotUnescaped", "msgid \"a\\tb\"\nmsgstr \"V\"\n", {{"a\\tb", "V"}}, {"a\tb"}},
        PoCase{"unquotedIdIgnored", "msgid abc\nmsgstr \"X\"\n", {}, {"abc"}},
        PoCase{"pluralStoresNothing", "msgid \"p\"\nmsgid_plural \"ps\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\n", {}, {"p", "ps"}},
        PoCase{"contextLineIgnored", "msgctxt \"c\"\nmsgid \"k\"\nmsgstr \"v\"\n", {{"k", "v"}}, {"c"}},
        PoCase{"newIdCommitsPrevious", "msgid \"a\"\nmsgstr \"A\"\nmsgid \"b\"\nmsgstr \"B\"\n", {{"a", "A"}, {"b", "B"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tables shared by the lookup tests: PO files for en, fr and pt-BR, dynamic texts for pt-BR, pt
// and en.
class TranslationLookup : public ::testing::Test {
protected:
    // Each key is put only at the levels its case needs, and each text names its own table and
    // key, so a wrong result tells at once where the lookup stopped. k7 is left out everywhere.
    void SetUp() override {
        loadPo(_dir, {{"en", "msgid \"k1\"\nmsgstr \"po en 1\"\n\nmsgid \"k2\"\nmsgstr \"po en 2\"\n\n"
                             "msgid \"k3\"\nmsgstr \"po en 3\"\n\nmsgid \"k4\"\nmsgstr \"po en 4\"\n\n"
                             "msgid \"k5\"\nmsgstr \"po en 5\"\n\nmsgid \"k6\"\nmsgstr \"po en 6\"\n\n"
                             "msgid \"k8\"\nmsgstr \"po en 8\"\n\nmsgid \"hello\"\nmsgstr \"Hi {name}, see {title}\"\n"},
                      {"fr", "msgid \"k4\"\nmsgstr \"po fr 4\"\n\nmsgid \"k8\"\nmsgstr \"\"\n"},
                      {"pt-BR", "msgid \"k1\"\nmsgstr \"po ptBR 1\"\n\nmsgid \"k2\"\nmsgstr \"po ptBR 2\"\n"}});
        // k1 and k5 also have PO texts in the same language, so they decide between the dynamic
        // and the PO table; k3 has a dynamic text only under the base language "pt".
        loadCache(_dir, R"({"pt-BR": {"k1": "dyn ptBR 1"}, "pt": {"k3": "dyn pt 3"}, "en": {"k5": "dyn en 5"}})");
    }

    ShippedTablesAfter _restore;
    QTemporaryDir _dir;
};

TEST_F(TranslationLookup, FallbackOrder) {
    struct Case {
        LocaleTag locale;
        const char* key;
        const char* expected;
    };
    // For pt-BR, k1 stops at the dynamic text although both PO files have one, and k2 goes on to
    // the PO table of the full tag. k5 has nothing under pt-BR or pt, and in English the dynamic
    // text again comes before the PO one. k7 is in no table, so the key itself is the result.
    const Case cases[] = {
        {LocaleTag("pt", "BR"), "k1", "dyn ptBR 1"},  // dynamic wins over the PO text of the same language
        {LocaleTag("pt", "BR"), "k2", "po ptBR 2"},
        {LocaleTag("pt", "BR"), "k3", "dyn pt 3"},  // the base language's dynamic text
        {LocaleTag("pt", "BR"), "k4", "po en 4"},   // no "pt" PO table: English
        {LocaleTag("pt", "BR"), "k5", "dyn en 5"},
        {LocaleTag("pt", "BR"), "k6", "po en 6"},
        {LocaleTag("pt", "BR"), "k7", "k7"},
        {LocaleTag("fr", "CA"), "k4", "po fr 4"},  // through the base language's PO table
        {LocaleTag("fr", "CA"), "k6", "po en 6"},
        {LocaleTag("fr"), "k8", "po en 8"},  // an empty French text is not stored
        {LocaleTag("fr"), "k4", "po fr 4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslationService::translate(c.locale, c.key), c.expected)
            << language_constants::localeToTag(c.locale).toStdString() << " " << c.key;
    }
}

TEST_F(TranslationLookup, TranslateByLocaleReadsOnlyThePoTables) {
    EXPECT_EQ(TranslationService::translateByLocale("pt-BR", "k1"), "po ptBR 1");
    // The fallback goes from a language to English, not sideways: "pt" has no PO table, and the
    // one for "pt-BR" is not tried in its place.
    EXPECT_EQ(TranslationService::translateByLocale("pt", "k1"), "po en 1");
    EXPECT_EQ(TranslationService::translateByLocale("ja", "k4"), "po en 4");
    // The dynamic table holds "dyn en 5" for this key, which this lookup must pass by.
    EXPECT_EQ(TranslationService::translateByLocale("en", "k5"), "po en 5");
    // Placeholders are left as they stand, which the placeholder comparison further down relies
    // on.
    EXPECT_EQ(TranslationService::translateByLocale("fr", "hello"), "Hi {name}, see {title}");
    EXPECT_EQ(TranslationService::translateByLocale("fr", "nowhere"), "nowhere");
}

TEST_F(TranslationLookup, Placeholders) {
    struct Case {
        const char* key;
        TranslationParams params;
        const char* expected;
    };
    // A placeholder without a parameter stays in the text, and the order in which the parameters
    // are given doesn't matter. Values are not protected from later replacements: with name set to
    // "{title}" the text becomes "Hi {title}, see {title}", and the title then fills both places.
    // The last row shows that a missing key, returned as its own text, is filled in too.
    const Case cases[] = {
        {"hello", {{"name", "Ann"}, {"title", "Dune"}}, "Hi Ann, see Dune"},
        {"hello", {{"title", "Dune"}, {"name", "Ann"}}, "Hi Ann, see Dune"},
        {"hello", {{"name", "Ann"}}, "Hi Ann, see {title}"},
        {"hello", {{"name", "{title}"}, {"title", "Dune"}}, "Hi Dune, see Dune"},
        {"missing {count} key", {{"count", "3"}}, "missing 3 key"},
    };
    for (const Case& c : cases) EXPECT_EQ(TranslationService::translate(LocaleTag("en"), c.key, c.params), c.expected);
}

TEST_F(TranslationLookup, ABadCacheIsLoggedAndIgnoredWhole) {
    // A wrong outer type, a text that is a number, a language that is not an object, and something
    // that isn't JSON at all.
    for (const char* bad : {R"(["en"])", R"({"en": {"k1": 5}})", R"({"en": "text"})", "not json"}) {
        // Made anew for each case, so the count of one below covers only this load.
        LogCapture log;
        loadCache(_dir, bad);
        // The dynamic text loaded in SetUp must survive. Had the bad cache emptied the table
        // first, the PO text "po ptBR 1" would appear instead.
        EXPECT_EQ(TranslationService::translate(LocaleTag("pt", "BR"), "k1"), "dyn ptBR 1") << bad;
        ASSERT_EQ(log.lines().size(), 1) << bad;
        EXPECT_TRUE(log.lines().first().startsWith("Error loading cached translations: ")) << bad;
    }
}

// Keys passed as literals to the lookups, anywhere in the application's sources: the service's
// lookups and TranslateFn calls take a QStringLiteral, the frame's ui_text calls a plain literal.
QSet<QString> literalKeysInSources() {
    const QString root = QStringLiteral(SHELVIO_SOURCE_DIR "/app");
    // An ASSERT can't be used in a function that returns a value, so the failure is recorded and
    // the scan goes on to find nothing.
    if (!QFileInfo(root).isDir()) ADD_FAILURE() << "no application sources at " << root.toStdString();
    // The optional first argument covers a locale passed before the key, written as a plain name
    // or member access such as a.b, a->b or A::b. The only capture is the key. The raw strings
    // need the "re" delimiter because the patterns themselves contain a parenthesis followed by a
    // quote.
    static const QRegularExpression calls[] = {
        QRegularExpression(QStringLiteral(
            R"re(\btranslate(?:ByLocale)?\s*\((?:\s*[\w.:>-]+\s*,)?\s*QStringLiteral\("([^"]+)"\))re")),
        QRegularExpression(QStringLiteral(R"re(\btranslated(?:In)?\s*\((?:\s*[\w.:>-]+\s*,)?\s*"([^"]+)")re")),
    };
    QSet<QString> keys;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpression& call : calls) {
            for (const QRegularExpressionMatch& m : call.globalMatch(text)) keys.insert(m.captured(1));
        }
    }
    return keys;
}

// Keys the rule tables hand to a lookup.
QSet<QString> tableKeys() {
    QSet<QString> keys;
    // Stands in for a real translation function: it notes the key it is asked for and hands it
    // back, so the tables can be run without any texts loaded.
    const TranslateFn record = [&keys](const QString& key) {
        keys.insert(key);
        return key;
    };
    // Run with both values of the flag, so that keys asked for under only one of them are
    // collected as well.
    book_status::getStatusOptions(record, false);
    book_status::getStatusOptions(record, true);
    for (const char* value : {"", "read", "reading", "to_read", "wanting", "abandoned", "owned", "lent", "borrowed"}) {
        book_status::readingStatusLabel(record, value);
    }
    // Genres and the shell list give out their keys directly, so no lookup has to be recorded for
    // them.
    for (const BookGenre& genre : book_genres::allBookGenres()) keys.insert(genre.key());
    for (const QString& key : shell_keys::all()) keys.insert(key);
    return keys;
}

TEST(TranslationFiles, EveryKeyTheCodeLooksUpIsInEnglish) {
    TranslationService::loadTranslations();
    const QSet<QString> literal = literalKeysInSources();
    // Guards the scan itself. If the patterns stopped matching, the set would shrink and the loop
    // below would pass with little left to check.
    for (const char* known : {"book_untitled", "favorites_collection_name", "my_library_title", "library_of_device",
                              "page_not_found_title"}) {
        ASSERT_TRUE(literal.contains(known)) << "the source scan no longer sees " << known;
    }
    for (const QString& key : literal + tableKeys()) {
        // Since a missing key comes back as itself, an entry whose text equals its key would be
        // reported as lacking too.
        EXPECT_NE(TranslationService::translateByLocale("en", key), key) << "en.po lacks " << key.toStdString();
    }
    // Shows that the French file is really read and its accents decoded, as the English fallback
    // would give another text.
    EXPECT_EQ(TranslationService::translateByLocale("fr", "my_library_title"), "Ma bibliothèque");
}

// The lookup falls back to English, so each shipped file is loaded alone, in English's place.
TEST(TranslationFiles, EveryKeyTheCodeLooksUpIsInEveryLanguage) {
    const ShippedTablesAfter restore;
    TranslationService::loadTranslations();  // registers the resources
    const QStringList languages = TranslationService::supportedLanguages();
    // Keeps the test from passing on an empty or cut-down list of languages.
    ASSERT_GE(languages.size(), 8);
    // Collected once, before the loop, because it reads the whole source tree and doesn't depend
    // on the language.
    const QSet<QString> keys = literalKeysInSources() + tableKeys();
    for (const QString& language : languages) {
        QFile shipped(TranslationService::defaultAssetRoot() + language + QStringLiteral(".po"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << language.toStdString();
        QTemporaryDir dir;
        // Removes the other languages' files from the directory and replaces the tables, so a key
        // missing in this language has nowhere left to come from.
        loadPo(dir, {{"en", shipped.readAll()}});
        for (const QString& key : keys) {
            EXPECT_NE(TranslationService::translateByLocale("en", key), key)
                << language.toStdString() << ".po lacks " << key.toStdString();
        }
    }
}

// Every key of the shipped English file, including those the code builds at run time.
QSet<QString> keysOfShippedEnglish() {
    // The file is opened through the resource root, so loadTranslations must have run before this
    // is called.
    QFile file(TranslationService::defaultAssetRoot() + QStringLiteral("en.po"));
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "no shipped en.po";
    // Needs at least one character between the quotes, which leaves out the header entry with its
    // empty id. The multiline option lets ^ and $ match at each line.
    static const QRegularExpression msgid(QStringLiteral(R"re(^msgid "(.+)"$)re"), QRegularExpression::MultilineOption);
    QSet<QString> keys;
    for (const QRegularExpressionMatch& m : msgid.globalMatch(QString::fromUtf8(file.readAll()))) keys.insert(m.captured(1));
    return keys;
}

TEST(TranslationFiles, EveryLanguageKeepsTheEnglishPlaceholders) {
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\w+\}|%[sd])"));
    const auto placeholders = [](const QString& text) {
        QStringList found;
        for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) found.append(m.captured());
        // Sorted because a translation may change the word order: "{title} by {name}" and "{name}:
        // {title}" both give {name}, {title}. Repeats are kept, so a placeholder used twice in
        // English must occur twice in the translation.
        found.sort();
        return found;
    };
    TranslationService::loadTranslations();
    const QSet<QString> shipped = keysOfShippedEnglish();
    ASSERT_GT(shipped.size(), 100);
    for (const QString& key : literalKeysInSources() + tableKeys() + shipped) {
        const QStringList english = placeholders(TranslationService::translateByLocale("en", key));
        for (const QString& language : TranslationService::supportedLanguages()) {
            // A key that a language lacks falls back to English and so passes here; the test above
            // catches those.
            EXPECT_EQ(placeholders(TranslationService::translateByLocale(language, key)), english)
                << language.toStdString() << " " << key.toStdString();
        }
    }
}

}  // namespace

namespace {

// The texts speak of a desktop: clicks and keys, never taps, swipes or long presses.
TEST(TranslationFiles, TheTextsUseDesktopWords) {
    // Called for its registering of the resources; the files are then read directly, because the
    // failure message needs line numbers.
    TranslationService::loadTranslations();
    struct Case {
        const char* language;
        const char* phoneWords;
    };
    const Case cases[] = {
        {"en", R"(\b(tap|taps|tapped|tapping|swipe|swiping|long[ -]press)\b)"},
        {"fr", R"(\b(touchez|toucher|touchant|balayez|balayer|appui long)\b)"},
    };
    for (const Case& c : cases) {
        QFile file(TranslationService::defaultAssetRoot() + QLatin1String(c.language) + QStringLiteral(".po"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.language;
        // With Unicode properties \b counts accented letters as part of a word; without them a
        // boundary would be seen beside each "é".
        const QRegularExpression phone(QString::fromUtf8(c.phoneWords), QRegularExpression::CaseInsensitiveOption |
                                                                              QRegularExpression::UseUnicodePropertiesOption);
        int line = 0;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            // Counted before any line is skipped, so the number matches the one an editor shows.
            ++line;
            const QString text = QString::fromUtf8(raw);
            // Only the start of a translated text is matched, so a key or comment that contains
            // one of these words is no failure. Plural lines such as msgstr[0] pass this check as
            // well.
            if (!text.startsWith(QLatin1String("msgstr"))) continue;
            EXPECT_FALSE(phone.match(text).hasMatch()) << c.language << ".po:" << line << " " << text.toStdString();
        }
    }
}

}  // namespace
