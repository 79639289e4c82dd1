// The peer catalogue page against real libraries on loopback: this library is the core in this
// process with its local server; Alice (2,000 books) and Bob are cores of their own reached at
// their addresses, Rita only through the relay of a real shelvio-hub process, which also holds
// her directory profile. Time runs on a manual clock and ticker.

// The cores' headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "backends/lending_backend.h"
#include "backends/peers_backend.h"
#include "backends/relay_backend.h"
#include "core_bridge/api/hub_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/peer_catalogue/peer_book_list_screen.h"
#include "screens/peer_catalogue/peer_book_marks.h"
#include "screens/peer_catalogue/peer_book_services.h"
#include "screens/peer_catalogue/peer_book_sheet.h"
#include "screens/peer_catalogue/peer_book_views.h"
#include "screens/peer_catalogue/peer_catalogue_sections.h"
#include "services/api_service.h"
#include "services/relay_poller.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/hub_node_proof.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/bookshelf_view.h"
#include "widgets/book_views/my_libraries_section.h"
#include "widgets/controls/modal_overlay.h"
#include "hub_process.h"
#include "other_library.h"

namespace {

using namespace std::chrono_literals;
using peer_catalogue_rules::PeerViewMode;

// Texts stay as their keys, so the tests do not depend on a language. Keys ending in "_ago" get a
// "%d" for the page to fill, which is how "synced_minutes_ago 1" comes about.
QString pbCounted(const QString& key) { return key.endsWith(QLatin1String("_ago")) ? key + QStringLiteral(" %d") : key; }


// Another library with `generated` books written straight into its store first.
class PbLibrary final : public test_support::OtherLibrary {
public:
    // The fill step is handed to the base class as a callback that receives the store's path. With
    // 0 it does nothing, and a test adds its books through the library's own interface instead.
    PbLibrary(QString name, QString uuid, int generated = 0)
        : OtherLibrary(std::move(name), std::move(uuid), QStringLiteral("127.0.0.1"), [generated](const std::string& path) {
              if (generated > 0) fill(path, generated);
          }) {}

    // Book i: "Volume i", by one of a few authors, ISBN 978100000i padded.
    static QString isbnOf(int i) { return QStringLiteral("978%1").arg(1000000000 + i); }
    // The surname repeats every seven books, so counts can be worked out: "Gogol" belongs to i =
    // 6, 13, … 1994, which is 285 books below 2,000. The names are read as UTF-8 because of
    // "Brontë".
    static QString surnameOf(int i) {
        static const char* names[] = {"Austen", "Brontë", "Conrad", "Dickens", "Eliot", "Flaubert", "Gogol"};
        return QString::fromUtf8(names[i % 7]);
    }

private:
    // Opens the store itself and brings the schema up first, since the tables must exist before
    // BooksStore can add to them.
    static void fill(const std::string& path, int count) {
        core::Database db(path);
        core::DbSession s = db.session();
        core::applyMigrations(s, core::schemaSteps());
        // One transaction spans the whole loop, so 2,000 books cost one commit instead of one for
        // each book. The commit has to stay after the loop.
        core::Transaction tx(s);
        core::BooksStore store(s);
        for (int i = 0; i < count; ++i) {
            corewire::CoreBook b = corewire::makeCoreBook("Volume " + std::to_string(i), true, false);
            // The author has two words on purpose: the page sorts by the last one, so "Writer
            // Austen" must come out under "austen".
            b.author = "Writer " + surnameOf(i).toStdString();
            b.isbn = isbnOf(i).toStdString();
            b.publisher = "House " + std::to_string(i % 13);
            b.publicationYear = 1900 + i % 120;
            store.add(b);
        }
        tx.commit();
    }
};

using PbHub = test_support::HubProcess;

using PbLan = test_support::LoopbackLan;

// Shared between the test and the ticker that the engine owns. The test fires the callback by hand
// and can still read `active` after the engine has destroyed its ticker.
struct PbTimers {
    std::function<void()> onTick;
    bool active = false;
};

class PbTicker final : public PeerCatalogueTicker {
public:
    explicit PbTicker(std::shared_ptr<PbTimers> timers) : _timers(std::move(timers)) {}
    // The engine stops ticking by destroying its ticker, so this is the place where the test
    // learns that no further tick is wanted.
    ~PbTicker() override { _timers->active = false; }

private:
    std::shared_ptr<PbTimers> _timers;
};

// Takes the place of the engine's waits, so that pauses between attempts cost no real time.
QCoro::Task<> pbNoPause(std::chrono::milliseconds) { co_return; }

// A test calls open() for a page wired to the manual clock and ticker, then settle() until the
// page's work has ended, then looks at the page or moves time with tick(). The page holds pointers
// into the theme, the preferences and the backends, so it has to go before them.
class PeerBookListScreenTest : public api_test::NativeApiTest {
protected:
    void SetUp() override {
        NativeApiTest::SetUp();
        LanAddressProvider::setCurrent(std::make_shared<PbLan>());
        // The name matters later: Rita's library lists the incoming request under the peer name
        // "Home".
        test_support::waitFor(core_api::updateLibraryNameFfi(QStringLiteral("Home")));
        // The directory test registers this library at the hub under the same identifier, so the
        // two strings must stay equal.
        test_support::waitFor(core_api::initIdentityFfi(QStringLiteral("11111111-0000-4000-8000-000000000011")));
        test_support::core().markInitialized();
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
        // The preferences live in the test's temporary folder, so they are shared by pages opened
        // one after another in a test but not by different tests.
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }
    void TearDown() override {
        // The page goes first, while everything it points to still exists; the short spin then
        // lets events that are already queued run before the backends are taken down.
        _screen.reset();
        test_support::spinFor(20ms);
        // The theme belongs to the application object and outlives the fixture. Without this the
        // dark theme set by the screenshot test would carry over into the next test.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _theme.reset();
        _backends.reset();
        LanAddressProvider::setCurrent(nullptr);
        // Set by the relay test alone, but removed here for every test, so it is cleared even when
        // that test stops early on a failed assertion.
        qunsetenv("SHELVIO_RELAY_WAIT_MS");
        NativeApiTest::TearDown();
    }

    PeersBackend& peers() { return _backends->peers(); }
    RelayBackend& relay() { return _backends->relay(); }
    HttpResponse local(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt) {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.jsonBody = std::move(body);
        // Every status is accepted, so a refusal such as 409 comes back as a reply whose code and
        // body a test can check.
        request.acceptStatus = [](int) { return true; };
        return test_support::waitFor(ApiService::sendToLocalServer(request));
    }
    // Returns 0 when no peer has the name, which is why callers check for an id of at least 1
    // before they open a page.
    int peerIdOf(const QString& name) {
        const QJsonArray peers = api_test::objectOf(local("GET", QStringLiteral("/api/peers"))).value(QStringLiteral("data")).toArray();
        for (const QJsonValue& p : peers) {
            if (p[QStringLiteral("name")] == name) return p[QStringLiteral("id")].toInt();
        }
        return 0;
    }
    // Both sides record each other as connected, over the network, as after reading the other's invitation.
    int connectTo(const PbLibrary& other) {
        PeerIdentity invited;
        invited.inviteSecret = other.inviteSecret();
        // A failure is recorded here without ending the helper, which must still return a value;
        // the lookup below then normally finds no peer and returns 0.
        EXPECT_NO_THROW(test_support::waitFor(peers().connectPeer(other.name(), other.url(), invited)));
        return peerIdOf(other.name());
    }
    // This library and `lib` record each other with relay fields and keys only, as invitations
    // give; both mailboxes at the hub.
    int pairThroughRelay(const PbLibrary& lib, const PbHub& hub) {
        // Both libraries get their mailbox at the same hub before they record each other, because
        // what they exchange as relay fields comes from that setup.
        test_support::waitFor(relay().setupRelay(hub.url()));
        EXPECT_EQ(lib.send("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), hub.url()}}).statusCode, 200);
        // Gives this library the same calling form as the other one, so that recordThroughRelay
        // can drive both sides alike.
        const test_support::LibrarySend home = [this](const char* m, const QString& p, std::optional<QJsonValue> b) {
            return local(m, p, std::move(b));
        };
        test_support::recordThroughRelay(home, QStringLiteral("Home"), lib);
        return peerIdOf(lib.name());
    }
    // A directory profile for `nodeId`, registered straight at the hub.
    static void publishProfile(const PbHub& hub, const QString& nodeId, const QString& name) {
        httplib::Client client("127.0.0.1", hub.port());
        // Two values are read back from the page header: the count of 3, and the website, which is
        // given without a scheme and must be shown with https.
        const nlohmann::json node{{"node_id", nodeId.toStdString()}, {"display_name", name.toStdString()}, {"book_count", 3},
                                  {"is_listed", true}, {"requires_approval", false}, {"accept_from", "everyone"},
                                  {"allow_borrowing", true}, {"location_country", "FR"}, {"website", "rita-books.example.org"},
                                  {"x25519_public_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}};
        auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, node).dump(), "application/json");
        // A fatal assertion leaves this helper only, and the calling test goes on. The result is
        // tested before its status because it is empty when no reply came.
        ASSERT_TRUE(r && r->status == 201) << (r ? r->body : std::string("no reply"));
    }

    PeerBookListScreen& open(PeerCatalogueInputs in, bool hubEnabled = false, TranslateFn translate = pbCounted) {
        PeerBookListScreen::Dependencies deps;
        deps.roads.emplace(PeerCatalogueRoads::of(*_backends));
        deps.services = std::make_unique<AppPeerBookServices>(_backends->peerRequests(), _backends->lending(), _backends->catalogue(), nullptr);
        deps.settings = _theme.get();
        deps.translate = std::move(translate);
        // The page reads the fixture's clock each time it asks, so changing `_now` is enough to
        // move its time.
        deps.engine.now = [this] { return _now; };
        // The callback below holds the shared timers and not the fixture, so a ticker can still
        // clear its flag whatever is destroyed first.
        std::shared_ptr<PbTimers> timers = _timers;
        // The interval is ignored: the callback is only stored, and nothing happens until tick()
        // calls it.
        deps.engine.startTicker = [timers](std::chrono::milliseconds, std::function<void()> onTick) -> std::unique_ptr<PeerCatalogueTicker> {
            timers->onTick = std::move(onTick);
            timers->active = true;
            return std::make_unique<PbTicker>(timers);
        };
        deps.engine.pause = pbNoPause;
        // Read when the engine asks, so a test has to set `_caching` before it opens the page.
        deps.engine.offlineCachingEnabled = [this] { return _caching; };
        // Always reports a wired connection, so the result does not depend on the network of the
        // machine that runs the tests.
        deps.engine.connections = []() -> QCoro::Task<QList<SyncService::ConnectionKind>> {
            co_return QList<SyncService::ConnectionKind>{SyncService::ConnectionKind::Ethernet};
        };
        deps.engine.preferences = _store.get();
        deps.hubEnabled = [hubEnabled] { return hubEnabled; };
        // The old page must go before the new one is built. Assigning directly would build the new
        // page first, and the old ticker's destructor could then clear `active` after the new
        // ticker had set it.
        _screen.reset();
        _screen = std::make_unique<PeerBookListScreen>(std::move(in), std::move(deps));
        // A fixed size keeps the layout, and with it the screenshots, the same from run to run.
        _screen->resize(900, 720);
        _screen->show();
        return *_screen;
    }
    void settle() {
        // The engine, the page and the marks each count their own work, and one can start work in
        // another, so all three must be zero at the same moment. The events handled afterwards let
        // the last changes reach the widgets.
        ASSERT_TRUE(test_support::spinUntil(
            [&] { return _screen->engine().runningTasks() == 0 && _screen->runningTasks() == 0 && _screen->marks().runningTasks() == 0; },
            60s));
        QApplication::processEvents();
    }
    void tick() {
        _now = _now.addSecs(5);
        // A callback left from a stopped ticker would belong to an engine that no longer expects
        // it, so a tick needs an active one.
        ASSERT_TRUE(_timers->active);
        _timers->onTick();
        settle();
    }
    QStringList titles(const QList<Book>& books) {
        QStringList out;
        for (const Book& b : books) out << b.title();
        return out;
    }
    // Takes the book from what the page shows, so the marks and the sheet are tested with the same
    // data a reader would act on. A missing title is reported as a failure, and a book with just
    // that title lets the test go on.
    Book shownBook(const QString& title) {
        for (const Book& b : _screen->shownBooks()) {
            if (b.title() == title) return b;
        }
        ADD_FAILURE() << "not shown: " << title.toStdString();
        return Book({.title = title});
    }

    // Declared first and so destroyed last, after the preferences file inside it is no longer in
    // use.
    QTemporaryDir _dir;
    std::unique_ptr<Backends> _backends;
    std::unique_ptr<IniPreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    std::unique_ptr<PeerBookListScreen> _screen;
    // Starts at a fixed time and moves only when a test or tick() changes it.
    QDateTime _now = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    std::shared_ptr<PbTimers> _timers = std::make_shared<PbTimers>();
    bool _caching = true;
};

// Alice's 2,000 books: every mode, the switch, the search over title, author and ISBN, and the
// age of the shown books as the clock moves.
TEST_F(PeerBookListScreenTest, TwoThousandBooksModesSearchAndAge) {
    PbLibrary alice(QStringLiteral("Alice's books"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"), 2000);
    const int peer = connectTo(alice);
    ASSERT_GE(peer, 1);
    PeerBookListScreen& screen = open({peer, alice.name(), alice.url(), false, alice.uuid(), QStringLiteral("Neighbour")});
    settle();
    const PeerCatalogueState& s = screen.engine().state();
    // The catalogue may arrive in pages, and opening need not fetch all of them. The counts below
    // need the full 2,000, so the rest is loaded first.
    if (s.hasMore) {
        test_support::waitFor(screen.engine().loadAllRemainingBooks(), 60s);
        settle();
    }
    ASSERT_EQ(screen.body(), PeerBookListScreen::Body::books);
    ASSERT_EQ(screen.shownBooks().size(), 2000);
    EXPECT_EQ(screen.bookArea()->model()->rowCount(), 2000);
    EXPECT_EQ(screen.stalenessBar()->sourceLabel(), QStringLiteral("Wi-Fi"));
    EXPECT_EQ(screen.stalenessBar()->ageText(), QStringLiteral("synced_just_now"));
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("peerCaption"))->text(), QStringLiteral("Neighbour"));

    // Modes: grid, shelf, list and round again; the switch is gone with the peers' covers.
    const struct {
        // The rows are in the order in which the clicks reach them, starting from the grid: shelf,
        // list, and the grid again.
        PeerViewMode mode;
        QWidget* view;
    } modes[] = {{PeerViewMode::shelf, screen.bookArea()->shelf()},
                 {PeerViewMode::list, screen.bookArea()->list()},
                 {PeerViewMode::coverGrid, screen.bookArea()->grid()}};
    EXPECT_EQ(screen.bookArea()->currentView(), screen.bookArea()->grid());
    for (const auto& m : modes) {
        // The switch is fetched anew in each round instead of being kept in a variable, since the
        // page can remove and rebuild it, as the checks after the loop and in the search show.
        ASSERT_NE(screen.viewSwitch(), nullptr);
        static_cast<QAbstractButton*>(screen.viewSwitch())->click();
        EXPECT_EQ(screen.viewMode(), m.mode);
        EXPECT_EQ(screen.bookArea()->currentView(), m.view);
        EXPECT_TRUE(m.view->isVisible());
    }
    // Turning the covers off changes what is drawn but not the chosen mode: the loop ended on the
    // grid, the shelf shows meanwhile, and the grid returns once the covers are back on.
    _theme->setPeerCoverDisplayEnabled(false);
    QApplication::processEvents();
    EXPECT_EQ(screen.shownMode(), PeerViewMode::shelf);
    EXPECT_EQ(screen.bookArea()->currentView(), screen.bookArea()->shelf());
    EXPECT_EQ(screen.viewSwitch(), nullptr);
    _theme->setPeerCoverDisplayEnabled(true);
    QApplication::processEvents();
    EXPECT_EQ(screen.bookArea()->currentView(), screen.bookArea()->grid());

    // Search: sync and switch go; the typing filter reads title, author and ISBN, by surname.
    screen.toggleSearch();
    settle();
    EXPECT_TRUE(screen.isSearching());
    EXPECT_EQ(screen.syncButton(), nullptr);
    EXPECT_EQ(screen.viewSwitch(), nullptr);
    QLineEdit* field = screen.searchField();
    EXPECT_TRUE(field->isVisible());
    const struct {
        QString query;
        qsizetype count;
    } searches[] = {
        {PbLibrary::isbnOf(1999), 1},
        {QStringLiteral("VOLUME 199"), 11},  // 199 and 1990…1999
        {QStringLiteral("gogol"), 285},      // i % 7 == 6 below 2,000
        {QStringLiteral("nowhere"), 0},
    };
    for (const auto& q : searches) {
        SCOPED_TRACE(q.query.toStdString());
        // The text is emptied and then typed key by key, so the filter runs on every step, as it
        // would for a reader, and no earlier query is left in front.
        field->clear();
        QTest::keyClicks(field, q.query);
        EXPECT_EQ(screen.shownBooks().size(), q.count);
        EXPECT_EQ(screen.bookArea()->model()->rowCount(), q.count);
    }
    field->clear();
    // "volume 19" matches 19, 190 to 199 and 1900 to 1999, which makes 111 books by several
    // authors and so enough to show the order.
    QTest::keyClicks(field, QStringLiteral("volume 19"));
    QStringList surnames;
    for (const Book& b : screen.shownBooks()) surnames << peer_catalogue_rules::surnameKey(b);
    // Comparing with a sorted copy, rather than asking whether the list is sorted, prints both
    // lists when the check fails.
    QStringList sorted = surnames;
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(surnames, sorted);
    EXPECT_EQ(screen.body(), PeerBookListScreen::Body::books);
    // Closing the search shows everything, still in author order.
    screen.toggleSearch();
    EXPECT_FALSE(screen.isSearching());
    EXPECT_EQ(screen.shownBooks().size(), 2000);
    EXPECT_EQ(peer_catalogue_rules::surnameKey(screen.shownBooks().first()), QStringLiteral("austen"));
    EXPECT_NE(screen.syncButton(), nullptr);

    // The age line follows the clock: 90 s later, one minute.
    _now = _now.addSecs(90);
    // Moving the clock does not redraw anything by itself, so the page is drawn again by hand.
    screen.render();
    EXPECT_EQ(screen.stalenessBar()->ageText(), QStringLiteral("synced_minutes_ago 1"));
    // Time adds up from the sync: 90 + 7200 = 7290 s is two hours and a minute and a half, shown
    // as 2 hours.
    _now = _now.addSecs(2 * 3600);
    screen.render();
    EXPECT_EQ(screen.stalenessBar()->ageText(), QStringLiteral("synced_hours_ago 2"));

    // Own-library status is asked in batches of at most 200, one batch per drawing.
    EXPECT_GE(screen.marks().statusRequestedIsbns().size(), 200);
    EXPECT_LE(screen.marks().statusRequestedIsbns().size(), 2000);
}

// The peer's own reading marks come with its catalogue; its cards here show none of them (what
// they show is this reader's own status, asked separately).
TEST_F(PeerBookListScreenTest, ThePeersOwnReadingStatusIsNotShownOnItsCards) {
    PbLibrary bob(QStringLiteral("Bob's books"), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
    // The third book has no status, so the list of what was sent below must contain two entries
    // and not three.
    const struct {
        const char* title;
        const char* isbn;
        const char* status;
    } books[] = {{"Dune", "9780441013593", "reading"}, {"Emma", "9780141439587", "read"}, {"Ulysses", "9780141182803", nullptr}};
    for (const auto& b : books) {
        QJsonObject book{{QStringLiteral("title"), QString::fromLatin1(b.title)},
                         {QStringLiteral("isbn"), QString::fromLatin1(b.isbn)},
                         {QStringLiteral("owned"), true}};
        if (b.status) book.insert(QStringLiteral("reading_status"), QString::fromLatin1(b.status));
        ASSERT_EQ(bob.send("POST", QStringLiteral("/api/books"), book).statusCode, 201);
    }
    const int peer = connectTo(bob);
    ASSERT_GE(peer, 1);
    PeerBookListScreen& screen = open({peer, bob.name(), bob.url(), false, bob.uuid()});
    settle();
    // The catalogue as it came carries Bob's marks.
    QStringList sent;
    // Looks at the engine's own list before the page hides anything. Without this check the test
    // would also pass if the statuses had not been sent at all.
    for (const Book& b : screen.engine().state().books) {
        if (b.readingStatus()) sent << b.title() + QLatin1Char('=') + *b.readingStatus();
    }
    // The order in which the catalogue arrives is not what is tested here, so the entries are
    // sorted before they are compared.
    sent.sort();
    ASSERT_EQ(sent, (QStringList{QStringLiteral("Dune=reading"), QStringLiteral("Emma=read")}));
    for (const auto& b : books) {
        SCOPED_TRACE(b.title);
        const Book shown = shownBook(QString::fromLatin1(b.title));
        EXPECT_FALSE(shown.readingStatus().has_value());
        EXPECT_EQ(shown.isbn(), QString::fromLatin1(b.isbn));
    }
    // The same in a search.
    screen.toggleSearch();
    // The filtered list is checked separately, because hiding the status must hold for search
    // results as well as for the full page.
    QTest::keyClicks(screen.searchField(), QStringLiteral("dune"));
    ASSERT_EQ(screen.shownBooks().size(), 1);
    EXPECT_FALSE(screen.shownBooks().first().readingStatus().has_value());
}

// Borrowing from the sheet ends as a request waiting at the other library; the read mark goes
// into the own library; a new visit reads the request back; all by keyboard.
TEST_F(PeerBookListScreenTest, BorrowAndReadFromTheSheetByKeyboard) {
    PbLibrary bob(QStringLiteral("Bob's books"), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
    bob.addBook(QStringLiteral("Dune"), QStringLiteral("9780441013593"), QStringLiteral("Frank Herbert"));
    bob.addBook(QStringLiteral("Emma"), QStringLiteral("9780141439587"), QStringLiteral("Jane Austen"));
    const int peer = connectTo(bob);
    ASSERT_GE(peer, 1);
    PeerBookListScreen& screen = open({peer, bob.name(), bob.url(), false, bob.uuid()});
    settle();
    ASSERT_EQ(titles(screen.shownBooks()).size(), 2);
    // Connected before the first action, so that no notice is missed. Its first argument is the
    // key of the text shown.
    QSignalSpy notices(&screen.marks(), &PeerBookMarks::notice);

    // The list, by keyboard: the view switch twice, then the rows, Return opens the sheet.
    screen.cycleViewMode();
    screen.cycleViewMode();
    // Two steps from the grid lead over the shelf to the list, the view whose rows take the keys
    // used below.
    ASSERT_EQ(screen.shownMode(), PeerViewMode::list);
    QListView* list = screen.bookArea()->list();
    list->setFocus();
    // The row number comes from the order of the shown books, which is the order of the list's
    // rows.
    const int dune = titles(screen.shownBooks()).indexOf(QStringLiteral("Dune"));
    list->setCurrentIndex(list->model()->index(dune, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_NE(screen.openSheet(), nullptr);
    PeerBookSheet* sheet = screen.openSheet();
    EXPECT_EQ(sheet->book().title(), QStringLiteral("Dune"));
    ASSERT_NE(sheet->borrowButton(), nullptr);
    EXPECT_EQ(sheet->borrowButton()->text(), QStringLiteral("request_to_borrow"));
    // The sheet must open with the focus on this button, otherwise Space would not reach it
    // without a mouse or extra Tab keys.
    EXPECT_TRUE(sheet->borrowButton()->hasFocus());
    QTest::keyClick(sheet->borrowButton(), Qt::Key_Space);
    settle();
    // Checked at Bob's library and not just on the page, which shows that the request has really
    // arrived there.
    ASSERT_EQ(bob.incomingRequests().size(), 1);
    EXPECT_EQ(bob.incomingRequests()[0][QStringLiteral("book_isbn")], QStringLiteral("9780441013593"));
    EXPECT_TRUE(screen.marks().pendingIsbns().contains(QStringLiteral("9780441013593")));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("borrow_request_sent"));
    EXPECT_TRUE(notices.last().at(2).toBool());

    // The sheet again: pending and disabled; the read mark goes into the own library.
    sheet = screen.showBookDetails(shownBook(QStringLiteral("Dune")));
    // The label comes from the pending set that the first request filled, so a second sheet for
    // the same book cannot send it again.
    EXPECT_EQ(sheet->borrowButton()->text(), QStringLiteral("borrow_pending"));
    EXPECT_FALSE(sheet->borrowButton()->isEnabled());
    ASSERT_NE(sheet->readButton(), nullptr);
    EXPECT_EQ(sheet->readButton()->text(), QStringLiteral("read_it_cta"));
    sheet->readButton()->setFocus();
    QTest::keyClick(sheet->readButton(), Qt::Key_Space);
    settle();
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("read_it_added"));
    // The sheet is opened again to read the new state, and the pointer is replaced with it; the
    // earlier sheet is not used any more.
    sheet = screen.showBookDetails(shownBook(QStringLiteral("Dune")));
    EXPECT_EQ(sheet->readButton()->text(), QStringLiteral("read_it_done"));
    EXPECT_FALSE(sheet->readButton()->isEnabled());
    EXPECT_EQ(sheet->markText(), QStringLiteral("library_mark_read"));
    // The sheet has to be closed before the list can take the focus and the B key.
    QTest::keyClick(sheet->closeButton(), Qt::Key_Space);
    QApplication::processEvents();

    // The list row asks too (its B key): a request already waiting at the local server is
    // refused there, and the row says so.
    const int emma = titles(screen.shownBooks()).indexOf(QStringLiteral("Emma"));
    list->setFocus();
    list->setCurrentIndex(list->model()->index(emma, 0));
    QTest::keyClick(list, Qt::Key_B);
    settle();
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("borrow_request_sent"));
    ASSERT_EQ(bob.incomingRequests().size(), 2);
    // Asked again while it waits: the local server refuses, and the book shows as on loan.
    test_support::waitFor(screen.marks().requestBorrow(shownBook(QStringLiteral("Emma"))));
    // The refusal moves the book from pending to on loan on this page, so the row label changes
    // and the book can no longer be asked for.
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("borrow_on_loan"));
    EXPECT_EQ(screen.marks().rowBorrowLabel(shownBook(QStringLiteral("Emma"))), QStringLiteral("borrow_on_loan"));
    EXPECT_FALSE(screen.marks().canBorrow(shownBook(QStringLiteral("Emma"))));

    // A new visit reads the waiting requests from the core.
    PeerBookListScreen& again = open({peer, bob.name(), bob.url(), false, bob.uuid()});
    // Opening the second page destroyed the first, so `screen`, `sheet`, `list` and the marks
    // watched by `notices` are gone. From here the test uses `again`, and shownBook reads from the
    // current page.
    settle();
    // Both books are pending again, Emma included: the on-loan mark lasted only as long as the
    // first page, and the fresh snapshot lists her request as waiting.
    EXPECT_EQ(again.marks().pendingIsbns(), (QSet<QString>{QStringLiteral("9780441013593"), QStringLiteral("9780141439587")}));
    EXPECT_EQ(again.marks().rowBorrowLabel(shownBook(QStringLiteral("Emma"))), QStringLiteral("borrow_pending"));
    EXPECT_TRUE(again.marks().isReadByMe(shownBook(QStringLiteral("Dune"))));
    EXPECT_EQ(again.marks().libraryMark(shownBook(QStringLiteral("Dune"))), LibraryMark::read);
}

// Rita is reached only through the relay: her catalogue comes from the mailbox, the header
// from the directory, and a request to borrow travels through her mailbox too.
TEST_F(PeerBookListScreenTest, RelayOnlyPeerWithDirectoryHeader) {
    // Has to be set before the relay is used; TearDown removes it again.
    qputenv("SHELVIO_RELAY_WAIT_MS", "20000");
    PbHub hub;
    // A port of 0 means the hub process did not start, and nothing after this could work.
    ASSERT_NE(hub.port(), 0);
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    PbLibrary rita(QStringLiteral("Rita's books"), QStringLiteral("eeeeeeee-0000-4000-8000-000000000005"));
    rita.addBook(QStringLiteral("Ivanhoe"), QStringLiteral("9780141439617"), QStringLiteral("Walter Scott"));
    rita.addBook(QStringLiteral("Jane Eyre"), QStringLiteral("9780141441146"), QStringLiteral("Charlotte Brontë"));
    rita.addBook(QStringLiteral("Kim"), QStringLiteral("9780141442372"), QStringLiteral("Rudyard Kipling"));
    const int peer = pairThroughRelay(rita, hub);
    ASSERT_GE(peer, 1);
    // Gives Rita's record the same address that the page is opened with and that the later request
    // by address names, so that the local server finds her under it.
    ASSERT_EQ(local("PUT", QStringLiteral("/api/peers/%1/url").arg(peer), QJsonObject{{QStringLiteral("url"), QStringLiteral("relay://rita")}})
                  .statusCode,
              200);
    // Published under the library's own identifier, since that is what the page receives and looks
    // the directory profile up by.
    publishProfile(hub, rita.uuid(), QStringLiteral("Rita's books"));
    // Rita's library has to empty its mailbox while the page waits for an answer, so it is polled
    // every 100 ms. The poller is declared after `rita`, which its callback refers to, and is
    // therefore destroyed before her.
    RelayPoller ritaPolls(
        [&rita]() -> QCoro::Task<bool> { co_return rita.send("POST", QStringLiteral("/api/relay/poll_now")).statusCode == 200; }, 100ms);
    ritaPolls.start();

    PeerBookListScreen& screen = open({peer, rita.name(), QStringLiteral("relay://rita"), true, rita.uuid()}, true);
    settle();
    // The catalogue arrives after a number of ticks that is not fixed. Twelve ticks of 5 s allow
    // one minute on the manual clock, and the loop ends early when the engine has stopped its
    // ticker, because tick() requires an active one.
    for (int i = 0; i < 12 && !screen.engine().state().relaySynced; ++i) {
        if (!_timers->active) break;
        tick();
    }
    ASSERT_TRUE(screen.engine().state().relaySynced);
    EXPECT_EQ(screen.body(), PeerBookListScreen::Body::books);
    QStringList shown = titles(screen.shownBooks());
    // The page orders by surname, here Brontë, Kipling, Scott. Sorting by title makes the
    // comparison independent of that.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Ivanhoe"), QStringLiteral("Jane Eyre"), QStringLiteral("Kim")}));
    EXPECT_EQ(screen.stalenessBar()->sourceLabel(), QStringLiteral("Internet"));
    // The directory header: name, place, count, website.
    ASSERT_TRUE(screen.hubProfile().has_value());
    auto* header = screen.findChild<PeerDirectoryHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->countText(), QStringLiteral("3"));
    ASSERT_NE(header->websiteRow(), nullptr);
    // The profile gave the website without a scheme, so the https here was added by the page's own
    // rule.
    EXPECT_EQ(static_cast<QPushButton*>(header->websiteRow())->toolTip(), QStringLiteral("https://rita-books.example.org"));
    EXPECT_EQ(header->contactButton(), nullptr);
    test_support::saveScreenshot(screen, QStringLiteral("peer_catalogue_relay_header"));

    // Borrowing: the request waits at Rita's as one that came over the network would.
    QSignalSpy notices(&screen.marks(), &PeerBookMarks::notice);
    // The call goes through the hub and needs Rita's next poll, so it gets a longer limit.
    test_support::waitFor(screen.marks().requestBorrow(shownBook(QStringLiteral("Kim"))), 60s);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("borrow_request_sent"));
    EXPECT_TRUE(screen.marks().pendingIsbns().contains(QStringLiteral("9780141442372")));
    const QJsonArray atRita = rita.incomingRequests();
    ASSERT_EQ(atRita.size(), 1);
    EXPECT_EQ(atRita[0][QStringLiteral("book_isbn")], QStringLiteral("9780141442372"));
    EXPECT_EQ(atRita[0][QStringLiteral("status")], QStringLiteral("pending"));
    EXPECT_EQ(atRita[0][QStringLiteral("peer_name")], QStringLiteral("Home"));
    // Asked again while it waits: refused, and the book shows as on loan.
    const HttpResponse again = local("POST", QStringLiteral("/api/peers/request_by_url"),
                                     QJsonObject{{QStringLiteral("peer_url"), QStringLiteral("relay://rita")},
                                                 {QStringLiteral("book_isbn"), QStringLiteral("9780141442372")}});
    // Asks the local server directly, to show that the refusal comes from there; the call through
    // the marks below then shows what the page makes of it.
    EXPECT_EQ(again.statusCode, 409);
    EXPECT_EQ(api_test::objectOf(again).value(QStringLiteral("error")), QStringLiteral("already_requested"));
    test_support::waitFor(screen.marks().requestBorrow(shownBook(QStringLiteral("Kim"))), 60s);
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("borrow_on_loan"));
    ritaPolls.stop();
    // Counted after the polling has stopped: the two repeated attempts have added nothing at
    // Rita's side.
    EXPECT_EQ(rita.incomingRequests().size(), 1);
}

// A library whose directory copy cannot be read while it is away: the empty page says why in
// the user's words (unknown to the directory, or unlisted and not followed), never the hub's
// raw answer. The hub names an unlisted library only to those it is paired with: to any other
// it is as unknown.
TEST_F(PeerBookListScreenTest, ADirectoryCopyThatCannotBeReadIsExplained) {
    PbHub hub;
    ASSERT_NE(hub.port(), 0);
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    // The same identifier that SetUp gave this library. The paired library follows it further
    // down, so it must be registered at the hub first.
    const QString home = QStringLiteral("11111111-0000-4000-8000-000000000011");
    {
        corewire::CoreRegisterParams me;
        me.nodeId = home.toStdString();
        me.displayName = "Home";
        me.isListed = true;
        me.acceptFrom = "everyone";
        EXPECT_NO_THROW(test_support::waitFor(core_api::hubDirectoryRegister(me)));
    }
    const QString paired = QStringLiteral("ffffffff-0000-4000-8000-000000000007");
    const QString stranger = QStringLiteral("ffffffff-0000-4000-8000-000000000008");
    {
        httplib::Client client("127.0.0.1", hub.port());
        // Both libraries are registered with the same unlisted profile, so the follow made by one
        // of them is the only thing that can explain a different answer.
        for (const QString& node : {paired, stranger}) {
            const nlohmann::json body{{"node_id", node.toStdString()}, {"display_name", "Quiet books"}, {"book_count", 3},
                                      {"is_listed", false}, {"requires_approval", false}, {"accept_from", "anyone"},
                                      {"allow_borrowing", false}};
            auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, body).dump(), "application/json");
            ASSERT_TRUE(r && r->status == 201) << (r ? r->body : std::string("no reply"));
            if (node != paired) continue;
            // The paired library follows this one at the hub; this one has not followed back.
            const std::string token = nlohmann::json::parse(r->body).value("write_token", std::string());
            // The hub takes the follow in the name of whoever holds the token that the
            // registration returned, so this request acts for the paired library and not for this
            // one.
            r = client.Post("/directory/v1/follows", {{"Authorization", "Bearer " + token}},
                            nlohmann::json{{"node_id", home.toStdString()}}.dump(), "application/json");
            ASSERT_TRUE(r && r->status == 201) << (r ? r->body : std::string("no reply"));
        }
    }
    // The first identifier is not registered at all. It must give the same error as the unlisted
    // stranger, or the answer would reveal that the stranger exists; only the paired library is
    // answered with "follow_required".
    const struct {
        const char* what;
        QString node;
        const char* error;
        const char* explanation;
    } cases[] = {
        {"unknown to the directory", QStringLiteral("ffffffff-0000-4000-8000-000000000006"), "catalog_unavailable",
         "hub_catalog_unavailable"},
        {"unlisted, not paired", stranger, "catalog_unavailable", "hub_catalog_unavailable"},
        {"unlisted, paired, not followed", paired, "follow_required", "hub_catalog_follow_required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Peer id 0 and a loopback address that is not expected to answer leave the directory copy
        // as the one possible source, and the last argument turns the directory on.
        PeerBookListScreen& screen = open({0, QStringLiteral("Away"), QStringLiteral("http://127.0.0.1:9"), false, c.node}, true);
        settle();
        EXPECT_EQ(screen.body(), PeerBookListScreen::Body::empty);
        EXPECT_EQ(screen.engine().state().hubCatalogError, QString::fromLatin1(c.error));
        QWidget* empty = screen.findChild<QWidget*>(QStringLiteral("peerEmptyView"));
        ASSERT_NE(empty, nullptr);
        QStringList texts;
        // Collects every label in the empty view, so the check for the hub's raw wording covers
        // any place where it could appear.
        for (const QLabel* label : empty->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(QString::fromLatin1(c.explanation))) << texts.join(QLatin1Char('|')).toStdString();
        for (const QString& text : texts) EXPECT_FALSE(text.contains(QStringLiteral("Hub error"))) << text.toStdString();
    }
}

// The own library's view of a peer's books comes in batches of at most 200 ISBNs, each asked
// once, after the drawing that collected them.
TEST_F(PeerBookListScreenTest, OwnLibraryStatusInBatches) {
    // Puts one of the 450 ISBNs into the own library, the one of books[7], so that exactly that
    // book can be marked as owned.
    EXPECT_EQ(local("POST", QStringLiteral("/api/books"),
                    QJsonObject{{QStringLiteral("title"), QStringLiteral("Volume 7")}, {QStringLiteral("isbn"), PbLibrary::isbnOf(7)},
                                {QStringLiteral("owned"), true}})
                  .statusCode,
              201);
    AppPeerBookServices services(_backends->peerRequests(), _backends->lending(), _backends->catalogue(), nullptr);
    PeerBookMarks marks(services, QStringLiteral("http://127.0.0.1:1"));
    QList<Book> books;
    for (int i = 0; i < 450; ++i) books.append(Book({.title = QStringLiteral("Volume %1").arg(i), .isbn = PbLibrary::isbnOf(i)}));
    // A book without an ISBN cannot be asked about. It must not be counted, so the total stops at
    // 450 although the list holds 451 books.
    books.append(Book({.title = QStringLiteral("No number")}));
    // Four drawings ask for 200, 200, 50 and no ISBNs. The counts are read before any answer is
    // awaited, so an ISBN is noted as requested when it is asked and not when its status arrives.
    for (const qsizetype expected : {200, 400, 450, 450}) {
        marks.ensureLibraryStatus(books);
        EXPECT_EQ(marks.statusRequestedIsbns().size(), expected);
    }
    ASSERT_TRUE(test_support::spinUntil([&] { return marks.runningTasks() == 0; }));
    EXPECT_EQ(marks.libraryMark(books[7]), LibraryMark::owned);
    // This one was asked too, but the own library does not have it, so having been asked leaves no
    // mark by itself.
    EXPECT_FALSE(marks.libraryMark(books[8]));
    EXPECT_FALSE(marks.libraryMark(books.last()));
}

// Offline with nothing kept: the offline view with its retry; the empty view of a library
// without books offers the sync.
TEST_F(PeerBookListScreenTest, OfflineAndEmptyViews) {
    // Must be set before the page opens. With caching off, no directory and no answer from the
    // address, the page has nothing to show and nothing to fall back on.
    _caching = false;
    PeerBookListScreen& gone = open({0, QStringLiteral("Gone"), QStringLiteral("http://127.0.0.1:9"), false, std::nullopt});
    settle();
    EXPECT_EQ(gone.body(), PeerBookListScreen::Body::offline);
    EXPECT_NE(gone.findChild<QPushButton*>(QStringLiteral("peerRetry")), nullptr);
    test_support::saveScreenshot(gone, QStringLiteral("peer_catalogue_offline"));

    // Caching is switched back on for the second half, where the library can be reached and simply
    // has no books: that is the empty view, not the offline one.
    _caching = true;
    PbLibrary empty(QStringLiteral("Empty shelves"), QStringLiteral("dddddddd-0000-4000-8000-000000000004"));
    const int peer = connectTo(empty);
    PeerBookListScreen& screen = open({peer, empty.name(), empty.url(), false, empty.uuid()});
    settle();
    EXPECT_EQ(screen.body(), PeerBookListScreen::Body::empty);
    EXPECT_NE(screen.findChild<QPushButton*>(QStringLiteral("peerEmptySync")), nullptr);
}

// Screenshots of the page in each mode and theme, narrow too, the sheet in the dark, and the
// "my libraries" section.
TEST_F(PeerBookListScreenTest, Look) {
    PbLibrary alice(QStringLiteral("Alice's books"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"), 60);
    const int peer = connectTo(alice);
    // Real texts instead of keys, so the screenshots show the lengths and line breaks a reader
    // would see.
    const TranslateFn english = test_support::english();
    for (const char* themeName : {"default", "dark"}) {
        // The theme is applied before the page is opened, so the page is built with its colours
        // from the start.
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(themeName), QColor(0x2196F3)));
        PeerBookListScreen& screen = open({peer, alice.name(), alice.url(), false, alice.uuid(), QStringLiteral("Next door")}, false, english);
        settle();
        ASSERT_EQ(screen.body(), PeerBookListScreen::Body::books);
        const QString suffix = QString::fromLatin1(themeName) == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light");
        // The names only label the pictures; the mode itself comes from cycleViewMode. Three steps
        // lead from the grid back to the grid, so the second theme starts from the same mode as
        // the first.
        for (const char* mode : {"grid", "shelf", "list"}) {
            QApplication::processEvents();
            const QImage shot = test_support::saveScreenshot(screen, QStringLiteral("peer_catalogue_%1_%2").arg(QLatin1String(mode), suffix));
            EXPECT_FALSE(test_support::isBlank(shot));
            screen.cycleViewMode();
        }
        screen.resize(380, 700);
        screen.toggleSearch();
        QTest::keyClicks(screen.searchField(), QStringLiteral("volume 1"));
        test_support::saveScreenshot(screen, QStringLiteral("peer_catalogue_narrow_search_%1").arg(suffix));
        screen.resize(900, 720);
        // Needs at least one shown book. The search for "volume 1" is still active and matches
        // several of the 60, beginning with Volume 1 and Volumes 10 to 19.
        screen.showBookDetails(screen.shownBooks().first());
        // The whole window is captured, since the sheet lies over the page.
        test_support::saveScreenshot(*screen.window(), QStringLiteral("peer_book_sheet_%1").arg(suffix));
        // Closed before the next round, which replaces the page that the sheet is open on.
        ModalBottomSheet::openOn(&screen)->close();
        QApplication::processEvents();

        MyLibrariesSection section(*_theme, english);
        // The width is fixed and the height follows from the content, so the picture shows the
        // section without cut or empty space.
        section.resize(420, section.sizeHint().height());
        section.show();
        test_support::saveScreenshot(section, QStringLiteral("my_libraries_section_%1").arg(suffix));
    }
}

}  // namespace
