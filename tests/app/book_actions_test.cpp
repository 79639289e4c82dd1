// The book page's actions: the rules behind the buttons and the loan rows (due colours and days
// left on a fixed clock), lending and returning against the real core, borrowing, selling, the
// loan length card, the header menu's visibility and ownership changes, the copies screen with
// its sheet, and screenshots.

// The cores' headers use names that Qt's keywords would rewrite: Qt's emit is set aside while
// they are read, since in a unity batch Qt may be in already.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <deque>

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <qcoro/qcorotimer.h>

#include "api_family_test_support.h"
#include "catalog_backends.h"
#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/peers_backend.h"
#include "backends/http_catalogue_backend.h"
#include "backends/lending_backend.h"
#include "data/repositories_impl/copy_repository_impl.h"
#include "forwarding_backends.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/lend_flow.h"
#include "screens/copies/book_copies_screen.h"
#include "screens/copies/copy_sheet.h"
#include "screens/lending/loan_dialog.h"
#include "screens/lending/record_sale_screen.h"
#include "platform/lan_address.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/core_session.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/english_texts.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "support/recording_navigator.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "support/test_core.h"
#include "other_library.h"

// Readable failures for texts.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using test_support::spinUntil;
namespace rules = book_action_rules;

using test_support::english;

// Builds a copy in memory, with no core behind it, for the rule tests. The copies share the book
// id "b", so a case differs by id, status, lender and due date alone.
Copy copyOf(const QString& id, const QString& status, std::optional<QString> lender = std::nullopt,
            std::optional<QString> due = std::nullopt) {
    Copy::Fields f;
    f.id = id;
    f.bookId = QStringLiteral("b");
    f.status = status;
    f.lenderDisplayName = lender;
    f.borrowDueDate = due;
    return Copy(f);
}

// ---- Rules

TEST(BookActionRulesTest, DaysLeftAndDueColourOnAFixedClock) {
    // These two colours are arbitrary inputs. dueColor() hands one of them back for the muted and
    // the error tone, while orange and green come from the rules' own constants, so comparing
    // colours shows which tone was chosen.
    const QColor muted(0x60, 0x60, 0x60), error(0xB0, 0x00, 0x20);
    // Two clocks on one day: from midnight the distance to a due date is a whole number of days,
    // from 10:30 it is a fraction and shows how the rule rounds.
    const QDateTime midMorning(QDate(2026, 3, 5), QTime(10, 30));
    const QDateTime midnight(QDate(2026, 3, 5), QTime(0, 0));
    struct Case {
        QDateTime now;
        std::optional<QString> due;
        std::optional<int> days;
        bool overdue;
        QColor colour;
    };
    // A due date counts from its midnight and the fraction is cut towards zero. From 10:30 on the
    // 5th, the 6th is 13.5 hours ahead and gives 0, the 5th is 10.5 hours behind and also gives 0,
    // so it is not overdue, and the 4th is 34.5 hours behind and gives -1. The colour steps lie
    // between 3 and 4 days (error to orange) and between 7 and 8 (orange to green).
    const Case cases[] = {
        {midMorning, QStringLiteral("2026-03-05"), 0, false, error},           // due today
        {midMorning, QStringLiteral("2026-03-06"), 0, false, error},           // due tomorrow: still 0
        {midMorning, QStringLiteral("2026-03-04"), -1, true, error},           // a full day past midnight
        {QDateTime(QDate(2026, 3, 5), QTime(23, 0)), QStringLiteral("2026-03-05"), 0, false, error},
        {midnight, QStringLiteral("2026-03-04"), -1, true, error},
        {midnight, QStringLiteral("2026-03-10"), 5, false, rules::kLentAccent},  // in 5 days: orange
        {midnight, QStringLiteral("2026-03-13"), 8, false, rules::kComfortableGreen},
        {midMorning, QStringLiteral("2026-03-13"), 7, false, rules::kLentAccent},  // 7.56 days drop to 7
        {midnight, QStringLiteral("2026-03-09"), 4, false, rules::kLentAccent},
        {midnight, QStringLiteral("2026-03-08"), 3, false, error},
        {midnight, QStringLiteral("not a date"), std::nullopt, false, muted},
        {midnight, std::nullopt, std::nullopt, false, muted},
    };
    for (const Case& c : cases) {
        // A missing date and an unreadable one take the same path: parsing yields nothing,
        // daysLeft() passes that on, and the empty count is neither overdue nor coloured as a
        // warning.
        const std::optional<int> days = rules::daysLeft(rules::parseDueDate(c.due), c.now);
        const std::string name = c.due.value_or("<none>").toStdString() + " at " + c.now.toString().toStdString();
        EXPECT_EQ(days, c.days) << name;
        EXPECT_EQ(rules::overdue(days), c.overdue) << name;
        EXPECT_EQ(rules::dueColor(rules::dueTone(days), muted, error), c.colour) << name;
    }
    // The English form is pinned in full. For French just the leading day is checked, which leaves
    // the month's spelling to Qt's locale data.
    EXPECT_EQ(rules::formatLoanDate(QDate(2026, 3, 22), QLocale(QStringLiteral("en_US"))), QStringLiteral("Mar 22, 2026"));
    EXPECT_TRUE(rules::formatLoanDate(QDate(2026, 3, 22), QLocale(QStringLiteral("fr_FR"))).startsWith(QStringLiteral("22 ")));
}

TEST(BookActionRulesTest, SecondaryButtonsFollowCopiesOwnershipAndSwitches) {
    // The cases point at these two books instead of holding copies of them, so both must stay
    // alive until the loop below has finished.
    const Book owned({.title = "T", .owned = true});
    const Book notOwned({.title = "T", .owned = false});
    struct Case {
        const Book* book;
        QList<Copy> copies;
        rules::ActionSwitches switches;
        BookPrimaryAction primary;
        QStringList keys;
    };
    // The first switch is lending and the second is selling. The primary action matters as well:
    // with acquire as the page's main button the list does not repeat it, while with startReading
    // the same book gets acquire_book_title as a secondary button.
    const Case cases[] = {
        {&owned, {copyOf("1", "available")}, {true, false}, BookPrimaryAction::none, {"menu_edit", "lend_book_btn"}},
        {&owned, {copyOf("1", "available"), copyOf("2", "loaned")}, {true, true}, BookPrimaryAction::none,
         {"menu_edit", "lend_book_btn", "return_book_btn", "sell_book_btn"}},
        // Lending switched off: no new loan, but the open one is still taken back here.
        {&owned, {copyOf("1", "loaned")}, {false, false}, BookPrimaryAction::none, {"menu_edit", "return_book_btn"}},
        {&owned, {copyOf("1", "available"), copyOf("2", "loaned")}, {false, false}, BookPrimaryAction::none,
         {"menu_edit", "return_book_btn"}},
        // An owned book without copy rows (an import) is its own one copy.
        {&owned, {}, {true, false}, BookPrimaryAction::none, {"menu_edit", "lend_book_btn"}},
        {&notOwned, {}, {true, false}, BookPrimaryAction::startReading, {"menu_edit", "acquire_book_title"}},
        {&notOwned, {}, {true, false}, BookPrimaryAction::acquire, {"menu_edit"}},
        {&notOwned, {copyOf("1", "borrowed")}, {true, false}, BookPrimaryAction::giveBack, {"menu_edit"}},
    };
    // The lists are compared as a whole, so the order of the buttons is part of the rule along
    // with their presence.
    for (const Case& c : cases) {
        QStringList keys;
        for (const auto& a : rules::secondaryActions(*c.book, c.copies, c.switches, c.primary)) keys << a.labelKey;
        EXPECT_EQ(keys, c.keys);
    }
    // With both a borrowed and a loaned copy the tooltip gives the lent reason, although the
    // borrowed copy comes first in the list. Available and lost copies do not block deletion.
    EXPECT_EQ(rules::deleteDisabledTooltipKey({copyOf("1", "borrowed"), copyOf("2", "loaned")}), QStringLiteral("delete_disabled_lent_tooltip"));
    EXPECT_EQ(rules::deleteDisabledTooltipKey({copyOf("1", "borrowed")}), QStringLiteral("delete_disabled_borrowed_tooltip"));
    EXPECT_FALSE(rules::deleteBlocked({copyOf("1", "available"), copyOf("2", "lost")}));
}

TEST(BookActionRulesTest, OnlyAnAvailableCopyIsLentAndRequestsAreMatchedByCopy) {
    // The loaned copy in front is passed over, so the answer is the available copy wherever it
    // stands in the list. With no available copy, or no copies, the result is empty.
    EXPECT_EQ(rules::copyToLend({copyOf("1", "loaned"), copyOf("2", "available")})->id(), QStringLiteral("2"));
    EXPECT_FALSE(rules::copyToLend({copyOf("1", "loaned"), copyOf("2", "borrowed"), copyOf("3", "lost")}));
    EXPECT_FALSE(rules::copyToLend({}));

    // The two lent copies a request can refer to. A request that names a copy has to name c1 or c2
    // to match.
    const QList<Copy> lent{copyOf("c1", "loaned"), copyOf("c2", "loaned")};
    // Leaving out the copy gives a request without a copyId, which can then be matched by ISBN
    // alone.
    auto request = [](const char* id, const char* isbn, const char* status, std::optional<const char*> copy = std::nullopt) {
        PeerRequest r{.id = QString::fromUtf8(id), .bookIsbn = QString::fromUtf8(isbn), .status = QString::fromUtf8(status)};
        if (copy) r.copyId = QString::fromUtf8(*copy);
        return r;
    };
    struct Case {
        QList<PeerRequest> requests;
        std::optional<QString> closed;
    };
    // A pending request does not count, nor does an accepted one for another ISBN, so the second
    // case closes nothing. In the fourth case both requests are accepted for the same ISBN, but r1
    // names the copy "other", which is not among the lent ones, and r2 names c2, so r2 is the
    // single match.
    const Case cases[] = {
        {{request("r1", "978", "accepted")}, QStringLiteral("r1")},
        {{request("r1", "978", "pending"), request("r2", "111", "accepted")}, std::nullopt},
        // Two peers hold the same title and nothing tells them apart: none is closed.
        {{request("r1", "978", "accepted"), request("r2", "978", "accepted")}, std::nullopt},
        {{request("r1", "978", "accepted", "other"), request("r2", "978", "accepted", "c2")}, QStringLiteral("r2")},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rules::requestToClose(c.requests, QStringLiteral("978"), lent), c.closed);

    // A copy borrowed from peer 5 closes only a request of that peer, or of none named.
    Copy::Fields borrowed;
    borrowed.id = QStringLiteral("c3");
    borrowed.bookId = QStringLiteral("b");
    borrowed.status = QStringLiteral("borrowed");
    // The copy knows its lender as a number, while a request carries its peer id as text. The
    // cases below test how the two are brought together.
    borrowed.lenderPeerId = 5;
    const QList<Copy> fromPeer{Copy(borrowed)};
    // Each of these requests names the copy c3 and the right ISBN, so the peer id alone decides
    // whether it matches.
    auto ofPeer = [&request](const char* id, std::optional<const char*> peer) {
        PeerRequest r = request(id, "978", "accepted", "c3");
        if (peer) r.peerId = QString::fromUtf8(*peer);
        return r;
    };
    // With the lender being peer 5, "7" is passed over and "5" is taken. Text that is no number,
    // or a number too large for a 32-bit integer such as 99999999999, counts as some other peer:
    // it closes nothing, unlike a request with no peer at all.
    const Case peers[] = {
        {{ofPeer("r1", "7"), ofPeer("r2", "5")}, QStringLiteral("r2")},
        {{ofPeer("r1", std::nullopt)}, QStringLiteral("r1")},
        {{ofPeer("r1", "five")}, std::nullopt},
        {{ofPeer("r1", "99999999999")}, std::nullopt},
    };
    for (const Case& c : peers) EXPECT_EQ(rules::requestToClose(c.requests, QStringLiteral("978"), fromPeer), c.closed);
}

TEST(BookActionRulesTest, LoanRowsNumberCopiesAndShowEveryOpenLoan) {
    // A copy's number is its place in this list counted from 1, so the borrowed copy "3" stays
    // number 3 even when its row is shown last.
    const QList<Copy> copies{copyOf("1", "available"), copyOf("2", "loaned"), copyOf("3", "borrowed", QStringLiteral("Ana"), QStringLiteral("2026-04-01")),
                             copyOf("4", "borrowed", QStringLiteral("Bo"))};
    const Loan toZoe(Loan::Fields{.id = "l1", .copyId = "2", .contactId = "z", .dueDate = "2026-03-22", .status = "active", .contactName = "Zoé"});
    // This loan sits on a copy whose own status is "borrowed" and whose lender is Bo. It checks
    // that an open loan is shown whatever the copy's status says.
    const Loan onBorrowed(Loan::Fields{.id = "l2", .copyId = "4", .contactId = "k", .dueDate = "2026-03-30", .status = "active", .contactName = "Kim"});
    const QHash<QString, QString> notes{{"z", "Reads in the bath"}};
    QStringList names;
    // Number and name are joined into one text so that a single comparison covers numbering,
    // naming and row order. A row without a number would read 0.
    for (const auto& row : rules::loanRows(copies, {toZoe, onBorrowed}, notes)) {
        names << QString::number(row.copyNumber.value_or(0)) + QLatin1Char(':') + row.name;
    }
    // The borrowed copy with a loan shows once, as the loan.
    EXPECT_EQ(names, (QStringList{"2:Zoé", "4:Kim", "3:Ana"}));
    // With the loan on copy 4 left out, row 0 is Zoé's loan and row 1 is the copy borrowed from
    // Ana. The note is found through the loan's contact id "z", and Ana's due date comes from the
    // copy itself.
    const auto rows = rules::loanRows(copies, {toZoe}, notes);
    EXPECT_TRUE(rows[0].lentOut);
    EXPECT_EQ(rows[0].notes, QStringLiteral("Reads in the bath"));
    EXPECT_FALSE(rows[1].lentOut);
    EXPECT_EQ(rows[1].dueDate, QStringLiteral("2026-04-01"));
    // A single copy shows no number.
    EXPECT_FALSE(rules::loanRows({copies[1]}, {toZoe}, {}).first().copyNumber);
    // A book map without a due date field still gets one when the free text of its notes contains
    // an ISO date.
    EXPECT_EQ(rules::BorrowedCopyDisplay::fromBookMap({{"lender_display_name", "Ana"}, {"notes", "back by 2026-05-02 please"}}).dueDate,
              QStringLiteral("2026-05-02"));
}

// ---- The copy sheet

TEST(CopySheetTest, PriceIsReadOrRefusedAndStatusesFollowTheSettings) {
    // Validity and value are kept apart because an empty field and a refused text both have no
    // value: the empty one is valid and means no price, the refused one must stop the save.
    struct Price {
        const char* text;
        bool valid;
        std::optional<double> value;
    };
    // A comma is read as the decimal sign and blanks around the number are dropped, so "3,5" gives
    // 3.5 and " 12.50 " gives 12.5. Two commas do not form a number, and a negative price is
    // refused even though it is one.
    for (const Price& p : {Price{"3,5", true, 3.5}, Price{" 12.50 ", true, 12.5}, Price{"", true, std::nullopt},
                           Price{"abc", false, std::nullopt}, Price{"1,2,3", false, std::nullopt}, Price{"-4", false, std::nullopt}}) {
        const auto parsed = copy_sheet_rules::parsePrice(QString::fromUtf8(p.text));
        EXPECT_EQ(parsed.valid, p.valid) << p.text;
        EXPECT_EQ(parsed.value, p.value) << p.text;
    }
    EXPECT_EQ(copy_sheet_rules::priceFieldText(12.5), QStringLiteral("12.5"));
    // A whole amount keeps one decimal in the field, so 20 is shown as "20.0".
    EXPECT_EQ(copy_sheet_rules::priceFieldText(20), QStringLiteral("20.0"));
    // The arguments are the current status, whether borrowing is on and whether lending is on.
    // "borrowed" is offered here despite borrowing being off because it is the current status;
    // "loaned" is offered because lending is on.
    EXPECT_EQ(copy_sheet_rules::statusOptions("borrowed", false, true), (QStringList{"available", "borrowed", "loaned", "lost", "damaged"}));
    EXPECT_EQ(copy_sheet_rules::statusOptions("available", false, false), (QStringList{"available", "lost", "damaged"}));

    // Editing a borrowed copy with borrowing off keeps "borrowed" until another status is picked.
    Copy::Fields f;
    f.id = "1";
    f.bookId = "b";
    f.status = "borrowed";
    f.price = 12.5;
    f.notes = QStringLiteral("Signed");
    f.isTemporary = true;
    CopySheet sheet(Copy(f), CopySheetSettings{.canBorrow = false, .canLend = true, .commerce = true}, english());
    EXPECT_EQ(sheet.offeredStatuses(), (QStringList{"available", "borrowed", "loaned", "lost", "damaged"}));
    EXPECT_EQ(sheet.priceField()->text(), QStringLiteral("12.5"));
    // Once the status is no longer "borrowed", that choice disappears from the offer, since
    // borrowing is switched off. The user cannot go back to it in this sheet.
    sheet.chooseStatus(QStringLiteral("lost"));
    EXPECT_EQ(sheet.offeredStatuses(), (QStringList{"available", "loaned", "lost", "damaged"}));

    // An unparsable price keeps the sheet open with a message; a good one answers the five keys.
    sheet.priceField()->setText(QStringLiteral("twelve"));
    // A refused save returns false and leaves answer() empty, so a caller cannot take a half-read
    // form for a result.
    EXPECT_FALSE(sheet.save());
    sheet.resize(420, 480);
    sheet.show();
    // The picture is saved to be looked at and is not compared with a reference. The test asks
    // just that something was drawn.
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(sheet, QStringLiteral("copy_sheet_refused_price"))));
    EXPECT_FALSE(sheet.answer());
    EXPECT_EQ(sheet.messageLabel()->text(), english()(QStringLiteral("copy_price_invalid")));
    EXPECT_FALSE(sheet.messageLabel()->isHidden());
    sheet.priceField()->setText(QStringLiteral("3,5"));
    // Emptied notes have to arrive as JSON null and not as an empty text or a missing key, so that
    // the update clears the stored "Signed".
    sheet.notesField()->setPlainText(QString());
    sheet.setAcquisitionDate(QDate(2023, 5, 9));
    ASSERT_TRUE(sheet.save());
    const QJsonObject answer = *sheet.answer();
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical whatever the order
    // in which the sheet filled it in. The five keys are there even for fields the user did not
    // touch, such as is_temporary, which keeps the copy's value.
    EXPECT_EQ(answer.keys(), (QStringList{"acquisition_date", "is_temporary", "notes", "price", "status"}));
    EXPECT_EQ(answer.value("price").toDouble(), 3.5);
    EXPECT_TRUE(answer.value("notes").isNull());
    EXPECT_EQ(answer.value("acquisition_date").toString(), QStringLiteral("2023-05-09"));
    EXPECT_EQ(answer.value("status").toString(), QStringLiteral("lost"));
    EXPECT_TRUE(answer.value("is_temporary").toBool());
}

// ---- Against the real core

class ScriptedActionPrompts final : public BookActionPrompts {
public:
    // Answers at once with what the test put in `recipient`; left unset, the flow receives an
    // empty optional. It also notes whether the flow passed a lending backend for the dialog to
    // read contacts from.
    QCoro::Task<std::optional<LoanRecipient>> pickRecipient(QWidget*, LoanDialogSources sources) override {
        askedWithContacts = sources.lending != nullptr;
        // A copy: returning the member itself would move from it.
        auto answer = recipient;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> pickLenderName(QWidget*, QList<Contact>, QList<LocalLibraryPortal>,
                                                       lender_picker_dialog::NewContactFn) override {
        // A copy: returning the member itself would move from it.
        auto answer = lender;
        co_return answer;
    }
    // Stores the limits and the preselected day in the order first, last, initial, so that a test
    // can check what the flow worked out from its clock.
    QCoro::Task<std::optional<QDate>> pickBorrowDueDate(QWidget*, QDate first, QDate last, QDate initial) override {
        dueRange = {first, last, initial};
        // A copy: returning the member itself would move from it.
        auto answer = due;
        co_return answer;
    }
    // The answer is an index into the offered list, counted from 0, and not a copy id.
    QCoro::Task<std::optional<int>> selectCopy(QWidget*, QList<Copy> copies) override {
        offeredCopies = int(copies.size());
        // A copy: returning the member itself would move from it.
        auto answer = copyChoice;
        co_return answer;
    }
    // Title and rows are recorded even when the answer is empty. A test can therefore open a
    // sheet, choose nothing, and still read which rows were enabled and what their subtitles said.
    QCoro::Task<std::optional<QString>> chooseOption(QWidget*, QString title, QList<OptionRow> rows) override {
        asked << title;
        lastRows = rows;
        // A copy: returning the member itself would move from it.
        auto answer = option;
        co_return answer;
    }
    // The title is recorded before answering, so a test can prove that a question was not asked by
    // looking for its title in `asked`.
    QCoro::Task<bool> confirm(QWidget*, QString title, QString, QString, QString, bool) override {
        asked << title;
        const bool answer = confirmAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<AcquireOutcome>> acquire(QWidget*, const Book&, bool offerWishlist) override {
        wishlistOffered = offerWishlist;
        // A copy: returning the member itself would move from it.
        auto answer = outcome;
        co_return answer;
    }

    // Answers are set by the test before it starts an action and stay until changed, so a second
    // action gets the same answer again.
    std::optional<LoanRecipient> recipient;
    std::optional<QString> lender, option;
    std::optional<QDate> due;
    std::optional<int> copyChoice;
    std::optional<AcquireOutcome> outcome;
    bool confirmAnswer = false, wishlistOffered = false;
    bool askedWithContacts = false;
    QList<QDate> dueRange;
    QList<OptionRow> lastRows;
    int offeredCopies = 0;
    QStringList asked;
};

// Another library: a core of its own in this process, served on 127.0.0.1.
class LendingPeerLibrary final {
public:
    // Identity and library name are written before the server starts, so the first request already
    // finds them. The body reads `_name` and `_uuid` because the parameters have been moved from.
    // Port 0 lets the system choose a free one, and the returned number goes into url().
    LendingPeerLibrary(QString name, QString uuid) : _name(std::move(name)), _uuid(std::move(uuid)) {
        auto db = _rt.openDatabase(_dir.filePath(QStringLiteral("peer.sqlite")).toStdString());
        core::DbSession s = db->session();
        core::identity::initIdentity(s, db->path(), _uuid.toStdString());
        core::meta::write(s, "library_name", _name.toStdString());
        _rt.httpServer().setBindHost("127.0.0.1");
        _port = _rt.httpServer().start(0);
    }
    // The runtime is shut down before the members are destroyed, while the database file in `_dir`
    // still exists.
    ~LendingPeerLibrary() { _rt.shutdown(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    const QString& name() const { return _name; }
    const QString& uuid() const { return _uuid; }
    // As the library's owner.
    HttpResponse send(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt) {
        // The client and the request are locals, which works because waitFor() returns only when
        // the reply is in. Sending without waiting would leave the task with dead references.
        HttpClient client(HttpClient::Options{url(), std::chrono::seconds(5), std::chrono::seconds(30)});
        HttpRequest r;
        r.setHeader("Authorization", "Bearer " + QByteArray::fromStdString(_rt.httpServer().ownerSecret()));
        r.method = method;
        r.path = path;
        r.jsonBody = std::move(body);
        // Any status counts as an answer here, so a refusal comes back as a response whose code
        // and body the test can check and print.
        r.acceptStatus = [](int) { return true; };
        return test_support::waitFor(client.send(r));
    }

private:
    QString _name, _uuid;
    // Declared before the runtime and so destroyed after it: the folder with the database must
    // outlive the core that has the file open.
    QTemporaryDir _dir;
    core::Runtime _rt{api_test::allOps(), 2};
    int _port = 0;
};

using LendingLoopbackLan = test_support::LoopbackLan;

// Over the real catalogue: refuses updates on demand.
class LateRefusingBooks final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;
    // Counts each attempt, refused ones included. While `refuse` is set the real catalogue is not
    // reached, so the stored book stays as it was.
    QCoro::Task<Book> updateBook(QString id, BookChanges typed) override {
        const QJsonObject data = HttpCatalogueBackend::bookBody(typed);
        ++updatesSeen;
        if (refuse) {
            // The zero timer lets the event loop turn once before the error is thrown. The refusal
            // thus reaches the page after its call has been suspended, as a failed request would,
            // and not during the call itself.
            QTimer later;
            later.start(0);
            co_await later;
            throw std::runtime_error("refused by the test");
        }
        co_return co_await _real.updateBook(id, std::move(typed));
    }
    bool refuse = false;
    int updatesSeen = 0;
};

// Over the real lending: whether books carry their own loan length, and refusing to store one,
// as the test's two switches say.
class SwitchedLoanRules final : public test_support::ForwardingLending {
public:
    // The switches are held by reference, so the test can flip them after the page is open. The
    // bools must therefore outlive this object.
    SwitchedLoanRules(LendingBackend& real, const bool& perBook, const bool& refuse)
        : ForwardingLending(real), _perBook(perBook), _refuse(refuse) {}

    QCoro::Task<LoanSettings> getLoanSettings() override {
        // The real settings are read first and a single field is replaced, so the other loan
        // settings on the page remain those of the core.
        LoanSettings s = co_await _real.getLoanSettings();
        s.perBookDurationEnabled = _perBook;
        co_return s;
    }
    QCoro::Task<> setBookLoanDuration(QString bookId, std::optional<int> days) override {
        // Thrown before the real backend is called, so a refused length leaves the stored one
        // untouched. As this is a coroutine, the error surfaces where the caller awaits it.
        if (_refuse) throw std::runtime_error("refused by the test");
        co_await _real.setBookLoanDuration(bookId, days);
    }

private:
    const bool& _perBook;
    const bool& _refuse;
};

// Runs the book page on a real native backend. The page gets the two wrappers, which can refuse or
// alter calls, while catalogue() and lending() go straight to the backend, so a test can prepare
// and check data even while the wrappers refuse. The usual order is to add books and copies, set
// switches and prompts, call open(), run an action, then compare the page with the stored state.
class BookActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        // The backend comes first because the wrappers and the repository below are built on the
        // objects it owns.
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _books = std::make_unique<LateRefusingBooks>(_backend->catalogue());
        _loanRules = std::make_unique<SwitchedLoanRules>(_backend->lending(), perBook, refuseDuration);
        // The copies screen still reads through its repository.
        _copies = std::make_unique<CopyRepositoryImpl>(_backend->catalogue());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        _prompts = std::make_shared<ScriptedActionPrompts>();
    }

    void TearDown() override {
        // The screens go before the backend whose objects they use. The short spin between them
        // lets the event loop handle what the screens left behind while the backend still exists.
        _screen.reset();
        _copiesScreen.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        // The theme is applied to the whole application, so a test that ended in the dark theme
        // would otherwise pass it on to the next one.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }

    CatalogueBackend& catalogue() { return _backend->catalogue(); }
    LendingBackend& lending() { return _backend->lending(); }
    // Reads from the backend and not from the page, so it shows what was really stored.
    QList<Copy> storedCopies(const QString& id) { return test_support::waitFor(catalogue().getBookCopies(id)); }
    // A copy that is no longer there gives an empty text, which differs from each status the tests
    // expect.
    QString statusOf(const QString& bookId, const QString& copyId) {
        for (const Copy& c : storedCopies(bookId)) {
            if (c.id() == copyId) return c.status();
        }
        return {};
    }
    // Returns the id of a book without any copy rows. Tests that count copies or look at the first
    // one depend on this, and the import case depends on the list being empty.
    QString addBook(QJsonObject fields) {
        const Book book = test_support::waitFor(catalogue().createBook(BookChanges::fromFormMap(fields)));
        test_support::waitFor(catalogue().updateBook(*book.id(), BookChanges::fromFormMap(fields)));
        // An owned book comes with a copy; each test lays out its own.
        for (const Copy& c : storedCopies(*book.id())) test_support::waitFor(catalogue().deleteCopy(*c.id()));
        return *book.id();
    }
    // The status is taken as given: passing "loaned" makes a copy that is marked lent with no loan
    // behind it. For a real loan, add the copy as available and call lend().
    QString addCopy(const QString& bookId, QJsonObject fields) {
        fields.insert("book_id", bookId);
        return *test_support::waitFor(catalogue().createCopy(CopyChanges::fromFormMap(fields))).id();
    }
    Contact addContact(const char* first, const char* name) {
        return test_support::waitFor(lending().createContact(Contact({.name = QString::fromUtf8(name), .firstName = QString::fromUtf8(first)})));
    }
    // Creates the loan behind the page's back, through the real backend. A screen that is already
    // open does not show it until it loads again.
    void lend(const QString& copyId, const Contact& to, const char* loanDate, const char* dueDate) {
        test_support::waitFor(lending().createLoan({.copyId = copyId, .contactId = *to.id(), .loanDate = QString::fromUtf8(loanDate),
                                                    .dueDate = QString::fromUtf8(dueDate)}));
    }
    QList<Loan> activeLoans() { return test_support::waitFor(lending().getLoans(QStringLiteral("active"))); }

    BookDetailsScreen::Dependencies deps() {
        BookDetailsScreen::Dependencies d;
        d.catalogue = _books.get();
        d.collections = &_backend->collections();
        d.lending = _loanRules.get();
        d.peers = &_backend->backends().peers();
        d.peerRequests = &_backend->backends().peerRequests();
        d.theme = _theme.get();
        d.bookRefresh = &_refresh;
        d.navigator = &_navigator;
        d.translate = english();
        // Fixes the page's clock at 10:30 on 5 March 2026. Loan dates, due dates and days left in
        // these tests are worked out from this moment, and the half-used day matters because
        // fractions of a day are cut off.
        d.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(10, 30)); };
        d.actions.prompts = _prompts;
        // Counts how often the page asks for the catalogue to be published again, which makes a
        // change that stored nothing visible as an unchanged count.
        d.actions.markCatalogDirty = [this] { ++dirtyMarks; };
        return d;
    }

    // Replaces the previous page and waits until the book has been applied once. The copies may
    // still be on their way then, so a test that depends on them waits for the widget it needs, as
    // buttonKeys() does.
    BookDetailsScreen& open(const QString& id, QSize size = QSize(720, 1400)) {
        _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, deps());
        _screen->resize(size);
        _screen->show();
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
        // Clears a message shown during loading, so that snackText() afterwards speaks of the
        // action under test.
        SnackBarMessenger::of(_screen.get())->hideCurrent();
        return *_screen;
    }
    // Belongs to the page now open, so it must be fetched again after each open() and is not
    // available before the first.
    BookDetailsActions& actions() { return *BookDetailsActions::of(_screen.get()); }
    // The widget of the current page (a rebuilt page's old widgets linger hidden until deleted).
    template <typename T>
    T* shown(const char* name) {
        for (T* w : _screen->findChildren<T*>(QLatin1String(name))) {
            if (w->isVisibleTo(_screen.get())) return w;
        }
        return nullptr;
    }
    QString snackText() {
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }
    int shownCount(const char* name) {
        int n = 0;
        for (QWidget* w : _screen->findChildren<QWidget*>(QLatin1String(name))) n += w->isVisibleTo(_screen.get()) ? 1 : 0;
        return n;
    }
    // The page's secondary actions, once they are shown: they follow the copies' load, which may
    // land after the book's.
    QStringList buttonKeys() {
        // If the actions do not appear before the wait runs out, the list comes back empty.
        QStringList keys;
        if (!spinUntil([this] { return shown<QWidget>("secondaryActions") != nullptr; })) return keys;
        for (auto* b : shown<QWidget>("secondaryActions")->findChildren<QPushButton*>()) {
            keys << b->property("actionKey").toString();
        }
        return keys;
    }

    // Declared first and so destroyed last, because the preferences file of `_store` lies in this
    // folder.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<LateRefusingBooks> _books;
    std::unique_ptr<SwitchedLoanRules> _loanRules;
    std::unique_ptr<CopyRepositoryImpl> _copies;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    std::shared_ptr<ScriptedActionPrompts> _prompts;
    // The notifier and the navigator are handed to the page by address. Declared before the
    // screens, they are destroyed after them.
    BookRefreshNotifier _refresh;
    test_support::RecordingNavigator _navigator;
    std::unique_ptr<BookDetailsScreen> _screen;
    std::unique_ptr<BookCopiesScreen> _copiesScreen;
    bool perBook = false, refuseDuration = false;
    int dirtyMarks = 0;
};

TEST_F(BookActionsTest, LendingTakesTheAvailableCopyAndStopsWhenNoneIs) {
    const Contact ada = addContact("Ada", "Moreau");
    const Contact bo = addContact("Bo", "Lind");
    const QString id = addBook({{"title", "Dune"}, {"owned", true}});
    const QString first = addCopy(id, {{"status", "available"}});
    const QString second = addCopy(id, {{"status", "available"}});
    // Bo gets the first copy before the page opens, so the page starts with one loan and one
    // available copy, and the next lending has to skip the loaned row.
    lend(first, bo, "2026-03-01", "2026-03-08");
    ASSERT_EQ(statusOf(id, first), QStringLiteral("loaned"));
    BookDetailsScreen& screen = open(id);
    EXPECT_TRUE(buttonKeys().contains("lend_book_btn"));

    struct Step {
        int loansAfter;
        QString message;
    };
    // Both rounds end with two loans: the first adds Ada's to Bo's, the second finds both copies
    // out and must not add a third.
    const Step steps[] = {
        // Two copies, one lent: the other one goes.
        {2, english()("book_lent_to") + " Ada Moreau"},
        // None available any more: the message and no loan.
        {2, english()("no_available_copies")},
    };
    for (const Step& step : steps) {
        _prompts->recipient = LoanRecipient(ContactRecipient{ada});
        test_support::waitFor(actions().lendBook());
        EXPECT_EQ(activeLoans().size(), step.loansAfter);
        EXPECT_EQ(snackText(), step.message);
    }
    const QList<Loan> loans = activeLoans();
    ASSERT_EQ(loans.size(), 2);
    // Both lists are sorted because the order in which the core returns loans is not part of what
    // is tested.
    QStringList lentCopies{loans[0].copyId(), loans[1].copyId()};
    lentCopies.sort();
    QStringList expected{first, second};
    expected.sort();
    EXPECT_EQ(lentCopies, expected);
    for (const Loan& loan : loans) {
        // Bo's loan was made with fixed dates, so the check of the page's own dates applies to the
        // second copy alone.
        if (loan.copyId() != second) continue;
        // The length is asked of the core instead of being written down here, so the test holds
        // whatever the default is. The start is 5 March, the day of the page's clock and not of
        // the computer's.
        const int days = test_support::waitFor(test_support::core().getEffectiveLoanDuration(id));
        EXPECT_EQ(loan.loanDate(), QStringLiteral("2026-03-05"));
        EXPECT_EQ(loan.dueDate(), QDate(2026, 3, 5).addDays(days).toString(Qt::ISODate));
    }
    EXPECT_TRUE(screen.changed());
    EXPECT_FALSE(buttonKeys().contains("lend_book_btn"));
    EXPECT_EQ(shownCount("loanRow"), 2);
}

TEST_F(BookActionsTest, LendingToAConnectedLibraryOffersItTheLoan) {
    // The address provider is shared by the whole process. It is replaced before the other library
    // starts, and the last line of the test takes the replacement out again.
    LanAddressProvider::setCurrent(std::make_shared<LendingLoopbackLan>());
    LendingPeerLibrary bob(QStringLiteral("Bob's books"), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
    // Each library records the other with its keys, as a handshake on the local network does.
    const auto keysOf = [](const HttpResponse& config, QJsonObject record) {
        // A reply that is not a JSON object leaves both keys out: the missing values are
        // undefined, and inserting an undefined value into a QJsonObject adds no key.
        const QJsonObject c = config.body && config.body->isObject() ? config.body->toObject() : QJsonObject();
        for (const char* key : {"ed25519_public_key", "x25519_public_key"}) record.insert(QLatin1String(key), c.value(QLatin1String(key)));
        return record;
    };
    // The first half of the handshake: this library records Bob's name, address, id and public
    // keys. The second half below does the same in the other direction, since the offer has to be
    // recognised by the library that receives it.
    HttpRequest connect;
    connect.method = "POST";
    connect.path = QStringLiteral("/api/peers/connect");
    connect.jsonBody = keysOf(bob.send("GET", QStringLiteral("/api/config")),
                              QJsonObject{{"name", bob.name()}, {"url", bob.url()}, {"library_uuid", bob.uuid()}});
    ASSERT_EQ(test_support::waitFor(ApiService::sendToLocalServer(connect)).statusCode, 200);
    // This library's identity, by which the other knows whose offer it receives.
    const QString ownUuid = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    // Set before this library's configuration is read, and the same id is then sent to Bob, so
    // what he records and what this library calls itself agree.
    test_support::waitFor(core_session::initIdentityFfi(ownUuid));
    HttpRequest ownConfig;
    ownConfig.method = "GET";
    ownConfig.path = QStringLiteral("/api/config");
    const HttpResponse back = bob.send("POST", QStringLiteral("/api/peers/connect"),
                                       keysOf(test_support::waitFor(ApiService::sendToLocalServer(ownConfig)),
                                              QJsonObject{{"name", "Alice's books"},
                                                          {"url", QStringLiteral("http://127.0.0.1:%1").arg(ApiService::httpPort())},
                                                          {"library_uuid", ownUuid}}));
    ASSERT_EQ(back.statusCode, 200) << back.rawBody.toStdString();
    const QString id = addBook({{"title", "Emma"}, {"isbn", "9780141439587"}, {"owned", true}});
    addCopy(id, {{"status", "available"}});
    open(id);
    // The lending dialog's recipient for that library, from this library's peers.
    QList<LoanRecipient> peers;
    // The recipient is built from the stored peers by the dialog's own rule and not by hand, so
    // the test also covers that a connected library can be chosen. One entry is expected because
    // Bob is the sole peer recorded.
    loan_dialog_rules::appendAcceptedPeers(test_support::waitFor(_backend->backends().peers().getPeers()), peers);
    ASSERT_EQ(peers.size(), 1);
    _prompts->recipient = peers.first();
    test_support::waitFor(actions().lendBook());
    EXPECT_TRUE(_prompts->askedWithContacts);
    EXPECT_EQ(snackText(), english()("book_lent_to") + QStringLiteral(" Bob's books"));
    // Seen from Bob, the loan appears among his own outgoing requests and is already accepted,
    // though nothing was done on his side after connecting.
    const HttpResponse outgoing = bob.send("GET", QStringLiteral("/api/peers/requests/outgoing"));
    ASSERT_EQ(outgoing.statusCode, 200);
    // The list is read both as a bare array and as an object with a "data" field, so the test does
    // not depend on which of the two shapes is sent.
    const QJsonArray offered = outgoing.body->isArray() ? outgoing.body->toArray() : outgoing.body->toObject().value("data").toArray();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].toObject().value("book_title").toString(), QStringLiteral("Emma"));
    EXPECT_EQ(offered[0].toObject().value("status").toString(), QStringLiteral("accepted"));
    // The page shows the book lent, to be returned, and lends it no second time.
    EXPECT_FALSE(buttonKeys().contains("lend_book_btn"));
    EXPECT_TRUE(buttonKeys().contains("return_book_btn"));
    // The loan also has to reach Bob's list of borrowed copies, under the name this library gave
    // when it connected.
    const HttpResponse borrowed = bob.send("GET", QStringLiteral("/api/copies/borrowed"));
    ASSERT_EQ(borrowed.body->toObject().value("loans").toArray().size(), 1);
    EXPECT_EQ(borrowed.body->toObject().value("loans").toArray()[0].toObject().value("lender_display_name").toString(),
              QStringLiteral("Alice's books"));
    LanAddressProvider::setCurrent(nullptr);
}

TEST_F(BookActionsTest, AnOwnedBookWithoutCopiesLendsItsOneCopy) {
    const Contact ada = addContact("Ada", "Moreau");
    const QString id = addBook({{"title", "Imported"}, {"owned", true}});
    // Makes sure that addBook() left no copy behind. Otherwise the test would lend an ordinary
    // copy and not the one that lending creates for a book without rows.
    ASSERT_TRUE(storedCopies(id).isEmpty());
    open(id);
    EXPECT_TRUE(buttonKeys().contains("lend_book_btn"));
    _prompts->recipient = LoanRecipient(ContactRecipient{ada});
    test_support::waitFor(actions().lendBook());
    EXPECT_EQ(snackText(), english()("book_lent_to") + " Ada Moreau");
    ASSERT_EQ(storedCopies(id).size(), 1);
    EXPECT_EQ(storedCopies(id).first().status(), QStringLiteral("loaned"));
    EXPECT_EQ(activeLoans().size(), 1);
    EXPECT_FALSE(buttonKeys().contains("lend_book_btn"));
}

TEST_F(BookActionsTest, LendingABookWhoseCopiesAreAllElsewhereLendsNothing) {
    const Contact ada = addContact("Ada", "Moreau");
    // Here the book does have a copy row, but not an available one. No row may be made up for it
    // as for an imported book, so the message appears, no loan is created and the copy keeps its
    // status.
    for (const char* status : {"borrowed", "lost"}) {
        const QString id = addBook({{"title", QString("Held ") + status}, {"owned", true}});
        addCopy(id, {{"status", status}, {"lender_display_name", "Ana"}});
        open(id);
        _prompts->recipient = LoanRecipient(ContactRecipient{ada});
        test_support::waitFor(actions().lendBook());
        EXPECT_EQ(snackText(), english()("no_available_copies")) << status;
        EXPECT_TRUE(activeLoans().isEmpty()) << status;
        EXPECT_EQ(storedCopies(id).first().status(), QString::fromUtf8(status));
    }
}

TEST_F(BookActionsTest, ReturningClosesTheLoanOrSaysNothingWasReturned) {
    const Contact ada = addContact("Ada", "Moreau");
    struct Case {
        bool withLoan;
        QString message;
        QString copyAfter;
    };
    const Case cases[] = {
        {true, english()("book_returned"), "available"},
        // A copy marked lent without a loan: nothing to return, and the page says so.
        {false, english()("error_returning_book") + ": Bad state: No active loan found for this book", "loaned"},
    };
    for (const Case& c : cases) {
        const QString id = addBook({{"title", "Emma"}, {"owned", true}});
        // With a loan to follow, the copy starts as available and lend() makes it loaned. Without
        // one it is written as loaned directly, which gives the page a return button with no loan
        // to close.
        const QString copy = addCopy(id, {{"status", c.withLoan ? "available" : "loaned"}});
        if (c.withLoan) {
            lend(copy, ada, "2026-03-01", "2026-03-22");
        }
        BookDetailsScreen& screen = open(id);
        EXPECT_TRUE(buttonKeys().contains("return_book_btn")) << c.withLoan;
        test_support::waitFor(actions().returnBook());
        EXPECT_EQ(snackText(), c.message) << c.withLoan;
        EXPECT_EQ(storedCopies(id).first().status(), c.copyAfter) << c.withLoan;
        // The page reports a change just when a loan was closed. The failed return leaves the flag
        // unset, so whoever opened the page has no reason to reload.
        EXPECT_EQ(screen.changed(), c.withLoan);
    }
    EXPECT_TRUE(activeLoans().isEmpty());
}

TEST_F(BookActionsTest, BorrowingRecordsTheLenderAndTheDueDate) {
    const QString id = addBook({{"title", "Borrowed one"}, {"owned", false}, {"isbn", "9780441013593"}});
    open(id);
    _prompts->lender = QStringLiteral("Médiathèque");
    _prompts->due = QDate(2026, 4, 2);
    test_support::waitFor(actions().borrowBook());
    // All three days follow from the page's clock: from the start of the previous year to the end
    // of the year after next, with 5 March plus 21 days, the 26th, preselected.
    EXPECT_EQ(_prompts->dueRange, (QList<QDate>{QDate(2025, 1, 1), QDate(2028, 12, 31), QDate(2026, 3, 26)}));
    const QList<Copy> copies = storedCopies(id);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].status(), QStringLiteral("borrowed"));
    EXPECT_EQ(copies[0].lenderDisplayName(), QStringLiteral("Médiathèque"));
    EXPECT_EQ(copies[0].borrowDueDate(), QStringLiteral("2026-04-02"));
    // Only the date part is compared, so a stored time of day after it does not matter.
    EXPECT_EQ(copies[0].acquisitionDate().value_or("").left(10), QStringLiteral("2026-03-05"));
    EXPECT_EQ(snackText(), english()("book_borrowed_from") + QStringLiteral(" Médiathèque"));
    ASSERT_EQ(shownCount("loanRow"), 1);
    // From 5 March 10:30 to the start of 2 April is 27 days and 13.5 hours, and the fraction is
    // dropped.
    EXPECT_EQ(shown<QFrame>("loanRow")->property("daysLeft").toInt(), 27);
}

TEST_F(BookActionsTest, SellingOpensTheSalePageWithTheChosenCopy) {
    // Switched on before the page opens, because the sell button is part of the actions just when
    // selling is enabled.
    _theme->setCommerceEnabled(true);
    const QString id = addBook({{"title", "For sale"}, {"owned", true}});
    addCopy(id, {{"status", "available"}});
    const QString second = addCopy(id, {{"status", "available"}});
    open(id);
    EXPECT_TRUE(buttonKeys().contains("sell_book_btn"));
    // Choosing no copy ends the sale before any page is opened. The later check that exactly one
    // page was pushed relies on this as well.
    _prompts->copyChoice = std::nullopt;
    test_support::waitFor(actions().sellBook());
    EXPECT_EQ(_prompts->offeredCopies, 2);
    EXPECT_TRUE(_navigator.pushed.isEmpty());
    // Index 1 is the second copy in the offered list. The pushed page is made to answer true,
    // after which the book page must count itself as changed.
    _prompts->copyChoice = 1;
    _navigator.pushAnswer = true;
    test_support::waitFor(actions().sellBook());
    ASSERT_EQ(_navigator.pushed, QStringList{"/books/" + id + "/sell"});
    const RecordSaleArgs args = _navigator.extras.first().value<RecordSaleArgs>();
    ASSERT_TRUE(args.copy && args.book);
    EXPECT_EQ(args.copy->id(), second);
    EXPECT_EQ(args.book->title(), QStringLiteral("For sale"));
    EXPECT_TRUE(_screen->changed());
}

TEST_F(BookActionsTest, TheLoanLengthCardKeepsItsBoundsAndARefusalPutsTheValueBack) {
    // Set before open(), because the page decides from the loaded settings whether to show the
    // card at all.
    perBook = true;
    const QString id = addBook({{"title", "Own length"}, {"owned", true}});
    addCopy(id, {{"status", "available"}});
    BookDetailsScreen& screen = open(id);
    ASSERT_NE(screen.findChild<QWidget*>("perBookLoanDuration"), nullptr);
    EXPECT_NE(shown<QLabel>("loanDurationHint"), nullptr);
    struct Case {
        std::optional<int> days;
        bool minus, plus;
    };
    // The length runs from 1 to 365 days: at 1 the minus button is off, at 365 the plus button is
    // off, and 30 leaves both on. The order matters, since 30 is the value that the refused change
    // below has to fall back to.
    for (const Case& c : {Case{1, false, true}, Case{365, true, false}, Case{30, true, true}}) {
        test_support::waitFor(actions().setBookLoanDuration(c.days));
        // Gives the rebuilt card time to replace the old one, so that the buttons checked are
        // those of the new value.
        test_support::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(test_support::waitFor(test_support::core().getBookLoanDuration(id)), c.days);
        EXPECT_EQ(shown<QToolButton>("loanDurationMinus")->isEnabled(), c.minus);
        EXPECT_EQ(shown<QToolButton>("loanDurationPlus")->isEnabled(), c.plus);
    }
    refuseDuration = true;
    test_support::waitFor(actions().setBookLoanDuration(31));
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.bookLoanDuration(), 30);
    EXPECT_EQ(shown<QLabel>("loanDurationValue")->text(), QStringLiteral("30 ") + english()("loan_duration_days_suffix"));
    EXPECT_TRUE(snackText().startsWith(english()("error_setting_loan_duration")));
    refuseDuration = false;
    // Storing no value removes the book's own length, and the card shows its hint again as it did
    // at the start.
    test_support::waitFor(actions().setBookLoanDuration(std::nullopt));
    EXPECT_NE(shown<QLabel>("loanDurationHint"), nullptr);
}

TEST_F(BookActionsTest, VisibilityAndOwnershipChangesStoreOrSayWhyNot) {
    const QString id = addBook({{"title", "Hidden"}, {"owned", true}});
    addCopy(id, {{"status", "available"}});
    BookDetailsScreen& screen = open(id);
    // Making it private stores it and marks the catalogue for publishing.
    _prompts->option = QStringLiteral("private");
    test_support::waitFor(actions().showVisibilitySheet());
    EXPECT_TRUE(test_support::waitFor(catalogue().getBook(id)).isPrivate());
    EXPECT_TRUE(screen.book()->isPrivate()) << screen.loadsApplied();
    EXPECT_EQ(dirtyMarks, 1);
    EXPECT_FALSE(_prompts->lastRows[1].enabled);
    // The same answer again stores nothing.
    EXPECT_TRUE(screen.book()->isPrivate()) << "before second";
    test_support::waitFor(actions().showVisibilitySheet());
    EXPECT_TRUE(screen.book()->isPrivate()) << "after second " << _books->updatesSeen;
    EXPECT_EQ(dirtyMarks, 1);
    // A refused change shows an error and the stored state again.
    _books->refuse = true;
    _prompts->option = QStringLiteral("public");
    test_support::waitFor(actions().showVisibilitySheet());
    EXPECT_TRUE(snackText().startsWith(english()("error_updating_book")));
    EXPECT_TRUE(screen.book()->isPrivate());
    EXPECT_EQ(dirtyMarks, 1);
    _prompts->option = QStringLiteral("not_owned");
    test_support::waitFor(actions().showOwnershipSheet());
    EXPECT_TRUE(snackText().startsWith(english()("error_updating_book")));
    EXPECT_TRUE(screen.book()->owned());
    _books->refuse = false;
    // The answer is still "not_owned" from the refused attempt, so the same step now goes through.
    // Giving up ownership also removes the book's available copy.
    test_support::waitFor(actions().showOwnershipSheet());
    EXPECT_FALSE(test_support::waitFor(catalogue().getBook(id)).owned());
    EXPECT_TRUE(storedCopies(id).isEmpty());
}

TEST_F(BookActionsTest, ALentCopyBlocksDeletingAndReleasingTheBook) {
    const Contact ada = addContact("Ada", "Moreau");
    const QString id = addBook({{"title", "Out"}, {"owned", true}});
    const QString copy = addCopy(id, {{"status", "available"}});
    // Two further copies stay available, which shows that a single lent copy is enough to block
    // deleting and releasing.
    addCopy(id, {{"status", "available"}});
    addCopy(id, {{"status", "available"}});
    lend(copy, ada, "2026-03-01", "2026-03-22");
    open(id);
    const auto items = actions().menuItems();
    EXPECT_EQ(items.last(), (std::pair<QString, bool>{"delete", false}));
    // The sheet is opened just to record its rows and nothing is chosen, so the book cannot change
    // here.
    _prompts->option = std::nullopt;
    test_support::waitFor(actions().showOwnershipSheet());
    ASSERT_EQ(_prompts->lastRows.size(), 2);
    EXPECT_FALSE(_prompts->lastRows[1].enabled);
    EXPECT_EQ(_prompts->lastRows[1].subtitle, english()("book_ownership_release_blocked"));
    // The question would be answered with yes, so if it were asked the book would go. That its
    // title is missing from the record shows that confirmDelete() stopped before asking.
    _prompts->confirmAnswer = true;
    test_support::waitFor(actions().confirmDelete());
    EXPECT_TRUE(_prompts->asked.filter(english()("delete_book_title")).isEmpty());
    // The copies line shows once the page's copies have loaded.
    ASSERT_TRUE(spinUntil([&] { return shown<QPushButton>("manageCopiesButton") != nullptr; }));
    auto* line = shown<QPushButton>("manageCopiesButton");
    EXPECT_EQ(line->text(), QStringLiteral("3 ") + english()("menu_copies_short").toLower());
    line->click();
    // The click starts the action without anything to wait on, so the test waits for the navigator
    // to record the page.
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.first(), "/books/" + id + "/copies");
    EXPECT_EQ(_navigator.extras.first().toMap().value("bookTitle").toString(), QStringLiteral("Out"));
}

// ---- The copies screen

class ScriptedCopiesPrompts final : public BookCopiesPrompts {
public:
    // Leaves `edited` empty for a new copy and sets it to the id when one is edited, so a test can
    // tell the two uses apart. An unset answer stands for a sheet that gave no result.
    QCoro::Task<std::optional<QJsonObject>> copySheet(QWidget*, std::optional<Copy> copy) override {
        edited = copy ? copy->id().value_or("") : QString();
        std::optional<QJsonObject> reply = answer;
        co_return reply;
    }
    // The count lets a test show that a refused deletion ended without a question, and that a real
    // one asked once.
    QCoro::Task<bool> confirmDelete(QWidget*) override {
        ++confirmations;
        co_return yes;
    }
    std::optional<QJsonObject> answer;
    QString edited;
    bool yes = true;
    int confirmations = 0;
};

TEST_F(BookActionsTest, TheCopiesScreenAddsEditsAndDeletesButNotALentCopy) {
    _theme->setCommerceEnabled(true);
    const Contact ada = addContact("Ada", "Moreau");
    const QString id = addBook({{"title", "Many copies"}, {"owned", true}});
    auto prompts = std::make_shared<ScriptedCopiesPrompts>();
    // Hides the fixture's open() within this test and builds the copies screen instead. The copies
    // are read through the repository, on the same backend that storedCopies() checks.
    auto open = [&] {
        _copiesScreen = std::make_unique<BookCopiesScreen>(id, QStringLiteral("Many copies"),
                                                           BookCopiesScreen::Dependencies{_copies.get(), _theme.get(), &_navigator, english(), prompts});
        _copiesScreen->resize(420, 720);
        _copiesScreen->show();
        EXPECT_TRUE(spinUntil([&] { return _copiesScreen->loadsDone() >= 1; }));
    };
    open();
    EXPECT_NE(_copiesScreen->findChild<QWidget*>("copiesEmpty"), nullptr);
    EXPECT_NE(_copiesScreen->findChild<QWidget*>("addCopyFab"), nullptr);
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_copiesScreen, QStringLiteral("copies_empty"))));

    prompts->answer = QJsonObject{{"acquisition_date", "2023-05-09"}, {"notes", "Signed"}, {"status", "available"},
                                  {"is_temporary", false}, {"price", 12.5}};
    test_support::waitFor(_copiesScreen->addCopy());
    // A sheet left blank answers null for the fields without a value, and such a copy must be
    // created as well.
    prompts->answer = QJsonObject{{"acquisition_date", QJsonValue()}, {"notes", QJsonValue()}, {"status", "available"},
                                  {"is_temporary", false}, {"price", QJsonValue()}};
    test_support::waitFor(_copiesScreen->addCopy());
    ASSERT_EQ(_copiesScreen->copies().size(), 2);
    EXPECT_EQ(_copiesScreen->copies()[0].price(), 12.5);
    const QString lentCopy = *_copiesScreen->copies()[1].id();
    lend(lentCopy, ada, "2026-03-01", "2026-03-22");
    // The loan was made outside the screen, which still holds the copy as available. Without this
    // reload, deleteCopy() below would judge by the old status.
    test_support::waitFor(_copiesScreen->fetchCopies());
    const auto titles = _copiesScreen->findChildren<QLabel*>("copyCardTitle");
    // Exactly two titles also means that the cards from before the reload are gone and not counted
    // again.
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[1]->text(), english()("copy_label") + " #2");
    EXPECT_EQ(_copiesScreen->findChildren<QLabel*>("copyPrice").first()->text(), QStringLiteral("12.50 EUR"));
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_copiesScreen, QStringLiteral("copies_list_light"))));

    // The lent copy cannot be deleted: no question, no deletion.
    test_support::waitFor(_copiesScreen->deleteCopy(lentCopy));
    EXPECT_EQ(prompts->confirmations, 0);
    EXPECT_EQ(storedCopies(id).size(), 2);
    EXPECT_FALSE(BookCopiesScreen::canDelete(storedCopies(id)[1]));

    // Editing sends the answer; deleting the first renumbers the other to #1.
    const Copy first = _copiesScreen->copies()[0];
    prompts->answer = QJsonObject{{"acquisition_date", "2023-05-09"}, {"notes", QJsonValue()}, {"status", "damaged"},
                                  {"is_temporary", false}, {"price", 3.5}};
    test_support::waitFor(_copiesScreen->editCopy(first));
    EXPECT_EQ(prompts->edited, *first.id());
    EXPECT_EQ(statusOf(id, *first.id()), QStringLiteral("damaged"));
    EXPECT_EQ(storedCopies(id)[0].price(), 3.5);
    EXPECT_FALSE(storedCopies(id)[0].notes());
    // The first copy is damaged and not lent, so it can go after one question. The remaining card
    // takes number 1, since numbers follow the position in the list and are not stored with the
    // copy.
    test_support::waitFor(_copiesScreen->deleteCopy(*first.id()));
    EXPECT_EQ(prompts->confirmations, 1);
    ASSERT_EQ(_copiesScreen->copies().size(), 1);
    EXPECT_EQ(_copiesScreen->findChildren<QLabel*>("copyCardTitle").first()->text(), english()("copy_label") + " #1");
    // The theme is applied first and the screen built anew, so the picture shows a page that was
    // created in the dark theme.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("dark"), QColor(0x2196F3)));
    open();
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_copiesScreen, QStringLiteral("copies_list_dark"))));
}

// ---- Screenshots

TEST_F(BookActionsTest, ScreenshotsOfTheActionArea) {
    // Own loan length and selling are both switched on so that the pictures contain the loan
    // length card and the sell button too.
    perBook = true;
    _theme->setCommerceEnabled(true);
    const Contact ada = addContact("Ada", "Moreau");
    const QString id = addBook({{"title", "The Dispossessed"}, {"author", "Ursula K. Le Guin"}, {"owned", true}});
    const QString lent = addCopy(id, {{"status", "available"}});
    addCopy(id, {{"status", "available"}});
    // Due on 4 March with the clock at 5 March 10:30, which gives -1 days and so the overdue pill.
    // The loan to Ada below is due on the 10th, 4 days left, and has none.
    addCopy(id, {{"status", "borrowed"}, {"lender_display_name", "Médiathèque"}, {"borrow_due_date", "2026-03-04"}});
    lend(lent, ada, "2026-03-01", "2026-03-10");
    struct Shot {
        QString name, theme;
        QSize size;
    };
    for (const Shot& shot : {Shot{"book_actions_light", "default", {760, 1200}}, Shot{"book_actions_dark", "dark", {760, 1200}},
                             Shot{"book_actions_narrow", "default", {360, 1400}}}) {
        // Applied before open(), so each page is built in the theme it is pictured in.
        applyThemeData(*qApp, buildThemeData(shot.theme, QColor(0x2196F3)));
        BookDetailsScreen& screen = open(id, shot.size);
        // Lets pending layout and paint events run at the new size before the widgets are looked
        // up and drawn.
        QApplication::processEvents();
        QWidget* area = screen.findChild<QWidget*>("bookActionArea");
        ASSERT_NE(area, nullptr);
        // Three copies give two rows: the loan to Ada and the borrowed copy. The available copy
        // has none.
        EXPECT_EQ(shownCount("loanRow"), 2);
        EXPECT_NE(screen.findChild<QLabel*>("loanOverduePill"), nullptr);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, shot.name)));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*area, shot.name + "_area")));
    }
}

}  // namespace
