// Discovery over a catalogue that a real library published: the stand-in core registers at the
// real hub as a listed library and pushes its shelf; another library's author lookup then finds
// the books it does not own there, and the publisher's own lookup inputs find none of its own.

#include "directory_hub_fixture.h"

#include <QDir>
#include <QTemporaryDir>

#include "corewire/records/core_book.h"
#include "models/discovery_lookup_inputs.h"
#include "platform/preferences_store.h"
#include "services/discovery_hub_service.h"
#include "state/hub_directory_provider.h"

namespace hub_directory_test {
namespace {

corewire::CoreBook shelfBook(const char* title, const char* isbn, bool isPrivate, const char* cover = nullptr) {
    corewire::CoreBook b = corewire::makeCoreBook(title, true, isPrivate);
    b.isbn = isbn;
    b.author = "Ilse Brandt";
    if (cover) b.coverUrl = cover;
    return b;
}

class DiscoveryPublishedCatalogue : public HubDirectoryProviderTest {};

TEST_F(DiscoveryPublishedCatalogue, AnotherLibraryFindsTheListedShelfAndThePublisherNothingOfItsOwn) {
    for (const corewire::CoreBook& b : {shelfBook("Quiet Rooms", "9780000000400", false),
                                        shelfBook("Winter Hours", "9780000000318", false, "https://covers.example/wh.jpg"),
                                        shelfBook("Diary", "9780000000509", true)}) {
        test_support::waitFor(_ffi.createBook(b));
    }
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    HubDirectoryProvider provider(_net, _auth, &prefs);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    ASSERT_EQ(test_support::waitFor(provider.publishing().syncCatalog()), 2) << "the private book stays home";

    std::vector<std::unique_ptr<IniPreferencesStore>> stores;
    const auto service = [&](const char* file) {
        DiscoveryHubService::Options o;
        const QString url = _hub.url();
        o.hubUrl = [url] { return url; };
        stores.push_back(std::make_unique<IniPreferencesStore>(QDir(prefsDir.path()).filePath(QString::fromLatin1(file))));
        o.preferences = stores.back().get();
        return std::make_unique<DiscoveryHubService>(std::move(o));
    };

    // Another library owns one of the two and writes the name the other way round.
    DiscoveryLookupInputs other;
    other.authorLookups.append({QStringLiteral("Brandt, Ilse"), {QStringLiteral("9780000000400")}});
    other.ownedIsbns = {QStringLiteral("9780000000400")};
    const auto asker = service("other.ini");
    ASSERT_TRUE(test_support::waitFor(asker->sweepAuthors(other, {})));
    const DiscoveryCandidateMap found = asker->buildAuthorsFromCache(other, {});
    ASSERT_EQ(found.size(), 1);
    ASSERT_EQ(found[0].second.size(), 1);
    EXPECT_EQ(found[0].second[0].book().title(), QStringLiteral("Winter Hours"));
    EXPECT_EQ(found[0].second[0].book().isbn(), QStringLiteral("9780000000318"));
    EXPECT_EQ(found[0].second[0].book().coverUrl(), QStringLiteral("https://covers.example/wh.jpg"));

    // The publisher's own inputs, as its core computes them: everything found is already held.
    const std::optional<DiscoveryLookupInputs> mine = test_support::waitFor(_ffi.getDiscoveryLookupInputs());
    ASSERT_TRUE(mine.has_value());
    ASSERT_EQ(mine->authorLookups.size(), 1);
    EXPECT_EQ(mine->authorLookups[0].name, QStringLiteral("Ilse Brandt"));
    const auto publisher = service("mine.ini");
    ASSERT_TRUE(test_support::waitFor(publisher->sweepAuthors(*mine, {})));
    const QJsonObject entry =
        publisher->readCache(QString::fromLatin1(DiscoveryHubService::kAuthorCacheKey))[QStringLiteral("Ilse Brandt")].toObject();
    EXPECT_EQ(entry[QStringLiteral("status")].toString(), QStringLiteral("resolved"));
    EXPECT_TRUE(publisher->buildAuthorsFromCache(*mine, {}).isEmpty());
}

}  // namespace
}  // namespace hub_directory_test
