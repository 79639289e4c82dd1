// The secure store's fallback: where the keyring is missing, values live in memory for the run
// with one warning; a failure of an existing keyring still reaches the caller.

#include <gtest/gtest.h>

#include <memory>

#include "platform/secure_store.h"
#include "support/async_test.h"

namespace {

// A keyring backend that is missing, failing, or working (over memory); counts its calls.
class FakeKeyring final : public SecureStorageInterface {
public:
    enum class Mode { Missing, Failing, Working };
    explicit FakeKeyring(Mode mode, int* calls) : _mode(mode), _calls(calls) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        check();
        co_return co_await _inner.read(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        check();
        co_await _inner.write(key, value);
    }
    QCoro::Task<> deleteKey(QString key) override {
        check();
        co_await _inner.deleteKey(key);
    }

private:
    void check() {
        ++*_calls;
        if (_mode == Mode::Missing) throw SecureStoreUnavailable("no D-Bus session bus");
        if (_mode == Mode::Failing) throw SecureStoreError("access denied");
    }
    Mode _mode;
    int* _calls;
    InMemorySecureStorage _inner;
};

QStringList gLines;

TEST(RealSecureStorage, KeepsValuesInMemoryWithOneWarningWhenNoKeyringExists) {
    struct Case {
        FakeKeyring::Mode mode;
        bool fallback;
        int warnings;
        int backendCalls;
    };
    const Case cases[] = {
        {FakeKeyring::Mode::Missing, true, 1, 1},
        {FakeKeyring::Mode::Working, false, 0, 5},
    };
    for (const Case& c : cases) {
        gLines.clear();
        const auto previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { gLines << m; });
        int calls = 0;
        RealSecureStorage store(std::make_unique<FakeKeyring>(c.mode, &calls));
        test_support::waitFor(store.write("auth_token", "s3cret-token"));
        test_support::waitFor(store.write("username", "admin"));
        EXPECT_EQ(test_support::waitFor(store.read("auth_token")), QString("s3cret-token"));
        test_support::waitFor(store.deleteKey("username"));
        EXPECT_EQ(test_support::waitFor(store.read("username")), std::nullopt);
        qInstallMessageHandler(previous);

        EXPECT_EQ(store.usingMemoryFallback(), c.fallback);
        EXPECT_EQ(calls, c.backendCalls);
        EXPECT_EQ(gLines.filter("kept in memory for this run").size(), c.warnings) << gLines.join('\n').toStdString();
        EXPECT_TRUE(gLines.filter("s3cret-token").isEmpty());
    }
}

TEST(RealSecureStorage, AFailingKeyringIsNotMistakenForAMissingOne) {
    int calls = 0;
    RealSecureStorage store(std::make_unique<FakeKeyring>(FakeKeyring::Mode::Failing, &calls));
    EXPECT_THROW(test_support::waitFor(store.write("auth_token", "t")), SecureStoreError);
    EXPECT_THROW(test_support::waitFor(store.read("auth_token")), SecureStoreError);
    EXPECT_FALSE(store.usingMemoryFallback());
}

TEST(InMemorySecureStorage, DeletingAnAbsentKeyCompletes) {
    InMemorySecureStorage store;
    EXPECT_NO_THROW(test_support::waitFor(store.deleteKey("local_password_hash")));
    EXPECT_EQ(test_support::waitFor(store.read("local_password_hash")), std::nullopt);
}

}  // namespace
