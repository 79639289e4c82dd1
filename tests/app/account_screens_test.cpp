// The account screens: the household readers against the real core (the holder's rules, and
// what the section shows in each state as a table), the account screen over a scripted account
// (what each state shows and enables, the one child route at a time, the device icons), and the
// screens as they look, light and dark, wide and narrow.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>

#include "backends/account_backend.h"
#include "backends/native_account_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_book.h"
#include "platform/preferences_store.h"
#include "state/account_sync_provider.h"
#include "state/book_refresh_notifier.h"
#include "state/household_provider.h"
#include "state/theme_provider.h"
#include "screens/account/account_scan_qr_screen.h"
#include "screens/account/account_sync_screen.h"
#include "screens/account/household_readers_section.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/real_core_fixture.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using namespace std::chrono_literals;

// The locale is fixed to US English, so the tests can compare against literal texts whatever the
// machine's language. The tables are loaded before the lookup that reads them.
TranslateFn accountScreensEnglish() {
    TranslationService::loadTranslations();
    return TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
}

// The children now on screen: a rebuilt view's old widgets wait hidden for their deletion.
template <typename T>
QList<T*> accountShownChildren(QWidget* page, const QString& name) {
    // isVisibleTo asks whether a widget would show if the page did, so this also works on a page
    // that was never shown. A null name matches children of any name, which the tests use to reach
    // all the buttons.
    QList<T*> out;
    for (T* w : page->findChildren<T*>(name))
        if (w->isVisibleTo(page)) out << w;
    return out;
}

// Gives an empty string when no bar is up, so comparing with an expected text fails cleanly
// instead of following a null pointer.
QString currentSnackText(QWidget* context) {
    SnackBar* bar = SnackBarMessenger::of(context)->current();
    return bar ? bar->message() : QString();
}

// ---- household readers, against the real core

class HouseholdReadersTest : public test_support::RealCoreDatabaseTest {
protected:
    // The base class goes first, since the backend is built on the core it prepares. Waiting for
    // the load means a test starts from a settled list of readers.
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        _backend = std::make_unique<NativeAccountBackend>(test_support::core());
        _provider = std::make_unique<HouseholdProvider>(*_backend, *_settings.store);
        test_support::waitFor(_provider->load());
    }
    void TearDown() override {
        // Users go before what they use: the section holds a raw pointer to the provider, and the
        // provider was built on the backend. The base class closes last.
        _section.reset();
        _provider.reset();
        _backend.reset();
        shell_fakes::restoreAppearance();
        RealCoreDatabaseTest::TearDown();
    }
    HouseholdReadersSection& section() {
        // Built on first use, so a test that never asks for the section makes no widgets. The
        // dialogs are replaced by coroutines that read the answer members when they are called, so
        // a test sets an answer just before the step that needs it.
        if (!_section) {
            HouseholdReadersSection::Dependencies deps;
            deps.provider = _provider.get();
            deps.bookRefresh = &_refresh;
            deps.translate = accountScreensEnglish();
            deps.askName = [this](QWidget*, QString title, QString confirm, QString initial)
                -> QCoro::Task<std::optional<QString>> {
                // The prompt is kept as title|confirm|initial, in the form the section passed it.
                // The tests compare it with translation keys such as household_add_reader, not
                // with English texts.
                asked << (title + QLatin1Char('|') + confirm + QLatin1Char('|') + initial);
                co_return nameAnswer;
            };
            deps.confirmDelete = [this](QWidget*, QString) -> QCoro::Task<bool> { co_return deleteAnswer; };
            deps.pickFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return fileAnswer; };
            deps.showImportReport = [this](QWidget*, QStringList lines) -> QCoro::Task<> {
                reports << lines;
                co_return;
            };
            _section = std::make_unique<HouseholdReadersSection>(std::move(deps));
            _section->resize(480, 700);
        }
        return *_section;
    }
    // The core chooses the ids, so the tests know readers by name and look the id up when needed.
    // An unknown name gives an empty id.
    QString readerId(const QString& name) const {
        for (const auto& r : _provider->readers())
            if (QString::fromStdString(r.name) == name) return QString::fromStdString(r.id);
        return {};
    }
    QStringList readerNames() const {
        QStringList out;
        for (const auto& r : _provider->readers()) out << QString::fromStdString(r.name);
        return out;
    }
    QString fileWith(const QByteArray& bytes) {
        // The counter gives each call a file of its own. QFile closes and flushes as it leaves
        // scope, so the content is on disk by the time the caller has the path.
        const QString path = _files.filePath(QStringLiteral("readings_%1.json").arg(++_fileCount));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Declared before the provider, which keeps a reference to the store and so must be destroyed
    // first.
    shell_fakes::Settings _settings;
    std::unique_ptr<NativeAccountBackend> _backend;
    std::unique_ptr<HouseholdProvider> _provider;
    std::unique_ptr<HouseholdReadersSection> _section;
    BookRefreshNotifier _refresh;
    QTemporaryDir _files;
    int _fileCount = 0;
    QStringList asked;
    // Without a value it stands for a dialog closed with no name given; fileAnswer works the same
    // way for the file picker.
    std::optional<QString> nameAnswer;
    bool deleteAnswer = false;
    std::optional<QString> fileAnswer;
    QList<QStringList> reports;
};

// What the section shows in each state of the household, step after step.
TEST_F(HouseholdReadersTest, TheSectionFollowsTheHouseholdThroughEveryOperation) {
    // One expected state of the section. Readers are named in list order, and current is a name
    // rather than an id.
    struct Shown {
        QStringList readers;
        std::optional<QString> current;
        bool needsChoice;
        const char* addButton;
        // The import and leave buttons come and go together: they exist only while a reader is
        // current.
        bool importAndLeave;
        // A text the section shows, and one it does not.
        const char* shows;
        // Either text may be null, which skips that check.
        const char* hides;
    };
    // An ASSERT in here leaves the lambda, not the test, so later steps still run. The trace names
    // the step in which a check failed.
    const auto expectShown = [&](const Shown& want, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(readerNames(), want.readers);
        EXPECT_EQ(_provider->currentReaderId(), want.current ? std::optional<QString>(readerId(*want.current)) : std::nullopt);
        EXPECT_EQ(_provider->needsReaderChoice(), want.needsChoice);
        EXPECT_FALSE(_provider->busy());
        const QList<HouseholdReaderRow*> rows = section().rows();
        ASSERT_EQ(rows.size(), want.readers.size());
        for (HouseholdReaderRow* row : rows) {
            // The comma belongs to the match: without it a current reader "Ann" would also claim
            // the row of "Anna".
            const bool current = want.current && row->accessibleName().startsWith(*want.current + QStringLiteral(","));
            EXPECT_EQ(row->isCurrent(), current) << row->accessibleName().toStdString();
            // The current reader's row cannot be tapped, since picking it again would change
            // nothing.
            EXPECT_EQ(row->isTappable(), !current);
        }
        ASSERT_NE(section().button(QStringLiteral("householdAdd")), nullptr);
        EXPECT_EQ(section().button(QStringLiteral("householdAdd"))->text(), QString::fromUtf8(want.addButton));
        // A button that does not apply is absent, not merely disabled, so the test is for a null
        // pointer.
        EXPECT_EQ(section().button(QStringLiteral("householdImport")) != nullptr, want.importAndLeave);
        EXPECT_EQ(section().button(QStringLiteral("householdLeave")) != nullptr, want.importAndLeave);
        const QStringList texts = section().shownTexts();
        if (want.shows) EXPECT_TRUE(texts.contains(QString::fromUtf8(want.shows))) << texts.join(" | ").toStdString();
        if (want.hides) EXPECT_FALSE(texts.contains(QString::fromUtf8(want.hides))) << texts.join(" | ").toStdString();
    };
    const char* kNote = "Add the people of your household who read, to keep each one's readings apart.";
    const char* kPick = "Who reads here? Pick a reader.";

    // With no readers there is nothing to choose from, so no choice is asked for, and the button
    // speaks of adding oneself.
    expectShown({{}, std::nullopt, false, "Add myself as a reader", false, kNote, kPick}, "no readers");

    nameAnswer = QStringLiteral("Anna");
    test_support::waitFor(section().addReader());
    nameAnswer = QStringLiteral("Ben");
    test_support::waitFor(section().addReader());
    // The first prompt has its own title because the list was still empty; the second uses the
    // general one. Nothing follows the last bar because a new reader has no initial name.
    EXPECT_EQ(asked, (QStringList{"household_create_me|household_confirm|", "household_add_reader|household_confirm|"}));
    // Adding a reader does not make it current, so with two readers and no decision the section
    // now asks for a pick.
    expectShown({{"Anna", "Ben"}, std::nullopt, true, "Add a reader", false, kPick, kNote}, "two readers, none current");

    // A second reader of the same name: the core refuses, the section says so.
    nameAnswer = QStringLiteral("anna");
    // "anna" differs from "Anna" only in case, which is enough for the core to treat it as taken.
    test_support::waitFor(section().addReader());
    EXPECT_EQ(currentSnackText(&section()), QStringLiteral("The household could not be updated"));
    EXPECT_EQ(readerNames().size(), 2);

    // Taken just before the tap, so the later comparison measures that tap alone: one change of
    // reader, one refresh of the books.
    const int refreshes = _refresh.counter();
    HouseholdReaderRow* anna = section().rows().front();
    section().show();
    QTest::mouseClick(anna, Qt::LeftButton);
    // A click leaves the test no task to wait on, so the event loop is run until the result shows.
    // Waiting for busy to clear as well keeps the next check from landing halfway through.
    ASSERT_TRUE(test_support::spinUntil([&] { return _provider->currentReaderId().has_value() && !_provider->busy(); }, 10s));
    EXPECT_EQ(_refresh.counter(), refreshes + 1);
    expectShown({{"Anna", "Ben"}, QStringLiteral("Anna"), false, "Add a reader", true, "Reads here", kPick}, "Anna reads here");

    // Renaming to the same name (or a blank one: the dialog gives none) calls nothing.
    nameAnswer = QStringLiteral("Anna");
    test_support::waitFor(section().renameReader(readerId(QStringLiteral("Anna")), QStringLiteral("Anna")));
    nameAnswer.reset();
    test_support::waitFor(section().renameReader(readerId(QStringLiteral("Anna")), QStringLiteral("Anna")));
    // The counter still stands where the tap left it, so neither rename went far enough to refresh
    // the books.
    EXPECT_EQ(_refresh.counter(), refreshes + 1);
    nameAnswer = QStringLiteral("Annie");
    // The id says who is renamed; the name passed along only fills the dialog, as the last part of
    // the recorded prompt shows.
    test_support::waitFor(section().renameReader(readerId(QStringLiteral("Anna")), QStringLiteral("Anna")));
    EXPECT_EQ(asked.last(), QStringLiteral("household_rename_title|save|Anna"));
    // Annie is still the current reader, because the choice follows the id and not the name.
    expectShown({{"Annie", "Ben"}, QStringLiteral("Annie"), false, "Add a reader", true, nullptr, nullptr}, "renamed");

    // While one operation runs, every control is disabled and a second operation is refused.
    QCoro::Task<bool> selecting = _provider->selectReader(readerId(QStringLiteral("Ben")));
    EXPECT_TRUE(_provider->busy());
    for (QPushButton* b : accountShownChildren<QPushButton>(&section(), QString()))
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (HouseholdReaderRow* row : section().rows()) {
        EXPECT_FALSE(row->isTappable());
        EXPECT_FALSE(row->renameButton()->isEnabled());
        EXPECT_FALSE(row->deleteButton()->isEnabled());
    }
    // The delete is called while the selection is still open and gets false. The expected list
    // after it still holds Annie, so nothing was deleted.
    EXPECT_FALSE(test_support::waitFor(_provider->deleteReader(readerId(QStringLiteral("Annie")))));
    // A task can only be moved. Waiting for it here ends the selection before the state is checked
    // again.
    EXPECT_TRUE(test_support::waitFor(std::move(selecting)));
    expectShown({{"Annie", "Ben"}, QStringLiteral("Ben"), false, "Add a reader", true, nullptr, nullptr}, "Ben reads here");

    // Readings imported for the current reader: a file that is not UTF-8, then a real one.
    fileAnswer = fileWith(QByteArray("[{\"title\": \"D\xff\"}]"));
    test_support::waitFor(section().importReadings());
    ASSERT_EQ(reports.size(), 1);
    // The failure arrives through the report dialog, as a line with the reason behind it, so only
    // the fixed beginning is compared.
    EXPECT_TRUE(reports.last().first().startsWith(QStringLiteral("The readings could not be imported: "))) << reports.last().first().toStdString();
    // An import attaches readings to books already in the library, so the file needs a book to
    // match.
    test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Dune", true, false)));
    fileAnswer = fileWith(R"([{"title": "Dune", "reading_status": "read"}, {"title": "Emma"}, 1])");
    const int beforeImport = _refresh.counter();
    test_support::waitFor(section().importReadings());
    // Dune matches the book made above and, being marked read, yields one reading. The file holds
    // three entries, yet one is reported skipped. The empty string is the blank line between the
    // totals and the remarks.
    EXPECT_EQ(reports.last(), (QStringList{"1 books matched, 1 readings created.", "", "1 entries skipped."}));
    EXPECT_EQ(_refresh.counter(), beforeImport + 1);
    EXPECT_FALSE(_provider->busy());

    // Back to the shared view: remembered, so no reader needs to be picked.
    QTest::mouseClick(section().button(QStringLiteral("householdLeave")), Qt::LeftButton);
    // Leaving is started by a click as well, so the loop runs until no reader is current and the
    // provider is idle.
    ASSERT_TRUE(test_support::spinUntil([&] { return !_provider->currentReaderId() && !_provider->busy(); }, 10s));
    EXPECT_TRUE(_provider->sharedViewChosen());
    // The flag is read from the store too, which shows that the choice was written down and not
    // just held in memory.
    EXPECT_EQ(_settings.store->getBool(QLatin1String(HouseholdProvider::kSharedViewChosenKey)), true);
    // Nobody is current, as after the first two readers were added, but this time by choice:
    // needsChoice is false and the prompt to pick is gone.
    expectShown({{"Annie", "Ben"}, std::nullopt, false, "Add a reader", false, kPick, nullptr}, "shared view");

    // A delete asks first; only a yes deletes.
    deleteAnswer = false;
    // With the answer still no, both readers have to be there afterwards.
    test_support::waitFor(section().deleteReader(readerId(QStringLiteral("Ben")), QStringLiteral("Ben")));
    EXPECT_EQ(readerNames().size(), 2);
    deleteAnswer = true;
    test_support::waitFor(section().deleteReader(readerId(QStringLiteral("Ben")), QStringLiteral("Ben")));
    expectShown({{"Annie"}, std::nullopt, false, "Add a reader", false, kPick, nullptr}, "Ben deleted");

    // Picking a reader again clears the shared view.
    EXPECT_TRUE(test_support::waitFor(_provider->selectReader(readerId(QStringLiteral("Annie")))));
    EXPECT_FALSE(_provider->sharedViewChosen());
    // The stored flag is set back to false, so store and provider agree again.
    EXPECT_EQ(_settings.store->getBool(QLatin1String(HouseholdProvider::kSharedViewChosenKey)), false);
}

TEST_F(HouseholdReadersTest, ImportReportLinesAndAvatarLetters) {
    const TranslateFn t = accountScreensEnglish();
    corewire::CoreReadingImportReport report;
    report.matched = 3;
    report.created = 2;
    report.ambiguousItems = {"Emma (2 books)"};
    // ambiguousItems is filled while the ambiguous count is still 0, and the summary does not
    // mention it: the count decides whether the section appears.
    EXPECT_EQ(householdImportSummaryLines(t, &report, {}), QStringList{"3 books matched, 2 readings created."});
    // With the count at 1 the same report gains a blank line, a heading and one bullet per listed
    // item.
    report.ambiguous = 1;
    EXPECT_EQ(householdImportSummaryLines(t, &report, {}),
              (QStringList{"3 books matched, 2 readings created.", "", "1 entries could match several books:", "• Emma (2 books)"}));
    // A null report means the import failed, and the error text goes behind the fixed sentence.
    EXPECT_EQ(householdImportSummaryLines(t, nullptr, QStringLiteral("boom")), QStringList{"The readings could not be imported: boom"});
    // The initial is the first character as a reader sees it, trimmed and in upper case, not the
    // first code unit. An e with a combining accent stays whole, as does an emoji joined from
    // several parts, and a blank name gives a question mark.
    const struct {
        const char* name;
        const char* initial;
    } letters[] = {{"  anna ", "A"}, {"", "?"}, {"   ", "?"}, {"élise", "É"}, {"e\xCC\x81mile", "E\xCC\x81"}, {"👩‍👧 Team", "👩‍👧"}};
    for (const auto& l : letters)
        EXPECT_EQ(householdReaderInitial(QString::fromUtf8(l.name)), QString::fromUtf8(l.initial)) << l.name;
}

TEST_F(HouseholdReadersTest, ALoadThatFailsKeepsTheReaders) {
    EXPECT_TRUE(test_support::waitFor(_provider->createReader(QStringLiteral("Anna"))));
    // Connected after Anna is created, so the count covers the failed load alone. It is compared
    // before the delete below, which could notify as well.
    int notified = 0;
    QObject::connect(_provider.get(), &HouseholdProvider::changed, _provider.get(), [&notified] { ++notified; });
    // The core goes away: the list stays as it was, and the listeners hear of it anyway.
    test_support::waitFor(core_api::shutdownBackendFfi());
    test_support::waitFor(_provider->load());
    EXPECT_EQ(readerNames(), QStringList{"Anna"});
    EXPECT_EQ(notified, 1);
    // An operation that the missing core makes fail reports false, and must clear the busy flag so
    // that the controls do not stay disabled.
    EXPECT_FALSE(test_support::waitFor(_provider->deleteReader(readerId(QStringLiteral("Anna")))));
    EXPECT_FALSE(_provider->busy());
    EXPECT_EQ(readerNames(), QStringList{"Anna"});
    // The core is started again so that the teardown meets a running one, as it does after the
    // other tests.
    test_support::waitFor(core_api::initBackend(_dir.filePath(QStringLiteral("again.db"))));
}

// ---- the account screen over a scripted account

struct AccountScreenReply {
    QString text;
    // When set, it wins over the text: the operation throws it.
    std::optional<QString> error;
};

// An account without a core. Account operations take their reply from a table keyed by a short
// name and are counted there, so a test scripts what the screen hears and then checks what it
// asked. The household part serves a plain list of readers, and operations these tests do not
// exercise give fixed empty results.
class AccountScreenScriptedBackend final : public AccountBackend {
public:
    std::map<QString, AccountScreenReply> replies;
    std::map<QString, int> calls;
    std::vector<corewire::CoreReader> readers;
    std::optional<QString> current;
    // Holds the sync back while closed.
    test_support::Gate* syncGate = nullptr;

    QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() override {
        co_return std::vector<corewire::CoreReader>(readers);
    }
    QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() override {
        // A current id that matches no reader gives the same result as having none current.
        std::optional<corewire::CoreReader> found;
        for (const auto& r : readers)
            if (current && QString::fromStdString(r.id) == *current) found = r;
        co_return found;
    }
    QCoro::Task<> setCurrentHouseholdReader(QString id) override {
        current = id;
        co_return;
    }
    QCoro::Task<> clearCurrentHouseholdReader() override {
        current.reset();
        co_return;
    }
    QCoro::Task<corewire::CoreReader> createHouseholdReader(QString) override { co_return {}; }
    QCoro::Task<> renameHouseholdReader(QString, QString) override { co_return; }
    QCoro::Task<> deleteHouseholdReader(QString) override { co_return; }
    QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString) override { co_return {}; }

    QCoro::Task<QString> accountStatus() override { return answer("status"); }
    QCoro::Task<QString> accountRefreshDevices() override { return answer("devices"); }
    QCoro::Task<QString> accountSignup(QString, QString, QString) override { return answer("signup"); }
    QCoro::Task<QString> accountEnrollPassphrase(QString, QString, QString) override { return answer("join"); }
    QCoro::Task<QString> accountGetDevicePairingQr(QString) override { return answer("pairingQr"); }
    QCoro::Task<QString> accountAuthorizeDevice(QString) override { return answer("authorize"); }
    QCoro::Task<QString> accountEnrollFromSealed(QString) override { return answer("sealed"); }
    QCoro::Task<QString> accountChangePassphrase(QString) override { return answer("change"); }
    QCoro::Task<QString> accountCheckPassphrase(QString) override { return answer("check"); }
    QCoro::Task<QString> accountRemoveDevice(QString) override { return answer("remove"); }
    QCoro::Task<QString> accountSyncNow() override {
        // The wait comes before the reply, so a held sync is not yet counted in calls.
        if (syncGate) co_await syncGate->pass();
        co_return co_await answer("sync");
    }
    QCoro::Task<QString> accountLogout() override { return answer("logout"); }
    QCoro::Task<bool> accountSyncCapable() override { co_return true; }
    QCoro::Task<int64_t> countLocalBooks() override { co_return 0; }
    bool needsSignIn() const override { return false; }
    QCoro::Task<LoginResult> login(QString, QString) override { co_return {}; }
    QCoro::Task<LoginResult> loginMfa(QString, QString, QString) override { co_return {}; }
    QCoro::Task<std::optional<UserInfo>> getMe() override { co_return std::nullopt; }
    QCoro::Task<SecondFactorSetup> setup2Fa() override { co_return {}; }
    QCoro::Task<> verify2Fa(QString, QString) override { co_return; }

private:
    // The call is counted before the reply is looked at, so a refused operation counts too. An
    // operation without a script answers with empty text, since the map creates the missing entry.
    // The exception is kept in the task and reaches whoever awaits it.
    QCoro::Task<QString> answer(const char* op) {
        const QString key = QString::fromLatin1(op);
        ++calls[key];
        const AccountScreenReply reply = replies[key];
        if (reply.error) throw std::runtime_error(reply.error->toStdString());
        co_return reply.text;
    }
};

// Keeps a pushed route open until the test closes it.
class AccountHeldNavigator final : public ShellNavigator {
public:
    QString location() const override { return QStringLiteral("/account-sync"); }
    void go(const QString&) override {}
    QCoro::Task<QVariant> push(const QString& location, const QVariant&) override {
        // Noted before the wait, so a test can see the route while it is still open. Opening the
        // gate plays the part of the child closing without a result.
        pushed << location;
        co_await gate.pass();
        co_return QVariant();
    }
    bool canPop() const override { return true; }
    void pop(const QVariant&) override {}

    QStringList pushed;
    test_support::Gate gate;
};

class AccountScreenTest : public ::testing::Test {
protected:
    // The theme is applied to the whole application, so it is put back before another test runs.
    void TearDown() override { shell_fakes::restoreAppearance(); }
    void useTheme(const QString& theme) {
        // Both steps are needed: the settings hold the style that the screen's theme provider
        // reports, and the application's appearance is applied separately.
        _settings.provider->setThemeStyle(theme);
        applyThemeData(*qApp, buildThemeData(theme, _settings.provider->bannerColor()));
    }
    // The screen keeps pointers to the navigator and to the fixture's members. A test therefore
    // declares its navigator before the page, so that the page is destroyed first.
    std::unique_ptr<AccountSyncScreen> screen(ShellNavigator& navigator, bool share = false) {
        AccountSyncScreen::Dependencies deps;
        deps.provider = &_provider;
        deps.household = &_household;
        deps.bookRefresh = &_refresh;
        deps.navigator = &navigator;
        deps.theme = _settings.provider.get();
        deps.translate = accountScreensEnglish();
        deps.shareIntent = share;
        // The value is read when the screen asks, so a test can change duplicates between two
        // counts and tell them apart by duplicateCounts.
        deps.countDuplicates = [this]() -> QCoro::Task<int> {
            ++duplicateCounts;
            co_return duplicates;
        };
        deps.confirm = [this](QWidget*, QString title, QString body, QString yes) -> QCoro::Task<bool> {
            // Kept as title|body|yes, so that one string comparison covers the whole question.
            questions << (title + QLatin1Char('|') + body + QLatin1Char('|') + yes);
            co_return confirmAnswer;
        };
        return std::make_unique<AccountSyncScreen>(std::move(deps));
    }
    // Only sets the replies; nothing changes until a screen asks for the status. Device d1 is the
    // signed-in one in both replies, and the other two leave is_self out.
    void signIn() {
        _backend.replies["status"] = {R"({"signed_in": true, "email": "reader@example.org", "account_id": "acc", "device_id": "d1"})"};
        _backend.replies["devices"] = {R"({"devices": [{"device_id": "d1", "name": "MacBook Pro", "is_self": true},)"
                                       R"( {"device_id": "d2", "name": "Work PC"}, {"device_id": "d3", "name": "Pixel 8"}]})"};
    }

    shell_fakes::Settings _settings;
    // Declared ahead of the two providers, which are built on it and so must be destroyed first.
    AccountScreenScriptedBackend _backend;
    AccountSyncProvider _provider{_backend};
    HouseholdProvider _household{_backend, *_settings.store};
    BookRefreshNotifier _refresh;
    int duplicates = 0;
    int duplicateCounts = 0;
    bool confirmAnswer = true;
    QStringList questions;
};

TEST(AccountDeviceIcons, TheFirstMatchingRuleWins) {
    // Several names contain words of more than one kind: "My Android tablet" counts as a tablet,
    // and "MacBook Pro" as a laptop while "iMac" is a desktop. "Work PC" is a computer, but a bare
    // "PC" falls back to the general icon, as the unknown "Kindle" does.
    const struct {
        const char* name;
        const char* icon;
    } cases[] = {
        {"MacBook Pro", "laptop"},  {"iMac", "desktop_mac"},        {"Mac mini", "desktop_mac"},   {"Work PC", "computer"},
        {"PC", "devices_other"},    {"My Android tablet", "tablet"}, {"iPhone de Léa", "smartphone"}, {"linux", "computer"},
        {"Galaxy S23", "smartphone"}, {"Bureau desktop", "computer"}, {"Kindle", "devices_other"},   {"iPad", "tablet"},
    };
    for (const auto& c : cases) EXPECT_EQ(accountDeviceIcon(QString::fromUtf8(c.name)), QLatin1String(c.icon)) << c.name;
}

TEST_F(AccountScreenTest, SignedOutLoadsTheStatusOnlyAndOpensOneChildAtATime) {
    _backend.replies["status"] = {R"({"signed_in": false})"};
    AccountHeldNavigator navigator;
    auto page = screen(navigator);
    page->resize(480, 700);
    page->show();
    ASSERT_TRUE(test_support::spinUntil([&] { return _backend.calls["status"] == 1; }, 5s));
    // The checks below expect calls that do not happen. Running the loop a little longer gives an
    // unwanted one the time to show up.
    test_support::spinFor(20ms);
    EXPECT_EQ(_backend.calls["devices"], 0);
    EXPECT_EQ(duplicateCounts, 0);
    EXPECT_FALSE(page->refreshButton()->isVisible());
    for (const char* name : {"accountSyncCreate", "accountSyncJoin", "accountSyncPair"})
        ASSERT_NE(page->button(QLatin1String(name)), nullptr) << name;
    // When signed out the sync button does not exist at all, so the lookup gives null.
    EXPECT_EQ(page->button(QStringLiteral("accountSyncSyncNow")), nullptr);
    // Two quick taps open the child once; its closing reloads the screen.
    page->button(QStringLiteral("accountSyncPair"))->click();
    // The first push is still waiting at the gate when this click comes, so the screen is
    // navigating and has to ignore it.
    page->button(QStringLiteral("accountSyncJoin"))->click();
    EXPECT_EQ(navigator.pushed, QStringList{"/account-sync/pair"});
    EXPECT_TRUE(page->navigating());
    navigator.gate.open();
    // The second status request is the reload after the child has closed.
    ASSERT_TRUE(test_support::spinUntil([&] { return _backend.calls["status"] == 2; }, 5s));
    EXPECT_FALSE(page->navigating());
}

TEST_F(AccountScreenTest, SignedInShowsTheDevicesAndDisablesTheActionsWhileASyncRuns) {
    signIn();
    duplicates = 3;
    test_support::RecordingNavigator navigator(QStringLiteral("/account-sync"));
    auto page = screen(navigator);
    page->resize(480, 900);
    page->show();
    // Two conditions, because the count is noted before its answer has reached the screen.
    ASSERT_TRUE(test_support::spinUntil([&] { return duplicateCounts == 1 && page->duplicateSurplus() == 3; }, 5s));
    EXPECT_EQ(_backend.calls["devices"], 1);
    const QList<QFrame*> tiles = accountShownChildren<QFrame>(page.get(), QStringLiteral("accountSyncDeviceTile"));
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->accessibleName(), QStringLiteral("MacBook Pro, This device"));
    // The device in use offers no removal; leaving the account from here is what logging out is
    // for.
    EXPECT_EQ(tiles[0]->findChild<QToolButton*>(QStringLiteral("accountSyncRemoveDevice")), nullptr);
    QToolButton* removePc = tiles[1]->findChild<QToolButton*>(QStringLiteral("accountSyncRemoveDevice"));
    ASSERT_NE(removePc, nullptr);
    // The device's name is part of the label, so a screen reader can tell the removal buttons
    // apart.
    EXPECT_EQ(removePc->accessibleName(), QStringLiteral("Remove the device, Work PC"));
    // Icons are found in the same order as the tiles, so index 1 is Work PC.
    EXPECT_EQ(accountShownChildren<QLabel>(page.get(), QStringLiteral("accountSyncDeviceIcon"))[1]->property("icon").toString(),
              QStringLiteral("computer"));
    EXPECT_TRUE(accountShownChildren<QLabel>(page.get(), QStringLiteral("accountSyncNoDevices")).isEmpty());
    ASSERT_NE(page->button(QStringLiteral("accountSyncDuplicatesCta")), nullptr);
    EXPECT_NE(page->householdSection(), nullptr);
    EXPECT_TRUE(page->householdSection()->isVisibleTo(page.get()));

    // A sync under way: sync, passphrase, logout, removal and refresh wait for it.
    test_support::Gate gate;
    _backend.syncGate = &gate;
    _backend.replies["sync"] = {R"({"applied": 1, "pushed": 0, "failed": 0})"};
    // Changed while the banner still shows 3; the screen learns of it only by asking again once
    // the sync is over.
    duplicates = 0;
    // Started but not awaited: the task runs as far as the closed gate and leaves the provider
    // busy for the checks that follow.
    QCoro::Task<> syncing = page->syncNow();
    ASSERT_TRUE(_provider.busy());
    for (const char* name : {"accountSyncSyncNow", "accountSyncChangePassphrase", "accountSyncLogout"})
        EXPECT_FALSE(page->button(QLatin1String(name))->isEnabled()) << name;
    // The removal buttons are looked up again, as a redraw may have replaced the ones found
    // earlier.
    for (QToolButton* remove : accountShownChildren<QToolButton>(page.get(), QStringLiteral("accountSyncRemoveDevice")))
        EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    gate.open();
    test_support::waitFor(std::move(syncing));
    EXPECT_EQ(currentSnackText(page.get()), QStringLiteral("Synced"));
    // The count is asked again after the sync; none left hides the banner.
    ASSERT_TRUE(test_support::spinUntil([&] { return duplicateCounts == 2; }, 5s));
    // duplicateCounts rises before the answer is delivered, so the screen gets a moment to take it
    // in and drop the banner.
    test_support::spinFor(10ms);
    EXPECT_EQ(page->button(QStringLiteral("accountSyncDuplicatesCta")), nullptr);
    EXPECT_TRUE(page->button(QStringLiteral("accountSyncSyncNow"))->isEnabled());

    // A removal the core refuses says so; a cancelled one asks nothing of the core.
    _backend.replies["remove"] = {{}, QStringLiteral("E_OFFLINE")};
    confirmAnswer = false;
    // The question is put to the user, but the answer is no, so the backend must not hear of the
    // removal.
    test_support::waitFor(page->confirmRemoveDevice(QStringLiteral("d2"), QStringLiteral("Work PC")));
    EXPECT_EQ(_backend.calls["remove"], 0);
    EXPECT_EQ(questions.last(), QStringLiteral("Remove this device?|Work PC will no longer sync with this account.|Remove the device"));
    confirmAnswer = true;
    test_support::waitFor(page->confirmRemoveDevice(QStringLiteral("d2"), QStringLiteral("Work PC")));
    // One call in total: the cancelled attempt added none, and the refused one is counted because
    // the backend counts before it throws.
    EXPECT_EQ(_backend.calls["remove"], 1);
    EXPECT_EQ(currentSnackText(page.get()), QStringLiteral("The device could not be removed"));

    // Logging out shows the signed-out view.
    _backend.replies["logout"] = {R"({})"};
    // confirmAnswer is still yes. The scripted status still says signed in, so the signed-out view
    // has to come from the logout itself.
    test_support::waitFor(page->confirmLogout());
    EXPECT_NE(page->button(QStringLiteral("accountSyncCreate")), nullptr);
    EXPECT_FALSE(page->refreshButton()->isVisible());
}

TEST_F(AccountScreenTest, HowItLooks) {
    _backend.readers = {{"r1", "Anna"}, {"r2", "Ben"}};
    _backend.current = QStringLiteral("r1");
    // The household is loaded by hand before any page exists; the four rounds below share it.
    test_support::waitFor(_household.load());
    ASSERT_EQ(_household.currentReaderId(), QStringLiteral("r1"));
    // The four rounds pair each theme with each width once, and both the signed-in and the
    // signed-out state are seen in both themes and at both widths.
    for (const auto& [themeName, width, signedIn] : {std::tuple{"default", 900, true}, std::tuple{"dark", 360, true},
                                                     std::tuple{"default", 360, false}, std::tuple{"dark", 900, false}}) {
        useTheme(QString::fromLatin1(themeName));
        if (signedIn) signIn();
        else _backend.replies["status"] = {R"({"signed_in": false})"};
        duplicates = signedIn ? 2 : 0;
        test_support::RecordingNavigator navigator(QStringLiteral("/account-sync"));
        auto page = screen(navigator, !signedIn);
        page->resize(width, signedIn ? 1500 : 700);
        page->show();
        const QString ready = QString::fromLatin1(signedIn ? "accountSyncSyncNow" : "accountSyncCreate");
        // The button that belongs to the expected state tells that the status has arrived and the
        // view is built.
        ASSERT_TRUE(test_support::spinUntil([&] { return page->button(ready) != nullptr; }, 5s));
        if (signedIn) ASSERT_TRUE(test_support::spinUntil([&] { return page->duplicateSurplus() == 2; }, 5s));
        test_support::spinFor(30ms);
        // State, theme and width together keep the pictures apart, for example
        // account_screen_in_default_900.
        const QString name = QStringLiteral("account_screen_%1_%2_%3")
                                 .arg(QString::fromLatin1(signedIn ? "in" : "out"), QString::fromLatin1(themeName))
                                 .arg(width);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*page, name)));
        AccountScanQrScreen::Dependencies scanDeps;
        scanDeps.navigator = &navigator;
        scanDeps.translate = accountScreensEnglish();
        scanDeps.title = QStringLiteral("Scan the answer");
        scanDeps.instruction = scanDeps.translate(QStringLiteral("account_sync_scan_instruction"));
        scanDeps.token = QStringLiteral("sv-sealed");
        // Without a camera the scan screen looks the same on any machine and needs no device.
        scanDeps.cameraAvailable = false;
        AccountScanQrScreen scan(std::move(scanDeps));
        scan.resize(width, 640);
        EXPECT_FALSE(scan.usesCamera());
        test_support::saveScreenshot(scan, QStringLiteral("account_scan_%1_%2").arg(QLatin1String(themeName)).arg(width));
        // Nothing runs past a narrow window.
        for (QPushButton* b : accountShownChildren<QPushButton>(page.get(), QString())) {
            // The point is a button's right edge in page coordinates. At a width of 360 an edge at
            // 360 just fits, and 361 would run past the window.
            EXPECT_LE(b->mapTo(page.get(), QPoint(b->width(), 0)).x(), width) << b->objectName().toStdString();
        }
    }
}

}  // namespace
