// The stores of dismissed suggestions over a preferences file of the test's own.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "models/collection.h"
#include "platform/preferences_store.h"
#include "services/suggestion_dismissal_stores.h"

namespace {

// Runs the services that remember dismissed suggestions against a real preferences file in a
// temporary folder. SetUp installs that store as the process-wide instance, which the services use
// without being handed a store, so it must be in place before the first call and is taken out
// again in TearDown. Tests either go through a service or read and write the stored lists
// directly, to set up old data and to see the order that a returned set hides. The personal,
// external and discover services differ in how they treat repeats, limits and old data.
class SuggestionDismissalStoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the test body be skipped, so nothing runs against a
        // folder that could not be created.
        ASSERT_TRUE(_dir.isValid());
        _prefs = std::make_shared<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        PreferencesStore::setInstance(_prefs);
    }
    // Lets go of the global reference, so the next test does not start with a store whose folder
    // has been removed.
    void TearDown() override { PreferencesStore::setInstance(nullptr); }

    static QStringList stored(const char* key) { return suggestion_dismissal_stores::readList(QString::fromLatin1(key)); }

    // Declared before _prefs and so destroyed after it: the fixture's hold on the store ends
    // before the folder is deleted.
    QTemporaryDir _dir;
    std::shared_ptr<IniPreferencesStore> _prefs;
};

TEST_F(SuggestionDismissalStoresTest, PersonalDismissalsAreAnOrderedSet) {
    EXPECT_TRUE(RecommendationDismissalService::loadDismissed().isEmpty());
    RecommendationDismissalService::dismiss(QStringLiteral("b1"));
    RecommendationDismissalService::dismiss(QStringLiteral("b2"));
    RecommendationDismissalService::dismiss(QStringLiteral("b1"));
    // The second "b1" neither adds an entry nor moves the first one. The raw list is read because
    // loadDismissed returns a QSet, which has no order.
    EXPECT_EQ(stored(RecommendationDismissalService::kKey), (QStringList{QStringLiteral("b1"), QStringLiteral("b2")}));
    RecommendationDismissalService::restore(QStringLiteral("b1"));
    // Restoring an id that was not dismissed changes nothing.
    RecommendationDismissalService::restore(QStringLiteral("never"));
    EXPECT_EQ(RecommendationDismissalService::loadDismissed(), QSet<QString>{QStringLiteral("b2")});
    // Kept across runs: a new store over the same file reads it.
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini"))));
    EXPECT_EQ(RecommendationDismissalService::loadDismissed(), QSet<QString>{QStringLiteral("b2")});
}

TEST_F(SuggestionDismissalStoresTest, ExternalDismissalsKeepTheNewest500) {
    ExternalSuggestionDismissalService::dismiss(QStringLiteral("isbn:1"));
    ExternalSuggestionDismissalService::dismiss(QStringLiteral("list:classics"));
    ExternalSuggestionDismissalService::dismiss(QStringLiteral("isbn:1"));
    // Unlike the personal list, a repeat moves to the end: "isbn:1" was first and is now behind
    // "list:classics". The end is the newest place, which matters for the limit below.
    EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed(),
              (QStringList{QStringLiteral("list:classics"), QStringLiteral("isbn:1")}));
    ExternalSuggestionDismissalService::restore(QStringLiteral("absent"));
    EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed().size(), 2);
    ExternalSuggestionDismissalService::restore(QStringLiteral("list:classics"));
    EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed(), QStringList{QStringLiteral("isbn:1")});

    // Empties the list, so the count below starts from zero.
    ExternalSuggestionDismissalService::restore(QStringLiteral("isbn:1"));
    // Dismisses k0 to k500, one more than fits. Only the oldest, k0, falls out, which leaves k1 to
    // k500.
    for (int i = 0; i < 501; ++i) ExternalSuggestionDismissalService::dismiss(QStringLiteral("k%1").arg(i));
    const QStringList kept = ExternalSuggestionDismissalService::loadDismissed();
    ASSERT_EQ(kept.size(), ExternalSuggestionDismissalService::kMaxEntries);
    EXPECT_EQ(kept.first(), QStringLiteral("k1"));
    EXPECT_EQ(kept.last(), QStringLiteral("k500"));
    EXPECT_FALSE(kept.contains(QStringLiteral("k0")));
}

TEST_F(SuggestionDismissalStoresTest, DiscoverDismissalsTakeOverTheOldSwitch) {
    struct Case {
        const char* name;
        // No value means the old key is not written at all, which is a different case from a
        // stored false.
        std::optional<bool> legacy;
        QStringList before;
        // What the first load must return, after any take-over of the old switch.
        QSet<QString> first;
        bool legacyLeft;
    };
    const QStringList legacy = DiscoverDismissalService::legacyIds();
    const QSet<QString> legacySet(legacy.begin(), legacy.end());
    const Case cases[] = {
        {"old switch on replaces the stored ids", true, {QStringLiteral("x")}, legacySet, false},
        {"old switch off stays and changes nothing", false, {QStringLiteral("x")}, {QStringLiteral("x")}, true},
        {"nothing stored", std::nullopt, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so leftovers of the previous one have to go.
        _prefs->clear();
        if (c.legacy) _prefs->setBool(QLatin1String(DiscoverDismissalService::kLegacyKey), *c.legacy);
        if (!c.before.isEmpty()) suggestion_dismissal_stores::writeList(QLatin1String(DiscoverDismissalService::kKey), c.before);
        EXPECT_EQ(DiscoverDismissalService::loadDismissed(), c.first);
        EXPECT_EQ(_prefs->containsKey(QLatin1String(DiscoverDismissalService::kLegacyKey)), c.legacyLeft);
        // Comparing the optional with true is false both for a stored false and for no value, so
        // this runs only for the case with the switch on. It shows that the ids were written to
        // the new key and not just returned.
        if (c.legacy == true) EXPECT_EQ(stored(DiscoverDismissalService::kKey), legacy);
        // The second read returns the stored list as it now is.
        EXPECT_EQ(DiscoverDismissalService::loadDismissed(), c.first);
    }
    _prefs->clear();
    DiscoverDismissalService::dismiss(QStringLiteral("a"));
    // dismiss returns the set as it is after the call, so a repeat gives back just "a".
    EXPECT_EQ(DiscoverDismissalService::dismiss(QStringLiteral("a")), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(DiscoverDismissalService::dismiss(QStringLiteral("b")), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(SuggestionDismissalStoresTest, AnUnreadableListCountsAsEmptyAndIsReplaced) {
    _prefs->setString(QLatin1String(ExternalSuggestionDismissalService::kKey), QStringLiteral("not json"));
    EXPECT_TRUE(ExternalSuggestionDismissalService::loadDismissed().isEmpty());
    _prefs->setString(QLatin1String(ExternalSuggestionDismissalService::kKey), QStringLiteral(R"(["a", 3, null, "b"])"));
    // A list that parses is read entry by entry: the number and the null are skipped and the
    // strings on either side are kept in order.
    EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    ExternalSuggestionDismissalService::dismiss(QStringLiteral("c"));
    EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(SuggestionDismissalStoresTest, ADeletedCuratedCollectionForgetsItsListsDismissal) {
    // "list:" and "list:manual" are decoys. They would be removed if a source without a curated
    // id, or without the curated prefix, were turned into a key.
    for (const char* key : {"list:classics", "list:", "list:manual", "isbn:1"}) {
        ExternalSuggestionDismissalService::dismiss(QString::fromLatin1(key));
    }
    for (const char* source : {"manual", "series", "favorites", "curated:"}) {
        SCOPED_TRACE(source);
        forgetCuratedListDismissal(Collection({.id = QStringLiteral("c"), .source = QString::fromLatin1(source)}));
        // None of these sources names a curated list, and "curated:" has nothing after its prefix,
        // so the four entries stay.
        EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed().size(), 4);
    }
    // The part after "curated:" becomes the key "list:classics", and only that entry goes. The
    // collection's own id, "c", plays no part in the match.
    forgetCuratedListDismissal(Collection({.id = QStringLiteral("c"), .source = QStringLiteral("curated:classics")}));
    EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed(),
              (QStringList{QStringLiteral("list:"), QStringLiteral("list:manual"), QStringLiteral("isbn:1")}));
}

}  // namespace
