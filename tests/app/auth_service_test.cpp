// AuthService over an in-memory secure store: the shared library-UUID read, the clearing
// sequences, the dual write and the propagation of store failures.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorosignal.h>

#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/auth_service.h"
#include "support/async_test.h"

namespace {

// The in-memory store with counters, switchable failures and a gate that holds reads back.
class ProbeStore final : public SecureStorageInterface {
public:
    // The count rises before the gate and before any failure, so reads tells how many times the
    // service asked, not how many answers it got.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        // A gated read stays suspended here until the timer fires. failReads is looked at only
        // after that, so a held read can still be turned into a failure while callers are waiting
        // on it.
        if (gated) co_await qCoro(&gate, &QTimer::timeout);
        if (failReads) throw SecureStoreError("store down");
        co_return co_await _inner.read(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        // A refused write throws before it is counted, so writes holds only the writes that were
        // passed on to the inner store.
        if (failWrites) throw SecureStoreError("store down");
        ++writes[key];
        co_await _inner.write(key, value);
    }
    QCoro::Task<> deleteKey(QString key) override {
        // failDeletes refuses every deletion, while failDeleteOf refuses a single key, which lets
        // a test stop a clearing sequence halfway through.
        if (failDeletes || key == failDeleteOf) throw SecureStoreError("store down");
        co_await _inner.deleteKey(key);
    }

    // peek and put go straight to the inner store. They work while reads are gated or failing, and
    // they leave both counters as they were, so a test can prepare and inspect data without
    // disturbing what it measures.
    std::optional<QString> peek(const QString& key) { return test_support::waitFor(_inner.read(key)); }
    void put(const QString& key, const QString& value) { test_support::waitFor(_inner.write(key, value)); }
    // A zero interval fires on the next pass of the event loop, not inside this call. The waiting
    // reads therefore resume only once a test spins the loop through waitFor.
    void release() { gate.start(0); }

    int reads = 0;
    std::map<QString, int> writes;
    bool gated = false;
    bool failReads = false;
    bool failWrites = false;
    bool failDeletes = false;
    QString failDeleteOf;
    QTimer gate;

private:
    InMemorySecureStorage _inner;
};

// fillEveryKey and storedKeys both walk this list. A key the service starts to use must be added
// here, or the clearing test cannot notice whether it is kept or removed.
const QStringList kAllKeys = {"auth_token",        "username",          "user_id",
                              "library_id",        "library_uuid",      "hub_write_token",
                              "hub_recovery_code", "auto_backup_passphrase", "local_password_hash",
                              "ffi_api_keys"};

// Captures Qt log messages for as long as it lives. Qt takes a plain function pointer as handler,
// so the lambda can capture nothing and the lines have to be static; the constructor empties them
// to drop what an earlier catcher left.
struct LogCatcher {
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCatcher() {
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; });
    }
    // Puts back the handler that was active before, so later tests log as usual.
    ~LogCatcher() { qInstallMessageHandler(previous); }
};

class AuthServiceTest : public ::testing::Test {
protected:
    // Table tests call this again for each row to get an empty store with zeroed counters and all
    // switches off. The auth object and the preferences path stay the same across those calls.
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(_dir.filePath("prefs.ini")));
        store = std::make_shared<ProbeStore>();
        store->gate.setSingleShot(true);
        AuthService::setStorage(store);
    }
    // The storage is set on the class, not on one object, so it would outlive the test. Swapping
    // in a plain store keeps the probe and its timer from being used by whatever runs next.
    void TearDown() override { AuthService::setStorage(std::make_shared<InMemorySecureStorage>()); }

    void fillEveryKey() {
        for (const QString& key : kAllKeys) store->put(key, "value of " + key);
    }
    std::set<QString> storedKeys() {
        std::set<QString> out;
        for (const QString& key : kAllKeys) {
            if (store->peek(key)) out.insert(key);
        }
        return out;
    }

    QTemporaryDir _dir;
    // Shared with AuthService through setStorage, so flipping a switch here takes effect on the
    // service's next store call.
    std::shared_ptr<ProbeStore> store;
    AuthService auth;
};

TEST_F(AuthServiceTest, OverlappingFirstCallsShareOneReadAndAtMostOneWrite) {
    struct Case {
        std::optional<QString> stored;
        int expectedWrites;
    };
    const Case cases[] = {{std::nullopt, 1}, {QStringLiteral("7d0c1c3e-6f0b-4b4e-9a55-0a8d0e0c5b11"), 0}};
    for (const Case& c : cases) {
        // The second round expects one read from its new store although auth is the same object.
        // That holds only if setStorage also drops the UUID cached in the first round.
        SetUp();
        if (c.stored) store->put("library_uuid", *c.stored);
        store->gated = true;
        // QCoro tasks start running when they are called, so the first call is already held at the
        // gate when the second one arrives. Without the gate the first could finish beforehand and
        // the two would not overlap.
        auto first = auth.getOrCreateLibraryUuid();
        auto second = auth.getOrCreateLibraryUuid();
        store->release();
        const QString a = test_support::waitFor(std::move(first));
        const QString b = test_support::waitFor(std::move(second));
        EXPECT_EQ(a, b);
        EXPECT_EQ(store->reads, 1);
        // Indexing the map gives 0 for a key that was never written, which is what the row with a
        // stored UUID expects.
        EXPECT_EQ(store->writes["library_uuid"], c.expectedWrites);
        EXPECT_EQ(store->peek("library_uuid"), a);
        if (c.stored) {
            EXPECT_EQ(a, *c.stored);
        } else {
            EXPECT_EQ(QUuid::fromString(a).version(), QUuid::Random);
            // 36 characters are 32 hex digits and 4 hyphens; the form with braces would have 38.
            EXPECT_EQ(a.size(), 36);
        }
    }
}

TEST_F(AuthServiceTest, FailedReadFailsEveryWaiterAndTheNextCallReadsAgain) {
    store->gated = true;
    store->failReads = true;
    auto first = auth.getOrCreateLibraryUuid();
    auto second = auth.getOrCreateLibraryUuid();
    store->release();
    EXPECT_THROW(test_support::waitFor(std::move(first)), SecureStoreError);
    EXPECT_THROW(test_support::waitFor(std::move(second)), SecureStoreError);
    // Both callers got the exception from a single read, so the second had joined the first call's
    // read and did not start its own.
    EXPECT_EQ(store->reads, 1);

    store->gated = false;
    store->failReads = false;
    const QString uuid = test_support::waitFor(auth.getOrCreateLibraryUuid());
    // The count goes from 1 to 2: a failed read must not be remembered as an answer, or the
    // service could not recover once the store works again.
    EXPECT_EQ(store->reads, 2);
    EXPECT_EQ(store->peek("library_uuid"), uuid);
}

TEST_F(AuthServiceTest, CacheAnswersUntilClearedThenANewUuidIsStored) {
    const QString first = test_support::waitFor(auth.getOrCreateLibraryUuid());
    // Deletes the key behind the service's back. The next two calls still return the first UUID,
    // which shows that they are answered from the cache.
    test_support::waitFor(store->deleteKey("library_uuid"));
    EXPECT_EQ(test_support::waitFor(auth.getOrCreateLibraryUuid()), first);
    EXPECT_EQ(test_support::waitFor(auth.peekLibraryUuid()), first);

    test_support::waitFor(auth.clearLibraryUuidBothStores());
    EXPECT_EQ(test_support::waitFor(auth.peekLibraryUuid()), std::nullopt);
    const QString second = test_support::waitFor(auth.getOrCreateLibraryUuid());
    EXPECT_NE(second, first);
    EXPECT_EQ(store->peek("library_uuid"), second);
}

TEST_F(AuthServiceTest, ClearingSequencesKeepWhatTheyMustKeep) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(AuthService&)> run;
        std::set<QString> kept;
    };
    const Case cases[] = {
        {"clearAll", [](AuthService& a) { return a.clearAll(); },
         {"hub_recovery_code", "auto_backup_passphrase", "ffi_api_keys"}},
        {"logout", [](AuthService& a) { return a.logout(); },
         {"library_uuid", "hub_write_token", "hub_recovery_code", "auto_backup_passphrase", "local_password_hash",
          "ffi_api_keys"}},
    };
    for (const Case& c : cases) {
        SetUp();
        // This has to come before fillEveryKey, which then overwrites the stored UUID with "value
        // of library_uuid". Getting 4b0e2b9c... back later proves that the answer did not come
        // from the secure store.
        test_support::waitFor(auth.setLibraryUuidDualWrite("4b0e2b9c-3d1a-4f7e-8c2d-5e6f7a8b9c0d"));
        fillEveryKey();
        test_support::waitFor(c.run(auth));
        // Comparing whole sets catches both a key that was wrongly deleted and one that was
        // wrongly left behind.
        EXPECT_EQ(storedKeys(), c.kept) << c.name;
        EXPECT_FALSE(test_support::waitFor(auth.isLoggedIn())) << c.name;
        EXPECT_EQ(test_support::waitFor(auth.getUsername()), std::nullopt) << c.name;
        // Neither sequence touches the cached UUID or its preference copy.
        EXPECT_EQ(test_support::waitFor(auth.getOrCreateLibraryUuid()), "4b0e2b9c-3d1a-4f7e-8c2d-5e6f7a8b9c0d") << c.name;
        EXPECT_EQ(PreferencesStore::instance().getString("auth_fallback_library_uuid"),
                  "4b0e2b9c-3d1a-4f7e-8c2d-5e6f7a8b9c0d")
            << c.name;
    }
}

TEST_F(AuthServiceTest, AFailedDeletionEndsTheSequence) {
    fillEveryKey();
    // logout deletes auth_token and username first, then fails on user_id. What is gone stays
    // gone, and library_id, which comes later, is not reached.
    store->failDeleteOf = "user_id";
    EXPECT_THROW(test_support::waitFor(auth.logout()), SecureStoreError);
    EXPECT_EQ(store->peek("auth_token"), std::nullopt);
    EXPECT_EQ(store->peek("username"), std::nullopt);
    EXPECT_TRUE(store->peek("user_id"));
    EXPECT_TRUE(store->peek("library_id"));
}

TEST_F(AuthServiceTest, StoreFailuresReachTheCaller) {
    // Getters are wrapped in a coroutine that awaits and drops the result, so that every row has
    // the type Task<>. The exception travels through the wrapper to waitFor.
    const std::pair<const char*, std::function<QCoro::Task<>(AuthService&)>> cases[] = {
        {"getToken", [](AuthService& a) -> QCoro::Task<> { co_await a.getToken(); }},
        {"isLoggedIn", [](AuthService& a) -> QCoro::Task<> { co_await a.isLoggedIn(); }},
        {"saveToken", [](AuthService& a) { return a.saveToken("t"); }},
        {"saveUsername", [](AuthService& a) { return a.saveUsername("admin"); }},
        {"saveUserId", [](AuthService& a) { return a.saveUserId(3); }},
        {"getLibraryId", [](AuthService& a) -> QCoro::Task<> { co_await a.getLibraryId(); }},
        {"saveLibraryId", [](AuthService& a) { return a.saveLibraryId(3); }},
        {"clearLibraryId", [](AuthService& a) { return a.clearLibraryId(); }},
        {"saveHubWriteToken", [](AuthService& a) { return a.saveHubWriteToken("w"); }},
        {"getHubRecoveryCode", [](AuthService& a) -> QCoro::Task<> { co_await a.getHubRecoveryCode(); }},
        {"getAutoBackupPassphrase", [](AuthService& a) -> QCoro::Task<> { co_await a.getAutoBackupPassphrase(); }},
        {"saveAutoBackupPassphrase", [](AuthService& a) { return a.saveAutoBackupPassphrase("p"); }},
        {"purgeLegacyLocalPassword", [](AuthService& a) { return a.purgeLegacyLocalPassword(); }},
        {"clearAll", [](AuthService& a) { return a.clearAll(); }},
        {"getOrCreateLibraryUuid", [](AuthService& a) -> QCoro::Task<> { co_await a.getOrCreateLibraryUuid(); }},
    };
    // All three switches are on because the rows differ in the operation they reach first: getters
    // fail on a read, savers on a write, clearing calls on a deletion.
    store->failReads = store->failWrites = store->failDeletes = true;
    for (const auto& [name, run] : cases) {
        EXPECT_THROW(test_support::waitFor(run(auth)), SecureStoreError) << name;
    }
}

TEST_F(AuthServiceTest, DualWriteAndClearGoOnPastAFailingStoreAndNeverLogTheValue) {
    const QString uuid = "0f9e8d7c-6b5a-4c3d-9e2f-1a0b9c8d7e6f";
    store->failWrites = store->failDeletes = true;
    LogCatcher log;
    test_support::waitFor(auth.setLibraryUuidDualWrite(uuid));
    EXPECT_EQ(PreferencesStore::instance().getString("auth_fallback_library_uuid"), uuid);
    // The secure store never received this UUID. A service that had not cached it would find
    // nothing there and make up a new one.
    EXPECT_EQ(test_support::waitFor(auth.getOrCreateLibraryUuid()), uuid);

    test_support::waitFor(auth.clearLibraryUuidBothStores());
    EXPECT_FALSE(PreferencesStore::instance().containsKey("auth_fallback_library_uuid"));
    // The catcher records every Qt message, so the exact list also proves that nothing else was
    // logged, and neither line contains the UUID.
    EXPECT_EQ(LogCatcher::lines, (QStringList{"setLibraryUuidDualWrite: secure store write failed: store down",
                                              "clearLibraryUuidBothStores: secure store delete failed: store down"}));
}

TEST_F(AuthServiceTest, ReadersInterpretStoredTexts) {
    struct Case {
        const char* key;
        std::optional<QString> stored;
        std::function<void(AuthService&)> check;
    };
    // Text that is not entirely a number counts as no library id: "4x" gives nullopt, not 4.
    const Case cases[] = {
        {"library_id", "42", [](AuthService& a) { EXPECT_EQ(test_support::waitFor(a.getLibraryId()), 42); }},
        {"library_id", "4x", [](AuthService& a) { EXPECT_EQ(test_support::waitFor(a.getLibraryId()), std::nullopt); }},
        {"library_id", std::nullopt,
         [](AuthService& a) { EXPECT_EQ(test_support::waitFor(a.getLibraryId()), std::nullopt); }},
        {"auth_token", "", [](AuthService& a) { EXPECT_TRUE(test_support::waitFor(a.isLoggedIn())); }},
        {"library_uuid", "", [](AuthService& a) { EXPECT_EQ(test_support::waitFor(a.peekLibraryUuid()), std::nullopt); }},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.stored) store->put(c.key, *c.stored);
        c.check(auth);
    }
    // Peeking an empty store creates nothing.
    SetUp();
    EXPECT_EQ(test_support::waitFor(auth.peekLibraryUuid()), std::nullopt);
    EXPECT_EQ(store->peek("library_uuid"), std::nullopt);
}

}  // namespace
