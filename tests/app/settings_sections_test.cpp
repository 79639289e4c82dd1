// The settings page's modules, backup and security, contact and content sections, and the
// migration page: the switches' visibility table and search, a module switch reaching the core
// (both modes) and the shell, the loan rules' failure paths, the second factor set up and then
// used against the real standalone server, the undo tile, and each section's look.

#include <gtest/gtest.h>

#include "widgets/messages/app_snack_bar.h"
#include "backends/http_account_backend.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "login_test_server.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "models/book.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include <QDialog>
#include "platform/http_client.h"
#include "platform/http_types.h"
#include "state/app_globals.h"
#include "state/settings_sync.h"
#include "state/ownership_preference_provider.h"
#include "screens/backup/rollback_tile.h"
#include "screens/settings/backup_recovery_section.h"
#include "screens/settings/connection_validation_confirm.h"
#include "screens/settings/loan_settings_card.h"
#include "screens/settings/migration_wizard_screen.h"
#include "screens/settings/modules_section.h"
#include "screens/settings/second_factor_dialog.h"
#include "screens/settings/settings_module.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_section_card.h"
#include "screens/settings/settings_springboard.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/modal_overlay.h"
#include "screens/backup/data_actions_section.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/settings_tile.h"
#include "widgets/shell/scaffold_with_nav.h"

namespace {

using test_support::spinUntil;

// A lending backend whose loan rules answer as a test says; everything else is unused.
class ScriptedLoanRules final : public LendingBackend {
public:
    // Both flags are read on every call, so a test can let the first read fail, clear the flag,
    // and have a retry through the same backend succeed.
    bool failReads = false;
    bool failWrites = false;
    // The order is default loan days, a flag, then reminder days: a test below stores {5, false,
    // 1} and expects 5 on the days label and the reminder at 1.
    LoanSettings stored{30, true, 3};
    // Holds what was asked for, not what was accepted, so a refused change is in here too.
    QList<LoanSettings> sent;

    QCoro::Task<LoanSettings> getLoanSettings() override {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // reaches whoever awaits it, as a failed call to a real core would.
        if (failReads) throw std::runtime_error("core unreachable");
        co_return stored;
    }
    QCoro::Task<LoanSettings> updateLoanSettings(LoanSettings settings) override {
        // Recorded before the failure check, so a test can count attempts even while writes are
        // refused.
        sent.append(settings);
        if (failWrites) throw std::runtime_error("disk full");
        // Reached only when the write is accepted. After a refusal the old value stays, and that
        // is what the card has to fall back to.
        stored = settings;
        co_return stored;
    }

    QCoro::Task<std::optional<int>> getBookLoanDuration(QString) override { co_return std::nullopt; }
    QCoro::Task<> setBookLoanDuration(QString, std::optional<int>) override { co_return; }
    // Follows the stored rules and ignores the book, in line with getBookLoanDuration above, which
    // reports no override for any book.
    QCoro::Task<int> getEffectiveLoanDuration(QString) override { co_return stored.defaultLoanDurationDays; }

    QCoro::Task<QList<Contact>> getContacts(std::optional<QString>, std::optional<int>, std::optional<QString>) override { co_return {}; }
    // With no co_return in the body this is a plain function, so it throws at the call itself and
    // not when the task is awaited. A test that strays into the contact methods stops right there.
    QCoro::Task<Contact> getContact(QString) override { throw std::logic_error("unused"); }
    QCoro::Task<Contact> createContact(Contact) override { throw std::logic_error("unused"); }
    QCoro::Task<Contact> updateContact(Contact) override { throw std::logic_error("unused"); }
    QCoro::Task<> deleteContact(QString) override { co_return; }
    QCoro::Task<QList<Loan>> getLoans(std::optional<QString>) override { co_return {}; }
    QCoro::Task<QString> createLoan(NewLoan) override { co_return {}; }
    QCoro::Task<> returnLoan(QString) override { co_return; }
    QCoro::Task<QList<Copy>> getBorrowedCopies() override { co_return {}; }
    QCoro::Task<> recordSale(QString, double, std::optional<QString>, std::optional<QString>) override { co_return; }
    QCoro::Task<SalesStatistics> getSalesStatistics() override { co_return {}; }
    QCoro::Task<QList<WishlistProvider>> getWishlistProviders() override { co_return {}; }
    QCoro::Task<QList<WishlistProvider>> getIsbnProviders(QStringList) override { co_return {}; }
    QCoro::Task<QList<WishlistSeeker>> getWishlistSeekers(QString) override { co_return {}; }
    QCoro::Task<PeerLoanOffer> offerLoanToPeer(int, std::optional<QString>, std::optional<QString>) override { co_return {}; }
    QCoro::Task<PeerBorrowReply> requestBookByUrl(QString, QString, QString) override { co_return {}; }
    QCoro::Task<PeerBorrowReply> requestBook(int, QString, QString) override { co_return {}; }
    QCoro::Task<QList<BorrowedCopy>> getBorrowedCopyEntries() override { co_return {}; }
    QCoro::Task<bool> returnBorrowedCopy(QString) override { co_return false; }
    QCoro::Task<int64_t> countReturnedLoans() override { co_return 0; }
    QCoro::Task<int64_t> deleteReturnedLoans() override { co_return 0; }
    QCoro::Task<int64_t> countClosedIncomingRequests() override { co_return 0; }
    QCoro::Task<int64_t> countClosedOutgoingRequests() override { co_return 0; }
    QCoro::Task<int64_t> deleteClosedIncomingRequests() override { co_return 0; }
    QCoro::Task<int64_t> deleteClosedOutgoingRequests() override { co_return 0; }
    // Neither callback is kept, so no nudge ever arrives through this backend, and a caller has to
    // accept a null subscription.
    std::unique_ptr<RelayNudgeSubscription> subscribeRelayNudges(std::function<void()>, std::function<void(QString)>) override {
        return nullptr;
    }
};

// Fixture for the modules section over fake settings and a fake navigator. The section is built by
// open() and not by SetUp, so a test can first set the flags, the locale or the backend that the
// section should find when it starts.
class SettingsModulesTest : public ::testing::Test {
protected:
    void SetUp() override { TranslationService::loadTranslations(); }
    void TearDown() override {
        _section.reset();
        // This flag is global to the process and one test below switches it off. Without the reset
        // the tests that run later would start with sub-shelves disabled.
        hierarchicalTagsEnabled = true;
    }

    // Builds and shows the section over pointers borrowed from the fixture. Lending may stay null
    // for tests that don't need loan rules. The returned reference holds until TearDown or a
    // second call to open().
    ModulesSection& open(LendingBackend* lending = nullptr) {
        _services.settings = _settings.provider.get();
        ThemeProvider* theme = _settings.provider.get();
        // The locale goes in as a callback on the provider and not as a value. The raw pointer
        // stays good because TearDown drops the section while _settings is still alive.
        _services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        _services.lending = lending;
        _services.ownership = &_ownership;
        _services.preferences = _settings.store.get();
        _services.navigator = &_navigator;
        _section = std::make_unique<ModulesSection>(_services, _state);
        _section->resize(700, 2400);
        _section->show();
        return *_section;
    }

    shell_fakes::Settings _settings;
    // Initialised from the store inside _settings, so it has to stay declared after it: members
    // are built in the order of their declaration.
    OwnershipPreferenceProvider _ownership{*_settings.store};
    shell_fakes::FakeNavigator _navigator;
    SettingsSectionServices _services;
    SettingsPageState _state;
    // Declared after the services and the page state it is built on, so it would be destroyed
    // before them even without the reset in TearDown.
    std::unique_ptr<ModulesSection> _section;
};

TEST_F(SettingsModulesTest, EachSwitchShowsByItsRule) {
    using S = ThemeProvider::Switch;
    // One line of the visibility table. The switches in "set" go on top of the all-on baseline,
    // "hidden" lists the row numbers that must then be gone, and "what" names the case in a
    // failure message.
    struct Case {
        const char* what;
        std::vector<std::pair<S, bool>> set;
        std::vector<int> hidden;
    };
    // The first case doubles as the baseline for the others. Rows can depend on several switches:
    // row 8 is hidden by discovery, gamification or network gamification going off, row 7 by the
    // first two of these. The discovery case turns three other switches on explicitly, to show
    // that discovery being off wins over them.
    const Case cases[] = {
        {"games, gamification, discovery, collections, notifications on", {{S::GamesEnabled, true}, {S::GamificationEnabled, true},
          {S::NetworkDiscoveryEnabled, true}, {S::NetworkGamificationEnabled, true}, {S::CollectionsEnabled, true},
          {S::NotificationsEnabled, true}}, {}},
        {"games off", {{S::GamesEnabled, false}}, {4, 5, 6}},
        {"discovery off", {{S::NetworkDiscoveryEnabled, false}, {S::NetworkGamificationEnabled, true},
          {S::ShareGamificationStats, true}, {S::AllowPrivateBooks, true}}, {7, 8, 20}},
        {"gamification off", {{S::GamificationEnabled, false}}, {7, 8}},
        {"network gamification off", {{S::NetworkGamificationEnabled, false}}, {8}},
        {"collections off", {{S::CollectionsEnabled, false}}, {10}},
        {"notifications off", {{S::NotificationsEnabled, false}}, {24, 25, 26}},
    };
    ThemeProvider& s = *_settings;
    for (const Case& c : cases) {
        // Reapplied for every case so that nothing leaks from the one before. Without it, "games
        // off" would keep rows 4, 5 and 6 hidden in the discovery case, which does not list them.
        for (const auto& [id, on] : cases[0].set) s.setSwitch(id, on);
        for (const auto& [id, on] : c.set) s.setSwitch(id, on);
        for (const modules_section::SwitchRow& row : modules_section::switchRows()) {
            // A row that is not listed is expected to show, so each case checks the whole table
            // both ways. A new row with a rule of its own needs its number added to the cases that
            // hide it.
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), row.number) != c.hidden.end();
            EXPECT_EQ(modules_section::rowShown(row.number, s), !hidden) << c.what << ": row " << row.number;
        }
    }
    // The page follows the same rule as the flags move.
    ModulesSection& section = open();
    s.setSwitch(S::NotificationsEnabled, false);
    EXPECT_TRUE(spinUntil([&] { return section.rowCard(24)->isHidden(); }));
    // isVisibleTo asks whether the row would show if the section did, so the answer doesn't depend
    // on the state of the window around it.
    EXPECT_TRUE(section.rowCard(23)->isVisibleTo(&section));
}

TEST_F(SettingsModulesTest, SwitchesWriteTheirFlagsAndGamesCarryTheirGames) {
    ModulesSection& section = open();
    ThemeProvider& s = *_settings;
    // Games off hides the three games and turns them off; on again turns all three on.
    s.setHangmanEnabled(false);
    // Hangman is already off at this point. When games come back on, finding it on proves that all
    // three games are set, and not that their earlier states are restored.
    section.rowSwitch(3)->click();
    // Waits for the flag and the card together, since the row may be hidden a turn of the event
    // loop after the flag has changed.
    ASSERT_TRUE(spinUntil([&] { return !s.gamesEnabled() && section.rowCard(4)->isHidden(); }));
    EXPECT_FALSE(s.memoryGameEnabled());
    section.rowSwitch(3)->click();
    ASSERT_TRUE(spinUntil([&] { return s.gamesEnabled() && !section.rowCard(6)->isHidden(); }));
    EXPECT_TRUE(s.hangmanEnabled() && s.memoryGameEnabled() && s.slidingPuzzleEnabled());
    EXPECT_TRUE(section.rowSwitch(6)->isChecked());

    // The carousel switches show the inverse of their hidden flags.
    EXPECT_TRUE(section.rowSwitch(12)->isChecked());
    section.rowSwitch(12)->click();
    EXPECT_TRUE(s.carouselHiddenOwnLib());
    // Read from the store as well as from the provider, to show that the flag was written under
    // its key and isn't just held in memory.
    EXPECT_EQ(_settings.store->getBool(QStringLiteral("carousel_hidden_own_lib")), std::optional<bool>(true));
    EXPECT_TRUE(spinUntil([&] { return !section.rowSwitch(12)->isChecked(); }));

    // Books not owned: "all" when on, no scope (never "library") when off.
    section.rowSwitch(11)->click();
    EXPECT_EQ(_ownership.ownershipScope(), std::optional<QString>(QStringLiteral("all")));
    section.rowSwitch(11)->click();
    EXPECT_EQ(_ownership.ownershipScope(), std::nullopt);

    // The log tile follows its switch and opens the log.
    EXPECT_TRUE(section.operationLogTile()->isHidden());
    section.rowSwitch(27)->click();
    ASSERT_TRUE(spinUntil([&] { return !section.operationLogTile()->isHidden(); }));
    auto* tile = section.operationLogTile()->findChild<SettingsTile*>();
    // Opened by keyboard on purpose: this also checks that the tile takes focus and that Return
    // activates it.
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    // Compares the whole list, so a second push or a different route fails the test as much as a
    // missing one.
    EXPECT_TRUE(spinUntil([&] { return _navigator.pushes == QStringList{QStringLiteral("/operation-log")}; }));

    // The audiobook switch is stored at once and read at the next start, which the user is told.
    section.rowSwitch(15)->click();
    // Checked straight after the click with no wait, because the flag has to be set before the
    // click handler returns.
    EXPECT_TRUE(s.audioEnabled());
    SnackBarMessenger* messenger = SnackBarMessenger::of(&section);
    ASSERT_TRUE(messenger && messenger->current());
    EXPECT_FALSE(messenger->current()->message().isEmpty());
    // Takes the notice down again so that it isn't still on show during the next step.
    messenger->hideCurrent();

    // Sub-shelves: the run's flag and the stored key at once, read again at the next start.
    section.hierarchicalSwitch()->click();
    // Both places are checked at once after the click: the global that the running app reads, and
    // the stored key that has to agree with it.
    EXPECT_FALSE(hierarchicalTagsEnabled);
    EXPECT_EQ(_settings.store->getBool(QStringLiteral("enableHierarchicalTags")), std::optional<bool>(false));
}

TEST_F(SettingsModulesTest, SearchHidesOnlyTheSwitchCardsThatDoNotMatch) {
    // The search below types the English word "loan", so the language is fixed before the section
    // is built.
    _settings->setLocale(language_constants::LocaleTag(QStringLiteral("en")));
    ModulesSection& section = open(nullptr);
    // Even without a lending backend the card reports that it has tried. Waiting for that first
    // keeps the end of its load from falling in the middle of the visibility checks.
    ASSERT_TRUE(spinUntil([&] { return section.loanCard()->attempted(); }));
    const QString title = _services.translate(QStringLiteral("auto_approve_loans_title"));
    _state.query = title;
    // The query is a plain field and tells nobody when it is written, so the signal has to be sent
    // by hand after each change.
    emit _state.queryChanged();
    // The filter runs inside the emit, so the result can be read right away. Searching for a
    // complete title leaves the one row that carries it.
    EXPECT_EQ(section.shownRows(), std::vector<int>{17});
    // The loan card sits in a wrapper, and it is the wrapper that the search hides. The full title
    // doesn't match it, while the shorter "loan" further down brings it back.
    EXPECT_TRUE(section.loanCard()->parentWidget()->isHidden());
    // The sub-shelves switch takes no part in the search and stays put whatever is typed.
    EXPECT_TRUE(section.hierarchicalSwitch()->isVisibleTo(&section));
    _state.query = QStringLiteral("loan");
    emit _state.queryChanged();
    EXPECT_FALSE(section.loanCard()->parentWidget()->isHidden());
    _state.query.clear();
    emit _state.queryChanged();
    // A lower bound and not an exact count: with the query cleared, rows can still be hidden by
    // the switches they depend on.
    EXPECT_GT(section.shownRows().size(), 20u);
}

TEST_F(SettingsModulesTest, LoanRulesStepWithinTheirBoundsAndAFailedChangeGoesBack) {
    ScriptedLoanRules rules;
    // One reminder day is the lower bound, so the card starts with that minus button disabled.
    // Five loan days leave room for the long press to go down.
    rules.stored = {5, false, 1};
    ModulesSection& section = open(&rules);
    LoanSettingsCard& card = *section.loanCard();
    ASSERT_TRUE(spinUntil([&] { return card.phase() == LoanSettingsCard::Phase::Ready; }));
    using F = LoanSettingsCard::Field;
    EXPECT_FALSE(card.minusButton(F::ReminderDays)->isEnabled());
    EXPECT_EQ(card.valueLabel(F::DefaultDays)->text(), QStringLiteral("5 ") + _services.translate(QStringLiteral("loan_duration_days_suffix")));
    // A long press at 5 gives 1, where the minus button stops.
    QTest::mousePress(card.valueLabel(F::DefaultDays), Qt::LeftButton);
    // The mouse button stays down while the event loop runs, which is what lets the press count as
    // a long one. Releasing it before the value has changed would turn it into an ordinary click.
    ASSERT_TRUE(spinUntil([&] { return card.shown().defaultLoanDurationDays == 1; }));
    QTest::mouseRelease(card.valueLabel(F::DefaultDays), Qt::LeftButton);
    EXPECT_FALSE(card.minusButton(F::DefaultDays)->isEnabled());
    // The whole press is a single write: the backend gets {1, false, 1} once, not one change for
    // each day between 5 and 1.
    ASSERT_TRUE(spinUntil([&] { return rules.sent.size() == 1; }));
    EXPECT_EQ(rules.sent.back(), (LoanSettings{1, false, 1}));

    // A refused change says so and shows what the core kept.
    rules.failWrites = true;
    // Capturing starts before the click, so that the error line logged by the refused write is
    // caught.
    test_support::LogCapture log;
    QSignalSpy finished(&card, &LoanSettingsCard::updateFinished);
    card.plusButton(F::ReminderDays)->click();
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    // The click asks for 2 reminder days and the backend refuses, so the card must be back at the
    // accepted {1, false, 1}.
    EXPECT_EQ(card.shown(), (LoanSettings{1, false, 1}));
    // Checks the text the user sees as well as the value behind it. Including the blank tells "1 "
    // apart from a number such as 10.
    EXPECT_EQ(card.valueLabel(F::ReminderDays)->text().left(2), QStringLiteral("1 "));
    EXPECT_TRUE(test_support::LogCapture::has(QStringLiteral("Error updating reminder days: disk full")));
}

TEST_F(SettingsModulesTest, AFailedReadShowsTheCardDisabledWithARetryAndSendsNothing) {
    ScriptedLoanRules rules;
    // Set before open(), because the card starts its first read once the section exists.
    rules.failReads = true;
    test_support::LogCapture log;
    ModulesSection& section = open(&rules);
    LoanSettingsCard& card = *section.loanCard();
    ASSERT_TRUE(spinUntil([&] { return card.phase() == LoanSettingsCard::Phase::Failed; }));
    EXPECT_TRUE(test_support::LogCapture::has(QStringLiteral("Error loading loan settings: core unreachable")));
    // A failed read must not make the card disappear: the user needs it to see the failure and to
    // reach the retry button.
    EXPECT_FALSE(section.loanCard()->parentWidget()->isHidden());
    EXPECT_FALSE(card.plusButton(LoanSettingsCard::Field::DefaultDays)->isEnabled());
    EXPECT_TRUE(card.retryButton()->isVisibleTo(&card));
    // Goes past the disabled buttons by calling the setter directly. The card itself has to
    // refuse, because without a successful read it doesn't know which rules it would be
    // overwriting.
    card.setDefaultDays(22);
    EXPECT_TRUE(rules.sent.isEmpty());

    // The same backend now answers, so the retry must lead from Failed to Ready, show the stored
    // {30, true, 3}, and enable the buttons again.
    rules.failReads = false;
    card.retryButton()->click();
    ASSERT_TRUE(spinUntil([&] { return card.phase() == LoanSettingsCard::Phase::Ready; }));
    EXPECT_EQ(card.shown(), rules.stored);
    EXPECT_FALSE(card.retryButton()->isVisibleTo(&card));
    EXPECT_TRUE(card.plusButton(LoanSettingsCard::Field::DefaultDays)->isEnabled());
}

TEST_F(SettingsModulesTest, TurningLendingOffWhileCopiesAreLentOutAsksFirst) {
    // Uses the real core and not the scripted backend, whose list of loans is empty: the question
    // depends on a loan that exists.
    test_support::CatalogBackend backend(test_support::CatalogMode::Native);
    LendingBackend& lending = backend.lending();
    // The set-up has a fixed order, since each record needs ids from earlier ones: the copy needs
    // the book, and the loan needs both the copy and the contact.
    const Book book = test_support::waitFor(backend.catalogue().createBook(BookChanges::fromFormMap(QJsonObject{{"title", "Emma"}})));
    const QString copy = *test_support::waitFor(backend.catalogue().createCopy(
                              CopyChanges::fromFormMap(QJsonObject{{"book_id", *book.id()}, {"status", "available"}})))
                              .id();
    const Contact bo = test_support::waitFor(lending.createContact(Contact({.name = QStringLiteral("Bo")})));
    test_support::waitFor(lending.createLoan(
        {.copyId = copy, .contactId = *bo.id(), .loanDate = QStringLiteral("2026-03-01"), .dueDate = QStringLiteral("2026-03-22")}));
    ThemeProvider& s = *_settings;
    // Set before the section opens, so that row 19 starts out checked and the first click below is
    // the one that turns lending off.
    s.setCanLendBooks(true);
    ModulesSection& section = open(&lending);
    // Finds the open question by its object name, since nothing hands the dialog to the test.
    // Returns null if none appears before spinUntil gives up, so each caller asserts on the result
    // first.
    const auto question = [] {
        QDialog* open = nullptr;
        spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Being visible is part of the test because a dialog that was just cancelled may
                // still exist for a moment. The second call must not pick up the first one again.
                if (w->objectName() == QLatin1String("loansConfirmDialog") && w->isVisible()) open = qobject_cast<QDialog*>(w);
            }
            return open != nullptr;
        });
        return open;
    };
    ASSERT_TRUE(section.rowSwitch(19)->isChecked());

    section.rowSwitch(19)->click();
    QDialog* asked = question();
    ASSERT_NE(asked, nullptr);
    // The number in the text is the count of lent copies, here the one loan made above.
    EXPECT_TRUE(asked->findChild<QLabel*>(QStringLiteral("loansConfirmText"))->text().startsWith(QStringLiteral("1 books are still lent out.")));
    asked->findChild<QPushButton*>(QStringLiteral("dialogCancel"))->click();
    // Cancelling has to undo the click: the switch goes back to checked, and the setting behind it
    // keeps its value.
    ASSERT_TRUE(spinUntil([&] { return section.rowSwitch(19)->isChecked(); }));
    EXPECT_TRUE(s.canLendBooks());

    section.rowSwitch(19)->click();
    asked = question();
    ASSERT_NE(asked, nullptr);
    asked->findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->click();
    // Waits for the setting and not for the switch, as the click alone may already have changed
    // how the switch looks.
    ASSERT_TRUE(spinUntil([&] { return !s.canLendBooks(); }));
    EXPECT_FALSE(section.rowSwitch(19)->isChecked());
}

// A module switch reaches the core in both modes, and the shell; the loan rules are the core's.
class ModuleSwitchBackendsTest : public ::testing::TestWithParam<test_support::CatalogMode> {
protected:
    void SetUp() override { TranslationService::loadTranslations(); }
    // Built from the test parameter, so every run gets a fresh backend of its own in the mode
    // under test.
    test_support::CatalogBackend _backend{GetParam()};
    shell_fakes::Settings _settings;
    shell_fakes::FakeNavigator _navigator;
};

TEST_P(ModuleSwitchBackendsTest, AModuleSwitchReachesTheCoreAndTheShell) {
    ThemeProvider& s = *_settings;
    // Has to exist before the first click. The section gets no backend except lending, so it is
    // this object that carries changed module switches from the settings to the core.
    SettingsSync sync(s, _backend.backends());
    SettingsSectionServices services;
    services.settings = &s;
    services.translate = [](const QString& key) { return key; };
    services.lending = &_backend.lending();
    SettingsPageState state;
    ScaffoldWithNav shell(s, _navigator, shell_fakes::englishLookup());
    // Made without a parent and then handed to the shell. The services and the page state are
    // declared before the shell, so they are still there when the shell is destroyed at the end of
    // the test.
    auto* section = new ModulesSection(services, state);
    shell.setChild(section);
    shell.resize(800, 700);
    shell.show();
    // Looks for the entry by its route, which doesn't change with the language as its label does.
    const auto hasLoans = [&] {
        for (const nav_shell::NavItem& item : shell.navItems()) {
            if (item.route == QLatin1String("/requests")) return true;
        }
        return false;
    };
    // Makes sure the entry is there to begin with. Otherwise its absence later on would prove
    // nothing.
    ASSERT_TRUE(hasLoans());

    // Quotes off: the core's module list loses it (a core server too, which keeps no sources).
    ASSERT_TRUE(s.quotesEnabled());
    section->rowSwitch(1)->click();
    ASSERT_TRUE(spinUntil([&] { return !s.quotesEnabled(); }));
    QJsonArray modules;
    // The change reaches the core some time after the click. A list that hasn't been written yet
    // reads as empty, so the request is repeated until there is something in it.
    ASSERT_TRUE(spinUntil([&] {
        // The in-process core keeps the list behind its own server.
        HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(_backend.port())});
        HttpRequest read;
        read.path = QStringLiteral("/api/config");
        const HttpResponse config = GetParam() == test_support::CatalogMode::Native
                                        ? test_support::waitFor(local.send(read))
                                        : test_support::waitFor(_backend.api().sendToCore(read));
        modules = config.body->toObject().value(QStringLiteral("enabled_modules")).toArray();
        return !modules.isEmpty();
    }));
    EXPECT_FALSE(modules.contains(QStringLiteral("quotes")));
    // A module that stayed on must still be listed. This tells "quotes was taken out" apart from a
    // list that lost more than it should.
    EXPECT_TRUE(modules.contains(QStringLiteral("gamification")));

    // Neither lending nor borrowing: the shell drops the loans entry.
    section->rowSwitch(18)->click();
    section->rowSwitch(19)->click();
    EXPECT_TRUE(spinUntil([&] { return !hasLoans(); }));

    // The loan rules: the core's in native mode; a core server keeps none, so the card says so.
    LoanSettingsCard& card = *section->loanCard();
    // Becomes true whether the read worked or not, so the same wait serves both modes and the
    // phase is checked afterwards.
    ASSERT_TRUE(spinUntil([&] { return card.attempted(); }));
    if (GetParam() == test_support::CatalogMode::Http) {
        EXPECT_EQ(card.phase(), LoanSettingsCard::Phase::Failed);
        // The steps below need rules that can be read and changed, which this mode doesn't have.
        return;
    }
    ASSERT_EQ(card.phase(), LoanSettingsCard::Phase::Ready);
    const LoanSettings before = card.shown();
    card.plusButton(LoanSettingsCard::Field::DefaultDays)->click();
    QSignalSpy stored(&card, &LoanSettingsCard::updateFinished);
    ASSERT_TRUE(spinUntil([&] { return stored.count() == 1; }));
    // The first argument of the signal says whether the core accepted the change. A refused one is
    // reported through the same signal, so the count alone isn't enough.
    EXPECT_TRUE(stored.at(0).at(0).toBool());
    // Asks the core again and not the card, to show that the new value was really stored. One
    // click on plus is worth exactly one day.
    const LoanSettings after = test_support::waitFor(_backend.lending().getLoanSettings());
    EXPECT_EQ(after.defaultLoanDurationDays, before.defaultLoanDurationDays + 1);
}

// Runs the test above once for each mode, so an expectation that holds in just one of them has to
// ask GetParam() first, as the loan rules do.
INSTANTIATE_TEST_SUITE_P(BothModes, ModuleSwitchBackendsTest,
                         ::testing::Values(test_support::CatalogMode::Native, test_support::CatalogMode::Http));

// The second factor, set up from the backup section and then asked at the next login.
class SecondFactorSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        _token = _server.signIn();
        // A member can't be captured by value under its own name, so the token is copied to a
        // local first. The callback then owns its string and doesn't depend on the fixture.
        const QString token = _token;
        _api = std::make_unique<ApiService>(
            [token]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(token); }, _server.baseUrl());
        _account = std::make_unique<HttpAccountBackend>(*_api);
    }
    void TearDown() override {
        // Taken down from user to used: the screen calls the account backend, and that one holds a
        // reference to the API service.
        _screen.reset();
        _account.reset();
        _api.reset();
    }

    test_support::LoginTestServer _server;
    QString _token;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<HttpAccountBackend> _account;
    shell_fakes::Settings _settings;
    shell_fakes::FakeNavigator _navigator;
    std::unique_ptr<SettingsScreen> _screen;
};

TEST_F(SecondFactorSetupTest, TheSwitchSetsUpTotpAndTheNextLoginAsksForIt) {
    SettingsSectionRegistry registry = settings_module::sections();
    SettingsScreenDeps deps;
    deps.services.settings = _settings.provider.get();
    // Returns the key itself, so the checks below can compare labels with keys such as "disabled"
    // or "invalid_code" and don't break when a translation is reworded.
    deps.services.translate = [](const QString& key) { return key; };
    deps.services.account = _account.get();
    deps.services.navigator = &_navigator;
    deps.sections = &registry;
    AccountBackend* account = _account.get();
    // The screen reads the user from the test server, so the second factor's row reflects what
    // that server really holds.
    deps.loadUserInfo = [account] { return account->getMe(); };
    _screen = std::make_unique<SettingsScreen>(std::move(deps), std::nullopt);
    _screen->resize(800, 900);
    _screen->show();
    // The row's state comes from the user record, so nothing on the page is checked before that
    // has been loaded.
    ASSERT_TRUE(spinUntil([&] { return !_screen->isLoading(); }));
    SettingsSectionCard* card = _screen->card(QStringLiteral("backup_recovery_"));
    card->setExpanded(true);
    auto* section = qobject_cast<BackupRecoverySection*>(card->body());
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(section->secondFactorTile()->isVisibleTo(section));
    EXPECT_EQ(section->secondFactorTile()->subtitleLabel()->text(), QStringLiteral("disabled"));

    // A QPointer turns null when the dialog is deleted. The test relies on this below to tell a
    // dialog that stayed open from one that has closed.
    QPointer<SecondFactorDialog> dialog;
    // Connected before the click, because the section announces the dialog through this signal and
    // the test has no other hold on it.
    QObject::connect(section, &BackupRecoverySection::secondFactorDialogOpened, section,
            [&](QWidget* opened) { dialog = qobject_cast<SecondFactorDialog*>(opened); });
    section->secondFactorSwitch()->click();
    // The switch shows what the server holds until the set-up is done.
    EXPECT_FALSE(section->secondFactorSwitch()->isChecked());
    ASSERT_TRUE(spinUntil([&] { return !dialog.isNull(); }));
    const QString secretText = dialog->secretLabel()->text();
    // The label reads as a caption, a colon, a blank and then the secret. With "secret: ABCD" the
    // separator is found at 6, so the text from position 8 on is "ABCD".
    const QString secret = secretText.mid(secretText.indexOf(QStringLiteral(": ")) + 2);
    ASSERT_FALSE(secret.isEmpty());

    // A code of the wrong length is refused here; a wrong code by the server, and the dialog stays.
    QSignalSpy verified(dialog.data(), &SecondFactorDialog::verifyFinished);
    dialog->codeField()->setText(QStringLiteral("12345"));
    dialog->verifyButton()->click();
    // No wait here: a code of five digits must be turned down on the spot, before any request is
    // sent.
    ASSERT_EQ(verified.count(), 1);
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("invalid_code"));
    const QString right = test_support::LoginTestServer::totpCode(secret);
    // Any fixed code could by chance be the valid one at this moment. Should that be 000000, then
    // 111111 is sent, so the wrong code always differs from the right one.
    const QString wrong = right == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    dialog->codeField()->setText(wrong);
    dialog->verifyButton()->click();
    // This time the answer comes from the server, so the second result has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return verified.count() == 2; }));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("verification_failed"));
    ASSERT_FALSE(dialog.isNull());

    // The authenticator's code, with blanks around it, turns it on; the page reads it back.
    dialog->codeField()->setText(QStringLiteral(" ") + right + QStringLiteral(" "));
    // The field now holds eight characters for a six-digit code, so it passes only if the blanks
    // are stripped before the length is checked.
    dialog->verifyButton()->click();
    // The dialog goes away by itself after a success; the switch follows once the page has read
    // the user again.
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    ASSERT_TRUE(spinUntil([&] { return section->secondFactorSwitch()->isChecked(); }));
    EXPECT_EQ(section->secondFactorTile()->subtitleLabel()->text(), QStringLiteral("enabled"));

    // The next login needs the second factor, and a later code lets it in.
    const LoginResult asked = test_support::waitFor(_account->login(QLatin1String(test_support::LoginTestServer::kUser),
                                                                    QLatin1String(test_support::LoginTestServer::kPassword)));
    // The password is right and still doesn't sign the user in by itself, which shows that the
    // set-up took effect on the server and not just on the page.
    EXPECT_EQ(asked.outcome, LoginResult::Outcome::CodeRequired);
    const LoginResult in = test_support::waitFor(_account->loginMfa(QLatin1String(test_support::LoginTestServer::kUser),
                                                                   QLatin1String(test_support::LoginTestServer::kPassword),
                                                                   test_support::LoginTestServer::totpCode(secret, 1)));
    EXPECT_EQ(in.outcome, LoginResult::Outcome::SignedIn);
    EXPECT_FALSE(in.token.isEmpty());
}

// The undo of the last restore, and the question before connection validation goes off, over
// the real core.
class SettingsCoreActionsTest : public ::testing::Test {
protected:
    test_support::CatalogBackend _backend{test_support::CatalogMode::Native};
};

TEST_F(SettingsCoreActionsTest, TheUndoTileIsHiddenWithoutAPointAndSaysTheAgeOfOne) {
    const TranslateFn en = test_support::english();
    // Ages are in seconds and the undo lasts 24 hours, 86400 seconds, with both figures rounded
    // down. An age of 86000 is 23 full hours and leaves 400 seconds, so 6 minutes. At 90000 the
    // time is already over, and what remains is shown as 0 and not as a negative number.
    const struct {
        int64_t age;
        const char* text;
    } cases[] = {
        {30, "Restored 0 min ago; can be undone for 23 h more"},
        {3599, "Restored 59 min ago; can be undone for 23 h more"},
        {7200, "Restored 2 h ago; can be undone for 22 h more"},
        {86'000, "Restored 23 h ago; can be undone for 6 min more"},
        {90'000, "Restored 1 d ago; can be undone for 0 min more"},
    };
    for (const auto& c : cases) EXPECT_EQ(RollbackTile::subtitleOf(en, c.age), QLatin1String(c.text)) << c.age;

    RollbackTileDeps deps;
    deps.backup = &_backend.backends().backup();
    deps.liveDbPath = _backend.databasePath();
    int exits = 0;
    // Replaces the real exit with a counter, so that a tile which tried to end the process would
    // fail the check at the end and not kill the test run.
    deps.exitProcess = [&](int) { ++exits; };
    RollbackTile tile(deps);
    tile.show();
    // The tile first has to ask the backend for a restore point. Whether it stays hidden is known
    // when that answer is in.
    ASSERT_TRUE(spinUntil([&] { return !tile.isLoading(); }));
    EXPECT_FALSE(tile.point().has_value());
    EXPECT_FALSE(tile.isVisible());

    // In HTTP mode the core server keeps none: hidden as well.
    test_support::CatalogBackend server(test_support::CatalogMode::Http);
    deps.backup = &server.backends().backup();
    RollbackTile remote(deps);
    ASSERT_TRUE(spinUntil([&] { return !remote.isLoading(); }));
    EXPECT_FALSE(remote.isVisible());
    // Loading a tile must not end the process, whichever backend it talks to.
    EXPECT_EQ(exits, 0);
}

TEST_F(SettingsCoreActionsTest, ValidationGoesOffWithoutAQuestionWhenNobodyWaits) {
    const TranslateFn tr = [](const QString& key) { return key; };
    // The count is put in place of {count} in the translated text, so a translation can place the
    // number where its grammar needs it.
    EXPECT_EQ(connection_validation::confirmationText(3, [](const QString&) { return QStringLiteral("{count} waiting"); }),
              QStringLiteral("3 waiting"));
    QWidget page;
    page.show();
    // The fresh core has no peer waiting, so the answer is yes without a dialog. If a question did
    // open, nobody here would answer it and the task would not finish.
    EXPECT_TRUE(test_support::waitFor(connection_validation::confirmTurningOff(&page, _backend.backends().peers(), tr)));
}

// Each section, and the migration page, in light and dark, wide and narrow.
class SettingsSectionsLookTest : public ::testing::Test {
protected:
    // The theme is applied to the whole application and the loops end on the dark one, so the
    // default is put back for the tests that follow.
    void TearDown() override { applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3))); }
    shell_fakes::Settings _settings;
    shell_fakes::FakeNavigator _navigator;
};

TEST_F(SettingsSectionsLookTest, SectionsAndTheMigrationPageRender) {
    TranslationService::loadTranslations();
    ScriptedLoanRules rules;
    OwnershipPreferenceProvider ownership(*_settings.store);
    // Never asked: the look needs only the second factor's row.
    ApiService api([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, QStringLiteral("http://127.0.0.1:9"));
    HttpAccountBackend account(api);
    SettingsSectionRegistry registry = settings_module::sections();
    // The MCP card with its copy button.
    _settings->setSwitch(ThemeProvider::Switch::McpEnabled, true);
    // Two styles by two widths give four rounds. Each takes four sections and the migration page,
    // which makes 20 pictures.
    for (const char* style : {"default", "dark"}) {
        // The look is set in two places: the application's style here, and the provider's setting
        // on the next line, which the widgets built below are given.
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        _settings->setThemeStyle(QLatin1String(style));
        for (int width : {360, 820}) {
            // Gives every picture a name of its own: the modules section in dark at 360 is saved
            // as "settings_modules__dark_360".
            const QString suffix = QStringLiteral("_%1_%2").arg(QLatin1String(style)).arg(width);
            ThemeProvider* theme = _settings.provider.get();
            SettingsScreenDeps deps;
            deps.services.settings = theme;
            deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
            deps.services.lending = &rules;
            deps.services.ownership = &ownership;
            deps.services.navigator = &_navigator;
            deps.services.account = &account;
            auto backup = std::make_shared<BackupRecoveryDeps>();
            // A copy, because deps is moved into the page further down while the callback below
            // still needs the lookup.
            const TranslateFn tr = deps.services.translate;
            backup->entries = [tr] {
                BackupEntriesDeps entries;
                entries.actions.translate = tr;
                AutoBackupUiDeps card;
                card.translate = tr;
                entries.autoBackup = card;
                return entries;
            };
            deps.services.backup = backup;
            deps.sections = &registry;
            // Answers at once with a made-up user who has a password, so the page loads without
            // any server.
            deps.loadUserInfo = []() -> QCoro::Task<std::optional<UserInfo>> {
                UserInfo me;
                me.hasPassword = true;
                co_return me;
            };
            SettingsScreen page(std::move(deps), std::nullopt);
            page.resize(width, 900);
            page.show();
            ASSERT_TRUE(spinUntil([&] { return !page.isLoading(); }));
            for (const char* prefix : {"contact_details_", "content_", "backup_recovery_", "modules_"}) {
                SettingsSectionCard* card = page.card(QLatin1String(prefix));
                ASSERT_NE(card, nullptr) << prefix;
                card->setExpanded(true);
                if (QLatin1String(prefix) == QLatin1String("modules_")) {
                    auto* modules = qobject_cast<ModulesSection*>(card->body());
                    // The loan card fills in its values later than the rest. Waiting for its
                    // attempt keeps the picture from showing a half-loaded card.
                    ASSERT_TRUE(spinUntil([&] { return modules->loanCard()->attempted(); }));
                }
                // Gives the body its full height, so the picture shows the whole section and not
                // just what fits in the 900 pixels of the page. The width leaves out 32 pixels, so
                // a 360 page gives a body of 328.
                card->body()->resize(width - 32, card->body()->sizeHint().height());
                EXPECT_FALSE(test_support::isBlank(
                    test_support::saveScreenshot(*card->body(), QStringLiteral("settings_") + QLatin1String(prefix) + suffix)));
                // Closed again so that the next section is drawn with the others folded, whatever
                // its place in the list.
                card->setExpanded(false);
            }

            MigrationWizardDeps wizard;
            wizard.theme = theme;
            wizard.navigator = &_navigator;
            wizard.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
            int imports = 0;
            // Counts the calls and opens nothing, since a real import would wait for someone to
            // choose a file.
            wizard.importCsv = [&](QWidget*) { ++imports; };
            MigrationWizardScreen migration(wizard);
            migration.resize(width, 640);
            migration.show();
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(migration, QStringLiteral("migration_wizard") + suffix)));
            // What the cards do doesn't depend on style or width, so one of the four rounds is
            // enough to check it.
            if (width == 360 && QLatin1String(style) == QLatin1String("default")) {
                // The two steps: the import runs over the page, the shelves open on top of it.
                auto* csv = migration.findChild<QWidget*>(QStringLiteral("migrationCardCsv"));
                csv->setFocus();
                QTest::keyClick(csv, Qt::Key_Return);
                // Read without a wait, because the import has to start within the key press.
                EXPECT_EQ(imports, 1);
                QTest::keyClick(csv, Qt::Key_Tab);
                QWidget* shelves = migration.findChild<QWidget*>(QStringLiteral("migrationCardShelves"));
                // Tab must lead from the import card straight to the shelves card, so the two
                // steps can be walked through by keyboard in their order.
                EXPECT_EQ(QApplication::focusWidget(), shelves);
                QTest::mouseClick(shelves, Qt::LeftButton);
                // Asks whether the route is among the pushes and doesn't compare the whole list,
                // because the navigator belongs to the fixture and is shared by all the rounds.
                EXPECT_TRUE(spinUntil([&] { return _navigator.pushes.contains(QStringLiteral("/shelves-management")); }));
            }
        }
    }
}

// The backup sheet that the springboard tile and "focus=backup" open: the account tile and the
// backup entries under the body's title, without the section's other tiles; the account tile
// switches the body to the account summary it is given.
TEST_F(SettingsSectionsLookTest, TheBackupSheetHoldsTheAccountTileAndTheEntriesOnly) {
    TranslationService::loadTranslations();
    ThemeProvider* theme = _settings.provider.get();
    const TranslateFn tr = TranslationService::lookupFor([theme] { return theme->locale(); });
    for (const char* style : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        for (int width : {360, 820}) {
            QWidget host;
            host.resize(width, 900);
            host.show();
            BackupEntriesDeps entries;
            entries.actions.translate = tr;
            AutoBackupUiDeps card;
            card.translate = tr;
            entries.autoBackup = card;
            // Collects the widgets made by the callback below. Their parent owns them, so these
            // pointers are good just as long as the sheet's content lives.
            QList<QWidget*> summaries;
            // Stands in for the real account summary. The callback passed as the second argument
            // is left unused, because the test closes the sheet itself.
            backup_recovery_section::SheetAccountSummary summary = [&](QWidget* parent, std::function<void()>) {
                auto* shown = new QLabel(QStringLiteral("summary"), parent);
                summaries.append(shown);
                return shown;
            };
            QList<QWidget*> content{backup_recovery_section::buildSheetBody(tr, entries, summary)};
            // Started and not awaited, since the checks below have to run while the sheet is still
            // open.
            zone::spawn(settings_springboard::showCapabilitySheet(&host, tr, std::move(content)));
            ModalBottomSheet* sheet = nullptr;
            // The assignment inside the condition is intended: it keeps the sheet that was found
            // for the checks below while the wait tests it for null.
            ASSERT_TRUE(spinUntil([&] { return (sheet = ModalBottomSheet::openOn(&host)) != nullptr; }));
            auto* title = sheet->findChild<QLabel*>(QStringLiteral("backupSheetTitle"));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), tr(QStringLiteral("settings_goal_backup")));
            EXPECT_NE(sheet->findChild<DataActionsSection*>(), nullptr);
            // These tiles belong to the full section. Looking them up by object name proves that
            // the sheet left them out altogether and didn't just hide them.
            for (const char* absent : {"secondFactorTile", "sharedAccessTile", "duplicateBooksTile"})
                EXPECT_EQ(sheet->findChild<QWidget*>(QLatin1String(absent)), nullptr) << absent;
            auto* account = sheet->findChild<SettingsTile*>(QStringLiteral("accountSyncTile"));
            ASSERT_NE(account, nullptr);
            // Lets pending layout and paint events run, so the picture shows the sheet's finished
            // layout.
            QApplication::processEvents();
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
                *sheet->panel(), QStringLiteral("settings_backup_sheet_%1_%2").arg(QLatin1String(style)).arg(width))));
            emit account->activated();
            // The summary is built while the signal is being handled, and once: a second one would
            // mean that the body was switched twice.
            ASSERT_EQ(summaries.size(), 1);
            EXPECT_TRUE(sheet->isAncestorOf(summaries.front()));
            // The body is swapped inside the sheet that is already open. A different sheet here
            // would mean that a second one had been opened over it.
            EXPECT_EQ(ModalBottomSheet::openOn(&host), sheet);
            sheet->close();
            // Waits until the sheet is gone, because the host it lies on is destroyed at the end
            // of this round.
            ASSERT_TRUE(spinUntil([&] { return !ModalBottomSheet::openOn(&host); }));
        }
    }
}

}  // namespace
