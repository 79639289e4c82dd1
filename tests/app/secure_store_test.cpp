// The secure store's fallback: where the keyring is missing, values live in a sealed file of the
// data folder (the local session in memory for the run) with one warning; a failure of an
// existing keyring still reaches the caller.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/auth_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"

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

TEST(RealSecureStorage, FallsBackWithOneWarningWhenNoKeyringExists) {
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
        QTemporaryDir folder;
        RealSecureStorage store(std::make_unique<FakeKeyring>(c.mode, &calls), folder.path());
        test_support::waitFor(store.write("auth_token", "s3cret-token"));
        test_support::waitFor(store.write("username", "admin"));
        EXPECT_EQ(test_support::waitFor(store.read("auth_token")), QString("s3cret-token"));
        test_support::waitFor(store.deleteKey("username"));
        EXPECT_EQ(test_support::waitFor(store.read("username")), std::nullopt);
        qInstallMessageHandler(previous);

        EXPECT_EQ(store.usingFallback(), c.fallback);
        EXPECT_EQ(calls, c.backendCalls);
        EXPECT_EQ(gLines.filter("no keyring available").size(), c.warnings) << gLines.join('\n').toStdString();
        EXPECT_TRUE(gLines.filter("s3cret-token").isEmpty());
    }
}

TEST(RealSecureStorage, AFailingKeyringIsNotMistakenForAMissingOne) {
    int calls = 0;
    QTemporaryDir folder;
    RealSecureStorage store(std::make_unique<FakeKeyring>(FakeKeyring::Mode::Failing, &calls), folder.path());
    EXPECT_THROW(test_support::waitFor(store.write("auth_token", "t")), SecureStoreError);
    EXPECT_THROW(test_support::waitFor(store.read("auth_token")), SecureStoreError);
    EXPECT_FALSE(store.usingFallback());
}

TEST(InMemorySecureStorage, DeletingAnAbsentKeyCompletes) {
    InMemorySecureStorage store;
    EXPECT_NO_THROW(test_support::waitFor(store.deleteKey("local_password_hash")));
    EXPECT_EQ(test_support::waitFor(store.read("local_password_hash")), std::nullopt);
}

// A run of the application without a keyring: a new store over the same data folder.
std::unique_ptr<RealSecureStorage> runWithoutKeyring(const QString& folder, int* calls) {
    return std::make_unique<RealSecureStorage>(std::make_unique<FakeKeyring>(FakeKeyring::Mode::Missing, calls), folder);
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

TEST(RealSecureStorage, WithoutAKeyringOnlyTheSessionIsLostAtRestart) {
    struct Entry {
        const char* key;
        const char* value;
        bool kept;
    };
    const Entry entries[] = {
        {"library_uuid", "6f1c1d2e-8a4b-4c3d-9e2f-0a1b2c3d4e5f", true},
        {"hub_write_token", "hub-w-secret", true},
        {"hub_recovery_code", "ABCD2345WXYZ", true},
        {"auto_backup_passphrase", "correct horse", true},
        {"library_id", "7", true},
        {"user_id", "3", true},
        {"ffi_api_keys", "{\"isbndb\":\"k-secret\"}", true},
        {"auth_token", "shelf-local-desk-123", false},
        {"username", "admin", false},
    };
    QTemporaryDir folder;
    int calls = 0;
    {
        auto first = runWithoutKeyring(folder.path(), &calls);
        for (const Entry& e : entries) test_support::waitFor(first->write(e.key, e.value));
        test_support::waitFor(first->deleteKey("user_id"));
        EXPECT_EQ(test_support::waitFor(first->read("user_id")), std::nullopt);
        test_support::waitFor(first->write("user_id", "3"));
    }
    test_support::LogCapture log;
    auto second = runWithoutKeyring(folder.path(), &calls);
    for (const Entry& e : entries) {
        const std::optional<QString> read = test_support::waitFor(second->read(e.key));
        EXPECT_EQ(read, e.kept ? std::optional<QString>(e.value) : std::nullopt) << e.key;
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("no keyring available")).size(), 1);

    // Owner-only files; no value in clear, not even the key names.
    const QString store = QDir(folder.path()).filePath(SealedFileSecureStorage::kStoreFileName);
    const QString key = QDir(folder.path()).filePath(SealedFileSecureStorage::kKeyFileName);
    EXPECT_EQ(modeOf(store), mode_t(0600));
    EXPECT_EQ(modeOf(key), mode_t(0600));
    QFile sealed(store);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    const QByteArray bytes = sealed.readAll();
    for (const Entry& e : entries) {
        // Values of a byte or two turn up in any random bytes.
        if (qstrlen(e.value) > 4) {
            EXPECT_FALSE(bytes.contains(e.value)) << e.key;
        }
        EXPECT_FALSE(bytes.contains(e.key)) << e.key;
    }
}

TEST(RealSecureStorage, AStoreFileThatCannotBeOpenedIsSetAsideAndTheStoreStartsAfresh) {
    enum class Damage { KeyLost, KeyReplaced, StoreTruncated };
    for (const Damage damage : {Damage::KeyLost, Damage::KeyReplaced, Damage::StoreTruncated}) {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        int calls = 0;
        test_support::waitFor(runWithoutKeyring(folder.path(), &calls)->write("library_uuid", "first"));
        const QString keyPath = dir.filePath(SealedFileSecureStorage::kKeyFileName);
        const QString storePath = dir.filePath(SealedFileSecureStorage::kStoreFileName);
        if (damage == Damage::KeyLost) QFile::remove(keyPath);
        if (damage == Damage::KeyReplaced) {
            QFile::remove(keyPath);
            SealedFileSecureStorage other(folder.path() + QStringLiteral("/other"));
            test_support::waitFor(other.write("x", "y"));
            QFile::copy(dir.filePath(QStringLiteral("other/")) + SealedFileSecureStorage::kKeyFileName, keyPath);
        }
        if (damage == Damage::StoreTruncated) QFile::resize(storePath, 10);

        test_support::LogCapture log;
        auto next = runWithoutKeyring(folder.path(), &calls);
        EXPECT_EQ(test_support::waitFor(next->read("library_uuid")), std::nullopt);
        EXPECT_EQ(log.lines().filter(QStringLiteral("cannot be opened; set aside as")).size(), 1);
        EXPECT_EQ(dir.entryList({QStringLiteral("secure_store.sealed.unreadable-*")}, QDir::Files).size(), 1);
        // Usable again, and across runs.
        test_support::waitFor(next->write("library_uuid", "second"));
        EXPECT_EQ(test_support::waitFor(runWithoutKeyring(folder.path(), &calls)->read("library_uuid")), QString("second"));
    }
}

TEST(RealSecureStorage, TheLibraryUuidSurvivesARestartWithoutAKeyring) {
    QTemporaryDir folder;
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(folder.filePath(QStringLiteral("prefs.ini"))));
    int calls = 0;
    AuthService auth;
    AuthService::setStorage(runWithoutKeyring(folder.path(), &calls));
    const QString uuid = test_support::waitFor(auth.getOrCreateLibraryUuid());
    AuthService::setStorage(runWithoutKeyring(folder.path(), &calls));
    EXPECT_EQ(test_support::waitFor(auth.getOrCreateLibraryUuid()), uuid);
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    PreferencesStore::setInstance(nullptr);
}

}  // namespace
