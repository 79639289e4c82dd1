// FavoritesProvider against the real stand-in core: one shared load, the core's answer on
// toggles, reloads after book changes, failures that leave the set stale, and the adoption offer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "corewire/records/core_book.h"
#include "backends/native_collections_backend.h"
#include "data/repositories_impl/collection_repository_impl.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/favorites_provider.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"

namespace {

// The real repository, counting the calls the provider makes and failing on demand.
class CountingCollections final : public CollectionRepository {
public:
    explicit CountingCollections(CollectionRepository& real) : _real(real) {}
    // Counts attempts, so a load that fails is included.
    int idLoads = 0;
    int candidateCalls = 0;
    // Number of coming loads that will fail. Each failure takes one off, so the value 1 fails one
    // load and lets the next through.
    int failNextLoads = 0;

    // Counts and decides before the first await. A QCoro task starts running when it is called, so
    // idLoads is already up when the call returns, without spinning the event loop.
    QCoro::Task<QStringList> getFavoriteBookIds() override {
        ++idLoads;
        if (failNextLoads > 0) {
            --failNextLoads;
            co_await _real.getFavoriteBookIds();  // still asynchronous, like a real failure
            throw std::runtime_error("core unreachable");
        }
        co_return co_await _real.getFavoriteBookIds();
    }
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate() override {
        ++candidateCalls;
        co_return co_await _real.getFavoritesAdoptionCandidate();
    }
    QCoro::Task<QList<Collection>> getCollections() override { return _real.getCollections(); }
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString id) override { return _real.getCollectionBooks(id); }
    QCoro::Task<> removeBookFromCollection(QString c, QString b) override { return _real.removeBookFromCollection(c, b); }
    QCoro::Task<QList<Collection>> getBookCollections(QString b) override { return _real.getBookCollections(b); }
    QCoro::Task<> updateBookCollections(QString b, QStringList c) override { return _real.updateBookCollections(b, c); }
    QCoro::Task<> setBookVolumeNumber(QString c, QString b, std::optional<int32_t> v) override {
        return _real.setBookVolumeNumber(c, b, v);
    }
    QCoro::Task<> markCollectionAsSeries(QString c, bool s) override { return _real.markCollectionAsSeries(c, s); }
    QCoro::Task<Collection> createCollection(QString n, std::optional<QString> d) override { return _real.createCollection(n, d); }
    QCoro::Task<> renameCollection(QString c, QString n) override { return _real.renameCollection(c, n); }
    QCoro::Task<> deleteCollection(QString c) override { return _real.deleteCollection(c); }
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString c) override { return _real.deleteCollectionWithBooks(c); }
    QCoro::Task<CollectionDeletionPreview> getDeletionPreview(QString c) override { return _real.getDeletionPreview(c); }
    QCoro::Task<> addBookToCollection(QString c, QString b) override { return _real.addBookToCollection(c, b); }
    QCoro::Task<uint32_t> assignBooks(QStringList c, QStringList s, QStringList b, QStringList fc, QStringList fs) override {
        return _real.assignBooks(c, s, b, fc, fs);
    }
    QCoro::Task<bool> toggleFavoriteBook(QString b) override { return _real.toggleFavoriteBook(b); }
    QCoro::Task<> adoptFavoritesCollection(QString c) override { return _real.adoptFavoritesCollection(c); }

private:
    CollectionRepository& _real;
};

// Gives a test a provider that has not loaded anything, over the counting wrapper and the real
// core. Tests also change favourites through _ffi, behind the provider's back, which is how they
// tell the provider's set from the core's.
class FavoritesProviderTest : public test_support::RealCoreDatabaseTest {
protected:
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _provider = std::make_unique<FavoritesProvider>(_counting, _notifier, _prefs.get());
        ASSERT_TRUE(test_support::waitFor(_ffi.seedFavoritesCollection()));
    }
    void TearDown() override {
        // The provider goes before the base clean-up, so it cannot react to anything while its
        // surroundings are taken down.
        _provider.reset();
        RealCoreDatabaseTest::TearDown();
    }
    QString addBook(const std::string& title) {
        corewire::CoreBook b = corewire::makeCoreBook(title, true, false);
        return QString::fromStdString(*test_support::waitFor(_ffi.createBook(b)).id);
    }

    FfiService& _ffi = test_support::core();
    NativeCollectionsBackend _nativeCollections{test_support::core()};
    CollectionRepositoryImpl _real{_nativeCollections};
    CountingCollections _counting{_real};
    BookRefreshNotifier _notifier;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<FavoritesProvider> _provider;
};

// Two callers ask for the set at the same time. The first starts the load and the second joins it,
// so both finish after one core call and one changed signal.
TEST_F(FavoritesProviderTest, OneSharedLoadThenTheCoreSet) {
    const QString book = addBook("Dune");
    ASSERT_TRUE(test_support::waitFor(_ffi.toggleFavoriteBook(book)));
    EXPECT_FALSE(_provider->isFavorite(book));  // before any load
    EXPECT_FALSE(_provider->isFavorite(QStringLiteral("absent")));
    EXPECT_TRUE(_provider->isStale());

    QSignalSpy changed(_provider.get(), &FavoritesProvider::changed);
    bool firstDone = false, secondDone = false;
    // The closures are named locals because a coroutine lambda reads its captures through the
    // closure object, which has to live until the coroutine is done.
    auto first = [&]() -> QCoro::Task<> { co_await _provider->ensureLoaded(); firstDone = true; };
    auto second = [&]() -> QCoro::Task<> { co_await _provider->ensureLoaded(); secondDone = true; };
    test_support::waitFor([&]() -> QCoro::Task<> {
        // Both tasks are created before either is awaited, so the second request arrives while the
        // first is still loading. Awaiting a before making b would test two requests in a row, not
        // a shared one.
        QCoro::Task<> a = first();
        QCoro::Task<> b = second();
        co_await a;
        co_await b;
    }());
    EXPECT_TRUE(firstDone && secondDone);
    EXPECT_EQ(_counting.idLoads, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(_provider->isStale());
    EXPECT_TRUE(_provider->isFavorite(book));
    // Loaded and fresh: no second core call.
    test_support::waitFor(_provider->ensureLoaded());
    EXPECT_EQ(_counting.idLoads, 1);
}

// The provider must store the answer the core returns and not flip its own copy. In the last round
// the core has the book and the provider does not: a local flip would give true, while the core's
// toggle gives false.
TEST_F(FavoritesProviderTest, ToggleTakesTheCoresAnswer) {
    const QString book = addBook("Dune");
    test_support::waitFor(_provider->ensureLoaded());
    QSignalSpy changed(_provider.get(), &FavoritesProvider::changed);
    EXPECT_TRUE(test_support::waitFor(_provider->toggle(book)));
    EXPECT_TRUE(_provider->isFavorite(book));
    EXPECT_EQ(changed.count(), 1);
    // Made a favourite behind the provider's back: the core says "no longer", which wins.
    EXPECT_FALSE(test_support::waitFor(_provider->toggle(book)));
    EXPECT_FALSE(_provider->isFavorite(book));
    ASSERT_TRUE(test_support::waitFor(_ffi.toggleFavoriteBook(book)));  // now a favourite in the core only
    EXPECT_FALSE(test_support::waitFor(_provider->toggle(book)));       // the core turns it off again
    EXPECT_FALSE(_provider->isFavorite(book));
    EXPECT_TRUE(test_support::waitFor(_ffi.getFavoriteBookIds()).isEmpty());
}

TEST_F(FavoritesProviderTest, EveryBookChangeReloadsUntilDisposed) {
    const QString book = addBook("Dune");
    test_support::waitFor(_provider->ensureLoaded());
    ASSERT_TRUE(test_support::waitFor(_ffi.toggleFavoriteBook(book)));
    _notifier.refresh();
    // Checked with no spinning in between, so refresh must have started the reload before it
    // returned.
    EXPECT_TRUE(_provider->isLoading());
    ASSERT_TRUE(test_support::spinUntil([&] { return _provider->isFavorite(book); }));
    EXPECT_EQ(_counting.idLoads, 2);
    EXPECT_FALSE(_provider->isStale());

    _provider->dispose();
    _notifier.refresh();
    // That nothing happens cannot be polled for, so the loop runs for a fixed time in which a
    // stray reload would raise the count above 2.
    test_support::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(_counting.idLoads, 2);
}

TEST_F(FavoritesProviderTest, AFailedLoadStaysStaleAndTheNextTriesAgain) {
    const QString book = addBook("Dune");
    ASSERT_TRUE(test_support::waitFor(_ffi.toggleFavoriteBook(book)));
    _counting.failNextLoads = 1;
    // The failure reaches the caller as an exception, and the flags must be settled by then: not
    // loading, so a retry is possible, and stale, so a retry is made.
    EXPECT_THROW(test_support::waitFor(_provider->ensureLoaded()), std::runtime_error);
    EXPECT_TRUE(_provider->isStale());
    EXPECT_FALSE(_provider->isLoading());
    EXPECT_TRUE(_provider->favoriteIds().isEmpty());
    test_support::waitFor(_provider->ensureLoaded());
    EXPECT_EQ(_counting.idLoads, 2);
    EXPECT_TRUE(_provider->isFavorite(book));

    // A failing reload after a book change keeps the old set, and nobody hears of it.
    _counting.failNextLoads = 1;
    _notifier.refresh();
    // Waiting for the end of loading works because refresh sets the flag at once, as the test
    // above checks; otherwise the condition would hold before the reload began.
    ASSERT_TRUE(test_support::spinUntil([&] { return !_provider->isLoading(); }));
    EXPECT_TRUE(_provider->isStale());
    EXPECT_TRUE(_provider->isFavorite(book));
}

// Runs the offer without a widget: adopting the candidate turns its book into a favourite, and
// declining suppresses later offers.
TEST_F(FavoritesProviderTest, AdoptionOfferAdoptAndDecline) {
    const QString book = addBook("Dune");
    const Collection mine = test_support::waitFor(_ffi.createCollection("Mes favoris", std::nullopt));
    test_support::waitFor(_ffi.addBookToCollection(mine.id(), book));
    const auto candidate = test_support::waitFor(_provider->adoptionCandidate());
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(candidate->id(), mine.id());
    test_support::waitFor(_provider->adopt(*candidate));
    // No toggle and no explicit load has been made here, so adopt itself has to leave the provider
    // with the new set.
    EXPECT_TRUE(_provider->isFavorite(book));
    EXPECT_FALSE(_provider->isStale());

    test_support::waitFor(_provider->declineAdoption());
    // The key is spelled out and not taken from the provider's constant, so a renamed key, which
    // would lose answers already stored, fails here.
    EXPECT_EQ(_prefs->getBool(QStringLiteral("favorites_adoption_declined")), std::optional<bool>(true));
    // The result alone cannot tell a core without a candidate from a core that was not asked; an
    // unchanged count can.
    const int asked = _counting.candidateCalls;
    EXPECT_FALSE(test_support::waitFor(_provider->adoptionCandidate()).has_value());
    EXPECT_EQ(_counting.candidateCalls, asked);  // the core is not asked
}

}  // namespace

#include "widgets/book_views/favorites_showcase.h"

namespace {

// Takes the widget through three stages: no favourites, seven favourites of which the last four
// show, and a click that opens the collection.
TEST_F(FavoritesProviderTest, ShowcaseShowsTheLastFourAndFollowsChanges) {
    // A look-alike by name only is not the favourites collection.
    const Collection lookalike = test_support::waitFor(_ffi.createCollection("__favorites__", std::nullopt));
    QStringList ids;
    for (int i = 1; i <= 7; ++i) ids << addBook("Book " + std::to_string(i));
    test_support::waitFor(_ffi.addBookToCollection(lookalike.id(), ids[0]));

    // Declared before the host, so it outlives the showcase, whose callback writes to it.
    std::optional<Collection> opened;
    QWidget host;
    host.resize(300, 400);
    auto* showcase = new FavoritesShowcase(*_provider, _counting, [](const QString& k) { return k; },
                                           [&](const Collection& c) { opened = c; }, &host);
    showcase->setGeometry(0, 0, 300, 200);
    host.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return showcase->loads() == 1 && showcase->collection().has_value(); }));
    // The look-alike has the same name and holds a book, so picking by name could show it instead.
    EXPECT_TRUE(showcase->collection()->isFavorites());
    EXPECT_TRUE(showcase->isEmptyShowcase()) << "an empty favourites collection shows nothing";
    EXPECT_EQ(showcase->sizeHint(), QSize(0, 0));

    for (const QString& id : ids) test_support::waitFor(_provider->toggle(id));
    // Both conditions are needed: after the fourth toggle four books may show already, but with
    // ids[3] in front. Book 7, at ids[6], comes first only once the last toggle is reflected.
    ASSERT_TRUE(test_support::spinUntil(
        [&] { return showcase->books().size() == 4 && showcase->books()[0].bookId() == ids[6]; }));
    const QStringList shown = {showcase->books()[0].bookId(), showcase->books()[1].bookId(), showcase->books()[2].bookId(),
                               showcase->books()[3].bookId()};
    EXPECT_EQ(shown, (QStringList{ids[6], ids[5], ids[4], ids[3]}));
    // The total counts all seven favourites and not the four shown, and is waited for on its own.
    ASSERT_TRUE(test_support::spinUntil([&] { return showcase->collection()->totalBooks() == 7; }));
    // The translator returns keys unchanged, so the name ends in key names; seven books call for
    // the plural one.
    EXPECT_TRUE(showcase->accessibleName().endsWith(QStringLiteral("displayed_books_count_plural. collection_group_tap_hint")))
        << showcase->accessibleName().toStdString();

    // A notification that leaves the ids as they were loads nothing (once the toggles' own
    // notifications have been answered).
    for (int last = -1; last != showcase->loads();) {
        last = showcase->loads();
        test_support::spinFor(std::chrono::milliseconds(100));
    }
    const int loads = showcase->loads();
    emit _provider->changed();
    test_support::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(showcase->loads(), loads);

    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), showcase->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), showcase->mapToGlobal(QPointF(20, 20)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so opened can be checked right after the release
        // without spinning.
        QApplication::sendEvent(showcase, &press);
        QApplication::sendEvent(showcase, &release);
    }
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->id(), showcase->collection()->id());
}

}  // namespace
