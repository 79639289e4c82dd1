// The loans screen against the real core in this process: marking a loan returned, deleting the
// returned loans, giving a borrowed copy back after confirmation, a relay nudge of the core
// reloading the lists, the keyboard reaching every row action, and how the tabs look.

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "loan_card_probe.h"
#include "screens/loans/loan_cards.h"
#include "screens/loans/loan_list_tab.h"
#include "screens/loans/loan_statistics_row.h"
#include "screens/loans/loans_screen.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/log_capture.h"
#include "support/model_check.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/sticky_tabs_header.h"

namespace {

using test_support::cardAt;
using test_support::cardCount;
using test_support::cardsOf;
using test_support::CatalogBackend;
using test_support::clickReturn;
using test_support::CatalogMode;
using test_support::spinUntil;

// Tuesday 10 June 2025, noon, local time.
const QDateTime kScreenNow(QDate(2025, 6, 10), QTime(12, 0));

// With no network switch there is no Requests tab, so Lent is position 0 and Borrowed position 1.
// Tests that open the screen with these default switches rely on those positions.
const loans_rules::LoanSwitches kLendAndBorrow{.canLendBooks = true, .canBorrowBooks = true};

// Expected texts are looked up in the same English table that deps() gives the screen, so a test
// names the key and keeps passing when the wording changes.
QString loansEnglish(const char* key) { return test_support::english()(QLatin1String(key)); }

// Gives each test a core, preferences in a temporary directory, a theme and a navigator that
// records where it is sent. Data is put in through the backend helpers first, then open() shows
// the screen and waits for its first load. Data added later stays unseen until something makes the
// screen load again.
class LoansScreenTest : public ::testing::Test {
protected:
    void SetUp() override { start(CatalogMode::Native); }
    void TearDown() override {
        // Tests that build a screen of their own leave _screen empty, so it is checked before the
        // messenger is asked for.
        if (SnackBarMessenger* m = _screen ? SnackBarMessenger::of(_screen.get()) : nullptr) m->hideCurrent();
        _screen.reset();
        // The theme is applied to the whole application and would otherwise carry over into the
        // next test.
        useTheme(QStringLiteral("default"));
        // Lets events that are already queued run after the screen has gone but while the backend
        // still exists.
        test_support::spinFor(std::chrono::milliseconds(20));
        _backend.reset();
    }

    // A test may call this again to change the mode that SetUp chose. The screen goes first
    // because it holds plain pointers into the backend. The old backend is then reset explicitly,
    // since assigning the new one directly would build it while the old one was still alive.
    void start(CatalogMode mode) {
        _screen.reset();
        _backend.reset();
        _backend = std::make_unique<CatalogBackend>(mode);
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }

    // Sets the style in the provider the screen reads and also in the application, since one
    // doesn't follow from the other here.
    void useTheme(const QString& style) {
        if (!_theme) return;
        _theme->setThemeStyle(style);
        applyThemeData(*qApp, buildThemeData(style, _theme->bannerColor()));
    }

    LendingBackend& lending() { return _backend->lending(); }

    QString contact(const char* name) {
        const Contact c = test_support::waitFor(lending().createContact(Contact({.name = QString::fromUtf8(name)})));
        return c.id().value_or(QString());
    }

    // An owned book with one copy: {book id, copy id}.
    std::pair<QString, QString> bookWithCopy(const char* title) {
        BookChanges book;
        book.title = QString::fromUtf8(title);
        book.owned = false;
        const QString bookId = test_support::waitFor(_backend->catalogue().createBook(book)).id().value_or(QString());
        CopyChanges copy;
        copy.bookId = bookId;
        return {bookId, test_support::waitFor(_backend->catalogue().createCopy(copy)).id().value_or(QString())};
    }

    // Makes a new book and copy for each loan, so no two loans compete for a copy. The dates are
    // stored as given, which lets a test place a loan before or after kScreenNow. Returns the
    // loan's id.
    QString lend(const char* title, const QString& contactId, const char* loanDate, const char* dueDate) {
        const auto [book, copy] = bookWithCopy(title);
        return test_support::waitFor(lending().createLoan({.copyId = copy,
                                             .contactId = contactId,
                                             .loanDate = QString::fromUtf8(loanDate),
                                             .dueDate = QString::fromUtf8(dueDate)}));
    }

    // The status "borrowed" sets this copy apart from those of bookWithCopy(). Due date, notes and
    // lender are written only when given, so a test can leave the notes as the one source for the
    // lender or the due day. Returns the copy's id, not the book's.
    QString borrow(const char* title, std::optional<QString> due, std::optional<QString> notes, const char* acquired,
                   std::optional<QString> lender = std::nullopt) {
        BookChanges book;
        book.title = QString::fromUtf8(title);
        book.owned = false;
        const QString bookId = test_support::waitFor(_backend->catalogue().createBook(book)).id().value_or(QString());
        CopyChanges copy;
        copy.bookId = bookId;
        copy.status = QStringLiteral("borrowed");
        copy.acquisitionDate = std::optional<QString>(QString::fromUtf8(acquired));
        if (due) copy.borrowDueDate = std::optional<QString>(*due);
        if (notes) copy.notes = std::optional<QString>(*notes);
        if (lender) copy.lenderDisplayName = std::optional<QString>(*lender);
        return test_support::waitFor(_backend->catalogue().createCopy(copy)).id().value_or(QString());
    }

    // The pointers go to members of the fixture, so a screen built from this must be destroyed
    // before they are. Language, locale and clock are fixed, which keeps texts, date formats and
    // overdue states the same on any machine and day.
    LoansScreenDeps deps(loans_rules::LoanSwitches switches) {
        LoansScreenDeps d;
        d.lending = &lending();
        d.catalogue = &_backend->catalogue();
        d.theme = _theme.get();
        d.switches = switches;
        d.navigator = &_navigator;
        d.translate = test_support::english();
        d.locale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        d.now = [] { return kScreenNow; };
        return d;
    }

    // The earlier screen, if any, is replaced, so references returned by a previous call end here.
    LoansScreen& open(const char* query, loans_rules::LoanSwitches switches = kLendAndBorrow, QSize size = QSize(560, 760)) {
        _screen = std::make_unique<LoansScreen>(loans_rules::LoansRoute::fromQuery(QUrlQuery(QLatin1String(query))),
                                                deps(switches));
        // A tab whose switch is off is null and is skipped. The checkers are attached before the
        // event loop is spun below, so they watch the rows as the load brings them in.
        if (_screen->lentTab()) test_support::checkModel(_screen->lentTab()->model());
        if (_screen->borrowedTab()) test_support::checkModel(_screen->borrowedTab()->model());
        _screen->resize(size);
        _screen->show();
        // An ASSERT can't be used in a function that returns a value, so a load that never ends is
        // recorded as a failure and the test goes on.
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsFinished() >= 1; }));
        return *_screen;
    }

    // Runs `action`, then waits for the load it starts to end.
    void andWaitForLoad(const std::function<void()>& action) {
        // The count is taken before the action, so a load that ends while the action is still
        // running is counted too. An action that starts no load makes the wait fail.
        const int before = _screen->loadsFinished();
        action();
        ASSERT_TRUE(spinUntil([&] { return _screen->loadsFinished() > before; }));
    }

    // The dialog is a window of its own, so it is searched for among the top-level widgets. The
    // visibility check passes over one that is closed but not yet deleted.
    static QDialog* confirmDialog() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("loansConfirmDialog") && w->isVisible()) return qobject_cast<QDialog*>(w);
        }
        return nullptr;
    }
    // Waits for the dialog to appear, clicks, then waits until it has gone. Without the last wait,
    // a following question could find the dialog that was just answered.
    static void answer(const char* button) {
        ASSERT_TRUE(spinUntil([] { return confirmDialog() != nullptr; }));
        QDialog* d = confirmDialog();
        auto* b = d->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr);
        b->click();
        ASSERT_TRUE(spinUntil([] { return confirmDialog() == nullptr; }));
    }
    // Null when no message is showing. It needs an open _screen, as the messenger is found through
    // it.
    SnackBar* snack() const { return SnackBarMessenger::of(_screen.get())->current(); }

    static QString badgeOf(const LoanCardContent& card) { return card.badge.label; }

    QTemporaryDir _dir;
    std::unique_ptr<CatalogBackend> _backend;
    std::unique_ptr<IniPreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    test_support::RecordingNavigator _navigator{QStringLiteral("/requests")};
    // Declared after the backend, theme and navigator it points to, so it is destroyed before them
    // even if TearDown did not run to its end.
    std::unique_ptr<LoansScreen> _screen;
    test_support::LogCapture _log;
};

// A new list of cards arrives as row changes: the rows that stay keep their place, the view its
// scroll and its current card.
TEST(LoanCardModelTest, ANewListComesAsRowChangesNotAReset) {
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        int removed;   // rows removed, -1: none
        int inserted;  // rows inserted, -1: none
        int changed;   // rows whose content changed
    };
    // The key serves as the title too, and the badge is the one thing that can differ for the same
    // key. That separates "another card" from "the same card in a new state".
    const auto cards = [](const QStringList& keys, const QString& badge) {
        QList<LoanCard> out;
        for (const QString& k : keys) out << LoanCard{.key = k, .content = {.title = k, .badge = {badge, Qt::red}}};
        return out;
    };
    // Equal cards at the start and the end keep their rows, and what lies between is replaced.
    // From a, b, c to a, x, y, c, row 1 is removed and two rows are inserted, while a and c stay.
    for (const Case& c : {Case{"same", {"a", "b", "c"}, {"a", "b", "c"}, -1, -1, 0},
                          Case{"one gone", {"a", "b", "c"}, {"a", "c"}, 1, -1, 0},
                          Case{"one new", {"a", "c"}, {"a", "b", "c"}, -1, 1, 0},
                          Case{"middle replaced", {"a", "b", "c"}, {"a", "x", "y", "c"}, 1, 2, 0},
                          Case{"all new", {"a", "b"}, {"x"}, 2, 1, 0},
                          Case{"emptied", {"a", "b"}, {}, 2, -1, 0},
                          Case{"filled", {}, {"a", "b"}, -1, 2, 0}}) {
        LoanCardModel model;
        test_support::checkModel(&model);
        model.setCards(cards(c.before, QStringLiteral("old")));
        // The spies are set up after the first setCards(), so they count the second list's changes
        // and not the first filling.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setCards(cards(c.after, QStringLiteral("old")));
        EXPECT_EQ(reset.count(), 0) << c.name;
        // The signal carries the parent, the first and the last row, so last - first + 1 is the
        // number of rows: 0 to 1 gives 2. No signal at all reads as -1, which keeps it apart from
        // a count.
        EXPECT_EQ(removed.isEmpty() ? -1 : removed.first().at(2).toInt() - removed.first().at(1).toInt() + 1, c.removed) << c.name;
        EXPECT_EQ(inserted.isEmpty() ? -1 : inserted.first().at(2).toInt() - inserted.first().at(1).toInt() + 1, c.inserted) << c.name;
        EXPECT_EQ(changed.count(), c.changed) << c.name;
        QStringList keys;
        for (const LoanCard& card : model.cards()) keys << card.key;
        EXPECT_EQ(keys, c.after) << c.name;
        // The same cards in a new state: each changes in place.
        model.setCards(cards(c.after, QStringLiteral("new")));
        // Expects one signal for each card, not one for the whole range: "middle replaced" adds
        // four. For "emptied" nothing is added.
        EXPECT_EQ(changed.count(), c.changed + c.after.size()) << c.name;
        for (int row = 0; row < model.rowCount(); ++row) EXPECT_EQ(model.index(row).data(LoanCardModel::BadgeRole), QStringLiteral("new"));
    }
}

// Follows a return from the button to the core and back to the card.
TEST_F(LoansScreenTest, MarksALoanReturnedThroughTheCore) {
    const QString ada = contact("Ada");
    const QString loanId = lend("Middlemarch", ada, "2025-05-01", "2025-06-01");
    LoansScreen& screen = open("tab=lent");
    ASSERT_NE(screen.lentTab(), nullptr);
    EXPECT_EQ(screen.currentMainTab(), 0);
    ASSERT_EQ(cardCount(screen.lentTab()), 1);
    const LoanCardContent card = cardAt(screen.lentTab(), 0);
    // Due on 1 June against a clock on 10 June, so the loan is overdue before anything is clicked.
    EXPECT_EQ(badgeOf(card), loansEnglish("filter_overdue"));
    EXPECT_TRUE(card.dueLate);
    EXPECT_EQ(card.dueDate, QStringLiteral("Jun 1, 2025"));
    EXPECT_EQ(card.startDate, QStringLiteral("May 1, 2025"));
    // Assistive technologies read the card's texts in one.
    EXPECT_EQ(screen.lentTab()->model()->index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Middlemarch, %1: Ada, May 1, 2025 - Jun 1, 2025, %2, %3")
                  .arg(loansEnglish("lent_to"), loansEnglish("filter_overdue"), loansEnglish("btn_mark_returned")));

    andWaitForLoad([&] { clickReturn(screen.lentTab(), 0); });
    // The core is asked directly, so the test also fails if the card changes without the loan
    // being stored as returned.
    const QList<Loan> stored = test_support::waitFor(lending().getLoans(std::nullopt));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().isReturned());
    ASSERT_EQ(cardCount(screen.lentTab()), 1);
    // The loan stays listed under another badge, and its button is gone, so it can't be returned
    // twice from here.
    EXPECT_EQ(badgeOf(cardAt(screen.lentTab(), 0)), loansEnglish("mark_returned"));
    EXPECT_TRUE(test_support::returnButtonOf(screen.lentTab(), 0).isEmpty());
    ASSERT_NE(snack(), nullptr);
    EXPECT_EQ(snack()->message(), loansEnglish("snack_loan_returned"));
    EXPECT_EQ(stored.first().id(), loanId);
}

// The lent tab opens with the figures of the loans given; a loan that came back shows the day it
// came back where a running loan shows its due day.
TEST_F(LoansScreenTest, TheLentTabShowsTheLoanFiguresAndTheDayALoanCameBack) {
    const QString ada = contact("Ada");
    // returnLoan() takes no date, so the loan has to begin on the machine's real day, not on
    // kScreenNow, for its length to be under one day.
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    lend("Middlemarch", ada, "2025-05-01", "2025-06-01");
    const QString back = lend("Emma", ada, today.constData(), "2099-01-01");
    test_support::waitFor(lending().returnLoan(back));
    LoansScreen& screen = open("tab=lent");
    ASSERT_NE(screen.lentStatistics(), nullptr);
    EXPECT_TRUE(screen.lentStatistics()->isVisible());
    // Lent and returned today: less than a day on average.
    EXPECT_EQ(screen.lentStatistics()->values(), (QStringList{"2", "1", "50 %", loansEnglish("avg_duration_under_one_day")}));

    // The return day is set by the core, so the expected text is built from the stored loan
    // instead of being written out.
    std::optional<Loan> returned;
    for (const Loan& loan : test_support::waitFor(lending().getLoans(std::nullopt))) {
        if (loan.id() == back) returned = loan;
    }
    ASSERT_TRUE(returned && returned->returnDate());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    bool seen = false;
    for (const LoanCardContent& card : cardsOf(screen.lentTab())) {
        if (card.title != QLatin1String("Emma")) continue;
        seen = true;
        EXPECT_EQ(badgeOf(card), loansEnglish("mark_returned"));
        EXPECT_EQ(card.dueDate, loans_rules::formatDate(*returned->returnDate(), english));
        EXPECT_NE(card.dueDate, QStringLiteral("Jan 1, 2099"));
    }
    EXPECT_TRUE(seen);

    // The figures follow the list: the second loan comes back too.
    andWaitForLoad([&] {
        // Returned cards have an empty button label, so the click goes to the loan that is still
        // running.
        for (int row = 0; row < cardCount(screen.lentTab()); ++row) {
            if (!cardAt(screen.lentTab(), row).returnLabel.isEmpty()) clickReturn(screen.lentTab(), row);
        }
    });
    // The average is left out: the first loan began on 2025-05-01 and ends on the real day of the
    // run, so its length differs from day to day.
    EXPECT_EQ(screen.lentStatistics()->values().mid(0, 3), (QStringList{"2", "0", "100 %"}));
}

TEST_F(LoansScreenTest, DeletesTheReturnedLoansAfterConfirmation) {
    const QString ada = contact("Ada");
    lend("Kept", ada, "2025-05-01", "2025-07-01");
    const QString gone = lend("Gone", ada, "2025-04-01", "2025-05-01");
    LoansScreen& screen = open("tab=lent");

    // Nothing returned yet: a word, and no question.
    screen.lentTab()->cleanButton()->click();
    ASSERT_TRUE(spinUntil([&] { return snack() && snack()->message() == loansEnglish("clean_returned_loans_empty"); }));
    EXPECT_EQ(confirmDialog(), nullptr);

    test_support::waitFor(lending().returnLoan(gone));
    // The loan was returned behind the screen's back, so the screen must load again before its
    // clean button can know of it.
    andWaitForLoad([&] { screen.refresh(); });
    // A returned loan stays in the list until it is cleaned away.
    ASSERT_EQ(cardCount(screen.lentTab()), 2);

    screen.lentTab()->cleanButton()->click();
    ASSERT_TRUE(spinUntil([] { return confirmDialog() != nullptr; }));
    // The question states how many loans will go: "%d" in the text is replaced by 1, as one of the
    // two has been returned.
    EXPECT_EQ(confirmDialog()->findChild<QLabel*>(QStringLiteral("loansConfirmText"))->text(),
              loansEnglish("clean_returned_loans_confirm").replace(QStringLiteral("%d"), QStringLiteral("1")));
    answer("dialogCancel");
    // Cancelling leaves both loans in the core.
    EXPECT_EQ(test_support::waitFor(lending().getLoans(std::nullopt)).size(), 2);

    screen.lentTab()->cleanButton()->click();
    // The answer is given inside the wait, because confirming starts the deletion and the reload
    // that follows it.
    andWaitForLoad([&] { answer("dialogConfirm"); });
    const QList<Loan> left = test_support::waitFor(lending().getLoans(std::nullopt));
    // The running loan must survive: deletion takes the returned loans, not the whole list.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().bookTitle(), QStringLiteral("Kept"));
    ASSERT_EQ(cardCount(screen.lentTab()), 1);
    EXPECT_EQ(snack()->message(), loansEnglish("clean_returned_loans_success").replace(QStringLiteral("%d"), QStringLiteral("1")));
}

TEST_F(LoansScreenTest, BorrowedTabShowsOverdueCopiesAndGivesOneBackAfterConfirmation) {
    // One copy is late by its stored date, one by the day in its notes, and one has no due day and
    // so can't be late. The notes also supply the lender "Kim" checked further down.
    borrow("Late", QStringLiteral("2025-06-01"), std::nullopt, "2025-05-01", QStringLiteral("Anna"));
    borrow("Late by notes", std::nullopt, QStringLiteral("Borrowed from Kim jusqu'au 2025-06-05"), "2025-05-20");
    borrow("No date", std::nullopt, std::nullopt, "2025-06-02");
    LoansScreen& screen = open("tab=borrowed&status=active");
    EXPECT_EQ(screen.currentMainTab(), 1);
    EXPECT_EQ(screen.borrowedStatusFilter(), QStringLiteral("active"));
    LoanListTab* tab = screen.borrowedTab();
    ASSERT_EQ(cardCount(tab), 3);
    // "active" from the route lists every copy and selects no chip.
    for (QPushButton* chip : tab->filterBar()->chips()) EXPECT_FALSE(chip->isChecked());
    // Badges are looked up by title, so the check doesn't depend on the order of the cards.
    QHash<QString, QString> badges;
    for (const LoanCardContent& c : cardsOf(tab)) badges.insert(c.title, badgeOf(c));
    EXPECT_EQ(badges.value(QStringLiteral("Late")), loansEnglish("filter_overdue"));
    EXPECT_EQ(badges.value(QStringLiteral("Late by notes")), loansEnglish("filter_overdue"));
    EXPECT_EQ(badges.value(QStringLiteral("No date")), loansEnglish("filter_active"));
    for (const LoanCardContent& c : cardsOf(tab)) {
        if (c.title == QLatin1String("Late by notes")) EXPECT_EQ(c.personLine, loansEnglish("borrowed_from") + ": Kim");
    }

    tab->filterBar()->findChild<QPushButton*>(QStringLiteral("chip_overdue"))->click();
    // The chip filters the cards already loaded, so the count is right at once, without waiting
    // for a load.
    EXPECT_EQ(cardCount(tab), 2);
    EXPECT_TRUE(tab->filterBar()->findChild<QPushButton*>(QStringLiteral("chip_overdue"))->isChecked());

    // Cancelled: nothing is asked of the core.
    const int loads = screen.loadsFinished();
    clickReturn(tab, 0);
    answer("dialogCancel");
    // A load started by mistake would run in the event loop, so the loop gets a moment before the
    // count is compared.
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.loadsFinished(), loads);

    clickReturn(tab, 0);
    andWaitForLoad([&] { answer("dialogConfirm"); });
    // No lending library to tell: the warning, long enough to read.
    ASSERT_NE(snack(), nullptr);
    EXPECT_EQ(snack()->message(), loansEnglish("book_returned_lender_not_notified"));
    EXPECT_EQ(snack()->duration(), std::chrono::milliseconds(8000));
}

TEST_F(LoansScreenTest, ARelayNudgeFromTheCoreReloadsTheScreen) {
    LoansScreen& screen = open("tab=lent");
    EXPECT_TRUE(screen.subscribedToNudges());
    ASSERT_NE(screen.refreshTimer(), nullptr);
    // Milliseconds, so a load every 30 seconds. The timer runs beside the nudge subscription and
    // is not replaced by it.
    EXPECT_EQ(screen.refreshTimer()->interval(), 30000);
    EXPECT_TRUE(screen.refreshTimer()->isActive());
    EXPECT_TRUE(screen.lentTab()->showsEmptyState());

    // Stored straight in the core, which by itself does not change the open screen. The loan shows
    // up only with the next load.
    lend("Arrived later", contact("Ada"), "2025-06-01", "2025-06-30");
    andWaitForLoad([&] {
        // A library connecting: the core nudges its listeners.
        HttpRequest connect;
        connect.method = "POST";
        // The request goes to the local server and never touches the screen. What it stores is no
        // loan either: the nudge it causes is what makes the lists load again and pick up the loan
        // added above.
        connect.path = QStringLiteral("/api/peers/connect");
        connect.jsonBody = QJsonObject{{"name", "Neighbour"}, {"url", "http://127.0.0.1:9"}};
        const HttpResponse reply = test_support::waitFor(ApiService::sendToLocalServer(connect));
        EXPECT_EQ(reply.statusCode, 200);
    });
    EXPECT_FALSE(screen.lentTab()->showsEmptyState());
    ASSERT_EQ(cardCount(screen.lentTab()), 1);
    EXPECT_EQ(cardAt(screen.lentTab(), 0).title, QStringLiteral("Arrived later"));
}

TEST_F(LoansScreenTest, LoadsRunOneAtATimeAndTheNewestApplies) {
    LoansScreen& screen = open("tab=lent");
    const int before = screen.loadsFinished();
    lend("Newest", contact("Ada"), "2025-06-01", "2025-06-30");
    // Three asked at once: the running one hands over to the newest, which shows the indicator
    // for the full load among them until it ends.
    screen.refreshSilently();
    screen.refresh();
    screen.refreshSilently();
    // The last call was a silent one, yet the indicator shows, because the full load asked for
    // between the two silent ones still counts.
    EXPECT_TRUE(screen.isLoading());
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > before; }));
    // Gives a second load time to end, so that the exact count below would notice it.
    test_support::spinFor(std::chrono::milliseconds(50));
    // Three calls raise the count by one: a load that has been superseded does not count as
    // finished.
    EXPECT_EQ(screen.loadsFinished(), before + 1);
    EXPECT_FALSE(screen.isLoading());
    ASSERT_EQ(cardCount(screen.lentTab()), 1);
}

// The loader stands in for the hub, while the catalogue is the real one, so the matching runs
// against stored books.
TEST_F(LoansScreenTest, HubRequestIsbnsAreMatchedToTheOwnBooks) {
    BookChanges book;
    book.title = QStringLiteral("Pride and Prejudice");
    book.isbn = std::optional<QString>(QStringLiteral("9780141439518"));
    const QString id = test_support::waitFor(_backend->catalogue().createBook(book)).id().value_or(QString());
    int asked = 0;
    LoansScreenDeps d = deps({.canLendBooks = true, .hubRegistered = true});
    d.loadHubRequestIsbns = [&asked]() -> QCoro::Task<QStringList> {
        ++asked;
        // Four entries with an empty one and a repeat leave two distinct ISBNs, and one of these
        // has a book. That is why the map ends with one entry.
        co_return QStringList{QStringLiteral("978-0-14-143951-8"), QString(), QStringLiteral("9999999999999"),
                              QStringLiteral("978-0-14-143951-8")};
    };
    _screen = std::make_unique<LoansScreen>(loans_rules::LoansRoute{}, std::move(d));
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsFinished() >= 1; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(_screen->hubIsbnToBookId().size(), 1);
    // The key keeps the hyphens of the request, though the book was stored without them.
    EXPECT_EQ(_screen->hubIsbnToBookId().value(QStringLiteral("978-0-14-143951-8")), id);
    // The hub alone shows the requests tab, first.
    EXPECT_EQ(_screen->mainTabs().first(), loans_rules::MainTab::Requests);
}

// The failing loader is for peer requests, so the test shows how one failing step affects the
// loans that would be read after it.
TEST_F(LoansScreenTest, AFailedLoadStopsThereAndOnlyAFullLoadSaysSo) {
    lend("Not reloaded", contact("Ada"), "2025-06-01", "2025-06-30");
    int asked = 0;
    LoansScreenDeps d = deps({.canLendBooks = true, .networkDiscoveryEnabled = true});
    d.loadPeerRequests = [&asked](bool) -> QCoro::Task<PeerRequestLists> {
        ++asked;
        throw std::runtime_error("the local server did not answer");
        // Never reached, but its presence makes the lambda a coroutine. The exception is then
        // raised when the task is awaited, as with a real loader, and not at the call itself.
        co_return PeerRequestLists{};
    };
    _screen = std::make_unique<LoansScreen>(loans_rules::LoansRoute::fromQuery(QUrlQuery(QStringLiteral("tab=lent"))), std::move(d));
    _screen->resize(560, 760);
    _screen->show();
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsFinished() >= 1; }));
    EXPECT_EQ(asked, 1);
    // One loan is stored, yet the list is empty: the load ended at the peer requests and did not
    // go on to the loans.
    EXPECT_TRUE(_screen->loans().isEmpty());
    EXPECT_FALSE(_screen->isLoading());
    ASSERT_NE(snack(), nullptr);
    EXPECT_EQ(snack()->message(), loansEnglish("snack_error_fetching") + QStringLiteral(": the local server did not answer"));

    // The first message is taken away, so that finding none after the silent load means that load
    // showed nothing.
    SnackBarMessenger::of(_screen.get())->hideCurrent();
    andWaitForLoad([&] { _screen->refreshSilently(); });
    // The silent load did ask again and failed the same way, so the missing message is not due to
    // a load that was skipped.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(snack(), nullptr);
}

// Walks the screen by Tab first, then the list by arrows, and last triggers the two actions of a
// card by key.
TEST_F(LoansScreenTest, TheKeyboardReachesEveryRowAction) {
    const QString ada = contact("Ada");
    lend("One", ada, "2025-05-01", "2025-07-01");
    lend("Two", ada, "2025-06-01", "2025-06-03");
    LoansScreen& screen = open("tab=lent");
    QWidget* window = screen.window();
    // Keyboard focus is reported for the active window, and the loop below sends its keys to
    // whatever has the focus.
    window->activateWindow();
    LoanListTab* tab = screen.lentTab();
    ASSERT_EQ(cardCount(tab), 2);
    LoanCardListView* list = tab->listView();
    tab->filterBar()->searchField()->setFocus();
    QSet<QWidget*> reached;
    // The list is one widget with several stops inside, so the row and the part of the card are
    // recorded along with it.
    std::set<std::pair<int, LoanCardListView::Part>> onList;
    // Forty is a generous bound, not the number of stops. Going round more than once does no harm,
    // as the sets keep each stop once.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
        if (QApplication::focusWidget() == list) onList.insert({list->currentIndex().row(), list->focusedPart()});
    }
    EXPECT_TRUE(reached.contains(tab->cleanButton()));
    EXPECT_TRUE(reached.contains(list));
    // Tab comes into the list on a card, then goes on to that card's button.
    EXPECT_TRUE(onList.count({0, LoanCardListView::Part::Card}));
    EXPECT_TRUE(onList.count({0, LoanCardListView::Part::ReturnButton}));
    for (QPushButton* chip : tab->filterBar()->chips()) EXPECT_TRUE(reached.contains(chip));

    // The arrows walk the cards; every card's button is a Tab away, and Shift+Tab goes back.
    list->setFocus(Qt::TabFocusReason);
    // Starts from a known card, since the Tab presses above leave the current one wherever they
    // ended.
    list->setCurrentIndex(tab->model()->index(0));
    for (int row = 0; row < cardCount(tab); ++row) {
        EXPECT_EQ(list->currentIndex().row(), row);
        EXPECT_EQ(list->focusedPart(), LoanCardListView::Part::Card);
        QTest::keyClick(list, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(list->focusedPart(), LoanCardListView::Part::ReturnButton) << cardAt(tab, row).title.toStdString();
        // Back to the card first, so that the Down key is pressed with the card focused and not
        // its button.
        QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(list->focusedPart(), LoanCardListView::Part::Card);
        QTest::keyClick(list, Qt::Key_Down);
    }

    // Space on a card opens its book; the card of a loan made here knows its book.
    list->setCurrentIndex(tab->model()->index(0));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([this] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_TRUE(_navigator.pushed.first().startsWith(QStringLiteral("/books/")));

    // Enter on the card's button gives the loan back.
    const QString first = cardAt(tab, 0).title;
    // Moves from the card to its button. The title was read beforehand because a returned loan
    // moves below the running ones: "Two", lent last, is first now and will not be after the load.
    QTest::keyClick(list, Qt::Key_Tab);
    andWaitForLoad([&] { QTest::keyClick(list, Qt::Key_Return); });
    int returned = 0;
    // The count and the title together show that the focused card's loan was returned, and no
    // other.
    for (const Loan& loan : test_support::waitFor(lending().getLoans(std::nullopt))) {
        if (loan.isReturned()) {
            ++returned;
            EXPECT_EQ(loan.bookTitle(), first);
        }
    }
    EXPECT_EQ(returned, 1);
}

// The screen is a local one that is neither shown nor waited for, as the disabled view is there as
// soon as it is built.
TEST_F(LoansScreenTest, WithEveryLoanModuleOffTheScreenLeadsToSettings) {
    LoansScreen screen(loans_rules::LoansRoute{}, deps(loans_rules::LoanSwitches{}));
    ASSERT_NE(screen.disabledView(), nullptr);
    EXPECT_EQ(screen.header(), nullptr);
    screen.disabledView()->findChild<QPushButton*>(QStringLiteral("loansDisabledOpenSettings"))->click();
    // Settings are recorded in `gone`, not in `pushed`, where opening a book is recorded.
    EXPECT_EQ(_navigator.gone, QStringList{QStringLiteral("/settings")});
}

TEST_F(LoansScreenTest, OverHttpTheTimerAloneKeepsTheListsFresh) {
    // Replaces the native backend that SetUp made. Over HTTP the screen cannot subscribe to the
    // core's nudges, and it writes that to the log instead of failing.
    start(CatalogMode::Http);
    LoansScreen& screen = open("tab=requests&sub=connections",
                               {.canLendBooks = true, .connectionValidationEnabled = true, .remoteReachableEnabled = true});
    EXPECT_FALSE(screen.subscribedToNudges());
    bool logged = false;
    for (const QString& line : test_support::LogCapture::lines())
        logged = logged || line.startsWith(QStringLiteral("LoansScreen: failed to subscribe to nudge stream: "));
    EXPECT_TRUE(logged);
    ASSERT_NE(screen.requestsSubTabs(), nullptr);
    // Borrowing is off, so two sub tabs remain of three, and connections, asked for by the route,
    // sits at position 1 and not 2.
    EXPECT_EQ(screen.requestsSubTabs()->count(), 2);
    EXPECT_EQ(screen.requestsSubTabs()->currentIndex(), 1);
    EXPECT_TRUE(screen.refreshTimer()->isActive());
}

TEST_F(LoansScreenTest, Screenshots) {
    for (const char* style : {"default", "dark"}) {
        useTheme(QLatin1String(style));
        start(CatalogMode::Native);
        // Applied a second time because start() builds a new ThemeProvider, which the next screen
        // will read.
        useTheme(QLatin1String(style));
        {
            // This reference ends with the next open(), which replaces the screen, so the block
            // keeps its name from being used after that.
            LoansScreen& empty = open("tab=lent");
            EXPECT_TRUE(empty.lentTab()->showsEmptyState());
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(empty, QStringLiteral("loans_lent_empty_%1").arg(QLatin1String(style)))));
            // Moves the bar's own selection, while the signal below is what tells the screen to
            // change its page.
            empty.header()->tabBar()->setCurrentIndex(1);
            emit empty.header()->tabTapped(1);
            test_support::saveScreenshot(empty, QStringLiteral("loans_borrowed_empty_%1").arg(QLatin1String(style)));
        }
        const QString ada = contact("Ada Lovelace");
        const QString bob = contact("Bob");
        lend("Middlemarch", ada, "2025-05-01", "2025-06-01");
        lend("The Left Hand of Darkness, a rather long title that needs two lines", bob, "2025-06-02", "2025-07-15");
        const QString back = lend("Emma", ada, "2025-04-12", "2025-05-03");
        // One loan of the three is returned, so the picture holds an overdue, a running and a
        // returned card.
        test_support::waitFor(lending().returnLoan(back));
        borrow("Dune", QStringLiteral("2025-06-01"), std::nullopt, "2025-05-01", QStringLiteral("Anna"));
        borrow("Ulysses", std::nullopt, QStringLiteral("Borrowed from Kim"), "2025-06-02");
        // Network discovery adds Requests in front, so Lent is 1 and Borrowed 2. The tab numbers
        // sent below depend on this.
        LoansScreen& filled = open("tab=lent", {.canLendBooks = true, .canBorrowBooks = true, .networkDiscoveryEnabled = true});
        EXPECT_EQ(filled.currentMainTab(), 1);
        EXPECT_EQ(cardCount(filled.lentTab()), 3);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(filled, QStringLiteral("loans_lent_filled_%1").arg(QLatin1String(style)))));
        emit filled.header()->tabTapped(2);
        test_support::saveScreenshot(filled, QStringLiteral("loans_borrowed_filled_%1").arg(QLatin1String(style)));
        filled.resize(360, 700);
        emit filled.header()->tabTapped(1);
        test_support::saveScreenshot(filled, QStringLiteral("loans_lent_narrow_%1").arg(QLatin1String(style)));
        emit filled.header()->tabTapped(0);
        test_support::saveScreenshot(filled, QStringLiteral("loans_requests_frame_%1").arg(QLatin1String(style)));
        // A separate screen with all switches off. The filled one stays open beside it until the
        // next round replaces it.
        LoansScreen off(loans_rules::LoansRoute{}, deps(loans_rules::LoanSwitches{}));
        off.resize(560, 760);
        off.show();
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(off, QStringLiteral("loans_disabled_%1").arg(QLatin1String(style)))));
    }
}

}  // namespace
