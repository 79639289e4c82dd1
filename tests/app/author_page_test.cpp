// Author identity (match keys, splitting, the vocabulary, the page's address), the author links
// and the author page over the real core with a scripted recommendation provider.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "catalog_backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "data/repositories_impl/book_repository_impl.h"
#include "models/book.h"
#include "platform/preferences_store.h"
#include "state/recommendation_provider.h"
#include "state/theme_provider.h"
#include "screens/author/author_links.h"
#include "screens/author/author_screen.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "support/recording_navigator.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/author_identity.h"
#include "utils/discovery_service.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::english;
using test_support::spinUntil;

// A key holds the words of a name in lower case, without accents, cut at punctuation and sorted,
// so word order does not matter. "Zoë O'Brien" becomes zoe, o, brien and then "brien o zoe". The
// letter ø has no decomposition into a base letter and an accent and stays, while Ё decomposes and
// becomes е.
TEST(AuthorIdentityTest, MatchKeys) {
    struct Case {
        const char *name, *key;
    };
    const Case cases[] = {
        {"Marie Laval", "laval marie"}, {"LAVAL, Marie", "laval marie"}, {"Laval Marie", "laval marie"},
        {"Élise Morin", "elise morin"}, {"  J.-R.-R.  Tolkien ", "j r r tolkien"}, {"Françoise Sagan", "francoise sagan"},
        {"Søren", "søren"}, {"Zoë O'Brien", "brien o zoe"}, {"!!! ...", ""}, {"", ""}, {"Ёлка", "елка"},
        {"e\u0301cole", "ecole"},  // a combining accent
    };
    for (const Case& c : cases) EXPECT_EQ(AuthorIdentity::matchKey(QString::fromUtf8(c.name)), QString::fromUtf8(c.key)) << c.name;
}

// A text is cut only when every piece is a known author; otherwise it stays whole, merely trimmed.
// "Reed; Holt" gives two names, while "Tom Reed, Ann Holt, Someone Else" stays one because its
// last piece is unknown. This is what protects "Laval, Marie", where the comma separates surname
// and first name.
TEST(AuthorIdentityTest, SplitsOnlyKnownAuthors) {
    // The vocabulary contains match keys, not display names, hence "reed tom" with its words
    // sorted.
    const QSet<QString> known{QStringLiteral("reed tom"), QStringLiteral("ann holt"), QStringLiteral("reed"), QStringLiteral("holt")};
    struct Case {
        std::optional<QString> text;
        QStringList names;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("Laval, Marie"), {QStringLiteral("Laval, Marie")}},
        {QStringLiteral("Reed; Holt"), {QStringLiteral("Reed"), QStringLiteral("Holt")}},
        {QStringLiteral(" Tom Reed ; Ann Holt "), {QStringLiteral("Tom Reed"), QStringLiteral("Ann Holt")}},
        {QStringLiteral("Tom Reed, Ann Holt, Someone Else"), {QStringLiteral("Tom Reed, Ann Holt, Someone Else")}},
        {QStringLiteral(" , ,  "), {QStringLiteral(", ,")}},
        {QStringLiteral("Tom Reed,"), {QStringLiteral("Tom Reed,")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AuthorIdentity::split(c.text, known), c.names) << c.text.value_or(QStringLiteral("<absent>")).toStdString();
    }
    // Even a semicolon does not split without a vocabulary to confirm the pieces.
    EXPECT_EQ(AuthorIdentity::split(QStringLiteral("Tom Reed; Ann Holt"), {}), QStringList{QStringLiteral("Tom Reed; Ann Holt")});

    // names tells whether a text credits the author with the given match key. It depends on the
    // same splitting: "ann holt" is found in "Tom Reed; Ann Holt" only when the vocabulary allows
    // the cut.
    EXPECT_TRUE(AuthorIdentity::names(QStringLiteral("Laval, Marie"), QStringLiteral("laval marie"), {}));
    EXPECT_TRUE(AuthorIdentity::names(QStringLiteral("Tom Reed; Ann Holt"), QStringLiteral("ann holt"), known));
    EXPECT_FALSE(AuthorIdentity::names(QStringLiteral("Tom Reed; Ann Holt"), QStringLiteral("ann holt"), {}));
    // A text of nothing but punctuation has an empty key, and two empty keys must not count as the
    // same author.
    EXPECT_FALSE(AuthorIdentity::names(QStringLiteral("!!!"), QString(), {}));

    // The author is what follows the last bar, so "a|b|Laval, Marie" yields "laval marie". An
    // entry without a bar and one whose author has an empty key add nothing.
    EXPECT_EQ(AuthorIdentity::vocabularyOf({QStringLiteral("dune|Frank Herbert"), QStringLiteral("a|b|Laval, Marie"),
                                            QStringLiteral("no bar"), QStringLiteral("x|!!!")}),
              (QSet<QString>{QStringLiteral("frank herbert"), QStringLiteral("laval marie")}));
}

TEST(AuthorIdentityTest, PagePathEncoding) {
    // The name is encoded as UTF-8 bytes, so É becomes %C3%89, and a space becomes %20 rather than
    // a plus sign.
    EXPECT_EQ(AuthorIdentity::pagePath(QStringLiteral("Élise Morin")), QStringLiteral("/authors/%C3%89lise%20Morin"));
    EXPECT_EQ(AuthorIdentity::pagePath(QStringLiteral("O'Brien (Jr.)! *~_-")), QStringLiteral("/authors/O'Brien%20(Jr.)!%20*~_-"));
    // Slash, question mark, hash and ampersand must be encoded, or a name containing them would be
    // read as further path segments, a query or a fragment.
    EXPECT_EQ(AuthorIdentity::pagePath(QStringLiteral("a/b?c#d&e")), QStringLiteral("/authors/a%2Fb%3Fc%23d%26e"));
}

TEST(DiscoveryServiceTest, AnchorsAreAtMostThreeDistinctIsbn13) {
    // 0441013597 is the ISBN-10 of 9780441013593: the prefix 978 turns its check digit into 3. The
    // two together give one anchor. Hyphens are removed from the fourth usable form, and
    // 9781861972712 is left out because three anchors have been found by then.
    const QList<std::optional<QString>> isbns{std::nullopt, QStringLiteral("0441013597"), QStringLiteral("bad"),
                                              QStringLiteral("9780441013593"), QStringLiteral("978-0-14-303943-3"),
                                              QStringLiteral("9780306406157"), QStringLiteral("9781861972712")};
    EXPECT_EQ(DiscoveryService::anchorIsbnsFrom(isbns),
              (QStringList{QStringLiteral("9780441013593"), QStringLiteral("9780143039433"), QStringLiteral("9780306406157")}));
}

// Answers from its public fields and records what the page asked for. Dismissals are kept by a
// neutral provider inside it, so the page's hiding and undoing runs against real state.
class ScriptedRecommendations final : public RecommendationProvider {
public:
    QCoro::Task<QSet<QString>> authorVocabulary() override { QSet<QString> copy = vocabulary;
        co_return copy;
    }
    QCoro::Task<QList<Recommendation>> authorPageDiscovery(QStringList anchors, QStringList, QString name) override {
        // Kept so that a test can check which ISBNs and which name the page sent; the middle
        // argument is ignored.
        askedAnchors = anchors;
        askedName = name;
        // Returning a copy leaves found as it was, so a page opened again receives the same list.
        QList<Recommendation> copy = found;
        co_return copy;
    }
    QSet<QString> dismissedExternalKeys() const override { return _neutral.dismissedExternalKeys(); }
    void dismissExternalSuggestion(const QString& key) override {
        _neutral.dismissExternalSuggestion(key);
        // Listeners are connected to this object, not to the inner provider, so the signal has to
        // be emitted here for the page to refresh.
        emit dismissedChanged();
    }
    void restoreExternalSuggestion(const QString& key) override {
        _neutral.restoreExternalSuggestion(key);
        emit dismissedChanged();
    }

    QSet<QString> vocabulary;
    QList<Recommendation> found;
    QStringList askedAnchors;
    QString askedName;

private:
    NeutralRecommendationProvider _neutral;
};

// A suggestion without a key cannot be remembered as dismissed, and the page gives it no dismiss
// button.
Recommendation suggestion(const QString& title, std::optional<QString> key) {
    return Recommendation({.book = Book::fromJson(QJsonObject{{"title", title}, {"author", "Marie Laval"}}), .key = std::move(key)});
}

class AuthorPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _books = std::make_unique<BookRepositoryImpl>(_backend->catalogue());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        // The first two rows write the same author in two ways and share the key "laval marie".
        // The third credits two people in one text, and the fourth belongs to nobody the tests ask
        // for.
        for (const auto& [title, author, isbn] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
                 {"Les Heures", "Laval, Marie", "9780441013593"},
                 {"La Maison", "Marie Laval", "9780143039433"},
                 {"Two Hands", "Tom Reed; Ann Holt", "9780306406157"},
                 {"Other", "Someone Else", ""}}) {
            QJsonObject fields{{"title", title}, {"author", author}};
            // A book without an ISBN gets no such field at all, instead of an empty one.
            if (*isbn) fields.insert("isbn", isbn);
            test_support::waitFor(_books->createBook(BookChanges::fromFormMap(fields)));
        }
    }
    void TearDown() override {
        // The screen holds raw pointers to the repository, the provider, the theme and the
        // navigator, so it goes first. The short spin then lets work it left in the event loop
        // finish while those objects still exist.
        _screen.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        // The theme belongs to the whole application, so a test that switched to dark must not
        // leave it to the next one.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }
    // Shows a page for the name and returns once it has loaded. Each call destroys the previous
    // screen, so a reference from an earlier call must not be used afterwards.
    AuthorScreen& open(const QString& name, QSize size = QSize(720, 640)) {
        AuthorScreen::Dependencies deps;
        deps.books = _books.get();
        deps.recommendations = &_recommendations;
        deps.theme = _theme.get();
        deps.navigator = &_navigator;
        deps.translate = english();
        _screen = std::make_unique<AuthorScreen>(name, std::move(deps));
        _screen->resize(size);
        _screen->show();
        // ASSERT macros need a function returning void, so a page that fails to load is reported
        // here without stopping the test.
        EXPECT_TRUE(spinUntil([this] { return _screen->loaded(); }));
        return *_screen;
    }
    // Call this only after open, since the list of books is dereferenced without a check.
    QStringList localTitles() const {
        QStringList titles;
        for (const Book& b : *_screen->localBooks()) titles << b.title();
        return titles;
    }

    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<BookRepositoryImpl> _books;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    ScriptedRecommendations _recommendations;
    test_support::RecordingNavigator _navigator{QStringLiteral("/authors/x")};
    // Declared last, so that even without TearDown it would be destroyed before the members it
    // points to.
    std::unique_ptr<AuthorScreen> _screen;
};

TEST_F(AuthorPageTest, LocalBooksByMatchKey) {
    open(QStringLiteral("Marie Laval"));
    QStringList titles = localTitles();
    // Sorted because the order in which the books arrive is not part of what is tested here; the
    // anchors below are compared in the order received.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("La Maison"), QStringLiteral("Les Heures")}));
    // The anchors follow the order of the books received.
    QStringList anchors;
    for (const Book& b : *_screen->localBooks()) anchors << *b.isbn();
    EXPECT_EQ(_recommendations.askedAnchors, anchors);
    EXPECT_EQ(_recommendations.askedName, QStringLiteral("Marie Laval"));
    EXPECT_EQ(_screen->findChildren<QWidget*>(QStringLiteral("authorBookTile")).size(), 2);

    // Without the two names in the vocabulary the text is one author.
    open(QStringLiteral("Ann Holt"));
    EXPECT_TRUE(localTitles().isEmpty());
    EXPECT_TRUE(_screen->findChild<QLabel*>(QStringLiteral("authorNoLocalBooks")));
    // Opening the undivided text finds the book, because the whole credit then has the same match
    // key as the page's name.
    open(QStringLiteral("Tom Reed; Ann Holt"));
    EXPECT_EQ(localTitles(), QStringList{QStringLiteral("Two Hands")});
    // The vocabulary is asked for while a page loads, so it has to be set before the next open;
    // now both names lead to the shared book.
    _recommendations.vocabulary = {QStringLiteral("reed tom"), QStringLiteral("ann holt")};
    for (const char* name : {"Ann Holt", "Tom Reed"}) {
        open(QString::fromLatin1(name));
        EXPECT_EQ(localTitles(), QStringList{QStringLiteral("Two Hands")}) << name;
    }
    // Only punctuation: an empty key names nobody.
    open(QStringLiteral("!!!"));
    EXPECT_TRUE(localTitles().isEmpty());
}

TEST_F(AuthorPageTest, DismissingTheLastSuggestionRemovesTheSectionAndUndoBringsItBack) {
    _recommendations.found = {suggestion(QStringLiteral("Le Jardin"), QStringLiteral("ext:1")),
                              suggestion(QStringLiteral("Sans clé"), std::nullopt)};
    AuthorScreen& screen = open(QStringLiteral("Marie Laval"), QSize(760, 900));
    ASSERT_TRUE(screen.showsDiscovery());
    EXPECT_EQ(screen.findChildren<QToolButton*>(QStringLiteral("dismissSuggestion")).size(), 1);  // no key: no dismissal
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("author_page_default"))));
    // The suggestion without a key remains, so one entry is left and the section stays visible.
    screen.dismissWithUndo(QStringLiteral("ext:1"));
    EXPECT_EQ(screen.shownSuggestions().size(), 1);
    ASSERT_TRUE(screen.showsDiscovery());

    // A new key is needed because ext:1 is still dismissed. With a single suggestion, dismissing
    // it empties the section.
    _recommendations.found = {suggestion(QStringLiteral("Le Jardin"), QStringLiteral("ext:2"))};
    // From here on the test uses _screen, because the screen referenced above has just been
    // destroyed.
    open(QStringLiteral("Marie Laval"));
    ASSERT_TRUE(_screen->showsDiscovery());
    _screen->findChild<QToolButton*>(QStringLiteral("dismissSuggestion"))->click();
    ASSERT_TRUE(spinUntil([&] { return !_screen->showsDiscovery(); }));
    SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
    // The chain stops at the first null pointer, so a missing snack bar fails the test instead of
    // crashing it.
    ASSERT_TRUE(messenger && messenger->current() && messenger->current()->actionButton());
    // The action button is the undo. It restores ext:2, and the section returns through the same
    // change signal that hid it.
    messenger->current()->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return _screen->showsDiscovery(); }));

    applyThemeData(*qApp, buildThemeData(QStringLiteral("dark"), QColor(0x2196F3)));
    open(QStringLiteral("Marie Laval"), QSize(420, 760));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_screen, QStringLiteral("author_page_dark_narrow"))));
}

TEST_F(AuthorPageTest, AuthorLinksSplitAndOpenTheEncodedPage) {
    const QSet<QString> vocabulary{QStringLiteral("reed tom"), QStringLiteral("ann holt")};
    // The parent of all the link rows, which deletes them when it leaves scope.
    QWidget host;
    EXPECT_EQ(AuthorLinks::create(QStringLiteral("  "), vocabulary, &_navigator, english(), &host), nullptr);
    AuthorLinks* one = AuthorLinks::create(QStringLiteral("Tom Reed; Ann Holt"), {}, &_navigator, english(), &host);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->links().size(), 1);
    AuthorLinks* two = AuthorLinks::create(QStringLiteral("Tom Reed; Ann Holt"), vocabulary, &_navigator, english(), &host);
    // An ASSERT, because the second link is indexed below.
    ASSERT_EQ(two->links().size(), 2);
    EXPECT_EQ(two->findChildren<QLabel*>(QStringLiteral("authorSeparator")).size(), 1);
    EXPECT_TRUE(two->links()[1]->accessibleName().contains(QStringLiteral("Ann Holt")));
    AuthorLinks* accented = AuthorLinks::create(QStringLiteral("Élise Morin"), {}, &_navigator, english(), &host);
    host.show();
    AuthorNameLink* link = accented->links().first();
    link->setFocus();
    // Some platforms give no focus to a test window. The underline is therefore demanded only if
    // the link really has the focus.
    EXPECT_TRUE(link->isUnderlined() || !link->hasFocus());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the link, so the key arrives whether or not it has the focus.
    QApplication::sendEvent(link, &enter);
    two->links()[1]->activate();
    // Waits until both pages have been pushed: first the one opened by the key, then the one
    // opened by activate, in the order compared below.
    ASSERT_TRUE(spinUntil([&] { return _navigator.pushed.size() == 2; }));
    EXPECT_EQ(_navigator.pushed, (QStringList{QStringLiteral("/authors/%C3%89lise%20Morin"), QStringLiteral("/authors/Ann%20Holt")}));
}

}  // namespace
