// The secure store's fallback: where the keyring is missing, values last for the run only (the
// library UUID, no secret, in a file of its own) with one warning, the automatic-backup
// passphrase is never kept, and an earlier version's sealed store file is taken over and removed;
// a failure of an existing keyring still reaches the caller.

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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
    // Missing throws SecureStoreUnavailable, Failing throws SecureStoreError, and Working passes
    // the call on to _inner. The two exception types are what the store has to tell apart.
    enum class Mode { Missing, Failing, Working };
    // The counter belongs to the test and must outlive the fake. The store takes the fake over by
    // unique_ptr, so a test could not ask the fake itself for its count afterwards.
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
    // Counts before it throws, so a refused call is counted too. It runs inside the coroutine
    // bodies, so the exception is kept in the task and comes out where the task is awaited, as it
    // would from an asynchronous backend.
    void check() {
        ++*_calls;
        if (_mode == Mode::Missing) throw SecureStoreUnavailable("no D-Bus session bus");
        if (_mode == Mode::Failing) throw SecureStoreError("access denied");
    }
    Mode _mode;
    int* _calls;
    InMemorySecureStorage _inner;
};

// Global because a Qt message handler is a plain function pointer: the lambda installed below can
// convert to one only while it captures nothing.
QStringList gLines;

TEST(RealSecureStorage, FallsBackWithOneWarningWhenNoKeyringExists) {
    struct Case {
        FakeKeyring::Mode mode;
        bool fallback;
        int warnings;
        int backendCalls;
    };
    // Five operations follow: two writes, a read, a delete and a read. With a working keyring all
    // five reach the backend. With a missing one only the first write does: it throws, the store
    // switches over, and the other four must not try the keyring again.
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
        // Restored before the expectations, so their own output and the next case's messages do
        // not go through this handler.
        qInstallMessageHandler(previous);

        EXPECT_EQ(store.usingFallback(), c.fallback);
        EXPECT_EQ(calls, c.backendCalls);
        EXPECT_EQ(gLines.filter("no keyring available").size(), c.warnings) << gLines.join('\n').toStdString();
        // Not even the warning may carry the value whose write set off the fallback.
        EXPECT_TRUE(gLines.filter("s3cret-token").isEmpty());
    }
}

TEST(RealSecureStorage, AFailingKeyringIsNotMistakenForAMissingOne) {
    int calls = 0;
    QTemporaryDir folder;
    RealSecureStorage store(std::make_unique<FakeKeyring>(FakeKeyring::Mode::Failing, &calls), folder.path());
    EXPECT_THROW(test_support::waitFor(store.write("auth_token", "t")), SecureStoreError);
    // The read after the failed write has to throw as well. Had the write quietly switched to
    // memory, the read would return a value or nothing instead.
    EXPECT_THROW(test_support::waitFor(store.read("auth_token")), SecureStoreError);
    EXPECT_FALSE(store.usingFallback());
}

TEST(InMemorySecureStorage, DeletingAnAbsentKeyCompletes) {
    InMemorySecureStorage store;
    // The key was never written, so a caller may delete without first checking that a value
    // exists.
    EXPECT_NO_THROW(test_support::waitFor(store.deleteKey("local_password_hash")));
    EXPECT_EQ(test_support::waitFor(store.read("local_password_hash")), std::nullopt);
}

// A run of the application without a keyring: a new store over the same data folder.
std::unique_ptr<RealSecureStorage> runWithoutKeyring(const QString& folder, int* calls) {
    // The fake is new each time and holds nothing, so a value that a later store returns can only
    // have come from the folder.
    return std::make_unique<RealSecureStorage>(std::make_unique<FakeKeyring>(FakeKeyring::Mode::Missing, calls), folder);
}

// Gives the permission bits alone, without the file type. A failed stat gives 0, which differs
// from the 0600 expected below, so a missing file fails that comparison too.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

struct Entry {
    const char* key;
    const char* value;
};
// library_uuid is the one key here that a second run may still find. The rest are expected to
// vanish with the store that took them.
const Entry kEntries[] = {
    {"library_uuid", "6f1c1d2e-8a4b-4c3d-9e2f-0a1b2c3d4e5f"},
    {"hub_write_token", "hub-w-secret"},
    {"hub_recovery_code", "ABCD2345WXYZ"},
    {"library_id", "7"},
    {"user_id", "3"},
    {"ffi_api_keys", "{\"isbndb\":\"k-secret\"}"},
    {"auth_token", "shelf-local-desk-123"},
    {"username", "admin"},
};

// Hidden files are listed as well, so a leftover whose name starts with a dot would still break
// the comparisons below. Subfolders are not listed.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

TEST(RealSecureStorage, WithoutAKeyringOnlyTheLibraryUuidOutlivesTheRun) {
    QTemporaryDir folder;
    int calls = 0;
    {
        // The inner block destroys this store before the second one is made, so nothing can pass
        // between the two runs except through the folder.
        auto first = runWithoutKeyring(folder.path(), &calls);
        for (const Entry& e : kEntries) test_support::waitFor(first->write(e.key, e.value));
        // The run has every value it was given.
        for (const Entry& e : kEntries) EXPECT_EQ(test_support::waitFor(first->read(e.key)), QString(e.value)) << e.key;
        test_support::waitFor(first->deleteKey("user_id"));
        EXPECT_EQ(test_support::waitFor(first->read("user_id")), std::nullopt);
    }
    // Started after the first run, so the single warning counted below is the second store's own:
    // the limit of one holds for each store, not for the process.
    test_support::LogCapture log;
    auto second = runWithoutKeyring(folder.path(), &calls);
    for (const Entry& e : kEntries) {
        const bool kept = QLatin1String(e.key) == QLatin1String("library_uuid");
        EXPECT_EQ(test_support::waitFor(second->read(e.key)), kept ? std::optional<QString>(e.value) : std::nullopt) << e.key;
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("no keyring available")).size(), 1);

    // One owner-only file, named for the one value it holds.
    EXPECT_EQ(filesIn(folder.path()), QStringList{QString::fromLatin1(RealSecureStorage::kIdentifiersFileName)});
    const QString identifiers = QDir(folder.path()).filePath(RealSecureStorage::kIdentifiersFileName);
    EXPECT_EQ(modeOf(identifiers), mode_t(0600));
    QFile file(identifiers);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole object is compared, so one additional key in the file, such as a token, fails the
    // test even though the UUID is right.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(),
              (QJsonObject{{QStringLiteral("library_uuid"), QStringLiteral("6f1c1d2e-8a4b-4c3d-9e2f-0a1b2c3d4e5f")}}));
}

// The automatic backups' passphrase is refused without a keyring, so the backups find no secret
// instead of one kept beside its key.
TEST(RealSecureStorage, WithoutAKeyringTheBackupPassphraseIsNeverKept) {
    QTemporaryDir folder;
    int calls = 0;
    auto store = runWithoutKeyring(folder.path(), &calls);
    // The service's storage is shared by all its users and takes a shared_ptr, so release() hands
    // the ownership over and the raw pointer is not held anywhere else.
    AuthService::setStorage(std::shared_ptr<SecureStorageInterface>(store.release()));
    AuthService auth;
    EXPECT_THROW(test_support::waitFor(auth.saveAutoBackupPassphrase(QStringLiteral("correct horse battery"))),
                 SecureStoreUnavailable);
    // After the refused save, reading gives no value and does not throw, so a caller can treat it
    // as no passphrase being set.
    EXPECT_EQ(test_support::waitFor(auth.getAutoBackupPassphrase()), std::nullopt);
    EXPECT_TRUE(filesIn(folder.path()).isEmpty()) << filesIn(folder.path()).join(' ').toStdString();
    // The storage is static and would outlast this test, while the temporary folder is removed at
    // its end. Memory storage takes its place for the tests that follow.
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
}

// What an earlier version left without a keyring: values sealed under a key kept beside them.
void writeLegacyStore(const QString& folder, const QJsonObject& values) {
    // sodium_init returns 0 the first time, 1 when it has already run and a negative value on
    // failure, so a repeated call must pass. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_GE(sodium_init(), 0);
    unsigned char key[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(key);
    const QByteArray plain = QJsonDocument(values).toJson(QJsonDocument::Compact);
    // The file is this six-byte marker, then the nonce, then the box. The order matters, as the
    // nonce is needed to open the box and is not stored elsewhere.
    QByteArray sealed("shvss1");
    QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
    randombytes_buf(nonce.data(), static_cast<size_t>(nonce.size()));
    // The box is longer than the text by the authentication tag, which crypto_secretbox_easy
    // writes along with the ciphertext.
    QByteArray box(plain.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()), reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), reinterpret_cast<const unsigned char*>(nonce.constData()),
                          key);
    sealed += nonce + box;
    QFile store(QDir(folder).filePath(RealSecureStorage::kLegacyStoreFileName));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(sealed);
    QFile keyFile(QDir(folder).filePath(RealSecureStorage::kLegacyKeyFileName));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    // The key is written raw, without marker or encoding. Both files are closed when their QFile
    // objects go out of scope, so their contents are complete before a store looks for them.
    keyFile.write(reinterpret_cast<const char*>(key), sizeof key);
}

TEST(RealSecureStorage, AnEarlierVersionsSealedStoreServesOneRunAndIsRemoved) {
    // KeyLost leaves the sealed file without its key, so its values cannot be recovered. The store
    // must then act as if it were empty, and still remove the file.
    enum class Legacy { Whole, KeyLost };
    for (const Legacy legacy : {Legacy::Whole, Legacy::KeyLost}) {
        SCOPED_TRACE(legacy == Legacy::Whole ? "whole" : "key lost");
        QTemporaryDir folder;
        writeLegacyStore(folder.path(), QJsonObject{{QStringLiteral("library_uuid"), QStringLiteral("uuid-of-old")},
                                                    {QStringLiteral("hub_write_token"), QStringLiteral("hub-w-secret")},
                                                    {QStringLiteral("auto_backup_passphrase"), QStringLiteral("correct horse")}});
        if (legacy == Legacy::KeyLost) QFile::remove(QDir(folder.path()).filePath(RealSecureStorage::kLegacyKeyFileName));
        const bool whole = legacy == Legacy::Whole;
        int calls = 0;
        {
            test_support::LogCapture log;
            auto first = runWithoutKeyring(folder.path(), &calls);
            EXPECT_EQ(test_support::waitFor(first->read("hub_write_token")),
                      whole ? std::optional<QString>(QStringLiteral("hub-w-secret")) : std::nullopt);
            EXPECT_EQ(test_support::waitFor(first->read("library_uuid")),
                      whole ? std::optional<QString>(QStringLiteral("uuid-of-old")) : std::nullopt);
            // Absent in both cases: even when the old file can be opened, its passphrase is not
            // taken over with the other values.
            EXPECT_EQ(test_support::waitFor(first->read("auto_backup_passphrase")), std::nullopt);
            EXPECT_EQ(log.lines().filter(QStringLiteral("no keyring available")).size(), 1);
        }
        const QStringList left = filesIn(folder.path());
        // Both old files are gone. With the key, the recovered UUID has moved to the identifiers
        // file; without it there was nothing to keep, so the folder is empty.
        EXPECT_EQ(left, whole ? QStringList{QString::fromLatin1(RealSecureStorage::kIdentifiersFileName)} : QStringList{});
        auto second = runWithoutKeyring(folder.path(), &calls);
        // The token was readable in the first run but not written back, so taking over the old
        // store gives it one more run and no longer.
        EXPECT_EQ(test_support::waitFor(second->read("hub_write_token")), std::nullopt);
        EXPECT_EQ(test_support::waitFor(second->read("library_uuid")),
                  whole ? std::optional<QString>(QStringLiteral("uuid-of-old")) : std::nullopt);
    }
}

TEST(RealSecureStorage, TheLibraryUuidSurvivesARestartWithoutAKeyring) {
    QTemporaryDir folder;
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(folder.filePath(QStringLiteral("prefs.ini"))));
    int calls = 0;
    AuthService auth;
    AuthService::setStorage(runWithoutKeyring(folder.path(), &calls));
    const QString uuid = test_support::waitFor(auth.getOrCreateLibraryUuid());
    // Replacing the storage stands for the restart: the new store shares only the folder with the
    // old one. Were the UUID not found again, the service would create another and the comparison
    // would fail.
    AuthService::setStorage(runWithoutKeyring(folder.path(), &calls));
    EXPECT_EQ(test_support::waitFor(auth.getOrCreateLibraryUuid()), uuid);
    // Both settings are static, so they are put back before the folder they point into is removed.
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    PreferencesStore::setInstance(nullptr);
}

}  // namespace
