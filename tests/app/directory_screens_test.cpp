// The directory's screens: a directory library's catalogue with its follow states, its book
// sheet (add, borrow, contact) and the discover card, against a real shelvio-hub process whose
// other libraries are registered straight at the hub; and the preview of the own catalogue,
// compared with what a second core reads of this library. The rules run as tables.

// The other core's headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "api_family_test_support.h"
#include "backends/http_catalogue_backend.h"
#include "backends/native_catalogue_backend.h"
#include "directory_hub_fixture.h"
#include "models/book.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/contacts/contact_actions_sheet.h"
#include "screens/directory/catalogue_book_sheet.h"
#include "screens/directory/catalogue_sections.h"
#include "screens/directory/directory_catalogue_rules.h"
#include "screens/directory/discover_card.h"
#include "screens/directory/library_catalog_screen.h"
#include "screens/directory/peer_view/peer_view_screen.h"
#include "services/core_session.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using namespace std::chrono_literals;
using corewire::CoreCatalogEntry;
using directory_rules::FollowControl;
using namespace hub_directory_test;

// An author or date left out stays nullopt rather than an empty string, so the rules under test
// meet a value that is really absent.
CoreCatalogEntry entry(const char* isbn, const char* title, std::optional<std::string> author = std::nullopt,
                       std::optional<std::string> addedAt = std::nullopt) {
    CoreCatalogEntry e;
    e.isbn = isbn;
    e.title = title;
    e.author = std::move(author);
    e.addedAt = std::move(addedAt);
    return e;
}

// Keeps the order of the entries, so one comparison of lists checks both which entries came out
// and how they were sorted.
QStringList titlesOf(const QList<CoreCatalogEntry>& entries) {
    QStringList out;
    for (const CoreCatalogEntry& e : entries) out << QString::fromStdString(e.title);
    return out;
}

// Gives an empty text when no snack bar is current, so a check against an expected key fails
// plainly instead of reading through a null bar.
QString snackText(QWidget* context) {
    SnackBar* bar = SnackBarMessenger::of(context)->current();
    return bar ? bar->message() : QString();
}

// ---- The rules -------------------------------------------------------------------------------

TEST(DirectoryRules, NewEntriesOrderAndSearch) {
    // A fixed moment in UTC, so the ages in the table depend neither on the day the test runs nor
    // on the machine's time zone.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    const struct {
        std::optional<std::string> addedAt;
        bool isNew;
    } ages[] = {
        {"2026-03-03T12:00:01Z", true},   // 6 days 23 hours 59 minutes
        {"2026-03-03T12:00:00Z", false},  // exactly 7 days
        {std::nullopt, false},
        {"not a date", false},
        {"2026-04-01T00:00:00Z", true},   // still to come
    };
    // The first two rows pin the edge of the seven days: one second younger is new, exactly seven
    // days is not. A missing or unreadable date is never new, while a date in the future is.
    for (const auto& c : ages) {
        EXPECT_EQ(directory_rules::isEntryNew(entry("1", "t", std::nullopt, c.addedAt), now), c.isNew) << c.addedAt.value_or("none");
    }
    // New entries come first as a group, and titles are ordered without case inside it. "b" is the
    // newest, so an order by date would start with it; "A" and "b" are both under seven days old,
    // so they go by title, and "a" from 2025 follows although its title would come earlier.
    const QList<CoreCatalogEntry> sorted = directory_rules::sortEntries(
        {entry("1", "b", std::nullopt, "2026-03-09T00:00:00Z"), entry("2", "a", std::nullopt, "2025-01-01T00:00:00Z"),
         entry("3", "A", std::nullopt, "2026-03-08T00:00:00Z")},
        now);
    EXPECT_EQ(titlesOf(sorted), (QStringList{"A", "b", "a"}));

    const QList<CoreCatalogEntry> all = {entry("080442957X", "Dune Messiah", "Frank HERBERT"),
                                         entry("9780441013593", "Dune", "Frank Herbert"), entry("9782070360024", "L'Étranger", "Camus")};
    // The query may match anywhere in a title, author or ISBN: "957x" is found at the end of
    // 080442957X, "978044" at the start of 9780441013593. The matches keep the order of the list
    // they came from.
    const struct {
        const char* query;
        QStringList found;
    } searches[] = {
        {"", {"Dune Messiah", "Dune", "L'Étranger"}},
        {"herbert", {"Dune Messiah", "Dune"}},
        {"CAMUS", {"L'Étranger"}},
        // The ISBN is compared without case too: its check digit "X" is found either way.
        {"957x", {"Dune Messiah"}},
        {"957X", {"Dune Messiah"}},
        {"978044", {"Dune"}},
        {"nothing", {}},
    };
    for (const auto& s : searches) {
        EXPECT_EQ(titlesOf(directory_rules::filterEntries(all, QString::fromLatin1(s.query))), s.found) << s.query;
    }
}

TEST(DirectoryRules, WebsiteSheetValuesAndTheBookAdded) {
    // Surrounding spaces are cut, and a bare host with a dot gets https in front, while an address
    // that already says http keeps it. A word without a dot, an empty text and a scheme other than
    // http or https give no link.
    const struct {
        const char* text;
        const char* shown;  // "" for none
    } sites[] = {
        {"books.example.org", "https://books.example.org"},
        {"  http://books.example.org/shelf  ", "http://books.example.org/shelf"},
        {"https://books.example.org", "https://books.example.org"},
        {"bookshelf", ""},
        {"", ""},
        {"ftp://books.example.org", ""},
    };
    for (const auto& s : sites) {
        const std::optional<QUrl> url = directory_rules::safeWebsite(QString::fromLatin1(s.text));
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromLatin1(s.shown)) << s.text;
    }

    // The translator hands the key back, so the expected texts are keys and do not change with the
    // wording of a language.
    const TranslateFn tr = [](const QString& key) { return key; };
    const CoreCatalogEntry untitled = entry("9780000000001", "", "Anon");
    // No metadata: the ISBN stands for the title, shown and added.
    const directory_rules::SheetValues bare = directory_rules::sheetValues(untitled, std::nullopt, tr);
    EXPECT_EQ(bare.title, QStringLiteral("9780000000001"));
    EXPECT_EQ(bare.author, QStringLiteral("Anon"));
    EXPECT_FALSE(bare.coverUrl);
    const BookChanges plain = directory_rules::bookToAdd(untitled, std::nullopt);
    EXPECT_EQ(plain.title, QStringLiteral("9780000000001"));
    EXPECT_EQ(plain.isbn, std::optional<QString>(QStringLiteral("9780000000001")));
    // The outer optional is present and the inner one empty: the page count is given, as "none".
    // An outer nullopt would compare unequal here.
    EXPECT_EQ(plain.pageCount, std::make_optional(std::optional<int>()));
    EXPECT_EQ(plain.owned, true);
    EXPECT_EQ(plain.isPrivate, false);

    // A year is a run of exactly four digits somewhere in the text: "c1999" gives 1999 and "May
    // 2001" gives 2001, but the five digits of "19999" give nothing. Page text that is no number
    // gives no count, and a null row leaves the key out of the metadata altogether.
    const struct {
        const char* pages;
        const char* year;
        std::optional<int> pageCount, publicationYear;
    } numbers[] = {{"320", "c1999", 320, 1999}, {"many", "19999", std::nullopt, std::nullopt}, {nullptr, "May 2001", std::nullopt, 2001}};
    for (const auto& n : numbers) {
        directory_rules::BookMetadata m{{"title", QStringLiteral("Dune")}, {"publisher", QStringLiteral("Ace")},
                                        {"publication_year", QString::fromLatin1(n.year)}};
        if (n.pages) m.insert(QStringLiteral("page_count"), QString::fromLatin1(n.pages));
        const BookChanges b = directory_rules::bookToAdd(untitled, m);
        EXPECT_EQ(b.title, QStringLiteral("Dune"));
        // Building the outer optional from an inner one makes the outer one present even when the
        // inner is empty, so a row with nullopt expects "given, as none", as in the case without
        // metadata.
        EXPECT_EQ(b.pageCount, std::optional<std::optional<int>>(n.pageCount)) << n.year;
        EXPECT_EQ(b.publicationYear, std::optional<std::optional<int>>(n.publicationYear)) << n.year;
        // The edition line shows the year as it was written, "Ace - c1999", although the book to
        // add gets the parsed number 1999.
        EXPECT_EQ(directory_rules::sheetValues(untitled, m, tr).edition, QStringLiteral("Ace - ") + QString::fromLatin1(n.year));
    }
}

TEST(DirectoryRules, FollowControlAndCardLabel) {
    // The rows show which fact wins: a running action hides the status, and an active or pending
    // status hides the approval setting. Without a follow, approval chooses between Request and
    // Follow; a rejected follow is treated like none, so it can be asked for again.
    const struct {
        bool busy;
        std::optional<QString> status;
        bool approval;
        FollowControl control;
    } cases[] = {
        {true, QStringLiteral("active"), false, FollowControl::Busy},
        {false, QStringLiteral("active"), true, FollowControl::Following},
        {false, QStringLiteral("pending"), true, FollowControl::Pending},
        {false, std::nullopt, true, FollowControl::Request},
        {false, std::nullopt, false, FollowControl::Follow},
        {false, QStringLiteral("rejected"), false, FollowControl::Follow},
    };
    for (const auto& c : cases) EXPECT_EQ(directory_rules::followControlFor(c.busy, c.status, c.approval), c.control);
    // A library without a name still gets a sign on its badge, and the upper case has to work for
    // accented letters too.
    EXPECT_EQ(directory_rules::badgeLetter(QString()), QStringLiteral("?"));
    EXPECT_EQ(directory_rules::badgeLetter(QStringLiteral("élise")), QStringLiteral("É"));
    HubProfile p;
    p.displayName = QStringLiteral("Rue des Livres");
    p.bookCount = 12;
    // Keys come back in angle brackets, so the expected label shows which words went through the
    // translator and which, like the name and the count, are put in as they are.
    const TranslateFn tr = [](const QString& key) { return QLatin1Char('<') + key + QLatin1Char('>'); };
    EXPECT_EQ(directory_rules::cardAccessibleLabel(p, true, false, tr), QStringLiteral("Rue des Livres, 12 <directory_books>, <directory_your_library>"));
    EXPECT_EQ(directory_rules::cardAccessibleLabel(p, false, true, tr),
              QStringLiteral("Rue des Livres, 12 <directory_books>, <directory_wants_to_follow_you>"));
}

// ---- Against the hub -------------------------------------------------------------------------

// Another library, registered straight at the hub with its catalogue.
struct HubLibrary {
    std::string nodeId;
    // The write token the hub gave at registration, needed for what the library does in its own
    // name, such as publishing its catalogue or deciding on follows. Empty when the registration
    // failed.
    std::string token;
};

// Sets this library up as a listed node of the hub and holds one catalogue page in _screen and the
// discover cards in _cards. A test acts through the widgets, calls settle() until the coroutines
// are done, and then compares the page, the provider and what the hub says to the other library.
class DirectoryScreensTest : public HubDirectoryProviderTest {
protected:
    // The base class comes first: it starts the hub and gives the core its address, which the
    // provider, the server and the registration below build on.
    void SetUp() override {
        HubDirectoryProviderTest::SetUp();
        _prefs = std::make_unique<IniPreferencesStore>(QDir(_prefsDir.path()).filePath(QStringLiteral("p.ini")));
        _settings = std::make_unique<ThemeProvider>(*_prefs);
        _provider = std::make_unique<HubDirectoryProvider>(_net, _auth, _prefs.get());
        // No peer is paired with this library. The answer is a present but empty set, which is not
        // the same as nullopt.
        _provider->follows().setPairedPeerIds([]() -> QCoro::Task<std::optional<QSet<QString>>> { co_return QSet<QString>(); });
        _catalogue = std::make_unique<NativeCatalogueBackend>(
            _ffi, std::make_unique<HttpCatalogueBackend>([](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); }));
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        // The core's local server: a new book's first copy is made through it.
        _savedPort = ApiService::httpPort();
        // Port 0 lets the system choose a free port, so the real one is known only from the result
        // and is then handed to ApiService. That port is shared by the whole process, which is why
        // the old value is kept for TearDown.
        const std::optional<uint16_t> port = test_support::waitFor(core_session::startServer(0));
        ASSERT_TRUE(port);
        ApiService::setHttpPort(*port);
        // This library, listed, with its own encryption key.
        test_support::waitFor(core_api::initIdentityFfi(kNode));
        // Read once the identity has been set up. The same key goes into the registration and is
        // kept for giveUsCard(), which seals to it; with two different keys the card could not be
        // opened here.
        _key = test_support::waitFor(_ffi.getLocalX25519PublicKey()).value_or(QString());
        corewire::CoreRegisterParams p = params(true);
        p.x25519PublicKey = _key.toStdString();
        ASSERT_TRUE(test_support::waitFor(_provider->registration().registerLibrary(p)));
    }
    // Takes things down in the order of their use: the page and the cards hold plain pointers to
    // the provider, the settings and the catalogue, so they go first. The short spins let queued
    // events run while the objects below are still there, and the base class ends the shared
    // ground last.
    void TearDown() override {
        _screen.reset();
        _cards.clear();
        test_support::spinFor(50ms);
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _provider.reset();
        test_support::spinFor(150ms);
        _catalogue.reset();
        _settings.reset();
        ApiService::setHttpPort(_savedPort);
        HubDirectoryProviderTest::TearDown();
    }

    // Makes a new client for each call, so the token of one library never stays set for a request
    // made as another. Without a token the request goes out as anyone's.
    httplib::Client client(const std::string& token = {}) {
        httplib::Client c("127.0.0.1", QUrl(_hub.url()).port());
        if (!token.empty()) c.set_bearer_token_auth(token);
        return c;
    }
    // Plays another library from outside: registers it, then publishes its entries with the token
    // it was given. The profile carries just the number of entries, so the catalogue needs its own
    // request.
    HubLibrary addLibrary(const std::string& nodeId, const std::string& name, bool approval, const nlohmann::json& entries,
                          nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json body{{"node_id", nodeId},       {"display_name", name},        {"book_count", entries.size()},
                            {"is_listed", true},        {"requires_approval", approval}, {"accept_from", "everyone"},
                            {"allow_borrowing", true},  {"x25519_public_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}};
        // Keys in extra are added or replace those above. The merge has to come before
        // withKeyProof(), which is given the finished body.
        body.update(extra);
        httplib::Client registrar = client();
        auto r = registrar.Post("/directory/v1/nodes", test_support::withKeyProof(registrar, body).dump(), "application/json");
        // EXPECT and not ASSERT, since an ASSERT can only leave a function that returns void. The
        // code below therefore still runs after a failure and checks r again before reading it.
        EXPECT_TRUE(r && r->status == 201) << (r ? r->body : std::string("no reply"));
        HubLibrary lib{nodeId, r ? nlohmann::json::parse(r->body).value("write_token", std::string()) : std::string()};
        auto put = client(lib.token).Put(("/directory/v1/nodes/" + nodeId + "/catalog").c_str(),
                                         nlohmann::json{{"entries", entries}}.dump(), "application/json");
        EXPECT_TRUE(put && put->status == 200) << (put ? put->body : std::string("no reply"));
        return lib;
    }
    // The library's decision on this library's request to follow it.
    void resolveOurRequest(const HubLibrary& lib, const char* action) {
        auto r = client(lib.token).Get("/directory/v1/follows/pending");
        // A failed ASSERT leaves this helper but not the test that called it; the test is marked
        // as failed and goes on with its next line.
        ASSERT_TRUE(r && r->status == 200);
        for (const nlohmann::json& f : nlohmann::json::parse(r->body).value("follows", nlohmann::json::array())) {
            // The list may hold requests from other nodes as well; just the one made by this
            // library is decided.
            if (f.value("follower_node_id", std::string()) != kNode.toStdString()) continue;
            auto done = client(lib.token).Post(("/directory/v1/follows/" + std::to_string(f.value("id", 0)) + "/resolve").c_str(),
                                               nlohmann::json{{"action", action}}.dump(), "application/json");
            ASSERT_TRUE(done && done->status == 200) << (done ? done->body : std::string());
            return;
        }
        // Reached when no request in the list was ours, so a follow that never got to the hub
        // fails here and not later as a puzzling page state.
        ADD_FAILURE() << "no request of ours";
    }
    // The library hands this one its contact card, sealed to this library's key.
    void giveUsCard(const HubLibrary& lib, const ContactCard& card) {
        // Sealing takes nothing but the receiver's public key, so the test can do it in the other
        // library's place with this library's own backend.
        const QString sealed = test_support::waitFor(_net.hub.sealBlob(_key, ContactCard::encode(card)));
        auto r = client(lib.token).Get("/directory/v1/follows/followers");
        ASSERT_TRUE(r && r->status == 200);
        const nlohmann::json follows = nlohmann::json::parse(r->body).value("follows", nlohmann::json::array());
        // The card is tied to the id of a follow, so this library must be following already when
        // the helper is called. Exactly one follower is expected, as the first is taken without
        // looking at who it is.
        ASSERT_EQ(follows.size(), 1u);
        // The inner braces make a list holding one object: {"contacts": [{"follow_id": ...,
        // "encrypted_contact": ...}]}.
        const nlohmann::json body{{"contacts", {{{"follow_id", follows[0].value("id", 0)}, {"encrypted_contact", sealed.toStdString()}}}}};
        auto put = client(lib.token).Post("/directory/v1/contacts", body.dump(), "application/json");
        ASSERT_TRUE(put && put->status == 200) << (put ? put->body : std::string());
    }
    // Asked with the lender's token, so it shows what reached the other side. A failed read gives
    // an empty list, which then fails the caller's check of the size.
    nlohmann::json incomingBorrowRequests(const HubLibrary& lib) {
        auto r = client(lib.token).Get("/directory/v1/borrow-requests/incoming");
        if (!r || r->status != 200) return nlohmann::json::array();
        return nlohmann::json::parse(r->body).value("requests", nlohmann::json::array());
    }

    // Opens the page of a node and returns once its loads are over. There is one page at a time: a
    // reference from an earlier call is dead after the next one, so a test finishes with a page
    // before it opens another.
    LibraryCatalogScreen& open(const std::string& nodeId) {
        LibraryCatalogScreen::Dependencies deps;
        deps.hubDirectory = &_net.hub;
        deps.catalogue = _catalogue.get();
        deps.hub = _provider.get();
        deps.settings = _settings.get();
        deps.navigator = &_navigator;
        deps.translate = _translate;
        // Stands in for the metadata service and counts its calls, which is how a test can tell a
        // stored answer from a new lookup. The ISBN is taken by value, so the coroutine owns it.
        // An ISBN that was not inserted in _metadata gives nullopt.
        deps.lookupMetadata = [this](QString isbn, QString) -> QCoro::Task<std::optional<directory_rules::BookMetadata>> {
            ++_lookups;
            const std::optional<directory_rules::BookMetadata> found = _metadata.value(isbn);
            co_return found;
        };
        deps.languageCode = [] { return QStringLiteral("fr"); };
        deps.booksChanged = [this] { ++_booksChanged; };
        // Ends the old page before the new one is built; the assignment alone would have both
        // alive for a while, listening to the same provider.
        _screen.reset();
        _screen = std::make_unique<LibraryCatalogScreen>(QString::fromStdString(nodeId), std::move(deps));
        _screen->resize(760, 900);
        _screen->show();
        settle();
        return *_screen;
    }
    // Waits until the page, its open sheet and the cards run no task and the provider is done with
    // _busyNode. A click may not have started its task yet when this is called, so callers that
    // click without a wait of their own could see it return at once.
    void settle() {
        ASSERT_TRUE(test_support::spinUntil([&] {
            const bool screen = !_screen || _screen->runningTasks() == 0;
            const bool sheet = !_screen || !_screen->openSheet() || _screen->openSheet()->runningTasks() == 0;
            bool cards = true;
            for (const auto& c : _cards) cards = cards && c->runningTasks() == 0;
            return screen && sheet && cards && !_provider->isBusy(_busyNode);
        }, 30s));
        // One more round for events that the last task queued, such as a rebuild of the page,
        // before the caller looks at the widgets.
        QApplication::processEvents();
    }
    // Decisions and cards given at the hub by another library are not known here until the follows
    // are read again; the page then changes through the provider, without being reopened.
    void reloadFollows() {
        test_support::waitFor(_provider->follows().loadFollowing());
        QApplication::processEvents();
    }
    // Empty when the page shows something other than the view with the follow button, so a wrong
    // state fails the comparison of texts.
    QString followButtonText() {
        auto* view = qobject_cast<CatalogueNotFollowingView*>(_screen->bodyWidget());
        return view ? view->followButton()->text() : QString();
    }
    // Needs a page in the not-following state. The caller sets _busyNode to the page's node first,
    // so that the wait also covers the follow itself.
    void pressFollow() {
        auto* view = qobject_cast<CatalogueNotFollowingView*>(_screen->bodyWidget());
        ASSERT_NE(view, nullptr);
        view->followButton()->click();
        // Gives the click time to start its coroutine; without it settle() could find nothing
        // running and return before the request was made.
        test_support::spinFor(20ms);
        settle();
    }
    // Counts instead of just looking for the book, so a second copy of the record made by a
    // repeated add would show as 2.
    int ownBooksWithIsbn(const QString& isbn) {
        const std::optional<QString> none;
        int n = 0;
        for (const Book& b : test_support::waitFor(_catalogue->getBooks(none, none))) n += b.isbn() == isbn ? 1 : 0;
        return n;
    }

    // Declared first among these members and so destroyed last, after the preferences store whose
    // file lies in it.
    QTemporaryDir _prefsDir;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<ThemeProvider> _settings;
    std::unique_ptr<HubDirectoryProvider> _provider;
    std::unique_ptr<NativeCatalogueBackend> _catalogue;
    // Records the routes it is asked to push, so a test can check where a click would lead without
    // a second page being built.
    test_support::RecordingNavigator _navigator{QStringLiteral("/network?tab=discover")};
    std::unique_ptr<LibraryCatalogScreen> _screen;
    std::vector<std::unique_ptr<DiscoverCard>> _cards;
    // Answers for lookupMetadata by ISBN, filled by a test before it opens a sheet.
    QHash<QString, std::optional<directory_rules::BookMetadata>> _metadata;
    QString _key;
    // The node whose action settle() waits for. A test sets it before it settles after a follow.
    QString _busyNode;
    int _lookups = 0;
    int _booksChanged = 0;
    int _savedPort = 0;
    // Copied into the page by open(), so another translator must be put here before the page is
    // opened.
    TranslateFn _translate = [](const QString& key) { return key; };
};

// Two books share an author and one ISBN ends in "X", so a search can find one, two or all three
// of them.
const nlohmann::json kShelf = nlohmann::json::array({
    {{"isbn", "9780441013593"}, {"title", "Dune"}, {"author", "Frank Herbert"}},
    {{"isbn", "080442957X"}, {"title", "Dune Messiah"}, {"author", "Frank Herbert"}},
    {{"isbn", "9782070360024"}, {"title", "L'Étranger"}, {"author", "Albert Camus"}},
});

// None, pending, following and blocked, each as the hub says it, with what the page shows
// and what its follow button does.
TEST_F(DirectoryScreensTest, FollowStatesAgainstTheHub) {
    // The first library accepts follows at once; the other two ask for approval, so their follows
    // start out pending and can be approved or blocked by the test.
    const HubLibrary openLib = addLibrary("open-shelf", "Open shelf", false, kShelf);
    const HubLibrary guarded = addLibrary("guarded-shelf", "Guarded shelf", true, kShelf);
    const HubLibrary closed = addLibrary("closed-shelf", "Closed shelf", true, kShelf);
    reloadFollows();

    // None: the lock and the follow button; a follow shows the books at once.
    LibraryCatalogScreen& a = open(openLib.nodeId);
    EXPECT_EQ(a.body(), LibraryCatalogScreen::Body::notFollowing);
    EXPECT_EQ(a.title(), QStringLiteral("Open shelf"));
    // The page has read the catalogue although it shows the lock, which is why a follow can bring
    // up the books without another load.
    EXPECT_EQ(a.entries().size(), 3);
    EXPECT_EQ(followButtonText(), QStringLiteral("directory_follow"));
    // Set before the press, because pressFollow() settles by itself and has to know whose action
    // it waits for.
    _busyNode = QString::fromStdString(openLib.nodeId);
    pressFollow();
    EXPECT_EQ(snackText(&a), QStringLiteral("directory_follow_success"));
    EXPECT_EQ(_provider->follows().followStatusFor(QString::fromStdString(openLib.nodeId)), QStringLiteral("active"));
    EXPECT_EQ(a.body(), LibraryCatalogScreen::Body::books);
    ASSERT_NE(a.entryGrid(), nullptr);
    EXPECT_EQ(a.entryGrid()->entries().size(), 3);
    // Published just now: every entry is new.
    EXPECT_TRUE(a.entryGrid()->isMarkedNew(0));
    EXPECT_EQ(a.entryGrid()->ribbonText(), QStringLiteral("BADGE_NEW"));

    // Pending: asked with "directory_request", then the hourglass until the library decides.
    LibraryCatalogScreen& b = open(guarded.nodeId);
    EXPECT_EQ(followButtonText(), QStringLiteral("directory_request"));
    _busyNode = QString::fromStdString(guarded.nodeId);
    pressFollow();
    EXPECT_EQ(snackText(&b), QStringLiteral("directory_follow_request_sent"));
    EXPECT_EQ(b.body(), LibraryCatalogScreen::Body::pending);
    // Following: the approval shows the books the page loaded when it opened.
    resolveOurRequest(guarded, "approve");
    // The decision was made with the other library's token, so reading the follows again is what
    // moves the open page from pending to books.
    reloadFollows();
    EXPECT_EQ(b.body(), LibraryCatalogScreen::Body::books);
    EXPECT_EQ(b.entryGrid()->entries().size(), 3);

    // Blocked: the hub lists no follow, so the page offers it again, and the hub refuses it.
    LibraryCatalogScreen& c = open(closed.nodeId);
    _busyNode = QString::fromStdString(closed.nodeId);
    pressFollow();
    EXPECT_EQ(c.body(), LibraryCatalogScreen::Body::pending);
    // Blocking takes the follow out of the list this library can read, so the page cannot tell it
    // from no follow at all. The difference shows in the next press: the hub refuses, the provider
    // keeps an error and the page stays as it is.
    resolveOurRequest(closed, "block");
    reloadFollows();
    EXPECT_EQ(c.body(), LibraryCatalogScreen::Body::notFollowing);
    pressFollow();
    EXPECT_EQ(snackText(&c), QStringLiteral("directory_follow_error"));
    EXPECT_TRUE(_provider->actionError());
    EXPECT_EQ(c.body(), LibraryCatalogScreen::Body::notFollowing);

    // A node the hub does not know: no header, the plain title, the plain follow button.
    LibraryCatalogScreen& unknown = open("nobody-here");
    // Without a profile there is neither a name for the title nor an approval setting, so both the
    // title and the button fall back to their general texts.
    EXPECT_EQ(unknown.body(), LibraryCatalogScreen::Body::notFollowing);
    EXPECT_EQ(unknown.title(), QStringLiteral("directory_catalog_title"));
    EXPECT_EQ(followButtonText(), QStringLiteral("directory_follow"));
}

// The sheet adds one book (an ISBN ending in "X", found by typing "x"); a second sheet of that
// book, and the page opened again, offer no second add.
TEST_F(DirectoryScreensTest, AddFromTheDirectoryCreatesOneBook) {
    const HubLibrary lib = addLibrary("open-shelf", "Open shelf", false, kShelf);
    // The follow is made through the provider, as the button has its own test, and before the page
    // opens, so that it opens with the books.
    ASSERT_TRUE(test_support::waitFor(_provider->follow(QString::fromStdString(lib.nodeId))));
    // The texts are as a lookup would give them. The saved book must hold the numbers taken from
    // them: "c1969" becomes 1969 and "256" becomes 256.
    _metadata.insert(QStringLiteral("080442957X"),
                     directory_rules::BookMetadata{{"title", QStringLiteral("Dune Messiah")}, {"author", QStringLiteral("Frank Herbert")},
                                                   {"publisher", QStringLiteral("Putnam")}, {"publication_year", QStringLiteral("c1969")},
                                                   {"page_count", QStringLiteral("256")}, {"summary", QStringLiteral("Twelve years on.")}});
    LibraryCatalogScreen& screen = open(lib.nodeId);
    ASSERT_EQ(screen.body(), LibraryCatalogScreen::Body::books);
    screen.toggleSearch();
    ASSERT_TRUE(screen.searchActive());
    screen.setSearchQuery(QStringLiteral("957x"));
    ASSERT_EQ(screen.entryGrid()->entries().size(), 1);
    EXPECT_EQ(screen.resultsLine()->text(), QStringLiteral("1 directory_catalog_search_results"));
    // A copy, so the same entry can be used after the page it came from has been replaced by a new
    // one.
    const CoreCatalogEntry messiah = screen.entryGrid()->entries().first();

    // The pointer turns null when the sheet is deleted. A successful add closes the sheet, so that
    // is what the test waits for, and the pointer must not be used after it.
    QPointer<CatalogueBookSheet> sheet = screen.showBookDetail(messiah);
    settle();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->shownTitle(), QStringLiteral("Dune Messiah"));
    EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("catalog_add_to_library"));
    sheet->addButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return !sheet; }, 30s));
    settle();
    EXPECT_EQ(snackText(&screen), QStringLiteral("catalog_added_success"));
    EXPECT_EQ(ownBooksWithIsbn(QStringLiteral("080442957X")), 1);
    EXPECT_EQ(_booksChanged, 1);
    const std::optional<QString> none;
    for (const Book& b : test_support::waitFor(_catalogue->getBooks(none, none))) {
        if (b.isbn() != QStringLiteral("080442957X")) continue;
        EXPECT_EQ(b.pageCount(), 256);
        EXPECT_EQ(b.publicationYear(), 1969);
        EXPECT_EQ(b.publisher(), QStringLiteral("Putnam"));
    }

    // The same page: the book is known without a reload, and its metadata without a lookup.
    CatalogueBookSheet* again = screen.showBookDetail(messiah);
    settle();
    // Still the one lookup made by the first sheet: the page keeps the metadata it has found for
    // as long as it is open.
    EXPECT_EQ(_lookups, 1);
    EXPECT_FALSE(again->addButton()->isEnabled());
    EXPECT_EQ(again->addButton()->text(), QStringLiteral("catalog_already_in_library"));
    // A book that is already in the own library is not offered for borrowing either.
    EXPECT_EQ(again->borrowButton(), nullptr);
    // A click on a disabled button does nothing; the counts at the end of this part would show a
    // second add if it did.
    again->addButton()->click();
    settle();
    // A new page reads the own books again.
    LibraryCatalogScreen& reopened = open(lib.nodeId);
    // The new page starts without what the old one remembered, so a disabled button here comes
    // from the books that were really saved.
    CatalogueBookSheet* third = reopened.showBookDetail(messiah);
    settle();
    EXPECT_FALSE(third->addButton()->isEnabled());
    EXPECT_EQ(ownBooksWithIsbn(QStringLiteral("080442957X")), 1);
    EXPECT_EQ(_booksChanged, 1);

    // Closing the search shows every entry again.
    reopened.toggleSearch();
    // "HERBERT" matches the author of two entries, whatever the case; closing the search then has
    // to clear both the text and the filter to get back to three.
    reopened.setSearchQuery(QStringLiteral("HERBERT"));
    EXPECT_EQ(reopened.entryGrid()->entries().size(), 2);
    reopened.toggleSearch();
    EXPECT_FALSE(reopened.searchActive());
    EXPECT_TRUE(reopened.searchField()->text().isEmpty());
    EXPECT_EQ(reopened.entryGrid()->entries().size(), 3);
}

// A borrow request through the hub reaches the lender; the library's contact card opens from
// the header and from the sheet.
TEST_F(DirectoryScreensTest, BorrowRequestAndContactCard) {
    const HubLibrary lib = addLibrary("open-shelf", "Open shelf", false, kShelf,
                                      {{"website", "open-shelf.example.org"}, {"location_country", "FR"}, {"description", "Neighbours"}});
    ASSERT_TRUE(test_support::waitFor(_provider->follow(QString::fromStdString(lib.nodeId))));
    giveUsCard(lib, ContactCard(QStringLiteral("shelf@example.org"), QStringLiteral("+33612345678"), QStringLiteral("Evenings")));
    // The follow was read before the card existed, so it is read again to bring the sealed card
    // in; the page opened next can then show its buttons.
    reloadFollows();
    LibraryCatalogScreen& screen = open(lib.nodeId);
    ASSERT_EQ(screen.body(), LibraryCatalogScreen::Body::books);
    EXPECT_EQ(screen.contactCard().email(), QStringLiteral("shelf@example.org"));
    ASSERT_NE(screen.profileHeader(), nullptr);
    ASSERT_NE(screen.profileHeader()->contactButton(), nullptr);
    ASSERT_NE(screen.profileHeader()->websiteLink(), nullptr);
    // The profile holds a bare host; the link gets https in front by the same rule as
    // safeWebsite().
    EXPECT_EQ(screen.profileHeader()->websiteLink()->toolTip(), QStringLiteral("https://open-shelf.example.org"));

    const CoreCatalogEntry dune = screen.entries().at(0);
    CatalogueBookSheet* sheet = screen.showBookDetail(dune);
    settle();
    ASSERT_NE(sheet->borrowButton(), nullptr);
    ASSERT_NE(sheet->contactButton(), nullptr);
    sheet->contactButton()->click();
    // The contact sheet is a window of its own and not a child of the page, so it is looked for
    // among the application's top-level widgets.
    ASSERT_TRUE(test_support::spinUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ContactActionsSheet*>(w) && w->isVisible()) return true;
        return false;
    }, 10s));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ContactActionsSheet*>(w)) w->close();
    // Lets the closed contact sheet go before the next click, so that the borrow request starts
    // from the book sheet alone.
    test_support::spinFor(50ms);

    // Watches the sheet's end: a request that went through closes it, and the plain pointer is not
    // valid from then on.
    QPointer<CatalogueBookSheet> live = sheet;
    sheet->borrowButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return !live; }, 30s));
    settle();
    EXPECT_EQ(snackText(&screen), QStringLiteral("borrow_request_sent"));
    // The lender's own list is the proof that the request arrived; the message on this side would
    // not show which book or which node it named.
    const nlohmann::json requests = incomingBorrowRequests(lib);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("isbn", std::string()), dune.isbn);
    EXPECT_EQ(requests[0].value("requester_node_id", std::string()), kNode.toStdString());

    // With borrowing switched off, no borrow button.
    _settings->setSwitch(ThemeProvider::Switch::CanBorrowBooks, false);
    // This book was not added to the own library, so the missing button can come just from the
    // switch. The page stayed open: the new setting counts for the next sheet.
    CatalogueBookSheet* off = screen.showBookDetail(dune);
    settle();
    EXPECT_EQ(off->borrowButton(), nullptr);
}

// The discover card: the own library, a follow and an unfollow, the pending chip, the place
// filter and the catalogue route.
TEST_F(DirectoryScreensTest, DiscoverCardFollowsAndOpens) {
    const HubLibrary lib = addLibrary("open-shelf", "Open shelf", false, kShelf, {{"location_country", "FR"}});
    const HubLibrary guarded = addLibrary("guarded-shelf", "Guarded shelf", true, kShelf);
    reloadFollows();
    // Builds a card from a profile written by hand instead of read from the hub, so the node id
    // and the approval setting have to agree with the library registered above. The reference
    // stays valid as more cards are added, because the vector holds pointers.
    auto card = [&](const std::string& nodeId, const QString& name, bool approval) -> DiscoverCard& {
        HubProfile p;
        p.nodeId = QString::fromStdString(nodeId);
        p.displayName = name;
        p.bookCount = 3;
        p.requiresApproval = approval;
        // Without a country the card would have no place to show, and the place filter is tested
        // on this one.
        if (nodeId == "open-shelf") p.locationCountry = QStringLiteral("FR");
        DiscoverCard::Dependencies deps{_provider.get(), &_navigator, [](const QString& k) { return k; }};
        _cards.push_back(std::make_unique<DiscoverCard>(p, deps));
        _cards.back()->resize(420, 120);
        _cards.back()->show();
        return *_cards.back();
    };
    DiscoverCard& own = card(kNode.toStdString(), QStringLiteral("Clara's library"), false);
    EXPECT_TRUE(own.isOwnLibrary());
    EXPECT_EQ(own.followChip(), nullptr);
    EXPECT_NE(own.ownTag(), nullptr);

    DiscoverCard& openCard = card(lib.nodeId, QStringLiteral("Open shelf"), false);
    ASSERT_NE(openCard.followChip(), nullptr);
    EXPECT_EQ(openCard.followChip()->text(), QStringLiteral("directory_follow"));
    EXPECT_EQ(openCard.accessibleName(), QStringLiteral("Open shelf, 3 directory_books"));
    openCard.followChip()->click();
    // The click has only started the follow; the node is named before settle(), which then waits
    // for the provider to finish with it.
    _busyNode = QString::fromStdString(lib.nodeId);
    test_support::spinFor(20ms);
    settle();
    EXPECT_EQ(snackText(&openCard), QStringLiteral("directory_follow_success"));
    ASSERT_NE(openCard.followChip(), nullptr);
    EXPECT_EQ(openCard.followChip()->text(), QStringLiteral("directory_following"));

    DiscoverCard& asked = card(guarded.nodeId, QStringLiteral("Guarded shelf"), true);
    EXPECT_EQ(asked.followChip()->text(), QStringLiteral("directory_request"));
    asked.followChip()->click();
    _busyNode = QString::fromStdString(guarded.nodeId);
    test_support::spinFor(20ms);
    settle();
    EXPECT_EQ(snackText(&asked), QStringLiteral("directory_follow_request_sent"));
    EXPECT_EQ(asked.followChip()->text(), QStringLiteral("directory_pending"));
    // The chip of a pending follow shows the state but takes no action.
    EXPECT_FALSE(asked.followChip()->active());

    // Unfollow asks first; a yes ends the follow at the hub.
    openCard.followChip()->click();
    // The question opens after the click returns, so it is polled for by its object name; the
    // follow is still in place until the confirm button is pressed.
    QDialog* dialog = nullptr;
    ASSERT_TRUE(test_support::spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("discoverUnfollowDialog") && w->isVisible()) dialog = qobject_cast<QDialog*>(w);
        return dialog != nullptr;
    }, 10s));
    dialog->findChild<QPushButton*>(QStringLiteral("discoverUnfollowConfirm"))->click();
    settle();
    // After the unfollow there is no status at all, not a status that says "ended"; the card then
    // offers the follow again.
    EXPECT_EQ(_provider->follows().followStatusFor(QString::fromStdString(lib.nodeId)), std::nullopt);
    EXPECT_EQ(openCard.followChip()->text(), QStringLiteral("directory_follow"));

    ASSERT_NE(openCard.placeChip(), nullptr);
    openCard.placeChip()->click();
    // Choosing a place sets the country filter and reads the listing again, so the test lets that
    // load end before going on.
    ASSERT_TRUE(test_support::spinUntil([&] { return !_provider->listing().isLoadingDirectory(); }, 10s));
    EXPECT_EQ(_provider->listing().directoryCountry(), QStringLiteral("FR"));
    openCard.openCatalogue();
    test_support::spinFor(20ms);
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/directory/open-shelf"));
}

// Screenshots of each state of the catalogue page, the book sheet and the discover cards, light
// and dark, and narrow.
TEST_F(DirectoryScreensTest, Look) {
    // Enough books to fill several rows. The number added runs from 10 to 23, which keeps every
    // ISBN at 13 digits, and the two authors alternate, so the search for "calvino" keeps 7 of the
    // 14.
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 14; ++i) {
        many.push_back({{"isbn", "97800000000" + std::to_string(10 + i)}, {"title", "Volume " + std::to_string(i + 1)},
                        {"author", i % 2 ? "Ursula K. Le Guin" : "Italo Calvino"}});
    }
    const HubLibrary lib = addLibrary("open-shelf", "Rue des Livres", false, many,
                                      {{"website", "rue-des-livres.example.org"}, {"location_country", "FR"},
                                       {"description", "A small shelf of classics in the hallway, open to the neighbours."}});
    const HubLibrary guarded = addLibrary("guarded-shelf", "Guarded shelf", true, kShelf);
    ASSERT_TRUE(test_support::waitFor(_provider->follow(QString::fromStdString(lib.nodeId))));
    giveUsCard(lib, ContactCard(QStringLiteral("shelf@example.org"), QString(), QStringLiteral("Evenings")));
    reloadFollows();
    const TranslateFn english = test_support::english();
    _translate = english;
    for (const char* themeName : {"default", "dark"}) {
        // Set before the widgets are made, so that they are built in the theme they are shown in.
        // TearDown restores the default.
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(themeName), QColor(0x2196F3)));
        const QString suffix = QString::fromLatin1(themeName) == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light");
        // Saves the picture under its name and theme and fails just when it is blank; how it looks
        // is left to the eye of a person.
        auto shoot = [&](QWidget& w, const QString& name) { EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(w, name + QLatin1Char('_') + suffix))); };
        LibraryCatalogScreen& screen = open(lib.nodeId);
        ASSERT_EQ(screen.body(), LibraryCatalogScreen::Body::books);
        shoot(screen, QStringLiteral("directory_catalogue"));
        screen.toggleSearch();
        screen.setSearchQuery(QStringLiteral("calvino"));
        screen.resize(380, 760);
        shoot(screen, QStringLiteral("directory_catalogue_narrow_search"));
        screen.resize(760, 900);
        screen.showBookDetail(screen.entries().first());
        settle();
        // The sheet lies over the page, so the whole window is taken and not the page alone.
        shoot(*screen.window(), QStringLiteral("directory_book_sheet"));
        ModalBottomSheet::openOn(&screen)->close();
        QApplication::processEvents();
        // From here on "screen" refers to a page that no longer exists, which is why the next
        // picture is taken through _screen.
        open(guarded.nodeId);
        shoot(*_screen, QStringLiteral("directory_catalogue_not_following"));

        // Holds the cards as its children, so they are deleted with it at the end of each theme's
        // round. They are not in _cards, and settle() does not wait for them.
        QWidget strip;
        auto* column = new QVBoxLayout(&strip);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        strip.setStyleSheet(QStringLiteral("background: %1;").arg(ThemeData::current().scaffoldBackground.name()));
        // One profile for each look of the card: the own library, a followed one, one that asks
        // for approval and one without a name.
        const struct {
            std::string nodeId;
            const char* name;
            bool approval;
            const char* country;
            const char* description;
        } profiles[] = {{kNode.toStdString(), "Clara's library", false, "FR", ""},
                        {lib.nodeId, "Rue des Livres", false, "FR", "A small shelf of classics in the hallway, open to the neighbours."},
                        {guarded.nodeId, "Guarded shelf", true, "", ""},
                        {"stranger", "", false, "BE", "No name given"}};
        for (const auto& p : profiles) {
            HubProfile profile;
            profile.nodeId = QString::fromStdString(p.nodeId);
            profile.displayName = QString::fromLatin1(p.name);
            profile.bookCount = 14;
            profile.requiresApproval = p.approval;
            // An empty text in the table leaves the field unset, so the card is drawn as for a
            // library that never gave a country.
            if (*p.country) profile.locationCountry = QString::fromLatin1(p.country);
            if (*p.description) profile.description = QString::fromLatin1(p.description);
            column->addWidget(new DiscoverCard(profile, DiscoverCard::Dependencies{_provider.get(), &_navigator, english}, &strip));
        }
        strip.resize(460, strip.sizeHint().height());
        strip.show();
        shoot(strip, QStringLiteral("discover_cards"));
        // Narrow cards wrap their text and need more height. heightForWidth() gives -1 when the
        // layout has no such rule, and the larger value is taken, so the strip keeps its normal
        // height then.
        strip.resize(320, std::max(strip.sizeHint().height(), column->heightForWidth(320)));
        shoot(strip, QStringLiteral("discover_cards_narrow"));
    }
}

// ---- The own catalogue as peers see it -------------------------------------------------------

class PeerViewTest : public api_test::NativeApiTest {
protected:
    HttpResponse local(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt) {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.jsonBody = std::move(body);
        // Takes any status as an answer, so a refusal comes back as a number the caller can
        // compare.
        request.acceptStatus = [](int) { return true; };
        return test_support::waitFor(ApiService::sendToLocalServer(request));
    }
    // The spaces around the author are there on purpose: the preview's author line is expected
    // without them.
    void addBook(const QString& title, bool owned, bool isPrivate, std::optional<QString> cover = std::nullopt) {
        QJsonObject book{{QStringLiteral("title"), title}, {QStringLiteral("author"), QStringLiteral("  Ann Author  ")},
                         {QStringLiteral("owned"), owned}, {QStringLiteral("private"), isPrivate}};
        if (cover) book.insert(QStringLiteral("cover_url"), *cover);
        EXPECT_EQ(local("POST", QStringLiteral("/api/books"), book).statusCode, 201);
    }
};

TEST_F(PeerViewTest, ThePreviewIsWhatASecondCoreReads) {
    // One book for each reason to show or hide it: shared, private and not owned, then a second
    // shared one. The two covers differ as well, one a path on this library's server and one a
    // full address elsewhere.
    addBook(QStringLiteral("Shared one"), true, false, QStringLiteral("/api/covers/one.jpg"));
    addBook(QStringLiteral("Kept private"), true, true);
    addBook(QStringLiteral("Not owned"), false, false);
    addBook(QStringLiteral("Shared two"), true, false, QStringLiteral("http://127.0.0.1:9/two.jpg"));

    // Gives one key a text with a place for the number, so the test sees the count filled in: "2
    // shown" for two books. Other keys come back unchanged.
    PeerViewScreen screen(PeerViewScreen::Dependencies{.translate = [](const QString& k) {
        return k == QLatin1String("peer_view_count") ? QStringLiteral("{count} shown") : k;
    }});
    screen.resize(520, 720);
    screen.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.runningTasks() == 0; }, 30s));
    ASSERT_EQ(screen.body(), PeerViewScreen::Body::snapshot);
    QStringList preview;
    for (const Book& b : screen.snapshot()->books()) preview << b.title();
    EXPECT_EQ(screen.countText(), QStringLiteral("%1 shown").arg(preview.size()));
    EXPECT_FALSE(preview.contains(QStringLiteral("Kept private")));

    // A second library learns of this one and reads it through its own core.
    core::Runtime other(api_test::allOps(), 2);
    QTemporaryDir otherDir;
    {
        // The inner block ends the session and lets go of this handle before the other server
        // starts to answer. The node id differs from this library's, so the two cores are two
        // separate libraries.
        auto db = other.openDatabase(otherDir.filePath(QStringLiteral("other.sqlite")).toStdString());
        core::DbSession s = db->session();
        core::identity::initIdentity(s, db->path(), "22222222-0000-4000-8000-000000000022");
        core::meta::write(s, "library_name", "Neighbour");
    }
    other.httpServer().setBindHost("127.0.0.1");
    // The server chooses a free port and returns it, so both cores can run side by side on the
    // loopback address.
    const int otherPort = other.httpServer().start(0);
    const std::string ownUrl = "http://127.0.0.1:" + std::to_string(ApiService::httpPort());
    httplib::Client otherClient("127.0.0.1", otherPort);
    // The test speaks to the second core as its owner; the second core then asks this library by
    // itself, so what comes back is what a peer is given.
    otherClient.set_bearer_token_auth(other.httpServer().ownerSecret());
    // The second core has to know this library as a peer before it is asked to read from its
    // address in the next request.
    auto hello = otherClient.Post("/api/peers/incoming", nlohmann::json{{"name", "Home"}, {"url", ownUrl}}.dump(), "application/json");
    ASSERT_TRUE(hello && hello->status == 200) << (hello ? hello->body : std::string());
    auto read = otherClient.Post("/api/peers/proxy_search", nlohmann::json{{"peer_url", ownUrl}, {"query", ""}}.dump(), "application/json");
    ASSERT_TRUE(read && read->status == 200) << (read ? read->body : std::string());
    const nlohmann::json body = nlohmann::json::parse(read->body);
    // Takes both forms of reply, a bare list or an object with the list under "books".
    const nlohmann::json books = body.is_array() ? body : body.value("books", nlohmann::json::array());
    QStringList seen;
    for (const nlohmann::json& b : books) seen << QString::fromStdString(b.value("title", std::string()));
    // Compares order as well as titles. The count below keeps two empty lists from passing as
    // equal.
    EXPECT_EQ(preview, seen);
    EXPECT_EQ(seen.size(), 2);
    // The second core is no longer needed; the cover checks use the snapshot the screen already
    // holds.
    other.shutdown();

    // Covers served by the library get its address; others are used as they are.
    for (const Book& b : screen.snapshot()->books()) {
        // A path such as /api/covers/one.jpg means nothing without the server it came from, so the
        // library's address is put in front; the full address on port 9 has to stay unchanged.
        const std::optional<QString> cover = screen.snapshot()->coverUrlFor(b);
        if (b.title() == QLatin1String("Shared one")) EXPECT_EQ(cover, QString::fromStdString(ownUrl) + QStringLiteral("/api/covers/one.jpg"));
        if (b.title() == QLatin1String("Shared two")) EXPECT_EQ(cover, QStringLiteral("http://127.0.0.1:9/two.jpg"));
        EXPECT_EQ(PeerViewRowDelegate::authorLine(b), QStringLiteral("Ann Author"));
    }
}

TEST_F(PeerViewTest, AFailedReadShowsTheErrorAndRetries) {
    // Fails the first read and answers the second, so the same screen goes through the error and
    // then, by its retry button, to a snapshot.
    int calls = 0;
    PeerViewScreen screen(PeerViewScreen::Dependencies{
        .translate = [](const QString& k) { return k; },
        .fetch = [&calls]() -> QCoro::Task<PeerViewSnapshot> {
            if (++calls == 1) throw std::runtime_error("no server");
            co_return PeerViewSnapshot({}, QStringLiteral("http://127.0.0.1:1"));
        }});
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.runningTasks() == 0; }, 10s));
    EXPECT_EQ(screen.body(), PeerViewScreen::Body::error);
    screen.findChild<QPushButton*>(QStringLiteral("peerViewRetry"))->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.runningTasks() == 0; }, 10s));
    EXPECT_EQ(screen.body(), PeerViewScreen::Body::snapshot);
    // An empty snapshot counts as a successful read with a text of its own instead of a count of
    // zero.
    EXPECT_EQ(screen.countText(), QStringLiteral("peer_view_empty"));
}

TEST_F(PeerViewTest, Look) {
    addBook(QStringLiteral("The Left Hand of Darkness"), true, false);
    // Long enough to wrap at the narrow width below, where the row has to find room for a second
    // line.
    addBook(QStringLiteral("Invisible Cities, with a title long enough to need a second line on a narrow window"), true, false);
    addBook(QStringLiteral("Kept private"), true, true);
    for (const char* themeName : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(themeName), QColor(0x2196F3)));
        const QString suffix = QString::fromLatin1(themeName) == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light");
        PeerViewScreen screen(PeerViewScreen::Dependencies{.translate = test_support::english()});
        screen.resize(520, 640);
        screen.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return screen.runningTasks() == 0; }, 30s));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("peer_view_") + suffix)));
        // The same screen is made narrow after its load, so the second picture shows how the rows
        // adapt to a resize.
        screen.resize(340, 640);
        test_support::saveScreenshot(screen, QStringLiteral("peer_view_narrow_") + suffix);
    }
    // This fixture is not the one that resets the theme in its TearDown, so the test puts the
    // default back itself.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
}

}  // namespace
