// A whole loan between this library and another one, in both modes (the core in this process,
// the standalone core server): the request, the approval, the loan in the lent or borrowed tab
// of the loans screen, and its end from that tab, checked on both sides.

#include <gtest/gtest.h>

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QUrlQuery>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "core_bridge/api/lifecycle_api.h"
#include "loan_card_probe.h"
#include "other_library.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/loans/loan_cards.h"
#include "screens/loans/loan_list_tab.h"
#include "screens/loans/loans_screen.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;
using test_support::OtherLibrary;
using test_support::spinUntil;

// Each test uses an ISBN of its own, and statusFor looks a request up by that ISBN alone.
constexpr const char* kDuneIsbn = "9780441013593";
constexpr const char* kEmma = "9780141439587";

using api_test::objectOf;
// An absent key or a value that is not an array gives an empty array, not an error, so a size
// check comes before most uses that index the result.
QJsonArray listOf(const HttpResponse& r, const char* key) { return objectOf(r).value(QLatin1String(key)).toArray(); }

// The status of a request for `isbn` in a list of requests, "" when there is none.
QString statusFor(const HttpResponse& list, const char* isbn) {
    // The request lists are read as a bare JSON array, unlike the loan lists, which listOf takes
    // from under a key. A reply without a body, or with a body of another shape, counts as no
    // request found.
    if (!list.body || !list.body->isArray()) return {};
    for (const QJsonValue& r : list.body->toArray()) {
        // The first match wins, so a second request for the same ISBN further down the list would
        // go unseen.
        if (r[QStringLiteral("book_isbn")] == QLatin1String(isbn)) return r[QStringLiteral("status")].toString();
    }
    return {};
}

// Sets up two libraries that know each other: _home, which runs in the mode under test and feeds
// the screen, and _bob, the other side. SetUp connects them in both directions; a test then makes
// the loan, calls open and compares what both sides report.
class LibraryLoanTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override {
        _home = std::make_unique<CatalogBackend>(GetParam());
        // The application gives its library an identity at start; the server makes its own.
        if (GetParam() == CatalogMode::Native) {
            // The identity has to exist before the config is read below, since the uuid and the
            // public keys taken from there go into the record Bob keeps. The uuid differs from
            // Bob's, so the two libraries stay distinct.
            test_support::waitFor(core_api::initIdentityFfi(QStringLiteral("cccccccc-0000-4000-8000-0000000000c1")));
        }
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        _bob = std::make_unique<OtherLibrary>(QStringLiteral("Bob's books"), QStringLiteral("bbbbbbbb-0000-4000-8000-0000000000c3"));
        // Bob's side later shows this name as the contact and as the lender, so it must match the
        // expected texts. The division accepts any 2xx reply: 204 / 100 is 2, while 404 / 100 is
        // 4.
        ASSERT_EQ(_home->send("PUT", QStringLiteral("/api/profile"), QJsonObject{{QStringLiteral("library_name"), QStringLiteral("Clara's books")}})
                      .statusCode / 100,
                  2);
        const QJsonObject homeConfig = objectOf(_home->send("GET", QStringLiteral("/api/config")));
        const QString homeUuid = homeConfig.value(QStringLiteral("library_uuid")).toString();
        ASSERT_FALSE(homeUuid.isEmpty());
        // Each library records the other with the keys a handshake gives.
        const auto withKeysOf = [](QJsonObject record, const QJsonObject& config) {
            // The record comes in by value, so the caller's object is untouched. A key missing
            // from the config is left out of the record, because inserting an undefined value into
            // a QJsonObject removes the key.
            for (const char* key : {"ed25519_public_key", "x25519_public_key"}) record.insert(QLatin1String(key), config.value(QLatin1String(key)));
            return record;
        };
        const QJsonObject bobConfig = objectOf(_bob->send("GET", QStringLiteral("/api/config")));
        const HttpResponse connected = _home->send(
            "POST", QStringLiteral("/api/peers/connect"),
            withKeysOf(QJsonObject{{QStringLiteral("name"), _bob->name()}, {QStringLiteral("url"), _bob->url()}, {QStringLiteral("library_uuid"), _bob->uuid()}},
                       bobConfig));
        ASSERT_EQ(connected.statusCode, 200);
        // This id belongs to the home library's own record of Bob. The borrowing test passes it to
        // requestBook to say whom to ask.
        _bobOnHome = objectOf(connected).value(QStringLiteral("id")).toInt();
        // The reverse record gives Bob the home library's address and keys, so that each side
        // knows the other before any request is made.
        ASSERT_EQ(_bob->send("POST", QStringLiteral("/api/peers/connect"),
                             withKeysOf(QJsonObject{{QStringLiteral("name"), QStringLiteral("Clara's books")},
                                                    {QStringLiteral("url"), _home->libraryUrl()},
                                                    {QStringLiteral("library_uuid"), homeUuid}},
                                        homeConfig))
                      .statusCode,
                  200);
    }
    void TearDown() override {
        // The screen is null when a test ends before open, for example after a failed assertion in
        // SetUp, since googletest still runs TearDown then. The messenger is found through the
        // screen, so the message is hidden while the screen still exists.
        if (SnackBarMessenger* m = _screen ? SnackBarMessenger::of(_screen.get()) : nullptr) m->hideCurrent();
        // The screen goes first because it was given raw pointers to the lending and catalogue
        // backends inside _home.
        _screen.reset();
        _bob.reset();
        _home.reset();
    }

    // Shows the screen on the tab named in the query, such as "tab=lent", and returns once its
    // first load has finished, so the caller can read cards at once. The fixture keeps ownership,
    // and another call would destroy the screen returned before.
    LoansScreen& open(const char* query) {
        LoansScreenDeps d;
        d.lending = &_home->lending();
        d.catalogue = &_home->catalogue();
        d.theme = _theme.get();
        d.switches = loans_rules::LoanSwitches{.canLendBooks = true, .canBorrowBooks = true};
        d.navigator = &_navigator;
        d.translate = test_support::english();
        // A fixed locale keeps the formatting independent of the machine that runs the test.
        d.locale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        _screen = std::make_unique<LoansScreen>(loans_rules::LoansRoute::fromQuery(QUrlQuery(QLatin1String(query))), d);
        _screen->resize(560, 760);
        _screen->show();
        // EXPECT is used since the ASSERT macros return without a value and so do not compile in a
        // function that returns a reference.
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsFinished() >= 1; }));
        return *_screen;
    }

    QTemporaryDir _dir;
    std::unique_ptr<CatalogBackend> _home;
    std::unique_ptr<IniPreferencesStore> _store;
    // Built on *_store, so it is declared after it and destroyed before it.
    std::unique_ptr<ThemeProvider> _theme;
    std::unique_ptr<OtherLibrary> _bob;
    int _bobOnHome = 0;
    test_support::RecordingNavigator _navigator{QStringLiteral("/requests")};
    std::unique_ptr<LoansScreen> _screen;
};

TEST_P(LibraryLoanTest, BorrowedFromAnotherLibraryAndGivenBackFromTheBorrowedTab) {
    _bob->addBook(QStringLiteral("Dune"), QLatin1String(kDuneIsbn));
    // Home asks and Bob lends, so the request is then looked up, and accepted, on Bob's side.
    const PeerBorrowReply asked = test_support::waitFor(_home->lending().requestBook(_bobOnHome, QLatin1String(kDuneIsbn), QStringLiteral("Dune")));
    EXPECT_FALSE(asked.rejected);
    const QJsonArray atBob = _bob->incomingRequests();
    ASSERT_EQ(atBob.size(), 1);
    const QString id = atBob[0][QStringLiteral("id")].toString();
    ASSERT_EQ(_bob->send("PUT", QStringLiteral("/api/peers/requests/") + id, QJsonObject{{QStringLiteral("status"), QStringLiteral("accepted")}})
                  .statusCode,
              200);

    // Opened only after the approval, so that the first load already finds the loan.
    LoansScreen& screen = open("tab=borrowed");
    LoanListTab* tab = screen.borrowedTab();
    ASSERT_EQ(test_support::cardCount(tab), 1);
    const LoanCardContent card = test_support::cardAt(tab, 0);
    EXPECT_EQ(card.title, QStringLiteral("Dune"));
    EXPECT_EQ(card.personLine, test_support::english()(QStringLiteral("borrowed_from")) + QStringLiteral(": Bob's books"));
    // The file name does not contain the mode, so just one of the two modes writes it.
    if (GetParam() == CatalogMode::Native) test_support::saveScreenshot(screen, QStringLiteral("loans_borrowed_from_a_library"));
    const QJsonArray bobLoans = listOf(_bob->send("GET", QStringLiteral("/api/loans?status=active")), "loans");
    ASSERT_EQ(bobLoans.size(), 1);
    EXPECT_EQ(bobLoans[0][QStringLiteral("contact_name")], QStringLiteral("Clara's books"));

    // Taken before the click: a count read afterwards might already include the reload, and the
    // wait for a higher one would then time out.
    const int loads = screen.loadsFinished();
    test_support::clickReturn(tab, 0);
    QDialog* dialog = nullptr;
    // Giving back a borrowed book asks for confirmation first. The dialog is a top-level window,
    // so it is searched for among those of the application, and the wait goes on until a visible
    // one turns up.
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("loansConfirmDialog") && w->isVisible()) dialog = qobject_cast<QDialog*>(w);
        return dialog != nullptr;
    }));
    dialog->findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->click();
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    SnackBar* snack = SnackBarMessenger::of(_screen.get())->current();
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->message(), test_support::english()(QStringLiteral("book_returned_success")));
    EXPECT_EQ(test_support::cardCount(screen.borrowedTab()), 0);
    EXPECT_TRUE(listOf(_bob->send("GET", QStringLiteral("/api/loans?status=active")), "loans").isEmpty());
    // The same request is seen from both ends: incoming at Bob, outgoing at home. Both must have
    // moved on to returned.
    EXPECT_EQ(statusFor(_bob->send("GET", QStringLiteral("/api/peers/requests")), kDuneIsbn), QStringLiteral("returned"));
    EXPECT_EQ(statusFor(_home->send("GET", QStringLiteral("/api/peers/requests/outgoing")), kDuneIsbn), QStringLiteral("returned"));
}

TEST_P(LibraryLoanTest, LentToAnotherLibraryAndMarkedReturnedFromTheLentTab) {
    // A failed creation leaves the id empty, because toString gives an empty string for anything
    // but a string, and the assertion below then stops the test.
    const QString emma = objectOf(_home->send("POST", QStringLiteral("/api/books"),
                                              QJsonObject{{QStringLiteral("title"), QStringLiteral("Emma")},
                                                          {QStringLiteral("isbn"), QLatin1String(kEmma)},
                                                          {QStringLiteral("owned"), true}}))
                             .value(QStringLiteral("id"))
                             .toString();
    ASSERT_FALSE(emma.isEmpty());
    const HttpResponse asked = _bob->send("POST", QStringLiteral("/api/peers/request_by_url"),
                                          QJsonObject{{QStringLiteral("peer_url"), _home->libraryUrl()},
                                                      {QStringLiteral("book_isbn"), QLatin1String(kEmma)}});
    ASSERT_EQ(asked.statusCode, 200);
    // The id comes from the reply Bob got, yet it is used in the home library's address below:
    // both sides know the request by the same id.
    const QString id = objectOf(asked).value(QStringLiteral("request_id")).toString();
    ASSERT_EQ(_home->send("PUT", QStringLiteral("/api/peers/requests/") + id, QJsonObject{{QStringLiteral("status"), QStringLiteral("accepted")}})
                  .statusCode,
              200);
    const QJsonArray bobBorrowed = listOf(_bob->send("GET", QStringLiteral("/api/copies/borrowed")), "loans");
    ASSERT_EQ(bobBorrowed.size(), 1);
    EXPECT_EQ(bobBorrowed[0][QStringLiteral("lender_display_name")], QStringLiteral("Clara's books"));

    LoansScreen& screen = open("tab=lent");
    LoanListTab* tab = screen.lentTab();
    ASSERT_EQ(test_support::cardCount(tab), 1);
    const LoanCardContent card = test_support::cardAt(tab, 0);
    EXPECT_EQ(card.title, QStringLiteral("Emma"));
    EXPECT_EQ(card.personLine, test_support::english()(QStringLiteral("lent_to")) + QStringLiteral(": Bob's books"));
    // The date the borrower sees must be the one the lender recorded, so the two sides are
    // compared with each other and not with a fixed date.
    EXPECT_EQ(bobBorrowed[0][QStringLiteral("borrow_due_date")], listOf(_home->send("GET", QStringLiteral("/api/loans")), "loans")[0][QStringLiteral("due_date")]);

    if (GetParam() == CatalogMode::Native) test_support::saveScreenshot(screen, QStringLiteral("loans_lent_to_a_library"));

    const int loads = screen.loadsFinished();
    test_support::clickReturn(tab, 0);
    // No dialog is confirmed here, unlike on the borrowed tab: the click alone must lead to the
    // return and the reload.
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    EXPECT_EQ(statusFor(_home->send("GET", QStringLiteral("/api/peers/requests")), kEmma), QStringLiteral("returned"));
    EXPECT_EQ(statusFor(_bob->send("GET", QStringLiteral("/api/peers/requests/outgoing")), kEmma), QStringLiteral("returned"));
    EXPECT_TRUE(listOf(_bob->send("GET", QStringLiteral("/api/copies/borrowed")), "loans").isEmpty());
}

// Each test runs once per mode, and the lambda ends its name in Native or Http instead of an
// index.
INSTANTIATE_TEST_SUITE_P(BothModes, LibraryLoanTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         [](const auto& info) { return info.param == CatalogMode::Native ? "Native" : "Http"; });

}  // namespace
