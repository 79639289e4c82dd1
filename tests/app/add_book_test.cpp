// Adding a book: the form's pure rules (ISBN normalisation, the fill from a lookup, the create
// map, the title helpers), then the screen against the real core: the ISBN listener, the
// duplicate banner, saving and its retry after a failed later step, the keyboard, an ISBN added
// end to end through the core's lookup and a local stand-in for the public source, screenshots.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "catalog_backends.h"
#include "backends/backend_error.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/http_catalogue_backend.h"
#include "fake_http_server.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/copy.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/add_book/add_book_rules.h"
#include "screens/add_book/add_book_screen.h"
#include "backends/backends.h"
#include "support/test_core.h"
#include "widgets/messages/milestone_display.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "services/search_cache.h"
#include "services/translation_service.h"
#include "support/english_texts.h"
#include "support/async_test.h"
#include "widgets/book_form/status_chips.h"
#include "support/screenshot.h"
#include "support/recording_navigator.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/isbn_field.h"
#include "widgets/book_form/price_field.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using add_book_rules::FormValues;
using test_support::spinFor;
using test_support::spinUntil;

using test_support::english;

// ---- Pure rules

TEST(AddBookRulesTest, TheIsbnKeepsDigitsAndACapitalXOnly) {
    // The result is filtered, not validated: "12" comes back although no ISBN is two digits long.
    // A lower-case x is dropped like any other letter, so "207040850x" ends with nine digits and
    // can no longer pass for an ISBN-10, while " 2 07 040850 X " keeps its ten characters.
    const std::pair<QString, QString> cases[] = {
        {"978-2-07-040850-4", "9782070408504"}, {" 2 07 040850 X ", "207040850X"}, {"207040850x", "207040850"},
        {"978/207?0408504#", "9782070408504"},  {"", ""},                            {"isbn: 12", "12"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(add_book_rules::normaliseIsbn(typed), expected) << typed.toStdString();
}

// Each case starts from its own copy of a form, pours one lookup answer into it and compares the
// whole outcome, so a rule that overwrites typed text fails just as one that leaves an empty field
// empty.
TEST(AddBookRulesTest, ALookupFillsOnlyWhatIsEmpty) {
    struct Case {
        const char* name;
        FormValues before;
        QJsonObject result;
        QString title, authorText, publisher, year, pages;
        QStringList authors;
        // No value means that no cover was set at all, which the comparison keeps apart from a
        // cover holding an empty text.
        std::optional<QString> cover;
        // The two flags answer different questions. foundTitle follows the answer and wroteTitle
        // follows the form: with a typed title the answer still counts as found but nothing is
        // written, and on an empty form wroteTitle is true even when the answer brought no title.
        bool foundTitle, wroteTitle;
    };
    // Year and page count are left empty on purpose, so this one form shows both halves of the
    // rule: title, publisher, authors and cover stay as typed, while 1965 and 412 are still filled
    // in beside them.
    FormValues typed;
    typed.title = QStringLiteral("My title");
    typed.publisher = QStringLiteral("Mine");
    typed.authors = QStringList{QStringLiteral("Me")};
    typed.authorText = QStringLiteral("Me");
    typed.coverUrl = QStringLiteral("/tmp/mine.jpg");
    // The year and the page count are JSON numbers here and texts in the form, so the fill has to
    // convert them: 1965 becomes "1965".
    const QJsonObject full{{"title", "Dune"},          {"author", "Frank Herbert"}, {"publisher", "Chilton"},
                           {"year", 1965},             {"page_count", 412},         {"cover_url", "http://c/x.jpg"},
                           {"summary", "Spice."}};
    // Authors are split at commas and placeholder names are dropped in each piece. "Ann Leckie,
    // unknown" leaves one author. The list ["A, B", "inconnu", 7] leaves A, B and 7: the first
    // entry splits in two, the second is a placeholder, and the number is turned into text. The
    // author text is then the remaining names joined again with a comma and a space.
    const Case cases[] = {
        {"empty form", FormValues{}, full, "Dune", "Frank Herbert", "Chilton", "1965", "412", {"Frank Herbert"},
         QStringLiteral("http://c/x.jpg"), true, true},
        {"typed fields stay", typed, full, "My title", "Me", "Mine", "1965", "412", {"Me"}, QStringLiteral("/tmp/mine.jpg"),
         true, false},
        {"placeholder author", FormValues{}, {{"title", ""}, {"author", "Unknown Author"}}, "", "", "", "", "", {},
         std::nullopt, false, true},
        {"a name and unknown", FormValues{}, {{"author", "Ann Leckie, unknown"}}, "", "Ann Leckie", "", "", "", {"Ann Leckie"},
         std::nullopt, false, true},
        {"authors list", FormValues{}, {{"authors", QJsonArray{"A, B", "inconnu", 7}}}, "", "A, B, 7", "", "", "", {"A", "B", "7"},
         std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        // The fill changes the form it is given, so it works on a copy and the case table stays as
        // written.
        FormValues form = c.before;
        const auto fill = add_book_rules::fillFromLookup(form, c.result);
        EXPECT_EQ(form.title, c.title) << c.name;
        EXPECT_EQ(form.authorText, c.authorText) << c.name;
        EXPECT_EQ(form.authors, c.authors) << c.name;
        EXPECT_EQ(form.publisher, c.publisher) << c.name;
        EXPECT_EQ(form.year, c.year) << c.name;
        EXPECT_EQ(form.pageCount, c.pages) << c.name;
        EXPECT_EQ(form.coverUrl, c.cover) << c.name;
        EXPECT_EQ(fill.foundTitle, c.foundTitle) << c.name;
        EXPECT_EQ(fill.wroteTitle, c.wroteTitle) << c.name;
    }
}

TEST(AddBookRulesTest, TheCreateMapTakesTheFormAsTheSaveSendsIt) {
    // A fixed time keeps the map the same from run to run, and the test then needs only the
    // presence of created_at.
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
    FormValues base;
    base.title = QStringLiteral(" Dune ");
    base.authors = QStringList{QStringLiteral("Frank Herbert"), QStringLiteral("Brian")};
    base.authorText = QStringLiteral("Frank Herbert, Brian");
    base.isbn = QStringLiteral("978-0-441-17271-9");
    base.readingStatus = QStringLiteral("reading");

    struct Case {
        const char* name;
        // Each case edits a fresh copy of the base form, so it states just its own change and
        // cannot lean on what an earlier case left behind.
        std::function<void(FormValues&)> edit;
        QJsonObject expected;  // keys that differ from the base expectation
        bool fails = false;
    };
    // Empty fields do not all travel alike. Summary and publisher go as empty texts, whereas year,
    // price, page count, subjects and cover go as null. The title keeps its surrounding blanks,
    // while the ISBN loses its hyphens. "paper" is the form's own default, since the base never
    // sets the formats.
    const QJsonObject expectedBase{{"title", " Dune "},
                                   {"isbn", "9780441172719"},
                                   {"summary", ""},
                                   {"publisher", ""},
                                   {"publication_year", QJsonValue()},
                                   {"reading_status", "reading"},
                                   {"author", "Frank Herbert, Brian"},
                                   {"subjects", QJsonValue()},
                                   {"owned", true},
                                   {"price", QJsonValue()},
                                   {"digital_formats", QJsonArray{"paper"}},
                                   {"private", false},
                                   {"page_count", QJsonValue()},
                                   {"cover_url", QJsonValue()}};
    // Unreadable numbers are treated in two ways. A year of "1999?" or a page count of "many" is
    // sent as null and the save goes on, but a price of "twelve" throws and no map is built. A
    // decimal comma is accepted: "12,50" becomes 12.5. When there are no author chips, the text of
    // the author field is sent instead.
    const Case cases[] = {
        {"plain", [](FormValues&) {}, {}},
        {"numbers", [](FormValues& f) { f.year = "1999"; f.pageCount = "412"; f.price = "12.50"; },
         {{"publication_year", 1999}, {"page_count", 412}, {"price", 12.5}}},
        {"not numbers", [](FormValues& f) { f.year = "1999?"; f.pageCount = "many"; }, {}},
        {"decimal comma", [](FormValues& f) { f.price = "12,50"; }, {{"price", 12.5}}},
        {"bad price", [](FormValues& f) { f.price = "twelve"; }, {}, true},
        {"no isbn, no formats, subjects", [](FormValues& f) { f.isbn.clear(); f.digitalFormats.clear(); f.subjects = {"Sci-fi"}; },
         {{"isbn", ""}, {"digital_formats", QJsonValue()}, {"subjects", QJsonArray{"Sci-fi"}}}},
        {"no chips: the author text", [](FormValues& f) { f.authors.clear(); f.authorText = "Typed"; }, {{"author", "Typed"}}},
        {"options", [](FormValues& f) { f.owned = false; f.isPrivate = true; f.readingStatus = ""; f.coverUrl = "/c/t.jpg"; },
         {{"owned", false}, {"private", true}, {"reading_status", ""}, {"cover_url", "/c/t.jpg"}}},
    };
    for (const Case& c : cases) {
        FormValues form = base;
        c.edit(form);
        if (c.fails) {
            EXPECT_THROW(add_book_rules::buildCreateMap(form, now), std::invalid_argument) << c.name;
            continue;
        }
        QJsonObject expected = expectedBase;
        // Inserting under a key that already exists replaces its value, so a case overrides single
        // entries of the base expectation and the set of expected keys stays the same.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) expected.insert(it.key(), it.value());
        const QJsonObject map = add_book_rules::buildCreateMap(form, now);
        // The map is cut down to the form's own keys before it is compared as a whole, so both a
        // missing key and a wrong value fail. The keys that the model adds are checked separately
        // below.
        EXPECT_EQ(add_book_rules::formFieldsOnly(map), expected) << c.name;
        // The model's defaults for the rest; no id before the core gives one.
        EXPECT_TRUE(map.value("id").isNull()) << c.name;
        EXPECT_TRUE(map.contains("created_at")) << c.name;
    }
}

TEST(AddBookRulesTest, PricesReadWithAPointOrAComma) {
    EXPECT_EQ(book_form::parsePrice("8"), 8.0);
    EXPECT_EQ(book_form::parsePrice(" 12,5 "), 12.5);
    EXPECT_EQ(book_form::parsePrice("0.99"), 0.99);
    // Blank text means that no price was given and returns no value. Text that cannot be read as a
    // number throws instead, so the caller can tell "nothing typed" from "typed wrongly"; "1,2,3"
    // falls in the second group because it has two commas.
    EXPECT_FALSE(book_form::parsePrice("  ").has_value());
    EXPECT_THROW(book_form::parsePrice("1,2,3"), std::invalid_argument);
}

TEST(AddBookRulesTest, TitleHelpers) {
    // The label is the first two characters in capitals, so "fre" gives FR and "English" gives EN.
    // Shorter input is used as far as it goes: "x" gives X, and an empty code gives an empty
    // label.
    const std::pair<QString, QString> labels[] = {{"fre", "FR"}, {"hu", "HU"}, {"x", "X"}, {"", ""}, {"English", "EN"}};
    for (const auto& [language, label] : labels) EXPECT_EQ(add_book_rules::languageLabel(language), label);
    // Punctuation is removed without leaving a blank, so "Left-Hand" becomes "lefthand" and not
    // two words. Runs of blanks shrink to one and the ends are trimmed.
    EXPECT_EQ(add_book_rules::normalizeTitle("  The   Left-Hand of  DARKNESS! "), "the lefthand of darkness");
    // An accented letter is dropped, not replaced by its plain letter, so the normalised form is a
    // key for comparing titles and not a text to display.
    EXPECT_EQ(add_book_rules::normalizeTitle("Étranger"), "tranger");
    EXPECT_EQ(add_book_rules::sourceLabel("Inventaire"), "INV");
    EXPECT_EQ(add_book_rules::sourceLabel("BnF"), "BNF");
    EXPECT_EQ(add_book_rules::sourceLabel("Google Books"), "GB");
    EXPECT_EQ(add_book_rules::sourceLabel("Open Library"), "OL");
    // Only stability is checked here: the same title has to give the same colour each time. Which
    // colour it is stays free to change.
    EXPECT_EQ(add_book_rules::coverColor("Dune"), add_book_rules::coverColor("Dune"));

    const QJsonObject chosen{{"title", "Dune"}, {"author", "Frank Herbert"}};
    // The cached entries differ from the chosen book in one respect or another: case and
    // punctuation, the order of the author's names, a longer title, a missing author, another
    // author. Only the number of matches is compared, so a change in the matching rules can show
    // up here as a different count.
    const QList<QJsonObject> cached{{{"title", "DUNE!"}, {"author", "Herbert, Frank"}},
                                    {{"title", "Dune"}, {"author", "frank herbert"}},
                                    {{"title", "Dune Messiah"}, {"author", "Frank Herbert"}},
                                    {{"title", "dune"}, {"author", ""}},
                                    {{"title", "Dune"}, {"author", "Someone Else"}}};
    EXPECT_EQ(add_book_rules::findEditionsForWork(chosen, cached).size(), 3);
    // Without a cache the chosen book is its own single edition, so a caller gets a list with at
    // least that entry to show.
    EXPECT_EQ(add_book_rules::findEditionsForWork(chosen, std::nullopt), QList<QJsonObject>{chosen});
    const QList<QJsonObject> kept =
        add_book_rules::withoutSelfPublished({{{"publisher", "Independently Published"}}, {{"publisher", "Ace"}}});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().value("publisher").toString(), "Ace");
}

// ---- The screen

// The real catalogue, recording what is created and failing updates or copies on demand.
class AddRecordingBooks final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;
    // The duplicate check and the author suggestions read the book list.
    QCoro::Task<QList<Book>> getBooks(std::optional<QString> title, std::optional<QString> tag) override {
        // Counting the reads lets a test prove that something did not consult the library:
        // choosing a suggestion has to leave this number where it was.
        ++listed;
        return _real.getBooks(std::move(title), std::move(tag));
    }
    QCoro::Task<Book> createBook(BookChanges typed) override {
        // The body is taken before the changes are moved into the real call, because they must not
        // be read after the move. Recording the JSON form lets the tests compare the same keys in
        // native and HTTP mode.
        const QJsonObject data = HttpCatalogueBackend::bookBody(typed);
        created << data;
        return _real.createBook(std::move(typed));
    }
    QCoro::Task<Book> updateBook(QString id, BookChanges typed) override {
        const QJsonObject data = HttpCatalogueBackend::bookBody(typed);
        updated << data;
        // The attempt is recorded before it can fail, so refused updates are in the list too. The
        // counter runs down with each failure: 1 refuses a single update and lets the next one
        // through. Since this function is no coroutine, the exception leaves the call itself,
        // before there is a task to await.
        if (failUpdates > 0) {
            --failUpdates;
            throw std::runtime_error("Failed to update book (status: 500)");
        }
        return _real.updateBook(id, std::move(typed));
    }
    QCoro::Task<Copy> createCopy(CopyChanges copy) override {
        // Unlike the update counter, this switch stays on until a test clears it. The throw comes
        // before the real catalogue is asked, so a refused copy is never stored.
        if (failCopies) throw std::runtime_error("Failed to create copy (status: 500)");
        return _real.createCopy(std::move(copy));
    }

    QList<QJsonObject> created, updated;
    int listed = 0;
    int failUpdates = 0;
    bool failCopies = false;
};

// Two collections of its own; the books' collections recorded, failing on demand.
class ScriptedCollections final : public test_support::ForwardingCollections {
public:
    using ForwardingCollections::ForwardingCollections;
    QCoro::Task<QList<Collection>> getCollections() override {
        // The identifiers are fixed so that a test can name a collection in the screen's inputs
        // without creating it in the core first.
        co_return QList<Collection>{Collection({.id = "c1", .name = "Holiday"}), Collection({.id = "c2", .name = "Work"})};
    }
    QCoro::Task<> updateBookCollections(QString bookId, QStringList ids) override {
        // One entry has the form "book:collection,collection". It is written before the failure
        // below, so a refused attempt and its retry appear as two equal entries.
        calls << (bookId + QStringLiteral(":") + ids.join(QLatin1Char(',')));
        if (failures > 0) {
            --failures;
            throw std::runtime_error("collections refused");
        }
        // This statement makes the function a coroutine. The exception above is therefore kept in
        // the task and comes out where the task is awaited, not at the call.
        co_return;
    }
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString>) override {
        co_return Collection({.id = "new", .name = name});
    }

    QStringList calls;
    int failures = 0;
};

// What the core's lookup asks the public source for, answered like Open Library.
FakeReply openLibraryAnswer(const FakeRequest& r) {
    // Just the one known ISBN is answered. Comparing the start of the target leaves room for
    // further query parameters after it, and other requests get a 404 with an empty object.
    if (!r.target.startsWith(QLatin1String("/api/books?bibkeys=ISBN:9782070408504"))) return FakeReply{404, "{}"};
    return FakeReply{200, R"({"ISBN:9782070408504":{"title":"L'Etranger","authors":[{"name":"Albert Camus"}],
                              "publishers":[{"name":"Gallimard"}],"publish_date":"1972","number_of_pages":186,
                              "cover":{"large":"http://127.0.0.1:9/b/id/1-L.jpg"}}})"};
}

// The fixture runs the screen against a real core in the mode given by the parameter, behind
// wrappers that record or refuse calls. Tests steer it by setting the wrappers' counters and the
// plain members below before they open the screen, then read the same members to see what the
// screen asked for. The screen is handed bare pointers to these objects, so they all have to
// outlive it.
class AddBookScreenTest : public ::testing::TestWithParam<test_support::CatalogMode> {
protected:
    void SetUp() override {
        english();
        // The cache is shared by the whole process. An answer left by an earlier test would serve
        // a title search without a request and upset the tests that count requests.
        SearchCache::instance().clear();
        _backend = std::make_unique<test_support::CatalogBackend>(GetParam());
        ApiService& api = _backend->api();
        // The wrappers forward to the backend's own catalogue and collections, so the backend has
        // to be built before them.
        _books = std::make_unique<AddRecordingBooks>(_backend->catalogue());
        _collections = std::make_unique<ScriptedCollections>(_backend->collections());
        // The preferences live in the test's temporary folder, so each test starts from default
        // settings and leaves none behind.
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }

    void TearDown() override {
        // The screen goes first because it points at the objects below. The short spin then lets
        // events that are still queued run while the backend exists, and the backend is released
        // last.
        _screen.reset();
        spinFor(std::chrono::milliseconds(20));
        // The theme is applied to the whole application, and the screenshot test leaves its own
        // choice there, so the default is put back for whatever test runs next.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }

    // Lookups go to the core unless a test records them instead.
    AddBookScreen::Dependencies deps() {
        AddBookScreen::Dependencies d;
        d.catalogue = _books.get();
        d.collections = _collections.get();
        d.theme = _theme.get();
        d.bookRefresh = &_refresh;
        d.navigator = &_navigator;
        d.translate = english();
        CatalogueBackend* catalogue = &_backend->catalogue();
        // In a coroutine lambda the captured values belong to the lambda object and not to the
        // running coroutine. Whoever holds these dependencies must therefore keep the function
        // alive until a started lookup has finished.
        d.lookupBook = [this, catalogue](QString isbn) -> QCoro::Task<std::optional<QJsonObject>> {
            // Noted before either branch, so the tests can count lookups whether or not the core
            // is asked.
            _lookedUp << isbn;
            // No value stands for "no such book", which is the quick answer for tests that care
            // only about when a lookup is made.
            if (!_useCore) co_return std::nullopt;
            const QString fr = QStringLiteral("fr");
            const IsbnLookup found = co_await catalogue->lookupBook(isbn, fr);
            // A failure has to be tested before the missing result. Otherwise an unreachable
            // source would return no value, and the screen could not tell it from a book that does
            // not exist.
            if (found.failed()) throw BackendError(BackendError::Kind::Unavailable, found.error);
            if (!found.found()) co_return std::nullopt;
            co_return found.details;
        };
        d.searchBooks = [this](QString query) -> QCoro::Task<QList<QJsonObject>> {
            _searched << query;
            co_return _searchAnswer;
        };
        d.cameraAvailable = false;
        // The default answer is to stay, so a test that means to leave a filled form has to say so
        // first.
        d.confirmDiscard = [this](QWidget*) -> QCoro::Task<bool> {
            ++_discardAsked;
            co_return _discardAnswer;
        };
        // The pauses are shortened to keep the tests quick. Tests that prove a lookup or search
        // does not happen wait 80 to 200 ms, several times these values, so raising a pause means
        // raising those waits as well.
        d.isbnDebounceMs = 40;
        d.searchDebounceMs = 30;
        d.closeDelayMs = 10;
        return d;
    }

    AddBookScreen& open(AddBookScreen::Inputs inputs = {}, std::optional<AddBookScreen::Dependencies> custom = std::nullopt,
                        QSize size = QSize(720, 1300)) {
        // Opening again replaces the previous screen: the new one is built first and the old one
        // is destroyed by the assignment. References and widgets taken from an earlier screen are
        // invalid from then on.
        _screen = std::make_unique<AddBookScreen>(std::move(inputs), custom ? std::move(*custom) : deps());
        _screen->resize(size);
        _screen->show();
        // Acting before the first loads are done would race with them, for example with the book
        // list that the duplicate check and the author suggestions need.
        EXPECT_TRUE(spinUntil([this] { return _screen->firstLoadsDone(); }));
        return *_screen;
    }

    // Fields are searched by object name on the current screen at each call, so the helper stays
    // right after a test has opened a second screen. An unknown name gives a null pointer.
    QLineEdit* field(const char* name) { return _screen->findChild<QLineEdit*>(QLatin1String(name)); }
    QLineEdit* isbn() { return field("isbnField"); }

    QString addStoredBook(const QString& title, const QString& isbnText) {
        BookChanges data;
        data.title = title;
        data.isbn = std::optional<QString>(isbnText);
        data.author = std::optional<QString>(QStringLiteral("Stored Author"));
        // This goes to the backend directly and not through the recording wrapper, so the list of
        // created books holds only what the screen itself saved.
        return *test_support::waitFor(_backend->catalogue().createBook(data)).id();
    }

    // No messenger and no message showing both give an empty text, so a test can poll this until a
    // message appears.
    QString snackText() {
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }

    // Members are destroyed in reverse order, so the folder declared first is removed last, after
    // the objects that may still use files in it.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<AddRecordingBooks> _books;
    std::unique_ptr<ScriptedCollections> _collections;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    test_support::RecordingNavigator _navigator{QStringLiteral("/books/add")};
    std::unique_ptr<AddBookScreen> _screen;
    QStringList _lookedUp, _searched;
    QList<QJsonObject> _searchAnswer;
    bool _useCore = false;
    int _discardAsked = 0;
    bool _discardAnswer = false;
};

using NativeAddBookTest = AddBookScreenTest;

TEST_P(NativeAddBookTest, OpensWithItsDefaults) {
    // The shelf's identifier, not its name, becomes the subject of the new book, and the
    // collection's name goes into the title. Neither counts as form data, so a screen opened this
    // way can still be left without a question.
    AddBookScreen& screen = open({.collectionName = "Holiday", .shelfId = "Shelf/Beach", .shelfName = "Beach"});
    EXPECT_EQ(screen.screenTitle(), english()("add_book_to_title") + " Holiday");
    const FormValues v = screen.formValues();
    EXPECT_EQ(v.readingStatus, "to_read");
    EXPECT_EQ(v.digitalFormats, QStringList{"paper"});
    EXPECT_TRUE(v.owned);
    EXPECT_FALSE(v.isPrivate);
    EXPECT_EQ(v.subjects, QStringList{"Shelf/Beach"});
    EXPECT_FALSE(screen.hasFormData());
    // Only a publisher typed: leaving asks nothing.
    field("publisherField")->setText("Ace");
    test_support::waitFor(screen.requestLeave());
    EXPECT_EQ(_discardAsked, 0);
    ASSERT_EQ(_navigator.popped.size(), 1);
    // An invalid value is how the screen reports that nothing was added; a save or an added copy
    // closes with the book's identifier instead.
    EXPECT_FALSE(_navigator.popped.first().isValid());
}

TEST_P(NativeAddBookTest, TheIsbnListenerLooksUpCompleteIsbnsOnceAfterThePause) {
    struct Case {
        const char* name;
        QStringList texts;  // typed one after the other, without a pause
        QStringList expected;
        int warnings;
    };
    // In the first case the second text already has ten digits, the length of an ISBN-10, but the
    // next text replaces it before the 40 ms pause ends, so only the full thirteen digits are
    // looked up. Without its lower-case x, "207040850x" has nine digits and counts as incomplete,
    // as do eight and fourteen digits.
    const Case cases[] = {
        {"digit by digit", {"978207040", "9782070408", "97820704085", "978207040850", "9782070408504"}, {"9782070408504"}, 0},
        {"hyphens change nothing", {"978-2-07-040850-4"}, {"9782070408504"}, 0},
        {"ISBN-10", {"2070408507"}, {"2070408507"}, 0},
        {"ISBN-10 ending in X", {"0-8044-2957-X"}, {"080442957X"}, 0},
        {"lower-case x is dropped", {"207040850x"}, {}, 0},
        {"too short or long", {"97820704", "97820704085041"}, {}, 0},
        {"wrong check digit: warned, looked up", {"9782070408505"}, {"9782070408505"}, 1},
    };
    for (const Case& c : cases) {
        // The list belongs to the fixture and carries over between the cases, whereas the warning
        // count starts again with each new screen.
        _lookedUp.clear();
        AddBookScreen& screen = open();
        for (const QString& t : c.texts) isbn()->setText(t);
        // Past the pause for the lookups that must not come; the ones that must may come later on
        // a loaded machine.
        spinFor(std::chrono::milliseconds(200));
        // Waiting for "at least" the expected number lets a surplus lookup reach the comparison
        // below, where it fails with the case's name. For cases that expect none this is true at
        // once, and the fixed wait above does the work.
        EXPECT_TRUE(spinUntil([&] { return _lookedUp.size() >= c.expected.size() && !screen.isFetchingIsbn(); }));
        EXPECT_EQ(_lookedUp, c.expected) << c.name;
        EXPECT_EQ(screen.checksumWarnings(), c.warnings) << c.name;
    }
}

TEST_P(NativeAddBookTest, AnIsbnLookedUpIsNotLookedUpAgainUntilItChanges) {
    AddBookScreen& screen = open();
    // The wrong check digit is deliberate: it lets the same steps also show that the warning is
    // given once and not with each lookup.
    isbn()->setText("9782070408505");
    ASSERT_TRUE(spinUntil([&] { return _lookedUp.size() == 1 && !screen.isFetchingIsbn(); }));
    // The same ISBN with a hyphen, a change of selection: nothing.
    isbn()->setText("978-2070408505");
    isbn()->setCursorPosition(2);
    spinFor(std::chrono::milliseconds(150));
    EXPECT_EQ(_lookedUp.size(), 1);
    // A digit removed and typed again: looked up again, the checksum warning not shown twice.
    isbn()->setText("978207040850");
    isbn()->setText("9782070408505");
    ASSERT_TRUE(spinUntil([&] { return _lookedUp.size() == 2 && !screen.isFetchingIsbn(); }));
    EXPECT_EQ(screen.checksumWarnings(), 1);
    // Enter (and the button) always look the field's text up again, right away.
    QTest::keyClick(isbn(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return _lookedUp.size() == 3 && !screen.isFetchingIsbn(); }));
    screen.findChild<QWidget*>("isbnLookupButton")->setFocus();
    QTest::mouseClick(screen.findChild<QToolButton*>("isbnLookupButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return _lookedUp.size() == 4; }));
    // Odd characters never reach the request.
    isbn()->setText("978/2070?408504");
    QTest::keyClick(isbn(), Qt::Key_Return);
    // Setting the text starts the listener's pause and Enter looks up at once, so more than one
    // request may arrive. The test therefore waits for a fifth and judges only the last one.
    ASSERT_TRUE(spinUntil([&] { return _lookedUp.size() >= 5; }));
    EXPECT_EQ(_lookedUp.last(), "9782070408504");
}

TEST_P(NativeAddBookTest, OpenedWithAnIsbnLooksItUpOnceAtOnce) {
    AddBookScreen& screen = open({.isbn = "9782070408504"});
    ASSERT_TRUE(spinUntil([&] { return !screen.isFetchingIsbn() && _lookedUp.size() == 1; }));
    // The given ISBN also lands in the field, so the test waits past the listener's pause to see
    // that filling the field does not cause a second lookup.
    spinFor(std::chrono::milliseconds(150));
    EXPECT_EQ(_lookedUp, QStringList{"9782070408504"});
    EXPECT_EQ(snackText(), english()("book_not_found"));
}

TEST_P(NativeAddBookTest, ADuplicateShowsTheBannerAndStopsTheLookup) {
    const QString existing = addStoredBook("Stored", "9782070408504");
    AddBookScreen& screen = open();
    isbn()->setText("9782070408504");
    ASSERT_TRUE(spinUntil([&] { return screen.showsDuplicate(); }));
    // The library is checked before the public source is asked, so a book already owned costs no
    // lookup at all.
    EXPECT_TRUE(_lookedUp.isEmpty());
    EXPECT_FALSE(screen.saveEnabled());
    EXPECT_TRUE(screen.findChild<QWidget*>("duplicateBanner")->isVisible());
    EXPECT_EQ(screen.findChild<QLabel*>("duplicateBookText")->text(), "Stored - Stored Author");
    // Emptying the field leaves the banner and the disabled save.
    isbn()->clear();
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(screen.showsDuplicate());
    EXPECT_FALSE(screen.findChild<QPushButton*>("saveBookButton")->isEnabled());
    // View existing opens its page on top.
    QTest::mouseClick(screen.findChild<QPushButton*>("viewExistingButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), "/books/" + existing);
    // A later lookup without a duplicate removes the banner.
    isbn()->setText("9780441172719");
    ASSERT_TRUE(spinUntil([&] { return !screen.showsDuplicate() && !screen.isFetchingIsbn(); }));
    EXPECT_TRUE(screen.saveEnabled());
}

TEST_P(NativeAddBookTest, AddingACopyClosesWithTheExistingBook) {
    const QString existing = addStoredBook("Stored", "9782070408504");
    // The stored book may already have a copy from its creation, so the test compares the count
    // before and after and assumes no fixed number.
    const int before = static_cast<int>(test_support::waitFor(_backend->catalogue().getBookCopies(existing)).size());
    AddBookScreen& screen = open({.isbn = "9782070408504"});
    ASSERT_TRUE(spinUntil([&] { return screen.showsDuplicate(); }));
    QTest::mouseClick(screen.findChild<QPushButton*>("addCopyButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_navigator.popped.first().toString(), existing);
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBookCopies(existing)).size(), before + 1);
}

TEST_P(NativeAddBookTest, AFailedCopyLeavesTheBannerWithItsButton) {
    addStoredBook("Stored", "9782070408504");
    _books->failCopies = true;
    AddBookScreen& screen = open({.isbn = "9782070408504"});
    ASSERT_TRUE(spinUntil([&] { return screen.showsDuplicate(); }));
    QPushButton* add = screen.findChild<QPushButton*>("addCopyButton");
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return snackText().startsWith("Error: "); }));
    // The button has to work again and the screen has to stay open, or the user would have no way
    // to retry after the refusal.
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(_navigator.popped.isEmpty());
}

TEST_P(NativeAddBookTest, SavingSendsTheFormAndClosesWithTheNewId) {
    _theme->setCommerceEnabled(true);
    AddBookScreen& screen = open({.collectionId = "c2"});
    field("titleField")->setText("Dune");
    QLineEdit* author = field("authorInput");
    author->setText("Frank Herbert");
    QTest::keyClick(author, Qt::Key_Return);
    field("yearField")->setText("1965");
    field("pageCountField")->setText("412");
    field("priceField")->setText("9,90");
    // With the signals blocked the listener does not notice the ISBN, so no lookup can fill or
    // change the form before it is saved. The hyphens stay in the field and are removed only when
    // the map for the save is built.
    isbn()->blockSignals(true);
    isbn()->setText("978-0-441-17271-9");
    isbn()->blockSignals(false);
    // Tapping the selected status empties it.
    QTest::mouseClick(screen.findChild<QPushButton*>("statusChip:to_read"), Qt::LeftButton);
    // Saving waits for the title search that typing started.
    EXPECT_FALSE(screen.saveEnabled());
    ASSERT_TRUE(spinUntil([&] { return screen.saveEnabled(); }));
    QTest::keyClick(&screen, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    ASSERT_EQ(_books->created.size(), 1);
    const QJsonObject sent = add_book_rules::formFieldsOnly(_books->created.first());
    const QJsonObject expected{{"title", "Dune"},          {"isbn", "9780441172719"},     {"summary", ""},
                               {"publisher", ""},          {"publication_year", 1965},    {"reading_status", ""},
                               {"author", "Frank Herbert"}, {"subjects", QJsonValue()},   {"owned", true},
                               {"price", 9.9},              {"digital_formats", QJsonArray{"paper"}},
                               {"private", false},          {"page_count", 412},          {"cover_url", QJsonValue()}};
    EXPECT_EQ(sent, expected);
    const QString id = _navigator.popped.first().toString();
    EXPECT_FALSE(id.isEmpty());
    // The collection step comes after the creation, since it needs the identifier that the core
    // has just given the book.
    EXPECT_EQ(_collections->calls, QStringList{id + ":c2"});
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBook(id)).title(), "Dune");
}

TEST_P(NativeAddBookTest, AnAuthorLeftInTheInputIsSavedWithTheBook) {
    addStoredBook("Stored", "9782070408504");
    AddBookScreen& screen = open();
    field("titleField")->setText("Dune");
    QLineEdit* author = field("authorInput");
    auto* completer = author->completer();
    // The suggestions are loaded in the background after opening; typing before the model has rows
    // would bring up no popup.
    ASSERT_TRUE(spinUntil([&] { return completer->model()->rowCount() > 0; }));
    // An existing author chosen from the suggestions with Enter, which only closes them.
    author->setFocus();
    QTest::keyClicks(author, "Stored A");
    ASSERT_TRUE(spinUntil([&] { return completer->popup()->isVisible(); }));
    // An open completer popup takes the keyboard, so the keys go to the popup and not to the line
    // edit.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(author->text(), "Stored Author");
    ASSERT_TRUE(spinUntil([&] { return screen.saveEnabled(); }));
    // No chip was made from the chosen name, so the save itself has to pick up the text still
    // standing in the input.
    test_support::waitFor(screen.saveBook());
    ASSERT_EQ(_books->created.size(), 1);
    EXPECT_EQ(_books->created.first().value("author").toString(), "Stored Author");
}

TEST_P(NativeAddBookTest, AnEmptyTitleStopsTheSave) {
    AddBookScreen& screen = open();
    test_support::waitFor(screen.saveBook());
    // This asks whether the label would be visible within the screen, which does not depend on the
    // state of the window around it.
    EXPECT_TRUE(screen.findChild<QLabel*>("titleError")->isVisibleTo(&screen));
    EXPECT_TRUE(_books->created.isEmpty());
    // A title of blanks passes.
    field("titleField")->setText("  ");
    test_support::waitFor(screen.saveBook());
    EXPECT_EQ(_books->created.size(), 1);
}

TEST_P(NativeAddBookTest, ARetryAfterAFailedLaterStepUpdatesTheBookItCreated) {
    // One refusal is enough: the first save creates the book and then fails at its collections,
    // and the second finds the remembered identifier, updates that book and gets through.
    _collections->failures = 1;
    AddBookScreen& screen = open({.collectionId = "c1"});
    field("titleField")->setText("Only once");
    ASSERT_TRUE(spinUntil([&] { return screen.saveEnabled(); }));
    test_support::waitFor(screen.saveBook());
    ASSERT_TRUE(screen.createdBookId().has_value());
    EXPECT_TRUE(snackText().startsWith(english()("error_saving_book") + ": "));
    EXPECT_FALSE(screen.isSaving());
    EXPECT_TRUE(_navigator.popped.isEmpty());
    const QString id = *screen.createdBookId();

    field("titleField")->setText("Only once, fixed");
    ASSERT_TRUE(spinUntil([&] { return screen.saveEnabled(); }));
    test_support::waitFor(screen.saveBook());
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_navigator.popped.first().toString(), id);
    EXPECT_EQ(_books->created.size(), 1);
    int stored = 0;
    // Both titles used here begin with these words, so a second book made by the retry would be
    // counted under either title.
    for (const Book& b : test_support::waitFor(_backend->catalogue().getBooks())) stored += b.title().startsWith("Only once") ? 1 : 0;
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBook(id)).title(), "Only once, fixed");
    // The refused attempt is recorded too, so two equal entries show that the retry ran the failed
    // step again for the same book.
    EXPECT_EQ(_collections->calls, (QStringList{id + ":c1", id + ":c1"}));
}

TEST_P(NativeAddBookTest, ATemporaryCoverTheStoredBookNamesOutlivesTheScreen) {
    const QString temp = _dir.filePath("temp_cover.jpg");
    {
        // The inner block closes the file, which flushes its content before the screen picks it
        // up.
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    AddBookScreen::Dependencies d = deps();
    d.pickCoverFile = [temp](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return temp; };
    // Ten is more than one save uses, so every update in this test is refused and the cover step
    // cannot succeed late.
    _books->failUpdates = 10;  // the cover step fails (and the ownership mark in native mode)
    AddBookScreen& screen = open({}, std::move(d));
    field("titleField")->setText("With a photo");
    screen.findChild<QToolButton*>("coverFileButton")->click();
    ASSERT_TRUE(spinUntil([&] { return screen.tempCoverPath().has_value() && screen.saveEnabled(); }));
    test_support::waitFor(screen.saveBook());
    ASSERT_TRUE(screen.createdBookId().has_value());
    ASSERT_EQ(_books->created.size(), 1);
    // The book was stored naming the temporary file; the cover step failed after the rename,
    // which was taken back, so the name the book holds still names the file.
    EXPECT_EQ(_books->created.first().value("cover_url").toString(), temp);
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBook(*screen.createdBookId())).coverUrl(), temp);
    EXPECT_TRUE(QFile::exists(temp));
    // Destroying the screen is where an unused temporary cover would be cleaned up. This one must
    // stay, because the stored book still gives its path as the cover.
    _screen.reset();
    EXPECT_TRUE(QFile::exists(temp));
}

TEST_P(NativeAddBookTest, ARetriedCoverStepMovesThePhotoUnderTheBooksId) {
    const QString temp = _dir.filePath("temp_retry.jpg");
    {
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    AddBookScreen::Dependencies d = deps();
    d.pickCoverFile = [temp](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return temp; };
    // Only the first update is refused, so the first save leaves a created book behind and the
    // second can complete the remaining steps.
    _books->failUpdates = 1;
    AddBookScreen& screen = open({}, std::move(d));
    field("titleField")->setText("Retried photo");
    screen.findChild<QToolButton*>("coverFileButton")->click();
    ASSERT_TRUE(spinUntil([&] { return screen.tempCoverPath().has_value() && screen.saveEnabled(); }));
    test_support::waitFor(screen.saveBook());
    ASSERT_TRUE(screen.createdBookId().has_value());
    const QString id = *screen.createdBookId();
    test_support::waitFor(screen.saveBook());
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_books->created.size(), 1);
    // The photo ends up in its own folder under the book's identifier, and the old name is gone,
    // so it was moved and not copied.
    const QString renamed = QDir(_dir.path()).filePath(id + ".jpg");
    EXPECT_TRUE(QFile::exists(renamed));
    EXPECT_FALSE(QFile::exists(temp));
    // After the move the file belongs to the book, so the clean-up at the screen's end must not
    // touch it.
    _screen.reset();
    EXPECT_TRUE(QFile::exists(renamed));
}

TEST_P(NativeAddBookTest, ATemporaryCoverNobodyNamesGoesWithTheScreen) {
    const QString temp = _dir.filePath("temp_unsaved.jpg");
    {
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    AddBookScreen::Dependencies d = deps();
    d.pickCoverFile = [temp](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return temp; };
    AddBookScreen& screen = open({}, std::move(d));
    screen.findChild<QToolButton*>("coverFileButton")->click();
    ASSERT_TRUE(spinUntil([&] { return screen.tempCoverPath().has_value(); }));
    // Nothing was saved, so no book refers to the file, and the screen deletes it as it is
    // destroyed. The check follows directly, with no event loop in between.
    _screen.reset();
    EXPECT_FALSE(QFile::exists(temp));
}

TEST_P(NativeAddBookTest, EscapeAsksBeforeDiscardingAFilledForm) {
    AddBookScreen& screen = open();
    // The navigator only records the request to close, so the same screen stays open and the test
    // goes on with it.
    QTest::keyClick(&screen, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return _navigator.popped.size() == 1; }));
    EXPECT_EQ(_discardAsked, 0);
    // A single blank in the title is enough to count as form data, unlike a publisher alone, which
    // lets the screen close without asking.
    field("titleField")->setText(" ");
    QTest::keyClick(field("titleField"), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return _discardAsked == 1; }));
    // The wait is longer than the 10 ms close delay, so a close despite the refusal would have
    // been recorded by now.
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(_navigator.popped.size(), 1);
    _discardAnswer = true;
    QTest::mouseClick(screen.findChild<QToolButton*>("addBookBackButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return _navigator.popped.size() == 2; }));
    EXPECT_EQ(_discardAsked, 2);
}

TEST_P(NativeAddBookTest, ChoosingASuggestionFillsTheFormWithoutALookup) {
    // The second entry is there to be filtered out: its publisher marks it as self-published, so
    // two answers leave one suggestion.
    _searchAnswer = {{{"title", "Dune"}, {"author", "Frank Herbert"}, {"isbn", "978-0-441-17271-9"}, {"publisher", "Ace"},
                      {"language", "eng"}, {"source", "Open Library"}, {"publication_year", 1990}},
                     {{"title", "Dune 2"}, {"publisher", "Independently Published"}}};
    AddBookScreen& screen = open();
    // The duplicate check reads the book list, so an unchanged count at the end shows that
    // choosing a suggestion did not start it.
    const int listedAtOpen = _books->listed;
    // Two letters start no search, even after more than twice the 30 ms pause; the third letter
    // does.
    field("titleField")->setText("Du");
    spinFor(std::chrono::milliseconds(80));
    EXPECT_TRUE(_searched.isEmpty());
    field("titleField")->setText("Dun");
    ASSERT_TRUE(spinUntil([&] { return !screen.suggestions().isEmpty(); }));
    EXPECT_EQ(_searched, QStringList{"Dun"});
    ASSERT_EQ(screen.suggestions().size(), 1);
    test_support::waitFor(screen.chooseSuggestion(screen.suggestions().first()));
    // Choosing writes the title and the ISBN into their fields. The wait covers both pauses, so a
    // listener that reacted to those writes would show up in the counts below.
    spinFor(std::chrono::milliseconds(150));
    const FormValues v = screen.formValues();
    EXPECT_EQ(v.title, "Dune");
    EXPECT_EQ(v.authors, QStringList{"Frank Herbert"});
    EXPECT_EQ(v.isbn, "978-0-441-17271-9");
    EXPECT_EQ(v.year, "1990");
    EXPECT_TRUE(_lookedUp.isEmpty());
    EXPECT_EQ(_books->listed, listedAtOpen);
    EXPECT_EQ(_searched.size(), 1);
    // The same text again within the cache's time: at once, no request.
    field("titleField")->setText("Dun");
    // The event loop has not run since the text was set, so the suggestions can only have come
    // from the cache.
    EXPECT_FALSE(screen.suggestions().isEmpty());
    EXPECT_EQ(_searched.size(), 1);
}

// The alias gives the same fixture a second suite name, and googletest instantiates by that name.
// Tests under this name run in native mode only, including those defined further down, while tests
// under the fixture's own name run in both modes.
INSTANTIATE_TEST_SUITE_P(Native, NativeAddBookTest, ::testing::Values(test_support::CatalogMode::Native));

// The whole road in both modes: an ISBN typed, looked up through the core in a local stand-in
// for the public source, saved; the book is in the library with its cover (and, natively,
// its first copy).
TEST_P(AddBookScreenTest, AnIsbnTypedIsLookedUpAndSavedWithItsCover) {
    FakeHttpServer openLibrary(openLibraryAnswer);
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(openLibrary.port()));
    _useCore = true;
    AddBookScreen& screen = open();
    field("publisherField")->setText("Folio");  // typed before the lookup: kept
    isbn()->setFocus();
    // The keys arrive one by one and each restarts the pause. The text passes through ten digits
    // on its way to thirteen, yet just the complete ISBN is expected among the lookups.
    QTest::keyClicks(isbn(), "978-2-07-040850-4");
    // This lookup crosses the core and a real HTTP exchange, so it gets far more time than the
    // scripted ones.
    ASSERT_TRUE(spinUntil([&] { return !field("titleField")->text().isEmpty(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] { return !screen.isFetchingIsbn(); }));
    const FormValues v = screen.formValues();
    EXPECT_EQ(v.title, "L'Etranger");
    EXPECT_EQ(v.authors, QStringList{"Albert Camus"});
    // The source answers "Gallimard", so finding "Folio" here shows that the fill respected the
    // typed value on the whole path and not only in the pure rule.
    EXPECT_EQ(v.publisher, "Folio");
    EXPECT_EQ(v.year, "1972");
    EXPECT_EQ(v.pageCount, "186");
    ASSERT_TRUE(v.coverUrl.has_value());
    EXPECT_FALSE(v.coverUrl->isEmpty());
    EXPECT_EQ(_lookedUp, QStringList{"9782070408504"});

    QTest::keyClick(&screen, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    const QString id = _navigator.popped.first().toString();
    ASSERT_FALSE(id.isEmpty());
    const QList<Book> books = test_support::waitFor(_backend->catalogue().getBooks());
    ASSERT_EQ(books.size(), 1);
    EXPECT_EQ(books.first().title(), "L'Etranger");
    EXPECT_EQ(books.first().author(), "Albert Camus");
    EXPECT_EQ(books.first().isbn(), "9782070408504");
    EXPECT_EQ(books.first().coverUrl(), v.coverUrl);
    EXPECT_EQ(books.first().publicationYear(), 1972);
    if (GetParam() == test_support::CatalogMode::Native) {
        const QList<Copy> copies = test_support::waitFor(_backend->catalogue().getBookCopies(id));
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies.first().status(), "available");
    }
}

// In every setup the form's status is the book's reading status; a new copy starts "available".
TEST_P(AddBookScreenTest, TheStatusIsTheReadingStatusInEverySetup) {
    // All three rounds share one library, so each book carries the preset in its title and is read
    // back by its own identifier.
    for (const char* preset : {"reader", "librarian", "bookseller"}) {
        test_support::waitFor(_theme->applyPreset(QString::fromUtf8(preset)));
        // Without this the wait after the save would be satisfied by the close recorded in the
        // previous round, and the test would read the wrong book.
        _navigator.popped.clear();
        AddBookScreen& screen = open();
        EXPECT_EQ(screen.formValues().readingStatus, "to_read") << preset;
        auto* chips = screen.findChild<StatusChips*>("statusChips");
        ASSERT_NE(chips, nullptr);
        QStringList offered;
        for (const BookStatus& option : chips->options()) offered << option.value();
        // The order is compared as well, and the last entry, an empty value, is the choice of no
        // status.
        EXPECT_EQ(offered, (QStringList{"to_read", "reading", "read", "abandoned", "wanting", ""})) << preset;
        field("titleField")->setText(QStringLiteral("Dune ") + QLatin1String(preset));
        QTest::mouseClick(chips->chip("read"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return screen.saveEnabled(); }));
        QTest::keyClick(&screen, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); })) << preset;
        const QString id = _navigator.popped.first().toString();
        EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBook(id)).readingStatus(), "read") << preset;
        if (GetParam() == test_support::CatalogMode::Native) {
            const QList<Copy> copies = test_support::waitFor(_backend->catalogue().getBookCopies(id));
            ASSERT_EQ(copies.size(), 1) << preset;
            EXPECT_EQ(copies.first().status(), "available") << preset;
        }
    }
}

// No source reachable: the core answers that the lookup failed, and the screen says so rather
// than that the book does not exist.
TEST_P(AddBookScreenTest, ALookupThatCannotReachItsSourcesSaysSoInsteadOfNotFound) {
    // Nothing listens on this port, so the connection is refused and the core reports a failure
    // instead of an empty result.
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    _useCore = true;
    AddBookScreen& screen = open({.isbn = "9782070408504"});
    ASSERT_TRUE(spinUntil([&] { return !screen.isFetchingIsbn() && _lookedUp.size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), english()("error_fetching_isbn"));
    // This also fails if the two keys ever share one wording, in which case the comparison above
    // could no longer tell the messages apart.
    EXPECT_NE(snackText(), english()("book_not_found"));
    EXPECT_TRUE(field("titleField")->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, AddBookScreenTest,
                         ::testing::Values(test_support::CatalogMode::Native, test_support::CatalogMode::Http));

TEST_P(NativeAddBookTest, Screenshots) {
    // The stored book is what the duplicate shots run into when they type the same ISBN; its
    // identifier is not needed.
    const QString existing = addStoredBook("L'Etranger", "9782070408504");
    (void)existing;
    struct Shot {
        QString name, theme;
        QSize size;
        int state;  // 0 empty, 1 filled, 2 duplicate
    };
    const Shot shots[] = {
        {"add_book_empty_light", "default", {760, 1150}, 0},  {"add_book_empty_dark", "dark", {760, 1150}, 0},
        {"add_book_filled_light", "default", {760, 1400}, 1}, {"add_book_filled_narrow_dark", "dark", {380, 1500}, 1},
        {"add_book_duplicate_light", "default", {760, 900}, 2}, {"add_book_duplicate_narrow", "default", {380, 900}, 2},
    };
    for (const Shot& shot : shots) {
        // The provider is what the screen reads and the application theme is what the widgets are
        // drawn with, so both have to be set before the screen is built.
        _theme->setThemeStyle(shot.theme);
        applyThemeData(*qApp, buildThemeData(shot.theme, QColor(0x2196F3)));
        // The optional sections are switched on for the filled shots alone, so the other shots
        // show the form without them.
        _theme->setCommerceEnabled(shot.state == 1);
        _theme->setDigitalFormatsEnabled(shot.state == 1);
        AddBookScreen& screen = open({}, std::nullopt, shot.size);
        if (shot.state == 1) {
            field("titleField")->setText("The Left Hand of Darkness");
            for (const char* name : {"Ursula K. Le Guin", "Harold Bloom"}) {
                field("authorInput")->setText(name);
                QTest::keyClick(field("authorInput"), Qt::Key_Return);
            }
            field("publisherField")->setText("Ace Books");
            field("yearField")->setText("1969");
            field("pageCountField")->setText("304");
            field("priceField")->setText("8,50");
        }
        if (shot.state == 2) {
            isbn()->setText("9782070408504");
            ASSERT_TRUE(spinUntil([&] { return screen.showsDuplicate(); }));
        }
        // A short spin lets pending layout and painting finish, so the picture shows the settled
        // screen.
        spinFor(std::chrono::milliseconds(50));
        const QImage image = test_support::saveScreenshot(screen, shot.name);
        EXPECT_EQ(image.size(), shot.size) << shot.name.toStdString();
        EXPECT_FALSE(test_support::isBlank(image)) << shot.name.toStdString();
    }
}

// The levels are read just before the book is sent, and what the new book raised is celebrated
// on the screen's window once it is stored.
TEST_P(NativeAddBookTest, TheFirstBookCelebratesTheCollectorsFirstLevel) {
    test_support::core().markInitialized();
    AddBookScreen::Dependencies d = deps();
    // The real hooks still do the work. The wrappers below only note when and with what they are
    // called, then pass the call on, so the overlay checked at the end is the genuine one.
    const MilestoneHooks real = MilestoneHooks::over(_backend->backends().games(), english());
    std::vector<size_t> booksWhenRead;
    std::vector<std::optional<TrackLevels>> celebrated;
    AddRecordingBooks* books = _books.get();
    d.neighbours.milestones.snapshot = [real, books, &booksWhenRead] {
        // The number of books sent so far dates the snapshot: 0 means that the levels were read
        // before the book went out. Read any later, they would already include it and no rise
        // would be seen.
        booksWhenRead.push_back(books->created.size());
        return real.snapshot();
    };
    d.neighbours.milestones.celebrate = [real, &celebrated](QWidget* context, std::optional<TrackLevels> before) {
        // The levels are copied into the list first, because the next line moves them away.
        celebrated.push_back(before);
        real.celebrate(context, std::move(before));
    };
    AddBookScreen& screen = open({}, std::move(d));
    field("titleField")->setText("The first");
    ASSERT_TRUE(spinUntil([&] { return screen.saveEnabled(); }));
    QTest::keyClick(&screen, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    // A single entry also shows that the levels were read once for this save.
    EXPECT_EQ(booksWhenRead, std::vector<size_t>{0});
    ASSERT_EQ(celebrated.size(), 1u);
    ASSERT_TRUE(celebrated.front().has_value());
    EXPECT_EQ(levelIn(*celebrated.front(), GamificationTrack::Collector), 0);
    // The overlay is searched from the window because it is not a child of the screen itself, and
    // the spin allows for it appearing some time after the close was recorded.
    EXPECT_TRUE(spinUntil([&] { return !screen.window()->findChildren<QWidget*>(QStringLiteral("celebrationOverlay")).isEmpty(); }));
}

}  // namespace
