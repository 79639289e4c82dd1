// The sort and ownership holders, the refresh notifier, the device getters and the onboarding flag.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/ownership_preference_provider.h"
#include "state/sort_preference_provider.h"
#include "services/device_service.h"
#include "services/wizard_service.h"
#include "support/change_count.h"

namespace {

using test_support::ChangeCount;

class SmallHolders : public ::testing::Test {
protected:
    // Declared before the store on purpose: members are built in order and destroyed in reverse,
    // so the folder exists when the store gets its path and is deleted only after the store is
    // gone.
    QTemporaryDir _dir;
    IniPreferencesStore _store{_dir.filePath("prefs.ini")};
};

// Names are matched with their case: "title" and "desc" load as written, while "Title" and "DESC"
// give the same author and asc as keys that are missing.
TEST_F(SmallHolders, SortLoadsExactNamesOnly) {
    struct Case {
        const char* by;
        const char* dir;
        SortBy expectedBy;
        SortDir expectedDir;
    };
    const Case cases[] = {
        {"title", "desc", SortBy::title, SortDir::desc},
        {"Title", "DESC", SortBy::author, SortDir::asc},
        {nullptr, nullptr, SortBy::author, SortDir::asc},
    };
    for (const Case& c : cases) {
        // The cases share one store. Without the clear, the null case would still find "Title" and
        // "DESC" from the case before it and would not test missing keys.
        _store.clear();
        if (c.by) _store.setString("library_sort_by", c.by);
        if (c.dir) _store.setString("library_sort_dir", c.dir);
        SortPreferenceProvider sort(_store);
        ChangeCount changes(&sort);
        sort.load();
        EXPECT_EQ(sort.sortBy(), c.expectedBy);
        EXPECT_EQ(sort.sortDir(), c.expectedDir);
        // One notification per load, although two values are read, and also when both end up at
        // their defaults.
        EXPECT_EQ(changes.value, 1);
    }
}

TEST_F(SmallHolders, SortSettersWriteOnlyChanges) {
    SortPreferenceProvider sort(_store);
    ChangeCount changes(&sort);
    sort.setSortBy(SortBy::author);
    // Author is already the current value, so setting it writes nothing, and the missing key
    // proves it. Of the three setter calls only the last two count as changes.
    EXPECT_FALSE(_store.containsKey("library_sort_by"));
    sort.setSortBy(SortBy::title);
    sort.setSortDir(SortDir::desc);
    EXPECT_EQ(changes.value, 2);
    EXPECT_EQ(_store.getString("library_sort_by"), "title");
    EXPECT_EQ(_store.getString("library_sort_dir"), "desc");
}

TEST_F(SmallHolders, OwnershipScopeAndDeclinedFlag) {
    OwnershipPreferenceProvider ownership(_store);
    ChangeCount changes(&ownership);

    ownership.setScope(QStringLiteral("bogus"));  // null already: nothing
    EXPECT_EQ(changes.value, 0);
    ownership.setScope(QStringLiteral("all"));
    EXPECT_EQ(_store.getString("library_ownership_scope"), "all");
    // An unknown name acts like null. Here the scope goes from "all" to null, which removes the
    // key and makes the second change; the same call above changed nothing.
    ownership.setScope(QStringLiteral("bogus"));
    EXPECT_EQ(ownership.ownershipScope(), std::nullopt);
    EXPECT_FALSE(_store.containsKey("library_ownership_scope"));
    EXPECT_EQ(changes.value, 2);

    ownership.markOwnershipDeclined();
    // Declining twice notifies once: the count goes from 2 to 3, not to 4.
    ownership.markOwnershipDeclined();
    EXPECT_EQ(changes.value, 3);
    EXPECT_EQ(_store.getBool("library_ownership_declined"), true);

    // Written straight to the store, so the first holder does not know of it. The new holder has
    // to pick it up in load(), together with the declined flag saved above.
    _store.setString("library_ownership_scope", "not_owned");
    OwnershipPreferenceProvider reloaded(_store);
    reloaded.load();
    EXPECT_EQ(reloaded.ownershipScope(), QStringLiteral("not_owned"));
    EXPECT_TRUE(reloaded.ownershipDeclined());
}

TEST(BookRefresh, EachRefreshNotifies) {
    BookRefreshNotifier notifier;
    ChangeCount changes(&notifier);
    notifier.refresh();
    notifier.refresh();
    EXPECT_EQ(changes.value, 2);
    EXPECT_EQ(notifier.counter(), 2);
}

TEST(Device, GettersFromTheDeviceInformation) {
    struct Case {
        DeviceInfo info;
        std::optional<QString> version;
        std::optional<QString> fingerprint;
    };
    const Case cases[] = {
        {{"1.4.2", "", "Debian GNU/Linux 12", "abc"}, "1.4.2",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{"1.4.2", "57", "", ""}, "1.4.2+57", std::nullopt},
        {{QString(40, u'9'), "", "", ""}, QString(32, u'9'), std::nullopt},
        {{"", "", "", ""}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Counts the calls of the source. Three getters run on each device but the source may be
        // read once, so the first result has to be kept.
        int reads = 0;
        DeviceService device([&reads, info = c.info] {
            ++reads;
            return info;
        });
        EXPECT_EQ(device.getAppVersion(), c.version);
        EXPECT_EQ(device.getDeviceFingerprint(), c.fingerprint);
        // An empty name has to come back as an empty string: a null optional does not compare
        // equal to "".
        EXPECT_EQ(device.getDeviceModel(), c.info.prettyName);
        EXPECT_EQ(reads, 1);
    }
}

TEST(Device, AFailingSourceGivesNullAndLogs) {
    // The exception must stay inside the service; both getters turn it into null.
    DeviceService device([]() -> DeviceInfo { throw std::runtime_error("no os-release"); });
    EXPECT_EQ(device.getDeviceModel(), std::nullopt);
    EXPECT_EQ(device.getAppVersion(), std::nullopt);
}

TEST(Wizard, OnboardingFlag) {
    QTemporaryDir dir;
    // The wizard functions are static and take no store, so the test installs one for the whole
    // process and takes it out before its folder is deleted.
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(dir.filePath("prefs.ini")));
    EXPECT_FALSE(WizardService::hasSeenOnboardingTour());
    WizardService::markOnboardingTourSeen();
    EXPECT_TRUE(WizardService::hasSeenOnboardingTour());
    PreferencesStore::setInstance(nullptr);
}

}  // namespace
