// Account sync on screen: the account holder's reading of the core's replies, the background
// scheduler on a fixed clock, the strength meter and its stale answers, and two devices of one
// account through a real shelvio-hub process on loopback: sign-up on screen, a book added on
// either device on the other after a sync, and a passphrase change after which only the new
// passphrase opens the account; a device that joins takes the library (its books, its name, its
// directory entry) at once, and its own changes go to the account a few seconds after.

// The core's own headers name a member "emit", which Qt defines away.
#pragma push_macro("emit")
#undef emit
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/hub_store.h"
#include "core/db/meta_values.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <mutex>

#include "backends/account_backend.h"
#include "state/ui_text.h"
#include "utils/date_display.h"
#include "models/book.h"
#include "backends/backend_error.h"
#include "backends/http_account_backend.h"
#include "backends/native_account_backend.h"
#include "core_bridge/api/backup_api.h"
#include "core_bridge/api/hub_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/core_abi.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_hub.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "api_family_test_support.h"
#include "services/api_service.h"
#include "state/account_sync_links.h"
#include "state/account_sync_provider.h"
#include "state/account_sync_scheduler.h"
#include "state/hub_directory_provider.h"
#include "state/settings_sync.h"
#include "backends/backends.h"
#include "state/theme_provider.h"
#include "screens/account/account_add_device_screen.h"
#include "screens/account/account_join_screen.h"
#include "screens/account/account_scan_qr_screen.h"
#include "screens/account/account_sync_screen.h"
#include "platform/qr_decode.h"
#include "platform/qr_encode.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/messages/app_snack_bar.h"
#include "screens/account/account_change_passphrase_screen.h"
#include "screens/account/account_signup_screen.h"
#include "screens/account/account_sync_elements.h"
#include "screens/account/passphrase_strength_check.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/passphrase_strength_meter.h"
#include "widgets/controls/recovery_phrase_view.h"
#include "directory_hub_fixture.h"
#include "hub_process.h"

namespace {

using namespace std::chrono_literals;

// ---- a scripted account backend, for replies a real core never gives

struct ScriptedAccountReply {
    // The raw reply text, handed over as it stands. It is ignored when error is set.
    QString text;
    // When set, the call fails with a std::runtime_error carrying this text, so codes such as
    // E_WEAK_PASSPHRASE reach the provider inside what().
    std::optional<QString> error;
};

// The account operations that answer with text share answer(), which looks up the script by a
// short operation name and drops the arguments. The household, sign-in and second-factor members
// return fixed empty values, so a test of those needs a different backend.
class ScriptedAccountBackend final : public AccountBackend {
public:
    // Keyed by the names the overrides pass to answer(), such as "status" or "sync". A test may
    // replace an entry between two calls. An operation without an entry answers with empty text
    // and no error, because the lookup is by operator[].
    std::map<QString, ScriptedAccountReply> replies;
    // Counts calls per operation, failed ones included, since answer() counts before it throws.
    // Reading an operation that was not called gives 0, which the tests use to show that the
    // provider kept a request to itself.
    std::map<QString, int> calls;

    QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() override { co_return {}; }
    QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() override { co_return std::nullopt; }
    QCoro::Task<> setCurrentHouseholdReader(QString) override { co_return; }
    QCoro::Task<> clearCurrentHouseholdReader() override { co_return; }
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
    QCoro::Task<QString> accountSyncNow() override { return answer("sync"); }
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
    // Nothing in here suspends, and a QCoro task starts running when it is called, so the reply or
    // the error is settled before the caller awaits. The exception is kept in the task and
    // surfaces at the co_await.
    QCoro::Task<QString> answer(const char* op) {
        const QString key = QString::fromLatin1(op);
        ++calls[key];
        const ScriptedAccountReply reply = replies[key];
        if (reply.error) throw std::runtime_error(reply.error->toStdString());
        co_return reply.text;
    }
};

// The device id is the one the scripted device lists mark or list first, so status and devices
// describe the same account.
const QString kScriptedSignedIn = QStringLiteral(R"({"signed_in": true, "email": "a@b.cd", "account_id": "acc", "device_id": "d1"})");

// The rows run in order on one provider, and a row whose reply cannot be read is checked against
// what earlier rows left. The e-mail 7 in the second row keeps the status of the first. The number
// 1 for signed_in is readable but not true, so that row signs out and still takes the e-mail.
TEST(AccountSyncProviderRules, StatusRepliesAreReadStrictly) {
    const struct {
        const char* reply;
        bool signedIn;
        const char* email;
    } cases[] = {
        {R"({"signed_in": true, "email": "a@b.cd", "account_id": null})", true, "a@b.cd"},
        // Not readable: the previous status stays.
        {R"({"signed_in": true, "email": 7})", true, "a@b.cd"},
        {R"([true])", true, "a@b.cd"},
        {R"({"signed_in": 1, "email": "a@b.cd"})", false, "a@b.cd"},
        {R"({"signed_in": "true"})", false, ""},
    };
    ScriptedAccountBackend backend;
    AccountSyncProvider provider(backend);
    backend.replies["status"] = {kScriptedSignedIn};
    // The second device carries neither name nor is_self. Both must have defaults, so that an
    // incomplete entry stays in the list with an empty name instead of spoiling the whole reply.
    backend.replies["devices"] = {R"({"devices": [{"device_id": "d1", "name": "laptop", "is_self": true}, {"device_id": "d2"}]})"};
    test_support::waitFor(provider.refreshStatus());
    test_support::waitFor(provider.refreshDevices());
    ASSERT_EQ(provider.devices().size(), 2);
    EXPECT_TRUE(provider.devices()[0].isSelf);
    EXPECT_EQ(provider.devices()[1].name, QString());
    for (const auto& c : cases) {
        backend.replies["status"] = {QString::fromUtf8(c.reply)};
        test_support::waitFor(provider.refreshStatus());
        EXPECT_EQ(provider.status().signedIn, c.signedIn) << c.reply;
        EXPECT_EQ(provider.status().email, QString::fromUtf8(c.email)) << c.reply;
        // Each row also has to release the busy flag, including the rows whose reply was rejected.
        EXPECT_FALSE(provider.busy());
    }
    // Signed out empties the device list.
    EXPECT_TRUE(provider.devices().isEmpty());
}

TEST(AccountSyncProviderRules, StrengthAndSyncMessages) {
    ScriptedAccountBackend backend;
    AccountSyncProvider provider(backend);
    // The empty passphrase is rated by the provider itself. The call count of 0 on the next line
    // is what proves that the backend was not asked.
    EXPECT_EQ(test_support::waitFor(provider.checkPassphrase(QString())), PassphraseStrength::empty());
    EXPECT_EQ(backend.calls["check"], 0);
    // One reply holds several conversions: the score 3.9 is cut to 3 and not rounded to 4, the
    // empty warning becomes no warning, and null suggestions become an empty list.
    backend.replies["check"] = {R"({"score": 3.9, "length": 12, "acceptable": true, "warning": "", "suggestions": null})"};
    const PassphraseStrength s = test_support::waitFor(provider.checkPassphrase(QStringLiteral("x")));
    EXPECT_EQ(s.score, 3);
    EXPECT_EQ(s.length, 12);
    EXPECT_TRUE(s.acceptable);
    EXPECT_FALSE(s.warning.has_value());
    EXPECT_TRUE(s.suggestions.isEmpty());

    // Each row is one sync result and the message key it must give. The restart reason wins over
    // failed lanes (failed is 3 there, yet the key is not the partial one). A failed count given
    // as text is taken as none, while an applied count given as text makes the whole sync count as
    // failed. A 404 means a vanished account only together with "Account not found".
    const struct {
        const char* reply;
        const char* error;
        const char* key;
    } cases[] = {
        {R"({"applied": 0, "pushed": 0, "failed": 0})", nullptr, "account_sync_synced_uptodate"},
        {R"({"applied": 2})", nullptr, "account_sync_synced_done"},
        {R"({"applied": 2, "failed": 1})", nullptr, "account_sync_synced_partial"},
        {R"({"reason": "restart_required", "failed": 3})", nullptr, "account_sync_restart_required_body"},
        {R"({"applied": 1, "failed": "2"})", nullptr, "account_sync_synced_done"},
        {R"({"applied": "1"})", nullptr, "account_sync_sync_failed"},
        {"", "HTTP 404: Account not found", "account_sync_account_gone"},
        {"", "HTTP 404: no route", "account_sync_sync_failed"},
    };
    // A sync also brings the device list up to date, so a readable list is scripted. Without it
    // the loop would mix sync results with device list errors.
    backend.replies["devices"] = {R"({"devices": []})"};
    for (const auto& c : cases) {
        backend.replies["sync"] = {QString::fromUtf8(c.reply), c.error ? std::optional<QString>(QString::fromUtf8(c.error)) : std::nullopt};
        // Rows without an error stream a null pointer here, which GoogleTest prints as (null).
        EXPECT_EQ(test_support::waitFor(provider.syncNowMessageKey()), QString::fromLatin1(c.key)) << c.reply << c.error;
        EXPECT_FALSE(provider.busy());
    }
    // An unreadable reply counts as no failed lanes and does not throw.
    EXPECT_EQ(AccountSyncProvider::failedLaneCount(QStringLiteral("not json")), 0);
}

TEST(AccountSyncProviderRules, FailuresKeepStateAndMapToSignupErrors) {
    ScriptedAccountBackend backend;
    AccountSyncProvider provider(backend);
    // Signed out, a background tick calls nothing.
    EXPECT_FALSE(test_support::waitFor(provider.autoSyncTick()));
    // The false above could also come from a failed sync. The count shows that the tick stopped
    // before the backend because nobody is signed in.
    EXPECT_EQ(backend.calls["sync"], 0);

    backend.replies["status"] = {kScriptedSignedIn};
    backend.replies["devices"] = {R"({"devices": [{"device_id": "d1"}]})"};
    test_support::waitFor(provider.refreshStatus());
    test_support::waitFor(provider.refreshDevices());
    test_support::LogCapture log;
    // The provider swallows this failure: waitFor returns normally, the account stays signed in
    // and the device list keeps its entry. The log line is the trace that remains of it.
    backend.replies["logout"] = {{}, QStringLiteral("E_OFFLINE")};
    test_support::waitFor(provider.logout());
    EXPECT_TRUE(provider.status().signedIn);
    EXPECT_EQ(provider.devices().size(), 1);
    EXPECT_TRUE(log.has(QStringLiteral("AccountSyncProvider.logout error: E_OFFLINE")));

    // A tick with failed lanes still reports true, as the hub was reached and answered. Only the
    // thrown E_NETWORK below turns it into false, and that result is what the scheduler uses to
    // choose its resume gap.
    backend.replies["sync"] = {R"({"applied": 0, "failed": 2})"};
    EXPECT_TRUE(test_support::waitFor(provider.autoSyncTick()));
    backend.replies["sync"] = {{}, QStringLiteral("E_NETWORK")};
    EXPECT_FALSE(test_support::waitFor(provider.autoSyncTick()));
    EXPECT_TRUE(log.has(QStringLiteral("AccountSyncProvider.autoSyncTick (silent) error: E_NETWORK")));

    // The two known codes become an AccountSignupException, with accountExists telling them apart.
    // Another error such as E_NETWORK must come through as it was, its text unchanged.
    const struct {
        const char* error;
        bool signupException;
        bool accountExists;
    } cases[] = {
        {"E_ACCOUNT_EXISTS: taken", true, true},
        {"E_WEAK_PASSPHRASE: score 1", true, false},
        {"E_NETWORK: hub down", false, false},
    };
    for (const auto& c : cases) {
        backend.replies["signup"] = {{}, QString::fromLatin1(c.error)};
        backend.replies["change"] = {{}, QString::fromLatin1(c.error)};
        // The sign-up is scripted to fail in each row, so getting past the call is itself a test
        // failure. The handlers then check that the error arrived as the type the row expects.
        try {
            test_support::waitFor(provider.signup(QStringLiteral("a@b.cd"), QStringLiteral("p"), QStringLiteral("linux")));
            ADD_FAILURE() << c.error;
        } catch (const AccountSignupException& e) {
            EXPECT_TRUE(c.signupException) << c.error;
            EXPECT_EQ(e.accountExists, c.accountExists) << c.error;
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.signupException) << c.error;
            EXPECT_STREQ(e.what(), c.error);
        }
        // A passphrase change knows only the weak passphrase.
        const bool weak = QString::fromLatin1(c.error).contains(QLatin1String("E_WEAK_PASSPHRASE"));
        // The same three errors through a passphrase change: E_ACCOUNT_EXISTS, which sign-up
        // translates, stays an ordinary exception here, and the weak passphrase is translated
        // without the accountExists mark.
        try {
            test_support::waitFor(provider.changePassphrase(QStringLiteral("p")));
        } catch (const AccountSignupException& e) {
            EXPECT_TRUE(weak) << c.error;
            EXPECT_FALSE(e.accountExists);
        } catch (const std::exception&) {
            EXPECT_FALSE(weak) << c.error;
        }
        // Two failed operations have run by now, and neither may leave the provider busy.
        EXPECT_FALSE(provider.busy());
    }
}

// The provider over the HTTP backend. The status is simply signed out, a passphrase check is
// refused as Unsupported, and a manual sync ends in the general failure message instead of an
// exception.
TEST(AccountSyncProviderRules, ACoreServerHasNoAccount) {
    // No server is started for this address. The expectations below have to hold without one.
    ApiService api(api_test::noToken, QStringLiteral("http://127.0.0.1:1"));
    HttpAccountBackend backend(api);
    AccountSyncProvider provider(backend);
    test_support::waitFor(provider.refreshStatus());
    EXPECT_FALSE(provider.status().signedIn);
    EXPECT_FALSE(provider.busy());
    try {
        test_support::waitFor(provider.checkPassphrase(QStringLiteral("violet tramway")));
        ADD_FAILURE() << "checked without a core";
    } catch (const BackendError& e) {
        EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
    }
    EXPECT_EQ(test_support::waitFor(provider.syncNowMessageKey()), QStringLiteral("account_sync_sync_failed"));

    // The scheduler the root starts in every mode asks, hears no, and stays idle without a word.
    test_support::LogCapture log;
    // Built without a change mark function, so besides the capability question there is nothing
    // for it to poll.
    const std::unique_ptr<AccountSyncScheduler> scheduler = AccountSyncScheduler::production(provider);
    test_support::waitFor(scheduler->initialize());
    // Initialized means that the question was asked and answered. It is true with a negative
    // answer too, while capable, the timer and the observer stay off.
    EXPECT_TRUE(scheduler->initialized());
    EXPECT_FALSE(scheduler->capable());
    EXPECT_FALSE(scheduler->hasTimer());
    EXPECT_FALSE(scheduler->observerAttached());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("AccountSyncScheduler")).isEmpty());
}

// ---- the scheduler on a fixed clock

TEST(AccountSyncSchedulerRules, ResumeGapsOnAFixedClock) {
    // The clock function below reads a variable, so a test moves time by assigning to it and does
    // not have to wait.
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-05T12:00:00"), Qt::ISODate);
    // How long a resume is held back depends on how the last tick ended. The rows enclose the
    // limits: after a success it lies above 60 s and at most at 130 s, after a failure it is at
    // least 300 s and at most 901 s. So 300 s is too early after a failure, though 130 s is enough
    // after a success.
    const struct {
        const char* name;
        bool lastTickOk;
        int resumeAfterSeconds;
        bool ticks;
    } cases[] = {
        {"60 s after a success", true, 60, false},
        {"130 s after a success", true, 130, true},
        {"300 s after a failure", false, 300, false},
        {"901 s after a failure", false, 901, true},
    };
    for (const auto& c : cases) {
        QDateTime now = start;
        int ticks = 0;
        int refreshes = 0;
        AccountSyncScheduler::Functions fn;
        fn.capabilityProbe = []() -> QCoro::Task<bool> { co_return true; };
        // Counts the status refreshes, so that the second initialize further down can be shown to
        // do nothing.
        fn.refreshStatus = [&refreshes]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        const bool ok = c.lastTickOk;
        fn.tick = [&ticks, ok]() -> QCoro::Task<bool> {
            ++ticks;
            co_return ok;
        };
        fn.clock = [&now] { return now; };
        // The functions hold references to now, ticks and refreshes. These are declared before the
        // scheduler in the same turn of the loop and so outlive it.
        AccountSyncScheduler scheduler(std::move(fn));
        test_support::waitFor(scheduler.initialize());
        EXPECT_EQ(refreshes, 1) << c.name;
        EXPECT_EQ(ticks, 1) << c.name;  // the boot tick
        EXPECT_TRUE(scheduler.hasTimer());
        EXPECT_EQ(scheduler.lastTickFailed(), !c.lastTickOk);
        // The gap runs from the boot tick, which happened at start. With 130 s the clock reads
        // 12:02:10 when the resume arrives.
        now = start.addSecs(c.resumeAfterSeconds);
        test_support::waitFor(scheduler.tick(AccountSyncScheduler::Trigger::resume));
        EXPECT_EQ(ticks, c.ticks ? 2 : 1) << c.name;
        // Periodic ticks are never held back.
        test_support::waitFor(scheduler.tick(AccountSyncScheduler::Trigger::periodic));
        // The boot tick, the resume tick if the row allows one, and this periodic tick: 3 or 2.
        // The periodic tick comes at the same clock reading as the resume, so no time has to pass
        // between them.
        EXPECT_EQ(ticks, c.ticks ? 3 : 2) << c.name;
        // A second initialize probes nothing and starts nothing.
        test_support::waitFor(scheduler.initialize());
        EXPECT_EQ(refreshes, 1) << c.name;
        // Disposing has to remove both sources of ticks, the timer and the observer of the
        // application's state.
        scheduler.dispose();
        EXPECT_FALSE(scheduler.hasTimer());
        EXPECT_FALSE(scheduler.observerAttached());
    }
}

TEST(AccountSyncSchedulerRules, NotCapableStaysIdleAndTheTimerTicks) {
    // A probe that throws is treated like one that answers false: initialize completes without an
    // error and the scheduler stays idle.
    for (const bool probeFails : {false, true}) {
        int ticks = 0;
        AccountSyncScheduler::Functions fn;
        fn.capabilityProbe = [probeFails]() -> QCoro::Task<bool> {
            if (probeFails) throw std::runtime_error("no core");
            co_return false;
        };
        fn.refreshStatus = []() -> QCoro::Task<> { co_return; };
        fn.tick = [&ticks]() -> QCoro::Task<bool> {
            ++ticks;
            co_return true;
        };
        AccountSyncScheduler scheduler(std::move(fn));
        test_support::waitFor(scheduler.initialize());
        // The observer is not attached, and calling its handler directly must still start nothing.
        scheduler.didChangeAppLifecycleState(Qt::ApplicationActive);
        // Runs the event loop for a moment, so that a tick queued by mistake would be counted
        // before the check.
        test_support::spinFor(10ms);
        EXPECT_FALSE(scheduler.capable());
        EXPECT_FALSE(scheduler.hasTimer());
        EXPECT_FALSE(scheduler.observerAttached());
        EXPECT_EQ(ticks, 0);
    }
    // Capable: a resume before the boot tick started runs at once; the timer ticks by itself.
    int ticks = 0;
    AccountSyncScheduler::Functions fn;
    // Holds the status refresh open, which keeps initialize from reaching its boot tick for as
    // long as the test needs.
    test_support::Gate refresh;
    fn.capabilityProbe = []() -> QCoro::Task<bool> { co_return true; };
    fn.refreshStatus = [&refresh]() -> QCoro::Task<> { co_await refresh.pass(); };
    fn.tick = [&ticks]() -> QCoro::Task<bool> {
        ++ticks;
        co_return true;
    };
    // Short enough for several periodic ticks within the waiting times below.
    fn.period = 20ms;
    AccountSyncScheduler scheduler(std::move(fn));
    // The task is kept and not awaited. It has already run up to the closed gate, so the observer
    // is attached while the boot tick is still to come.
    QCoro::Task<> init = scheduler.initialize();
    EXPECT_TRUE(scheduler.observerAttached());
    // The application goes inactive and then active again, which is how a return to the foreground
    // reaches the scheduler.
    scheduler.didChangeAppLifecycleState(Qt::ApplicationInactive);
    scheduler.didChangeAppLifecycleState(Qt::ApplicationActive);
    // The gate is still closed, so this one tick can come neither from the boot sequence nor from
    // initialize finishing.
    EXPECT_TRUE(test_support::spinUntil([&] { return ticks == 1; }, 5s));
    refresh.open();
    test_support::waitFor(std::move(init));
    // One tick came from the resume and at most one comes from the boot, so at least two of the
    // four are the timer's own.
    EXPECT_TRUE(test_support::spinUntil([&] { return ticks >= 4; }, 5s));
    scheduler.dispose();
    const int after = ticks;
    // Three periods of 20 ms. A timer that survived dispose would raise the count in that time.
    test_support::spinFor(60ms);
    EXPECT_EQ(ticks, after);
}

TEST(AccountSyncSchedulerRules, ALocalChangeSyncsOnceTheMarkHoldsStill) {
    // Each reading of the change mark ("!" cannot be read), and the syncs started after it.
    const struct {
        const char* name;
        bool signedIn;
        // One entry is used up per poll. The empty text stands for a core that has no mark yet,
        // which is a value to compare with and not an error.
        std::vector<const char*> marks;
        // The total number of syncs after the reading of the same index, not the number started by
        // it.
        std::vector<int> syncs;
    } cases[] = {
        {"one change, then still", true, {"a", "b", "b", "b"}, {0, 0, 1, 1}},
        {"a burst syncs once", true, {"a", "b", "c", "d", "d", "d"}, {0, 0, 0, 0, 1, 1}},
        {"no change", true, {"a", "a", "a"}, {0, 0, 0}},
        {"a first change from nothing", true, {"", "a", "a"}, {0, 0, 1}},
        {"an unreadable mark changes nothing", true, {"a", "!", "b", "!", "b"}, {0, 0, 0, 0, 1}},
        {"a change in no account", false, {"a", "b", "b", "b"}, {0, 0, 0, 0}},
    };
    // In the first row "a" is the starting point, "b" differs and is noted, the second "b" shows
    // that the mark holds still and starts the sync, and the third changes nothing. In the burst
    // each new mark starts the wait again, so the sync comes with the second "d". An unreadable
    // mark neither confirms a change nor drops one: "b", failure, "b" syncs at the last reading.
    for (const auto& c : cases) {
        size_t reading = 0;
        int syncs = 0;
        AccountSyncScheduler::Functions fn;
        fn.capabilityProbe = []() -> QCoro::Task<bool> { co_return true; };
        fn.refreshStatus = []() -> QCoro::Task<> { co_return; };
        fn.tick = [&syncs]() -> QCoro::Task<bool> {
            ++syncs;
            co_return true;
        };
        // The index moves on before the mark is examined, so a failing reading uses up its entry
        // as well.
        fn.changeMark = [&c, &reading]() -> QCoro::Task<std::optional<QString>> {
            const std::string mark = c.marks.at(reading++);
            if (mark == "!") throw std::runtime_error("core gone");
            co_return mark.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(mark));
        };
        const bool signedIn = c.signedIn;
        fn.signedIn = [signedIn] { return signedIn; };
        // An hour keeps the scheduler's own poll from firing during the test. The readings then
        // come from the explicit calls alone, and each one matches a row entry.
        fn.changePoll = std::chrono::hours(1);
        AccountSyncScheduler scheduler(std::move(fn));
        test_support::waitFor(scheduler.initialize());
        EXPECT_TRUE(scheduler.changePollRunning()) << c.name;
        syncs = 0;  // the boot sync
        for (size_t i = 0; i < c.marks.size(); ++i) {
            test_support::waitFor(scheduler.pollLocalChanges());
            EXPECT_EQ(syncs, c.syncs[i]) << c.name << ", reading " << i;
        }
        // Holds for the row without an account too: a change seen while signed out is not kept for
        // a later sign-in.
        EXPECT_FALSE(scheduler.localChangePending()) << c.name;
        scheduler.dispose();
        EXPECT_FALSE(scheduler.changePollRunning()) << c.name;
    }

    // A change noticed while a sync is under way waits for it, then syncs once.
    test_support::Gate gate;
    // Switched off while initialize runs, so the boot tick can end, and then on, so the next tick
    // stays under way until the gate opens.
    bool gated = true;
    int syncs = 0;
    QString mark = QStringLiteral("a");
    AccountSyncScheduler::Functions fn;
    fn.capabilityProbe = []() -> QCoro::Task<bool> { co_return true; };
    fn.refreshStatus = []() -> QCoro::Task<> { co_return; };
    fn.tick = [&]() -> QCoro::Task<bool> {
        ++syncs;
        if (gated) co_await gate.pass();
        co_return true;
    };
    // The signedIn function is left unset here, and the scheduler goes on to sync, so leaving it
    // out does not block local changes.
    fn.changeMark = [&mark]() -> QCoro::Task<std::optional<QString>> { co_return mark; };
    AccountSyncScheduler scheduler(std::move(fn));
    gated = false;
    test_support::waitFor(scheduler.initialize());
    gated = true;
    // The first reading. It fixes "a" as the mark that later readings are compared with.
    test_support::waitFor(scheduler.pollLocalChanges());
    // Not awaited: the tick runs up to the gate and stays there. The count of 2 below is the boot
    // tick and this one.
    QCoro::Task<> periodic = scheduler.tick(AccountSyncScheduler::Trigger::periodic);
    ASSERT_EQ(syncs, 2);
    mark = QStringLiteral("b");
    // The first of these two polls notes "b", the second finds it unchanged and would normally
    // start a sync. With the periodic tick still at the gate it must start none, and the change
    // has to remain pending instead of getting lost.
    test_support::waitFor(scheduler.pollLocalChanges());
    test_support::waitFor(scheduler.pollLocalChanges());
    EXPECT_EQ(syncs, 2);
    EXPECT_TRUE(scheduler.localChangePending());
    // Cleared before the gate opens, so that the tick started by the next poll runs straight
    // through.
    gated = false;
    gate.open();
    test_support::waitFor(std::move(periodic));
    // The change had already held still, so one more poll is enough once the other sync has ended.
    test_support::waitFor(scheduler.pollLocalChanges());
    EXPECT_EQ(syncs, 3);
    EXPECT_FALSE(scheduler.localChangePending());
    // Without a change mark no poll runs.
    AccountSyncScheduler::Functions plain;
    plain.capabilityProbe = []() -> QCoro::Task<bool> { co_return true; };
    plain.refreshStatus = []() -> QCoro::Task<> { co_return; };
    plain.tick = []() -> QCoro::Task<bool> { co_return true; };
    // Apart from the missing change mark this scheduler is capable and complete, so the mark is
    // what decides whether the poll runs.
    AccountSyncScheduler without(std::move(plain));
    test_support::waitFor(without.initialize());
    EXPECT_FALSE(without.changePollRunning());
}

// ---- the strength meter and its check

class AccountSyncLook : public ::testing::Test {
protected:
    // useTheme changes the application object, which the tests of this process share. Without the
    // reset the next test would start in this one's colours.
    void TearDown() override { shell_fakes::restoreAppearance(); }
    // Sets the style in two places: in the settings provider that screens are given, and on the
    // application, from which the widgets and ThemeData::current() take their colours.
    void useTheme(const QString& theme) {
        _settings.provider->setThemeStyle(theme);
        applyThemeData(*qApp, buildThemeData(theme, _settings.provider->bannerColor()));
    }
    // The tables have to be loaded before a lookup is made. The locale is fixed to US English, so
    // the expected texts do not depend on the language of the machine.
    static TranslateFn english() {
        TranslationService::loadTranslations();
        return TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
    }
    ThemeProvider* theme() { return _settings.provider.get(); }

    shell_fakes::Settings _settings;
};

TEST_F(AccountSyncLook, MeterLevelsAndTheirLines) {
    useTheme(QStringLiteral("default"));
    PassphraseStrengthMeter meter(english());
    meter.resize(360, 120);
    EXPECT_TRUE(meter.isHidden());  // the empty passphrase
    const auto& colors = ThemeData::current().colors;
    // Scores 0 and 1 share the error colour and 3 and 4 the primary one, so the text line is what
    // separates the levels within a pair.
    const struct {
        int score;
        QColor color;
        const char* line;
    } levels[] = {
        {0, colors.error, "Strength: Very weak"}, {1, colors.error, "Strength: Weak"}, {2, colors.secondary, "Strength: Fair"},
        {3, colors.primary, "Strength: Strong"},  {4, colors.primary, "Strength: Very strong"},
    };
    for (const auto& l : levels) {
        PassphraseStrength s;
        s.score = l.score;
        s.length = 10;
        s.acceptable = l.score >= 3;
        // Below 3 the passphrase is not acceptable and comes with a warning and two suggestions.
        // The second suggestion has a key without a translation, which is why one suggestion is
        // expected on screen and not two.
        if (l.score < 3) {
            s.warning = QStringLiteral("passphrase_warning_common");
            s.suggestions = {QStringLiteral("passphrase_suggestion_longer"), QStringLiteral("passphrase_suggestion_unknown")};
        }
        meter.setStrength(s);
        EXPECT_FALSE(meter.isHidden());
        EXPECT_EQ(meter.barColor(), l.color) << l.score;
        // Five equal steps, the lowest already visible: score 0 fills 0.2 of the bar, score 3
        // fills 0.8 and score 4 all of it.
        EXPECT_DOUBLE_EQ(meter.fill(), (l.score + 1) / 5.0);
        EXPECT_EQ(meter.strengthLine(), QString::fromUtf8(l.line));
        // A key without a translation is neither shown nor read out.
        EXPECT_EQ(meter.shownSuggestions().size(), l.score < 3 ? 1 : 0);
        EXPECT_FALSE(meter.announcedLabel().contains(QLatin1String("passphrase_")));
        test_support::saveScreenshot(meter, QStringLiteral("account_meter_level_%1").arg(l.score));
    }
    // The score keeps its default and reads as very weak. The warning key has no translation, so
    // the spoken label ends after the strength line.
    PassphraseStrength unknown;
    unknown.length = 3;
    unknown.warning = QStringLiteral("passphrase_warning_from_a_newer_core");
    meter.setStrength(unknown);
    EXPECT_EQ(meter.shownWarning(), QString());
    EXPECT_EQ(meter.announcedLabel(), QStringLiteral("Strength: Very weak"));
}

// A late answer for an older text never marks the current one acceptable.
TEST_F(AccountSyncLook, StaleStrengthAnswersAreDropped) {
    // Stands for the input field. The check reads it back through the second function, which is
    // how it can tell that an answer belongs to a text no longer there.
    QString field;
    // One gate per asked text, so the answers can be released in the opposite order of the
    // requests.
    std::map<QString, std::unique_ptr<test_support::Gate>> gates;
    // Acceptable above 10 characters: "correct" has 7 and gets score 0, "correct horse battery"
    // has 21 and gets score 4. The two answers therefore differ in each of the three values.
    const auto rated = [](const QString& text) {
        PassphraseStrength s;
        s.length = int(text.size());
        s.score = text.size() > 10 ? 4 : 0;
        s.acceptable = text.size() > 10;
        return s;
    };
    int asked = 0;
    PassphraseStrengthCheck check(
        [&](QString text) -> QCoro::Task<PassphraseStrength> {
            // Counted before the wait, so the tests can see a request that has gone out and not
            // come back. The text is a by-value parameter because it is used again after the wait.
            ++asked;
            auto& gate = gates[text];
            if (!gate) gate = std::make_unique<test_support::Gate>();
            // The gate lives on the heap behind its map entry, so this pointer stays good while
            // other texts add entries during the wait.
            test_support::Gate* wait = gate.get();
            co_await wait->pass();
            co_return rated(text);
        },
        [&field] { return field; }, nullptr);
    // Typing restarts the timer: one request per pause.
    for (const char* typed : {"c", "co", "correct horse battery"}) {
        field = QString::fromLatin1(typed);
        check.changed(field);
    }
    EXPECT_TRUE(test_support::spinUntil([&] { return asked == 1; }, 2s));
    // Shortened before the strong answer came back.
    field = QStringLiteral("correct");
    check.changed(field);
    // Skips the typing pause. A second request is now under way while the first still waits at its
    // gate.
    check.fireNow();
    EXPECT_EQ(asked, 2);
    // The newer, weak answer is released first and must be shown. The older, strong one follows.
    gates[QStringLiteral("correct")]->open();
    EXPECT_TRUE(test_support::spinUntil([&] { return check.strength().length == 7; }, 2s));
    gates[QStringLiteral("correct horse battery")]->open();
    // Gives the late answer time to arrive. Were it taken, the strength would read acceptable with
    // length 21.
    test_support::spinFor(30ms);
    EXPECT_FALSE(check.strength().acceptable);
    EXPECT_EQ(check.strength().length, 7);
}

TEST_F(AccountSyncLook, RecoveryPhraseWordsAndCopy) {
    // Leading, trailing, doubled and tab spacing, so that the splitting is tested on any run of
    // white space.
    const QString phrase = QStringLiteral("  amber  basil\tcedar dune\n");
    EXPECT_EQ(RecoveryPhraseView::wordsOf(phrase), (QStringList{"amber", "basil", "cedar", "dune"}));
    EXPECT_EQ(RecoveryPhraseView::accessibleLabelOf(RecoveryPhraseView::wordsOf(phrase)),
              QStringLiteral("1. amber, 2. basil, 3. cedar, 4. dune"));
    RecoveryPhraseView view(phrase, english());
    view.resize(640, 200);
    // Qt holds back resize events for a hidden widget, so the view has to be shown for the second
    // width to take effect.
    view.show();
    EXPECT_EQ(view.columns(), 4);
    view.resize(200, 200);
    EXPECT_EQ(view.columns(), 1);
    view.copyButton()->click();
    // The button copies the phrase as the view received it, spacing included, and not the words
    // joined again.
    EXPECT_EQ(QApplication::clipboard()->text(), phrase);
    // The clipboard is shared across the process, so the phrase is not left in it for later tests.
    QApplication::clipboard()->clear();
}

// The sign-up screen over scripted answers: its two steps in both themes, wide and narrow, the
// leave refusal, and the existing e-mail that leads to the join screen.
TEST_F(AccountSyncLook, SignupStepsOnScreen) {
    ScriptedAccountBackend backend;
    backend.replies["check"] = {R"({"score": 4, "length": 22, "acceptable": true, "suggestions": []})"};
    // Twelve words, which the recovery step must show one by one, and restart_required set, which
    // is what makes the confirm button lead to the restart dialog.
    backend.replies["signup"] = {QStringLiteral(
        R"({"signed_in": true, "email": "reader@example.org", "account_id": "acc", "device_id": "d1", "restart_required": true,)"
        R"( "recovery_phrase": "amber basil cedar dune ember fjord grove harbor iris juniper kelp lotus"})")};
    AccountSyncProvider provider(backend);
    // The width chooses more than the layout. The wide turn leaves the recovery step by the
    // button, the narrow one by going back.
    for (const auto& [themeName, width] : {std::pair{"default", 900}, std::pair{"dark", 360}}) {
        useTheme(QString::fromLatin1(themeName));
        test_support::RecordingNavigator navigator(QStringLiteral("/account-sync/create"));
        int restarts = 0;
        AccountSignupScreen::Dependencies deps;
        deps.provider = &provider;
        deps.navigator = &navigator;
        deps.theme = theme();
        deps.translate = english();
        // Takes the place of the dialog, which would wait for a click. Counting shows which way
        // out asks for a restart.
        deps.showRestart = [&restarts](QWidget*) -> QCoro::Task<> {
            ++restarts;
            co_return;
        };
        AccountSignupScreen screen(std::move(deps));
        screen.resize(width, 860);
        const QString tag = QStringLiteral("%1_%2").arg(QLatin1String(themeName)).arg(width);
        EXPECT_EQ(screen.deviceField()->text(), QStringLiteral("linux"));
        EXPECT_EQ(screen.passphraseField()->echoMode(), QLineEdit::Password);
        screen.emailField()->setText(QStringLiteral("  reader@example.org "));
        screen.passphraseField()->setText(QStringLiteral("correct horse battery"));
        EXPECT_FALSE(screen.createButton()->isEnabled());  // no strength yet
        // The answer needs the typing pause to run out first, since fireNow is not called here.
        ASSERT_TRUE(test_support::spinUntil([&] { return screen.createButton()->isEnabled(); }, 5s));
        // The passphrase stays acceptable, so the empty device name is what disables the button.
        screen.deviceField()->clear();
        EXPECT_FALSE(screen.createButton()->isEnabled());
        screen.deviceField()->setText(QStringLiteral("laptop"));
        test_support::saveScreenshot(screen, QStringLiteral("account_signup_form_") + tag);
        // The keyboard goes through the fields to the button.
        screen.show();
        // Qt reports a focus widget for the active window only, and the Tab test below reads it.
        QApplication::setActiveWindow(&screen);
        screen.emailField()->setFocus();
        // The casts give the list one element type. The keys go to whatever has the focus at the
        // moment, so each step continues from the previous one and a wrong stop shows at once.
        for (QWidget* next : {static_cast<QWidget*>(screen.passphraseField()), static_cast<QWidget*>(screen.deviceField()),
                              static_cast<QWidget*>(screen.createButton())}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        }

        // Awaited directly and not clicked, so the screen has changed its step by the time the
        // checks run.
        test_support::waitFor(screen.submit());
        ASSERT_TRUE(screen.inRecoveryStep());
        EXPECT_TRUE(provider.status().signedIn);
        // After a successful sign-up the passphrase does not stay in the hidden form. When the
        // sign-up is refused the text is kept, as the last check of this test shows.
        EXPECT_TRUE(screen.passphraseField()->text().isEmpty());
        EXPECT_EQ(screen.recoveryView()->words().size(), 12);
        // The phrase takes its rows for the width once the step's layout settled.
        test_support::spinFor(30ms);
        test_support::saveScreenshot(screen, QStringLiteral("account_signup_phrase_") + tag);
        // Not ticked: the screen stays, for the back button as for Escape.
        QTest::keyClick(screen.confirmBox(), Qt::Key_Escape);
        EXPECT_FALSE(screen.tryLeave());
        EXPECT_TRUE(navigator.popped.isEmpty());
        EXPECT_FALSE(screen.confirmButton()->isEnabled());
        screen.confirmBox()->click();
        EXPECT_TRUE(screen.confirmButton()->isEnabled());
        // Ticked, going back closes at once and shows no restart dialog; only the button does.
        const bool viaButton = width > 400;
        if (viaButton) screen.confirmButton()->click();
        else EXPECT_TRUE(screen.tryLeave());
        ASSERT_TRUE(test_support::spinUntil([&] { return navigator.popped.size() == 1; }, 2s));
        EXPECT_EQ(restarts, viaButton ? 1 : 0);
    }

    // The e-mail has an account: the join screen takes the sign-up's place, with the address.
    backend.replies["signup"] = {{}, QStringLiteral("E_ACCOUNT_EXISTS: reader@example.org")};
    test_support::RecordingNavigator navigator(QStringLiteral("/account-sync/create"));
    AccountSignupScreen::Dependencies deps;
    deps.provider = &provider;
    deps.navigator = &navigator;
    deps.translate = english();
    // Answers yes to the question whether to join the existing account.
    deps.confirmJoin = [](QWidget*) -> QCoro::Task<bool> { co_return true; };
    AccountSignupScreen screen(std::move(deps));
    screen.emailField()->setText(QStringLiteral(" reader@example.org"));
    screen.passphraseField()->setText(QStringLiteral("correct horse battery"));
    // Asks for the strength at once instead of after the typing pause.
    screen.strengthCheck()->fireNow();
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.maySubmit(); }, 2s));
    test_support::waitFor(screen.submit());
    ASSERT_TRUE(test_support::spinUntil([&] { return navigator.pushed.size() == 1; }, 2s));
    // One pop and one push: the sign-up leaves the stack, so going back from the join screen does
    // not return to it.
    EXPECT_EQ(navigator.popped.size(), 1);
    EXPECT_EQ(navigator.pushed.front(), QStringLiteral("/account-sync/join"));
    // The address travels in the route's extra data with its leading space removed, and the join
    // screen can fill in its field from it.
    EXPECT_EQ(navigator.extras.front().toMap().value(QStringLiteral("email")).toString(), QStringLiteral("reader@example.org"));
    EXPECT_FALSE(screen.inRecoveryStep());
    EXPECT_EQ(screen.passphraseField()->text(), QStringLiteral("correct horse battery"));  // the form keeps it
}

TEST_F(AccountSyncLook, SummarySheetSignedOutAndIn) {
    useTheme(QStringLiteral("default"));
    ScriptedAccountBackend backend;
    backend.replies["status"] = {R"({"signed_in": false})"};
    // Scripted from the start, although the signed-out sheet must not ask for it. The count of 0
    // below shows that it does not.
    backend.replies["devices"] = {R"({"devices": [{"device_id": "d1"}, {"device_id": "d2"}]})"};
    AccountSyncProvider provider(backend);
    test_support::RecordingNavigator navigator(QStringLiteral("/settings"));
    QWidget window;
    window.resize(800, 700);
    window.show();
    // The task ends when the sheet is closed, so it is kept until then. Awaiting it here would
    // wait on a sheet that nobody closes.
    QCoro::Task<> shown = showAccountSyncSummarySheet(&window, provider, navigator, english());
    AccountSyncSummarySheet* sheet = nullptr;
    // The predicate also stores the sheet it finds. Waiting for the status call makes sure that
    // the sheet has started loading before its buttons are looked up.
    ASSERT_TRUE(test_support::spinUntil([&] {
        sheet = window.findChild<AccountSyncSummarySheet*>();
        return sheet && backend.calls["status"] == 1;
    }, 5s));
    // Leaves room for a device request that should not come, and for the sheet to rebuild itself
    // from the status.
    test_support::spinFor(20ms);
    EXPECT_EQ(backend.calls["devices"], 0);
    for (const char* name : {"accountSyncCreate", "accountSyncJoin", "accountSyncPair"})
        EXPECT_NE(sheet->button(QLatin1String(name)), nullptr) << name;
    sheet->button(QStringLiteral("accountSyncCreate"))->click();
    // The button has to close the sheet by itself, and the route is pushed once it is gone.
    test_support::waitFor(std::move(shown));
    ASSERT_TRUE(test_support::spinUntil([&] { return navigator.pushed.size() == 1; }, 2s));
    EXPECT_EQ(navigator.pushed.front(), QStringLiteral("/account-sync/create"));

    backend.replies["status"] = {kScriptedSignedIn};
    QCoro::Task<> again = showAccountSyncSummarySheet(&window, provider, navigator, english());
    // Signed in, the sheet goes on from the status to the devices, so this call marks the end of
    // its loading.
    ASSERT_TRUE(test_support::spinUntil([&] { return backend.calls["devices"] == 1; }, 5s));
    sheet = nullptr;
    // The first sheet may still be a child of the window, closed and waiting for its deletion. The
    // visible one is the one just opened.
    for (auto* open : window.findChildren<AccountSyncSummarySheet*>())
        if (open->isVisible()) sheet = open;
    ASSERT_NE(sheet, nullptr);
    test_support::spinFor(20ms);
    auto* count = sheet->findChild<QLabel*>(QStringLiteral("accountSyncDeviceCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("2 device(s) in this account"));
    test_support::saveScreenshot(*sheet, QStringLiteral("account_summary_sheet"));
    // Closing the sheet ends the task kept in again, and no route is pushed on this way out.
    sheet->reject();
    test_support::waitFor(std::move(again));
}

TEST_F(AccountSyncLook, RestartDialogClosesOnAClickOutside) {
    QWidget window;
    window.resize(600, 500);
    window.show();
    // The first turn closes the dialog by its button, the second by a click in the window's
    // corner, which lies outside the dialog.
    for (const bool outside : {false, true}) {
        QCoro::Task<> shown = showAccountSyncRestartDialog(&window, english());
        AccountSyncRestartDialog* dialog = nullptr;
        ASSERT_TRUE(test_support::spinUntil([&] {
            // In the second turn the first dialog may still be listed among the children, so
            // visibility decides.
            for (auto* d : window.findChildren<AccountSyncRestartDialog*>())
                if (d->isVisible()) dialog = d;
            return dialog != nullptr;
        }, 2s));
        EXPECT_EQ(dialog->okButton()->text(), QStringLiteral("OK"));
        if (outside) QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(2, 2));
        else dialog->okButton()->click();
        // The time limit turns a dialog that stayed open into a failure instead of a hang.
        test_support::waitFor(std::move(shown), 2s);
    }
}

// Surrounding spaces do not count. A dot needs something after it, so "a@b." fails, and "@." fails
// although it holds both signs.
TEST(AccountSignupRules, EmailPlausibility) {
    const struct {
        const char* email;
        bool plausible;
    } cases[] = {{"a@b.c", true}, {"a@b.", false}, {"ab.cd", false}, {"  a@b.c  ", true}, {"@.", false}};
    for (const auto& c : cases) EXPECT_EQ(AccountSignupScreen::isPlausibleEmail(QString::fromLatin1(c.email)), c.plausible) << c.email;
}

TEST_F(AccountSyncLook, ChangePassphraseFormRules) {
    ScriptedAccountBackend backend;
    backend.replies["check"] = {R"({"score": 3, "length": 21, "acceptable": true})"};
    // The change is refused on every call, so done can stay 0 while the form's own check calls the
    // passphrase acceptable.
    backend.replies["change"] = {{}, QStringLiteral("E_WEAK_PASSPHRASE: score 2")};
    AccountSyncProvider provider(backend);
    int done = 0;
    AccountChangePassphraseForm form(&provider, english(), [&done] { ++done; });
    form.resize(560, 600);
    form.newField()->setText(QStringLiteral("correct horse battery"));
    // The strength is not known yet: the submit key does nothing.
    form.confirmField()->setText(QStringLiteral("correct horse battery"));
    // Both fields agree at this point. What is missing is the strength answer, so the key must
    // reach the same rule as the button.
    QTest::keyClick(form.confirmField(), Qt::Key_Return);
    EXPECT_EQ(backend.calls["change"], 0);
    ASSERT_TRUE(test_support::spinUntil([&] { return form.maySubmit(); }, 5s));
    // One trailing space is a difference. The form compares the fields as typed, because spaces
    // belong to a passphrase.
    form.confirmField()->setText(QStringLiteral("correct horse battery "));
    EXPECT_TRUE(form.mismatch());
    EXPECT_FALSE(form.submitButton()->isEnabled());
    test_support::saveScreenshot(form, QStringLiteral("account_change_passphrase_mismatch"));
    // An empty repeat field is not reported as a mismatch, so the user is not corrected before
    // typing anything.
    form.confirmField()->clear();
    EXPECT_FALSE(form.mismatch());
    form.confirmField()->setText(QStringLiteral("correct horse battery"));
    // The eye unmasks both fields.
    auto* eye = form.findChild<QAction*>(QStringLiteral("passphraseEye"));
    ASSERT_NE(eye, nullptr);
    // A single action sits behind both fields, so the two can be compared by eye.
    eye->trigger();
    EXPECT_EQ(form.newField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form.confirmField()->echoMode(), QLineEdit::Normal);
    // Rated acceptable here, refused as weak by the core: the form stays as it was.
    test_support::waitFor(form.submit());
    EXPECT_EQ(done, 0);
    EXPECT_EQ(form.newField()->text(), QStringLiteral("correct horse battery"));
    EXPECT_FALSE(form.submitting());
}

// ---- two devices of one account through a real hub

std::mutex gAccountPeerMutex;
// Replies by port: the status byte, then the remaining bytes. The post function fills an entry and
// callWith takes it out, each under gAccountPeerMutex.
std::map<int64_t, std::pair<uint8_t, std::vector<uint8_t>>> gAccountPeerReplies;

// A plain function without state of its own, which is why the replies lie in a global map shared
// by all peer devices. The first byte of a message is the status and the rest the payload, so a
// message of 5 bytes leaves 4 in the slot. The bytes are copied because the message belongs to the
// caller.
bool accountPeerPost(int64_t port, void* message) {
    const auto* m = static_cast<const CoreMessage*>(message);
    std::lock_guard lock(gAccountPeerMutex);
    auto& slot = gAccountPeerReplies[port];
    if (m->len > 0) {
        slot.first = m->data[0];
        slot.second.assign(m->data + 1, m->data + m->len);
    }
    return true;
}

// Another device of the account: a core of the test's own on its own library.
class AccountPeerDevice final {
public:
    // The order matters: replies come through the post function, so it is set before the first
    // call, and the hub address goes in once the library is open.
    explicit AccountPeerDevice(const QString& hubUrl) {
        _rt.setPostFn(&accountPeerPost);
        _rt.openDatabase(_dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        call(corewire::fn::setHubUrlFfi, {hubUrl.toStdString()});
    }
    // Stops the core explicitly before the members go, so nothing works on the library while its
    // folder is removed.
    ~AccountPeerDevice() { _rt.shutdown(); }

    // Whether the call succeeded, and its text (the answer or the error).
    std::pair<bool, QString> call(int32_t funcId, const std::vector<std::string>& args = {}) {
        // The strings are written one after another without names, so their order must be the
        // parameter order of the called function.
        return callWith(funcId, [&args](corewire::WireWriter& w) {
            for (const auto& a : args) w.writeString(a);
        });
    }
    // Reads the reply right after handle returns and does not wait. It therefore fits calls whose
    // reply has been posted by then. A call without a reply comes back with a zero status and an
    // empty text.
    std::pair<bool, QString> callWith(int32_t funcId, const std::function<void(corewire::WireWriter&)>& encode) {
        corewire::WireWriter w;
        encode(w);
        // Shared by all devices, as the reply map is. Two devices with a counter each would use
        // the same ports and could read each other's replies.
        static std::atomic<int64_t> nextPort{7'000'000};
        const int64_t port = nextPort++;
        const std::vector<uint8_t> bytes = w.bytes();
        _rt.handle(funcId, port, bytes.data(), bytes.size());
        // Taken after handle and not around it: the post function locks the same mutex, which is
        // not recursive, so a reply posted from within handle would block for good.
        std::lock_guard lock(gAccountPeerMutex);
        const auto reply = gAccountPeerReplies[port];
        // The entry is removed once copied, so the map holds no more than the replies still to be
        // read.
        gAccountPeerReplies.erase(port);
        QString text;
        if (!reply.second.empty()) {
            // Not every payload starts with a string. If it cannot be read as one, the text stays
            // empty and the status still tells whether the call succeeded.
            try {
                corewire::WireReader r(reply.second);
                text = QString::fromStdString(r.readString());
            } catch (...) {
            }
        }
        return {reply.first == CORE_ACTION_SUCCESS, text};
    }
    // Writes through the store of this device's own library, without the wire. Other devices see
    // the book after this one has synced and they have synced in turn.
    void addBook(const std::string& title) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::BooksStore(s).create(corewire::makeCoreBook(title, true, false));
    }
    // Registered in the directory as `nodeId`, listed under `name`.
    bool registerListed(const std::string& nodeId, const std::string& name) {
        // This function takes one record instead of a row of strings, so it goes through callWith
        // with the record's own encoder.
        corewire::CoreRegisterParams p;
        p.nodeId = nodeId;
        p.displayName = name;
        p.isListed = true;
        p.acceptFrom = "everyone";
        return callWith(corewire::fn::hubDirectoryRegister,
                        [&p](corewire::WireWriter& w) { corewire::sse_encode_core_register_params(p, w); })
            .first;
    }
    // Read from the library and not from the hub. It holds the node's configuration and the write
    // token that goes with it.
    std::optional<core::HubRegistration> registration() {
        auto db = _rt.database();
        core::DbSession s = db->session();
        return core::HubStore(s).registration();
    }
    QString libraryName() {
        auto db = _rt.database();
        core::DbSession s = db->session();
        // A library without a stored name gives an empty string.
        return QString::fromStdString(core::meta::read(s, core::meta::kLibraryName).value_or(""));
    }
    QStringList titles() {
        auto db = _rt.database();
        core::DbSession s = db->session();
        QStringList out;
        for (const auto& b : core::BooksStore(s).list(std::nullopt, std::nullopt)) out << QString::fromStdString(b.title);
        // Sorted, so that titles of two libraries can be compared without regard to the order in
        // which the books arrived.
        out.sort();
        return out;
    }

private:
    // Declared before the runtime on purpose. Members are destroyed in reverse order, so the
    // library file is closed before its folder is deleted.
    QTemporaryDir _dir;
    core::Runtime _rt{api_test::allOps(), 2};
};

// The application's core is one device, and each AccountPeerDevice is a further one with its own
// library. They share nothing but the hub, so whatever passes between them has gone through the
// account.
class AccountSyncDevices : public test_support::RealCoreDatabaseTest {
protected:
    // The core has to be up before it can be given the hub's address. If the hub does not start,
    // the assertion here keeps the test body from running.
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        _hub = std::make_unique<test_support::HubProcess>();
        ASSERT_TRUE(_hub->started());
        _hubUrl = _hub->url();
        test_support::waitFor(core_api::setHubUrlFfi(_hubUrl));
    }
    void TearDown() override {
        shell_fakes::restoreAppearance();
        // The hub is stopped first and the core afterwards, the reverse of SetUp.
        _hub.reset();
        RealCoreDatabaseTest::TearDown();
    }
    static TranslateFn english() {
        TranslationService::loadTranslations();
        return TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
    }
    // Sorted like AccountPeerDevice::titles(), so the two lists can be compared directly.
    QStringList appTitles() {
        QStringList out;
        for (const Book& b : test_support::waitFor(test_support::core().getBooks())) out << b.title();
        out.sort();
        return out;
    }

    void useAccountTheme(const QString& theme) {
        _look.provider->setThemeStyle(theme);
        applyThemeData(*qApp, buildThemeData(theme, _look.provider->bannerColor()));
    }

    std::unique_ptr<test_support::HubProcess> _hub;
    QString _hubUrl;
    shell_fakes::Settings _look;
};

TEST_F(AccountSyncDevices, SignUpSyncBothWaysAndChangeThePassphrase) {
    // The spaces at both ends are part of the passphrase. The desktop below joins with the same
    // text, so a sign-up that trimmed it would make that join fail.
    const QString passphrase = QStringLiteral(" violet tramway 47 orchard lantern ");
    const QString newPassphrase = QStringLiteral("quartz harbour mosaic 1993 meadow");
    // Opened before the sign-up, so that the search for passphrases at the end covers all steps of
    // the test.
    test_support::LogCapture log;
    NativeAccountBackend backend(test_support::core());
    AccountSyncProvider provider(backend);

    // Sign-up on screen, the core rating the passphrase.
    test_support::RecordingNavigator navigator(QStringLiteral("/account-sync/create"));
    AccountSignupScreen::Dependencies deps;
    deps.provider = &provider;
    deps.navigator = &navigator;
    deps.translate = english();
    AccountSignupScreen screen(std::move(deps));
    screen.emailField()->setText(QStringLiteral(" reader@example.org "));
    screen.passphraseField()->setText(QStringLiteral("password1"));
    screen.strengthCheck()->fireNow();
    // "password1" has 9 characters, so this length shows that the answer for this very text has
    // arrived. Checking the button earlier would pass merely because no rating is there.
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.meter()->strength().length == 9; }, 10s));
    EXPECT_FALSE(screen.createButton()->isEnabled());
    screen.passphraseField()->setText(passphrase);
    screen.strengthCheck()->fireNow();
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.createButton()->isEnabled(); }, 10s));
    screen.createButton()->click();
    // The sign-up goes through the real hub, hence the longer time.
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.inRecoveryStep(); }, 30s));
    EXPECT_TRUE(provider.status().signedIn);
    EXPECT_EQ(provider.status().email, QStringLiteral("reader@example.org"));
    EXPECT_GE(screen.recoveryView()->words().size(), 10);
    screen.confirmBox()->click();
    screen.confirmButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return navigator.popped.size() == 1; }, 5s));

    // A second device joins with the passphrase as typed.
    AccountPeerDevice desktop(_hubUrl);
    // E-mail, passphrase and device name, in that order.
    const auto joined = desktop.call(corewire::fn::accountEnrollPassphraseFfi,
                                     {"reader@example.org", passphrase.toStdString(), "desktop"});
    ASSERT_TRUE(joined.first) << joined.second.toStdString();

    // A book added here is there after a sync, and the other way round.
    test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Le Rouge et le Noir", true, false)));
    EXPECT_EQ(test_support::waitFor(provider.syncNowMessageKey()), QStringLiteral("account_sync_synced_done"));
    EXPECT_EQ(provider.devices().size(), 2);
    // The hub does not push anything to a device. The book arrives because this device synced
    // first and the desktop syncs afterwards.
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    EXPECT_EQ(desktop.titles(), QStringList{QStringLiteral("Le Rouge et le Noir")});
    desktop.addBook("Dune");
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    // The background tick brings books in just as the manual sync does. It was the desktop's turn
    // to send first.
    EXPECT_TRUE(test_support::waitFor(provider.autoSyncTick()));
    EXPECT_EQ(appTitles(), (QStringList{QStringLiteral("Dune"), QStringLiteral("Le Rouge et le Noir")}));
    // Both sides have exchanged everything by now, so a further sync has nothing to apply or send.
    EXPECT_EQ(test_support::waitFor(provider.syncNowMessageKey()), QStringLiteral("account_sync_synced_uptodate"));

    // A new passphrase through the form; afterwards only it opens the account.
    int done = 0;
    AccountChangePassphraseForm form(&provider, english(), [&done] { ++done; });
    form.newField()->setText(newPassphrase);
    form.confirmField()->setText(newPassphrase);
    // The form keeps its submit button disabled until a rating is there, as on the sign-up screen.
    form.strengthCheck()->fireNow();
    ASSERT_TRUE(test_support::spinUntil([&] { return form.maySubmit(); }, 10s));
    form.submitButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return done == 1; }, 30s));
    EXPECT_TRUE(form.newField()->text().isEmpty());
    // A fresh library that has not been in the account. A device already enrolled would not show
    // which passphrase opens it.
    AccountPeerDevice phone(_hubUrl);
    const auto old = phone.call(corewire::fn::accountEnrollPassphraseFfi, {"reader@example.org", passphrase.toStdString(), "phone"});
    EXPECT_FALSE(old.first);
    EXPECT_TRUE(old.second.contains(QLatin1String("E_WRONG_PASSPHRASE"))) << old.second.toStdString();
    const auto renewed = phone.call(corewire::fn::accountEnrollPassphraseFfi, {"reader@example.org", newPassphrase.toStdString(), "phone"});
    ASSERT_TRUE(renewed.first) << renewed.second.toStdString();
    ASSERT_TRUE(phone.call(corewire::fn::accountSyncNowFfi).first);
    // The phone also gets the books that were synced before the passphrase changed, so the change
    // leaves the existing contents readable.
    EXPECT_EQ(phone.titles(), appTitles());

    // No passphrase in the application's log.
    for (const QString& line : test_support::LogCapture::lines()) {
        // Two words from the middle of each passphrase are searched for, so a trimmed copy in the
        // log would be found as well.
        EXPECT_FALSE(line.contains(QLatin1String("violet tramway"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("quartz harbour"))) << line.toStdString();
    }
    test_support::waitFor(provider.logout());
    EXPECT_FALSE(provider.status().signedIn);
}

// The QR picture of a code as another device's screen shows it, saved for the scan screen's
// image-file way in.
QString accountSavedQr(const QTemporaryDir& dir, const QString& code, const QString& name) {
    // The name has no extension, which is added here. A failed save is recorded as a test failure,
    // and the path is returned all the same.
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(qr_encode::render(code, 240).save(path));
    return path;
}

// Answers with a set path instead of opening a file dialog. Without a path it reports that nothing
// was picked.
class AccountFixedPicker final : public ImageFilePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(QWidget*) override { co_return path; }
    std::optional<QString> path;
};

// What the scan screen, given a picture file, reports back for the token: the accepted text, or
// nothing.
QString accountScanFile(const QString& path, const QString& token) {
    // The scan screen hands its result back as the value of its pop, so a recording navigator is
    // enough to read it.
    test_support::RecordingNavigator back(QStringLiteral("/account-sync/scan"));
    auto picker = std::make_shared<AccountFixedPicker>();
    picker->path = path;
    AccountScanQrScreen::Dependencies deps;
    deps.navigator = &back;
    // The text a code must carry to be accepted. A picture with a readable code of another kind
    // leads to no pop.
    deps.token = token;
    // Without a camera the picture file is the way in, so the test does not depend on the
    // machine's devices.
    deps.cameraAvailable = false;
    deps.picker = picker;
    AccountScanQrScreen scan(std::move(deps));
    test_support::waitFor(scan.openImageFile());
    return back.popped.isEmpty() ? QString() : back.popped.front().toString();
}

TEST_F(AccountSyncDevices, PairingByQrCodesInBothRolesThenASyncCarriesABook) {
    const std::string passphrase = "violet tramway 47 orchard lantern";
    AccountPeerDevice desktop(_hubUrl);
    // The account starts on the desktop, and this library is not in it until the pairing below
    // succeeds.
    ASSERT_TRUE(desktop.call(corewire::fn::accountSignupFfi, {"reader@example.org", passphrase, "desktop"}).first);
    NativeAccountBackend backend(test_support::core());
    AccountSyncProvider provider(backend);
    QTemporaryDir pictures;

    // This library is the new device: its code drawn, read by the desktop, answered.
    test_support::RecordingNavigator navigator(QStringLiteral("/account-sync/pair"));
    AccountAddDeviceScreen::Dependencies deps;
    deps.provider = &provider;
    deps.navigator = &navigator;
    deps.translate = english();
    deps.role = AccountPairingRole::newDevice;
    deps.theme = _look.provider.get();
    deps.showRestart = [](QWidget*) -> QCoro::Task<> { co_return; };
    AccountAddDeviceScreen pairing(std::move(deps));
    pairing.resize(420, 900);
    EXPECT_EQ(pairing.deviceField()->text(), QStringLiteral("linux"));
    pairing.deviceField()->setText(QStringLiteral("   "));
    // A name of spaces counts as empty, while the spaces around "laptop" on the next line do no
    // harm.
    EXPECT_FALSE(pairing.actionButton()->isEnabled());
    pairing.deviceField()->setText(QStringLiteral(" laptop "));
    pairing.actionButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return pairing.pairingCode().has_value(); }, 30s));
    ASSERT_NE(pairing.qrCard(), nullptr);
    // The code is read back from the drawn card. This proves that the picture is legible and holds
    // the same text as the screen's state.
    const QStringList shown = qr_decode::decodeQrCodes(pairing.qrCard()->image());
    ASSERT_EQ(shown, QStringList{*pairing.pairingCode()});
    EXPECT_TRUE(shown.front().contains(QLatin1String("sv-pair")));
    test_support::saveScreenshot(pairing, QStringLiteral("account_pairing_new_device_code"));
    // The account member turns the pairing code into a sealed answer. From here on each side has
    // to get the other's text through a picture.
    const auto sealed = desktop.call(corewire::fn::accountAuthorizeDeviceFfi, {shown.front().toStdString()});
    ASSERT_TRUE(sealed.first) << sealed.second.toStdString();

    // The scan screen passes over the pairing code and takes the sealed answer.
    const QString pairPicture = accountSavedQr(pictures, shown.front(), QStringLiteral("pair"));
    // The first half of the scan check: a valid QR code of the wrong kind yields nothing. The
    // sealed picture after it must come back unchanged.
    EXPECT_TRUE(accountScanFile(pairPicture, QStringLiteral("sv-sealed")).isEmpty());
    const QString answer = accountScanFile(accountSavedQr(pictures, sealed.second, QStringLiteral("sealed")), QStringLiteral("sv-sealed"));
    ASSERT_EQ(answer, sealed.second);
    // What the navigator returns when the pairing screen opens the scan route. It has to be set
    // before the click, since the screen awaits it straight away.
    navigator.pushAnswer = answer;
    // The same button has changed its task: it made the code before, and now it leads to the scan
    // of the answer.
    ASSERT_EQ(pairing.actionButton()->objectName(), QStringLiteral("accountPairScanAuthorization"));
    pairing.actionButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return navigator.popped.size() == 1; }, 30s));
    ASSERT_EQ(navigator.pushed, QStringList{"/account-sync/scan"});
    const QVariantMap extra = navigator.extras.front().toMap();
    EXPECT_EQ(extra.value(QStringLiteral("token")).toString(), QStringLiteral("sv-sealed"));
    EXPECT_EQ(extra.value(QStringLiteral("title")).toString(), QStringLiteral("Scan the answer"));
    test_support::waitFor(provider.refreshStatus());
    EXPECT_TRUE(provider.status().signedIn);

    // A book added on the desktop reaches this library with a sync.
    desktop.addBook("Les Misérables");
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    // The check is for any result but failure, because the number of entries the first sync moves
    // is not what this test is about.
    EXPECT_NE(test_support::waitFor(provider.syncNowMessageKey()), QStringLiteral("account_sync_sync_failed"));
    EXPECT_TRUE(appTitles().contains(QStringLiteral("Les Misérables")));

    // This library admits a phone in turn: the phone's code read, the sealed answer shown.
    AccountPeerDevice phone(_hubUrl);
    const auto phoneCode = phone.call(corewire::fn::accountGetDevicePairingQrFfi, {"phone"});
    ASSERT_TRUE(phoneCode.first) << phoneCode.second.toStdString();
    test_support::RecordingNavigator authorizerNav(QStringLiteral("/account-sync/add-device"));
    // The phone's code goes through the real scan screen first, this time with the token of a
    // pairing code, and becomes the answer the authorizer screen will receive.
    authorizerNav.pushAnswer = accountScanFile(accountSavedQr(pictures, phoneCode.second, QStringLiteral("phone")), QStringLiteral("sv-pair"));
    ASSERT_EQ(authorizerNav.pushAnswer.toString(), phoneCode.second);
    AccountAddDeviceScreen::Dependencies adeps;
    adeps.provider = &provider;
    adeps.navigator = &authorizerNav;
    adeps.translate = english();
    adeps.role = AccountPairingRole::authorizer;
    adeps.theme = _look.provider.get();
    AccountAddDeviceScreen authorizer(std::move(adeps));
    authorizer.resize(420, 900);
    // The device being added names itself in its code, so the authorizer has no name to ask for.
    EXPECT_EQ(authorizer.deviceField(), nullptr);
    authorizer.actionButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return authorizer.sealedAnswer().has_value(); }, 30s));
    EXPECT_EQ(authorizerNav.extras.front().toMap().value(QStringLiteral("token")).toString(), QStringLiteral("sv-pair"));
    test_support::spinFor(20ms);
    test_support::saveScreenshot(authorizer, QStringLiteral("account_pairing_authorizer_answer"));
    // The phone is given the text decoded from the card and not the screen's own copy, so an
    // illegible picture would break the enrolment.
    const QStringList answerShown = qr_decode::decodeQrCodes(authorizer.qrCard()->image());
    ASSERT_EQ(answerShown.size(), 1);
    const auto enrolled = phone.call(corewire::fn::accountEnrollFromSealedFfi, {answerShown.front().toStdString()});
    ASSERT_TRUE(enrolled.first) << enrolled.second.toStdString();
    // Desktop, this library and the phone. The list is up to date without a refresh by the test.
    EXPECT_EQ(provider.devices().size(), 3);
    ASSERT_TRUE(phone.call(corewire::fn::accountSyncNowFfi).first);
    EXPECT_EQ(phone.titles(), appTitles());
    ASSERT_EQ(authorizer.actionButton()->objectName(), QStringLiteral("accountPairDone"));
    authorizer.actionButton()->click();
    EXPECT_EQ(authorizerNav.popped.size(), 1);
    test_support::waitFor(provider.logout());
}

TEST_F(AccountSyncDevices, JoinRefusesAWrongPassphraseAndARemovedDeviceCannotSyncAgain) {
    const std::string passphrase = "violet tramway 47 orchard lantern";
    AccountPeerDevice desktop(_hubUrl);
    ASSERT_TRUE(desktop.call(corewire::fn::accountSignupFfi, {"reader@example.org", passphrase, "desktop"}).first);
    // "Dune" lies in the account and "Emma", created below, only in this library. After the join
    // both must be there.
    desktop.addBook("Dune");
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Emma", true, false)));
    NativeAccountBackend backend(test_support::core());
    AccountSyncProvider provider(backend);

    // The narrow turn checks and draws the form and then continues before joining. This library is
    // therefore still outside the account in the wide turn, which makes the two join attempts.
    // With the order reversed the narrow turn would start signed in.
    for (const auto& [theme, width] : {std::pair{"dark", 360}, std::pair{"default", 900}}) {
        useAccountTheme(QString::fromLatin1(theme));
        test_support::RecordingNavigator navigator(QStringLiteral("/account-sync/join"));
        AccountJoinScreen::Dependencies deps;
        deps.provider = &provider;
        deps.navigator = &navigator;
        deps.translate = english();
        deps.email = QStringLiteral("reader@example.org");
        deps.theme = _look.provider.get();
        deps.countBooks = [&backend] { return backend.countLocalBooks(); };
        AccountJoinScreen join(std::move(deps));
        join.resize(width, 760);
        join.show();
        // The count is loaded after the screen opens. One local book is what makes the warning
        // about an existing library appear.
        ASSERT_TRUE(test_support::spinUntil([&] { return join.localBookCount() == 1; }, 10s));
        EXPECT_TRUE(join.existingLibraryWarning()->isVisibleTo(&join));
        EXPECT_EQ(join.emailField()->text(), QStringLiteral("reader@example.org"));
        EXPECT_FALSE(join.joinButton()->isEnabled());
        join.passphraseField()->setText(QStringLiteral("   "));
        EXPECT_TRUE(join.joinButton()->isEnabled());  // spaces are a passphrase
        join.deviceField()->setText(QStringLiteral("  "));
        EXPECT_FALSE(join.joinButton()->isEnabled());
        join.deviceField()->setText(QStringLiteral("laptop"));
        // The right passphrase with one more letter at its end, so the refusal rests on the
        // passphrase and not on an empty or misnamed field.
        join.passphraseField()->setText(QStringLiteral("violet tramway 47 orchard lanterns"));
        test_support::spinFor(20ms);
        test_support::saveScreenshot(join, QStringLiteral("account_join_%1_%2").arg(QLatin1String(theme)).arg(width));
        if (width < 400) continue;
        // The keyboard: Tab through the fields to the button, Enter joins.
        QApplication::setActiveWindow(&join);
        join.emailField()->setFocus();
        for (QWidget* next : {static_cast<QWidget*>(join.passphraseField()), static_cast<QWidget*>(join.deviceField()),
                              static_cast<QWidget*>(join.joinButton())}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        }
        // Enter from the device field has to submit the form just as the button does.
        QTest::keyClick(join.deviceField(), Qt::Key_Return);
        // Waits for the start and then for the end. Waiting for the end alone could succeed before
        // the attempt had begun.
        ASSERT_TRUE(test_support::spinUntil([&] { return join.busy(); }, 2s));
        ASSERT_TRUE(test_support::spinUntil([&] { return !join.busy(); }, 30s));
        EXPECT_TRUE(navigator.popped.isEmpty());
        SnackBar* bar = SnackBarMessenger::of(&join)->current();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->message(), QStringLiteral("Could not join the account: check the e-mail and the passphrase"));
        EXPECT_FALSE(provider.status().signedIn);
        // A refused join keeps what was typed, so that a small mistake can be corrected in place.
        EXPECT_EQ(join.passphraseField()->text(), QStringLiteral("violet tramway 47 orchard lanterns"));
        join.passphraseField()->setText(QString::fromStdString(passphrase));
        join.joinButton()->click();
        ASSERT_TRUE(test_support::spinUntil([&] { return navigator.popped.size() == 1; }, 30s));
        EXPECT_TRUE(provider.status().signedIn);
    }
    // The join happens inside the loop. The rest of the test makes no sense without it, so it
    // stops here if the library is not in the account.
    ASSERT_TRUE(provider.status().signedIn);
    EXPECT_NE(test_support::waitFor(provider.syncNowMessageKey()), QStringLiteral("account_sync_sync_failed"));
    // Joining merges the two libraries: the local book is kept and the account's book is added.
    EXPECT_EQ(appTitles(), (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));

    // Removed from the account screen, the desktop's next sync is refused.
    test_support::RecordingNavigator navigator(QStringLiteral("/account-sync"));
    AccountSyncScreen::Dependencies sdeps;
    sdeps.provider = &provider;
    sdeps.navigator = &navigator;
    sdeps.translate = english();
    // Agrees to the removal in place of the question dialog.
    sdeps.confirm = [](QWidget*, QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
    AccountSyncScreen screen(std::move(sdeps));
    test_support::waitFor(screen.load());
    ASSERT_EQ(provider.devices().size(), 2);
    // The order of the list is not relied on. The device that is not this one is picked, so the
    // test cannot remove itself.
    const AccountDevice other = provider.devices()[0].isSelf ? provider.devices()[1] : provider.devices()[0];
    EXPECT_EQ(other.name, QStringLiteral("desktop"));
    test_support::waitFor(screen.confirmRemoveDevice(other.deviceId, other.name));
    EXPECT_EQ(provider.devices().size(), 1);
    int tiles = 0;
    // A rebuilt screen can still hold its former tiles, hidden until they are deleted, so the
    // visible ones are counted.
    for (QFrame* tile : screen.findChildren<QFrame*>(QStringLiteral("accountSyncDeviceTile"))) tiles += tile->isVisibleTo(&screen);
    EXPECT_EQ(tiles, 1);
    // The desktop was not told about its removal. Its next sync is refused by the hub's side of
    // the account.
    const auto refused = desktop.call(corewire::fn::accountSyncNowFfi);
    EXPECT_FALSE(refused.first) << refused.second.toStdString();
    test_support::waitFor(provider.logout());
}

// This device with what the application gives the account holder: the settings with the
// library's name (written to the core), the directory holder registered as the library's own
// node, and the scheduler over the core's change mark.
class AccountSyncLibrary : public hub_directory_test::HubDirectoryProviderTest {
protected:
    // The settings sync keeps working with the backends it is given here, so they are made first.
    void SetUp() override {
        HubDirectoryProviderTest::SetUp();
        _libraryBackends = Backends::forMode(Backends::Mode::Native, _libraryApi, test_support::core());
        _sync = std::make_unique<SettingsSync>(*_look, *_libraryBackends);
    }
    // Taken down in the reverse order of use: the scheduler stops ticking first, then the settings
    // stop writing, and the core goes last with the base class.
    void TearDown() override {
        _scheduler.reset();
        _sync.reset();
        _libraryBackends.reset();
        HubDirectoryProviderTest::TearDown();
    }
    QStringList appTitles() {
        QStringList out;
        for (const Book& b : test_support::waitFor(test_support::core().getBooks())) out << b.title();
        out.sort();
        return out;
    }

    shell_fakes::Settings _look;
    ApiService _libraryApi{api_test::noToken, QStringLiteral("ffi://local")};
    std::unique_ptr<Backends> _libraryBackends;
    std::unique_ptr<SettingsSync> _sync;
    // The order of these members is the order in which they are built: the folder before the store
    // in it, the store before the directory holder, and the backend before the provider.
    QTemporaryDir _prefsDir;
    IniPreferencesStore _prefs{_prefsDir.filePath(QStringLiteral("hub.ini"))};
    HubDirectoryProvider _directory{_net, _auth, &_prefs};
    NativeAccountBackend _backend{test_support::core()};
    AccountSyncProvider _provider{_backend};
    std::unique_ptr<AccountSyncScheduler> _scheduler;
};

TEST_F(AccountSyncLibrary, AJoinedDeviceTakesTheLibraryAtOnceAndItsChangesFollowShortlyAfter) {
    const std::string passphrase = "violet tramway 47 orchard lantern";
    const QString desktopNode = QStringLiteral("dddddddd-0000-4000-8000-0000000000dd");
    AccountPeerDevice desktop(_hub.url());
    // The desktop gets its name, directory entry and book and then syncs, so the account holds all
    // three before this device joins.
    ASSERT_TRUE(desktop.call(corewire::fn::updateLibraryNameFfi, {"Maison Dupont"}).first);
    ASSERT_TRUE(desktop.call(corewire::fn::accountSignupFfi, {"reader@example.org", passphrase, "desktop"}).first);
    ASSERT_TRUE(desktop.registerListed(desktopNode.toStdString(), "Maison Dupont"));
    desktop.addBook("Dune");
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    // Kept for its write token, which this device must hold after the join.
    const std::optional<core::HubRegistration> desktopRegistration = desktop.registration();
    ASSERT_TRUE(desktopRegistration.has_value());

    // This device as a first start leaves it: named after itself, registered unlisted as its own
    // node.
    _look->setLibraryName(QStringLiteral("Library of laptop"), false);
    // Setting the name only starts the write to the core. Waiting here makes sure that the join
    // meets a device that already has a name of its own.
    test_support::waitFor(_sync->whenSettled());
    _prefs.setBool(QStringLiteral("remoteReachableEnabled"), true);  // the user chose to be reachable
    // This gives the device its own entry under kNode, which the join later has to replace by the
    // desktop's.
    ASSERT_TRUE(test_support::waitFor(_directory.ensureRegistered()));
    ASSERT_EQ(_directory.config()->nodeId, hub_directory_test::kNode);
    // Connects the account to the settings and the directory holder. It comes before the join, so
    // that the name and the entry brought by its sync reach both.
    account_sync_links::follow(_provider, _look.provider.get(), &_directory);
    // The change mark is the core's time of the last change to the user's data. The hour between
    // polls leaves the readings to the explicit calls below.
    _scheduler = AccountSyncScheduler::production(_provider, [] { return core_api::latestUserDataChangeAtFfi(); },
                                                  std::chrono::hours(1));
    test_support::waitFor(_scheduler->initialize());
    // Both counts are taken right before the join, so what follows can be measured as a
    // difference.
    const int ticksBefore = _scheduler->ticksStarted();
    const int registrationsBefore = _hub.requests("POST /directory/v1/nodes 20");

    // Joining syncs at once: the account's books, its name and its directory entry are here.
    EXPECT_FALSE(test_support::waitFor(_provider.joinWithPassphrase(QStringLiteral("reader@example.org"),
                                                                     QString::fromStdString(passphrase), QStringLiteral("laptop"))));
    EXPECT_EQ(_scheduler->ticksStarted(), ticksBefore + 1);
    // The tick started by the join runs on its own, so the test waits until a sync time exists and
    // no background sync is under way.
    ASSERT_TRUE(test_support::spinUntil([&] { return _provider.lastSyncAt().has_value() && !_provider.autoSyncInFlight(); }, 30s));
    EXPECT_EQ(appTitles(), QStringList{QStringLiteral("Dune")});
    ASSERT_TRUE(test_support::spinUntil([&] { return _look->libraryName() == QStringLiteral("Maison Dupont"); }, 10s))
        << _look->libraryName().toStdString();
    EXPECT_TRUE(_look->libraryNameCustomized());
    ASSERT_TRUE(test_support::spinUntil([&] { return _directory.config() && _directory.config()->nodeId == desktopNode; }, 10s));
    // Asked from the core as well, since the holder could show the new node while the stored
    // configuration still named the old one.
    const std::optional<corewire::CoreDirectoryConfig> held = test_support::waitFor(core_api::hubDirectoryGetConfig());
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->nodeId, desktopNode.toStdString());
    EXPECT_TRUE(held->isListed);
    ASSERT_TRUE(test_support::spinUntil(
        [&] { return test_support::waitFor(_auth.getHubWriteToken()) == QString::fromStdString(desktopRegistration->writeToken); }, 10s));
    // Registered already, as the account's library: no second entry is made.
    EXPECT_TRUE(test_support::waitFor(_directory.ensureRegistered()));
    // The same count as before the join: the device took over the existing entry instead of
    // registering one more. The next check shows that its earlier entry is gone from the hub.
    EXPECT_EQ(_hub.requests("POST /directory/v1/nodes 20"), registrationsBefore);
    EXPECT_TRUE(_hub.node(hub_directory_test::kNode).is_null());
    EXPECT_FALSE(_hub.config(desktopNode, QString::fromStdString(desktopRegistration->writeToken)).is_null());
    // The desktop keeps its name and its registration.
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    // The joining device had the name "Library of laptop". The desktop has synced after the join,
    // so a name carried the wrong way would show here.
    EXPECT_EQ(desktop.libraryName(), QStringLiteral("Maison Dupont"));
    EXPECT_EQ(desktop.registration()->config.nodeId, desktopNode.toStdString());

    // The account screen shows when this device last synced.
    test_support::RecordingNavigator navigator(QStringLiteral("/account-sync"));
    AccountSyncScreen::Dependencies sdeps;
    sdeps.provider = &_provider;
    sdeps.navigator = &navigator;
    TranslationService::loadTranslations();
    sdeps.translate = TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
    AccountSyncScreen screen(std::move(sdeps));
    test_support::waitFor(screen.load());
    // Finds the label anew on each call, because the screen rebuilds its content and an earlier
    // pointer may no longer be the shown one. Gives an empty string when no visible label exists.
    const auto lastSynced = [&screen] {
        // A rebuilt screen's former content waits hidden for its deletion.
        for (auto* label : screen.findChildren<QLabel*>(QStringLiteral("accountSyncLastSynced"))) {
            if (label->isVisibleTo(&screen)) return label->text();
        }
        return QString();
    };
    const QString firstShown = lastSynced();
    EXPECT_TRUE(firstShown.startsWith(QLatin1String("Last synced: "))) << firstShown.toStdString();
    // Compared with the provider's time in the same local format that the screen uses, so the test
    // holds in any time zone.
    EXPECT_TRUE(firstShown.contains(date_display::moment(_provider.lastSyncAt()->toLocalTime(), ui_text::locale())))
        << firstShown.toStdString();

    // A book added here goes to the account once the change mark holds still for one reading.
    test_support::waitFor(_scheduler->pollLocalChanges());
    // The poll above has given the scheduler a mark to compare with. The sync time and the tick
    // count are noted before the new book, so both can be seen to move.
    const std::optional<QDateTime> joinedSync = _provider.lastSyncAt();
    int ticks = _scheduler->ticksStarted();
    test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Emma", true, false)));
    // The first poll after the book notes the change and starts nothing. The second finds the same
    // mark and starts the one sync.
    test_support::waitFor(_scheduler->pollLocalChanges());
    EXPECT_TRUE(_scheduler->localChangePending());
    EXPECT_EQ(_scheduler->ticksStarted(), ticks);
    test_support::waitFor(_scheduler->pollLocalChanges());
    EXPECT_EQ(_scheduler->ticksStarted(), ticks + 1);
    EXPECT_FALSE(_scheduler->localChangePending());
    // The sync started by the poll moves the shown time forward as a manual one would.
    EXPECT_GT(*_provider.lastSyncAt(), *joinedSync);
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    EXPECT_EQ(desktop.titles(), (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));

    // So does a new name given here.
    _look->setLibraryName(QStringLiteral("Chez nous"), true);
    // The mark is the core's, so the name has to be written there before a poll can notice it.
    test_support::waitFor(_sync->whenSettled());
    ticks = _scheduler->ticksStarted();
    test_support::waitFor(_scheduler->pollLocalChanges());
    test_support::waitFor(_scheduler->pollLocalChanges());
    EXPECT_EQ(_scheduler->ticksStarted(), ticks + 1);
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    EXPECT_EQ(desktop.libraryName(), QStringLiteral("Chez nous"));

    // The desktop's new name reaches this device with its next sync, and is no change of its own.
    ASSERT_TRUE(desktop.call(corewire::fn::updateLibraryNameFfi, {"Maison Martin"}).first);
    ASSERT_TRUE(desktop.call(corewire::fn::accountSyncNowFfi).first);
    // This device has no change of its own now, so a periodic tick is what fetches the desktop's
    // name.
    test_support::waitFor(_scheduler->tick(AccountSyncScheduler::Trigger::periodic));
    ASSERT_TRUE(test_support::spinUntil([&] { return _look->libraryName() == QStringLiteral("Maison Martin"); }, 10s))
        << _look->libraryName().toStdString();
    // Leaves time for the settings to write the received name back to the core, should they do so.
    // That write would move the change mark.
    test_support::spinFor(50ms);
    test_support::waitFor(_scheduler->pollLocalChanges());
    // A received name that counted as a local change would be sent out again, and two devices
    // could keep each other syncing over one edit.
    EXPECT_FALSE(_scheduler->localChangePending());
    // The screen hears of the sync after the provider does.
    const auto shownSync = [&] {
        // Worked out afresh at each attempt, so it follows the provider if another sync ends in
        // the meantime.
        return QStringLiteral("Last synced: ") + date_display::moment(_provider.lastSyncAt()->toLocalTime(), ui_text::locale());
    };
    EXPECT_TRUE(test_support::spinUntil([&] { return lastSynced() == shownSync(); }, 5s))
        << lastSynced().toStdString() << " / " << shownSync().toStdString();

    // The time of the last sync is the core's: a new holder reads the same.
    NativeAccountBackend again(test_support::core());
    // A second provider with no history of its own. A time held only in the first one would be
    // missing here.
    AccountSyncProvider reread(again);
    test_support::waitFor(reread.refreshStatus());
    EXPECT_EQ(reread.lastSyncAt(), _provider.lastSyncAt());
    test_support::waitFor(_provider.logout());
}

}  // namespace
