// The favourite toggle of the book page's header against the real stand-in core: adding and
// removing, the look that follows the favourites, the adoption offer answered by hand, failures.

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QLabel>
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
#include "screens/book_details/favorite_toggle_button.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/favorite_ribbon.h"
#include "support/test_core.h"

namespace {

// The real repository, whose toggle fails on demand.
class FailableCollections final : public CollectionRepository {
public:
    // Borrows the real repository, which must outlive this wrapper; the fixture declares _real
    // before _collections for that.
    explicit FailableCollections(CollectionRepository& real) : _real(real) {}
    bool failToggle = false;

    // On the failing path the real toggle is not called, so the core's favourites stay as they
    // were and a test can check that. The result of the awaited load is dropped; it only delays
    // the exception.
    QCoro::Task<bool> toggleFavoriteBook(QString b) override {
        if (failToggle) {
            co_await _real.getFavoriteBookIds();  // still asynchronous, like a real failure
            throw std::runtime_error("core unreachable");
        }
        co_return co_await _real.toggleFavoriteBook(b);
    }
    QCoro::Task<QStringList> getFavoriteBookIds() override { return _real.getFavoriteBookIds(); }
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate() override {
        return _real.getFavoritesAdoptionCandidate();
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
    QCoro::Task<> adoptFavoritesCollection(QString c) override { return _real.adoptFavoritesCollection(c); }

private:
    CollectionRepository& _real;
};

// Keys come back as they are, except the adoption text, which shows its placeholders' values.
QString translate(const QString& key) {
    // The bar between the two placeholders lets one comparison check both values, as in "Mes
    // favoris|2".
    if (key == QLatin1String("favorites_adopt_body")) return QStringLiteral("{name}|{count}");
    return key;
}

// Puts the button on the real chain: provider, failable wrapper, repository, native backend, core.
// Tests act at the button or the provider and check the result at both ends, in the widget and in
// the core's own list.
class FavoriteToggleTest : public test_support::RealCoreDatabaseTest {
protected:
    // The base set-up goes first, as the steps below use its directory and the core. The
    // preferences come before the provider, which is given a raw pointer to them.
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _provider = std::make_unique<FavoritesProvider>(_collections, _notifier, _prefs.get());
        ASSERT_TRUE(test_support::waitFor(_ffi.seedFavoritesCollection()));
        _host = std::make_unique<QWidget>();
        _host->resize(400, 300);
    }
    void TearDown() override {
        // Order matters: the button under the host was built on the provider, so the widgets go
        // first, then the provider, and the base clean-up comes last.
        _host.reset();
        _provider.reset();
        RealCoreDatabaseTest::TearDown();
    }
    QString addBook(const std::string& title) {
        corewire::CoreBook b = corewire::makeCoreBook(title, true, false);
        return QString::fromStdString(*test_support::waitFor(_ffi.createBook(b)).id);
    }
    // Returns a button owned by the host. It waits until the provider is neither stale nor
    // loading, so a following click starts from a loaded set and not in the middle of the first
    // load. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    FavoriteToggleButton* makeButton(const QString& bookId) {
        auto* button = new FavoriteToggleButton(*_provider, bookId, translate, {}, _host.get());
        _host->show();
        EXPECT_TRUE(test_support::spinUntil([&] { return !_provider->isStale() && !_provider->isLoading(); }));
        return button;
    }
    // Asks the core directly, past the provider and the wrapper, so a wrong local set cannot
    // confirm itself.
    bool coreHolds(const QString& bookId) { return test_support::waitFor(_ffi.getFavoriteBookIds()).contains(bookId); }
    SnackBar* snack() { return SnackBarMessenger::of(_host.get())->current(); }
    bool snackSays(const QString& text) { return snack() && snack()->message() == text; }
    // A dialog that still exists under the host but is no longer visible counts as none, so a
    // closed offer is not mistaken for an open one.
    QDialog* adoptionDialog() {
        QDialog* d = _host->findChild<QDialog*>(QStringLiteral("favoritesAdoptionDialog"));
        return d && d->isVisible() ? d : nullptr;
    }

    // Declaration order is construction order: the backend, the real repository and the wrapper
    // are each built on the one before, and destruction runs the other way round.
    FfiService& _ffi = test_support::core();
    NativeCollectionsBackend _nativeCollections{test_support::core()};
    CollectionRepositoryImpl _real{_nativeCollections};
    FailableCollections _collections{_real};
    BookRefreshNotifier _notifier;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<FavoritesProvider> _provider;
    std::unique_ptr<QWidget> _host;
};

TEST_F(FavoriteToggleTest, TogglingAddsAndRemovesAndTheLookFollows) {
    const QString book = addBook("Dune");
    const QString other = addBook("Hyperion");
    FavoriteToggleButton* button = makeButton(book);
    EXPECT_EQ(button->objectName(), QStringLiteral("favoriteToggleButton"));
    EXPECT_FALSE(button->showsFavorite());
    EXPECT_FALSE(button->ribbonIcon()->isFavorite());
    EXPECT_EQ(button->toolTip(), QStringLiteral("favorite_toggle_add"));

    struct Step {
        bool favourite;
        const char* tooltip;
        const char* message;
    };
    const Step steps[] = {{true, "favorite_toggle_remove", "favorite_added"}, {false, "favorite_toggle_add", "favorite_removed"}};
    int rebuilds = 0;
    for (const Step& step : steps) {
        button->click();
        // The two messages differ, so the wait in the second round cannot be met by the message
        // left from the first.
        ASSERT_TRUE(test_support::spinUntil([&] { return snackSays(QString::fromLatin1(step.message)); }));
        EXPECT_EQ(_provider->isFavorite(book), step.favourite);
        EXPECT_EQ(coreHolds(book), step.favourite);
        EXPECT_EQ(button->showsFavorite(), step.favourite);
        EXPECT_EQ(button->ribbonIcon()->isFavorite(), step.favourite);
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(step.tooltip));
        EXPECT_EQ(button->accessibleName(), button->toolTip());
        EXPECT_EQ(snack()->kind(), SnackBar::Kind::Success);
        // One rebuild per toggle: the count reads 1 after adding and 2 after removing. A second
        // redraw of the same look would break this.
        EXPECT_EQ(button->rebuilds(), ++rebuilds);
    }

    // Another book's change, or a notification that changes nothing here, leaves the look alone.
    test_support::waitFor(_provider->toggle(other));
    emit _provider->changed();
    EXPECT_EQ(button->rebuilds(), rebuilds);
    // A change from elsewhere (another screen) is followed.
    test_support::waitFor(_provider->toggle(book));
    EXPECT_TRUE(button->showsFavorite());
    EXPECT_EQ(button->toolTip(), QStringLiteral("favorite_toggle_remove"));
    EXPECT_EQ(button->rebuilds(), rebuilds + 1);
}

struct AdoptionCase {
    const char* name;
    bool accept;
};

class FavoriteAdoptionTest : public FavoriteToggleTest, public ::testing::WithParamInterface<AdoptionCase> {};

// Both books sit in an ordinary collection that the core offers to adopt, and neither has been
// toggled yet. Accepting makes both favourites, since held comes along; declining makes only book
// one. The clicked book ends up a favourite either way, so the success message is the same.
TEST_P(FavoriteAdoptionTest, TheOfferComesFirstAndIsAnsweredOnce) {
    const bool accept = GetParam().accept;
    const QString held = addBook("Dune");
    const QString book = addBook("Hyperion");
    const Collection mine = test_support::waitFor(_ffi.createCollection("Mes favoris", std::nullopt));
    test_support::waitFor(_ffi.addBookToCollection(mine.id(), held));
    test_support::waitFor(_ffi.addBookToCollection(mine.id(), book));
    FavoriteToggleButton* button = makeButton(book);

    button->click();
    // The offer has to be waited for, as asking the core for a candidate is asynchronous.
    ASSERT_TRUE(test_support::spinUntil([&] { return adoptionDialog() != nullptr; }));
    QDialog* dialog = adoptionDialog();
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("favorites_adopt_title"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogBody"))->text(), QStringLiteral("Mes favoris|2"));
    auto* acceptButton = dialog->findChild<QPushButton*>(QStringLiteral("favoritesAdoptAcceptButton"));
    auto* declineButton = dialog->findChild<QPushButton*>(QStringLiteral("favoritesAdoptDeclineButton"));
    ASSERT_TRUE(acceptButton && declineButton);
    EXPECT_EQ(acceptButton->text(), QStringLiteral("favorites_adopt_accept"));
    EXPECT_EQ(declineButton->text(), QStringLiteral("favorites_adopt_decline"));
    // Nothing is stored while the question is open.
    EXPECT_FALSE(coreHolds(book));
    (accept ? acceptButton : declineButton)->click();

    ASSERT_TRUE(test_support::spinUntil([&] { return snackSays(QStringLiteral("favorite_added")); }));
    EXPECT_TRUE(_provider->isFavorite(book));
    EXPECT_TRUE(coreHolds(book));
    EXPECT_TRUE(button->showsFavorite());
    // Adopting brings the collection's other books along; declining makes only this one a favourite.
    EXPECT_EQ(_provider->isFavorite(held), accept);
    // An accepted offer may leave the key unset, which value_or reads as false; the declined case
    // must have stored true.
    EXPECT_EQ(_prefs->getBool(QString::fromLatin1(FavoritesProvider::kAdoptionDeclinedKey)).value_or(false), !accept);

    // Taking the book out and in again asks nothing more.
    for (const char* message : {"favorite_removed", "favorite_added"}) {
        // The book starts as a favourite, so the first click removes it and the second adds it.
        // The adding click is the one that could raise the offer again.
        button->click();
        ASSERT_TRUE(test_support::spinUntil([&] { return snackSays(QString::fromLatin1(message)); }));
        EXPECT_EQ(adoptionDialog(), nullptr);
    }
    EXPECT_TRUE(coreHolds(book));
}

// The generator supplies the last part of the test name, so the two runs end in /accept and
// /decline. Googletest needs these names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Answers, FavoriteAdoptionTest,
                         ::testing::Values(AdoptionCase{"accept", true}, AdoptionCase{"decline", false}),
                         [](const ::testing::TestParamInfo<AdoptionCase>& info) { return std::string(info.param.name); });

TEST_F(FavoriteToggleTest, AFailureIsLoggedAndShownAndChangesNothing) {
    test_support::LogCapture logs;
    const QString book = addBook("Dune");
    FavoriteToggleButton* button = makeButton(book);
    // Switched on after the first load, and it affects toggles alone, so the failure below can
    // come from nothing but the click.
    _collections.failToggle = true;
    button->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return snackSays(QStringLiteral("favorite_toggle_error")); }));
    EXPECT_EQ(snack()->kind(), SnackBar::Kind::Error);
    // The tail is the exception's own text, so this also shows that the error came through the
    // provider unchanged. On a mismatch the captured lines are printed.
    EXPECT_TRUE(logs.has(QStringLiteral("Error toggling favorite: core unreachable"))) << logs.lines().join('\n').toStdString();
    EXPECT_FALSE(_provider->isFavorite(book));
    EXPECT_FALSE(coreHolds(book));
    EXPECT_FALSE(button->showsFavorite());
    EXPECT_EQ(button->toolTip(), QStringLiteral("favorite_toggle_add"));
    // Zero shows that the look did not even change and change back, which the final state alone
    // would not reveal.
    EXPECT_EQ(button->rebuilds(), 0);
}

// The flow must not touch the deleted widget, yet the toggle has to finish: the provider and the
// core both end up with the favourite.
TEST_F(FavoriteToggleTest, TheFlowOutlivesItsButton) {
    const QString book = addBook("Dune");
    FavoriteToggleButton* button = makeButton(book);
    button->click();
    delete button;  // the page closes while the core answers
    // The provider is polled and not the message, since with its button gone the flow shows none.
    ASSERT_TRUE(test_support::spinUntil([&] { return _provider->isFavorite(book); }));
    EXPECT_TRUE(coreHolds(book));
    EXPECT_FALSE(snackSays(QStringLiteral("favorite_added")));
}

}  // namespace
