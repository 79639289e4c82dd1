/*
 * Keeps secrets in the system keyring, or in memory when there is none. RealSecureStorage hands
 * each call to its backend until one throws SecureStoreUnavailable; from then on it works from
 * _runValues, and the call that failed is answered from there too. Other errors go to the caller
 * and leave the backend in use. At the switch, identifiers are loaded from a plain JSON file and
 * an older sealed store is taken over. Of the values written after that, only identifiers reach
 * the disk.
 */
#include "secure_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include <QDBusConnection>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
    const auto it = _values.constFind(key);
    if (it == _values.constEnd()) co_return std::nullopt;
    co_return QString(*it);
}

QCoro::Task<> InMemorySecureStorage::write(QString key, QString value) {
    _values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureStorage::deleteKey(QString key) {
    _values.remove(key);
    co_return;
}

namespace {

constexpr QByteArrayView kSealedMagic("shvss1");

void ensureSodium() {
    // sodium_init gives 1 when the library is already initialised, so only a negative result is a
    // failure. The static keeps the first outcome for the whole process.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw SecureStoreError("cannot initialise the crypto library");
}

// Written to a temporary file that is owner-only from the start, flushed and renamed over `path`.
void writeOwnerOnly(const QString& path, const QByteArray& bytes, const char* what) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());
    // O_EXCL fails on an existing file, which is why the temporary name is cleared first. The mode
    // 0600 takes effect only on creation, so a reused leftover would have kept its own
    // permissions.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw SecureStoreError(std::string("cannot create the ") + what + ": " + std::strerror(errno));
    // A short write counts as a failure. The flush comes before the rename, so that `path` does
    // not come to name contents that are not yet on the disk; when a step fails, the previous file
    // stays in place.
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        throw SecureStoreError(std::string("cannot write the ") + what);
    }
}

// sodium_memzero is not optimised away as a plain fill before a release may be. data() detaches a
// shared QByteArray, so the bytes are really overwritten only when `bytes` is their sole holder.
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// The store file of an earlier version opened; nothing when the key does not open it or it is
// not a store file.
std::optional<QHash<QString, QString>> unseal(const QByteArray& sealed, const QByteArray& key) {
    // The layout is 6 bytes of magic, a 24-byte nonce, then the box, which starts with a 16-byte
    // MAC. Anything under 46 bytes is refused, which also keeps the size of `plain` below from
    // going negative.
    const qsizetype head = kSealedMagic.size() + crypto_secretbox_NONCEBYTES;
    if (key.isEmpty() || sealed.size() < head + static_cast<qsizetype>(crypto_secretbox_MACBYTES) ||
        !sealed.startsWith(kSealedMagic)) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData() + kSealedMagic.size());
    const auto* box = reinterpret_cast<const unsigned char*>(sealed.constData() + head);
    const qsizetype boxSize = sealed.size() - head;
    QByteArray plain(boxSize - static_cast<qsizetype>(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // The box is authenticated: a wrong key or a changed byte makes this call fail instead of
    // yielding garbage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, static_cast<unsigned long long>(boxSize),
                                   nonce, reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(plain);
    wipe(plain);
    if (!document.isObject()) return std::nullopt;
    QHash<QString, QString> values;
    const QJsonObject object = document.object();
    // A value that is not a JSON string comes out as an empty text.
    for (auto it = object.begin(); it != object.end(); ++it) values.insert(it.key(), it.value().toString());
    return values;
}

// Keyring entries are filed under this name; with another one, the entries already stored would no
// longer be found.
const QString kService = QStringLiteral("shelvio");

// Holds copies of what a job reported, so that the result outlives the job.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString value;
};

// Runs one keychain job to its end, or gives up after `timeout` (a secret service that never
// answers must not stall the caller). The job is never told to fall back to a plain file.
template <typename JobT>
QCoro::Task<JobOutcome> runJob(JobT* job, std::chrono::milliseconds timeout) {
    // Every Linux keyring is reached over the session bus; without one the jobs only say
    // "Unknown error", which must not pass for a failure of an existing keyring.
    if (!QDBusConnection::sessionBus().isConnected()) {
        // runJob owns the job from the moment it is called. This one was never started and would
        // not delete itself, so it is deleted by hand.
        delete job;
        throw SecureStoreUnavailable("no D-Bus session bus");
    }
    // With auto-delete on, the job could be gone before its error and text are read below.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QPointer<QKeychain::Job> guard(job);
    // The wait is set up before start(), so that the signal of a job that finishes quickly is not
    // missed.
    auto finished = qCoro(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished, timeout);
    job->start();
    const auto done = co_await std::move(finished);
    if (!guard) throw SecureStoreError("keychain job vanished");
    if (!done) {
        // It may still finish later; let it clean up after itself then.
        job->setAutoDelete(true);
        // A timeout is reported as unavailable and not as an error, which makes RealSecureStorage
        // go on in memory instead of failing the call.
        throw SecureStoreUnavailable("the secret service did not answer");
    }
    JobOutcome out{job->error(), job->errorString(), {}};
    // Only a read job has a text to give; for the others `value` stays empty.
    if constexpr (std::is_same_v<JobT, QKeychain::ReadPasswordJob>) out.value = job->textData();
    job->deleteLater();
    co_return out;
}

// NoBackendAvailable and NotImplemented mean there is no keyring at all; other errors are failures
// of a keyring that exists and reach the caller.
void raiseFor(const JobOutcome& out) {
    // The type thrown here decides what RealSecureStorage does: SecureStoreUnavailable moves it to
    // the fallback, SecureStoreError passes through to its caller. EntryNotFound would end up in
    // the default case, so callers that accept a missing entry test for it first.
    switch (out.error) {
        case QKeychain::NoError: return;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented: throw SecureStoreUnavailable(out.errorText.toStdString());
        default: throw SecureStoreError(out.errorText.toStdString());
    }
}

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(std::chrono::milliseconds timeout) : _timeout(timeout) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    const JobOutcome out = co_await runJob(job, _timeout);
    // A missing entry is an ordinary answer, not a failure of the keyring.
    if (out.error == QKeychain::EntryNotFound) co_return std::nullopt;
    raiseFor(out);
    co_return out.value;
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(value);
    raiseFor(co_await runJob(job, _timeout));
}

QCoro::Task<> KeychainSecureStorage::deleteKey(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    const JobOutcome out = co_await runJob(job, _timeout);
    // Deleting an entry that is not there counts as done, so a deletion can be repeated.
    if (out.error == QKeychain::EntryNotFound) co_return;
    raiseFor(out);
}

// A null backend means the keychain. An empty folder is resolved to the application data folder
// only when the fallback is needed.
RealSecureStorage::RealSecureStorage(std::unique_ptr<SecureStorageInterface> backend, QString fallbackFolder)
    : _backend(backend ? std::move(backend) : std::make_unique<KeychainSecureStorage>()),
      _fallbackFolder(std::move(fallbackFolder)) {}

RealSecureStorage::~RealSecureStorage() = default;

bool RealSecureStorage::isIdentifierKey(const QString& key) {
    // Not a secret: the preferences hold a copy as well.
    return key == QLatin1String("library_uuid");
}

// Matters in the fallback only: while the keyring works, this key goes to the backend like the
// others.
bool RealSecureStorage::isNeverKeptKey(const QString& key) { return key == QLatin1String("auto_backup_passphrase"); }

// Writes the whole set, so an identifier missing from the hash disappears from the file. It throws
// on failure, which is why write() and deleteKey() assign _identifiers only after it returns.
void RealSecureStorage::saveIdentifiers(const QHash<QString, QString>& identifiers) {
    QJsonObject object;
    for (auto it = identifiers.begin(); it != identifiers.end(); ++it) object.insert(it.key(), it.value());
    if (!QDir().mkpath(_fallbackFolder)) throw SecureStoreError("cannot create the folder of the identifiers file");
    writeOwnerOnly(QDir(_fallbackFolder).filePath(QLatin1String(kIdentifiersFileName)),
                   QJsonDocument(object).toJson(QJsonDocument::Compact), "identifiers file");
}

// Moves the values of the sealed store into this run's memory and then removes its two files. An
// exception on the way, from the crypto library or from saving the identifiers, leaves both files
// for a later run. _runValues must exist before the call.
void RealSecureStorage::takeOverLegacyStore() {
    const QDir dir(_fallbackFolder);
    const QString storePath = dir.filePath(QLatin1String(kLegacyStoreFileName));
    const QString keyPath = dir.filePath(QLatin1String(kLegacyKeyFileName));
    if (!QFile::exists(storePath) && !QFile::exists(keyPath)) return;
    ensureSodium();
    std::optional<QHash<QString, QString>> opened;
    {
        QFile store(storePath);
        QFile keyFile(keyPath);
        if (store.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
            QByteArray key = keyFile.readAll();
            // The library reads exactly this many bytes through the key pointer, and unseal itself
            // only rejects an empty key.
            if (key.size() == crypto_secretbox_KEYBYTES) opened = unseal(store.readAll(), key);
            wipe(key);
        }
    }
    if (opened) {
        bool identifiersChanged = false;
        for (auto it = opened->begin(); it != opened->end(); ++it) {
            if (isNeverKeptKey(it.key())) continue;
            if (isIdentifierKey(it.key())) {
                // The identifiers file was loaded before and wins over the old store, in
                // _identifiers as well as in _runValues.
                if (_identifiers.contains(it.key())) continue;
                _identifiers.insert(it.key(), it.value());
                identifiersChanged = true;
            }
            _runValues->insert(it.key(), it.value());
        }
        for (auto it = opened->begin(); it != opened->end(); ++it) it.value().fill(QChar(0));
        // Only once the UUID is safe in its own file does the old store go.
        if (identifiersChanged) saveIdentifiers(_identifiers);
    }
    QFile::remove(storePath);
    QFile::remove(keyPath);
}

void RealSecureStorage::switchToFallback(const SecureStoreUnavailable& why) {
    // Several calls may be waiting on the backend when it gives up. The later ones must not reset
    // _runValues, or they would lose what was written since the first switch.
    if (_runValues) return;
    if (_fallbackFolder.isEmpty()) _fallbackFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    _runValues.emplace();
    const QString identifiersPath = QDir(_fallbackFolder).filePath(QLatin1String(kIdentifiersFileName));
    QFile identifiers(identifiersPath);
    if (identifiers.open(QIODevice::ReadOnly)) {
        // A file that is not valid JSON yields an empty object and so counts as holding no
        // identifiers.
        const QJsonObject object = QJsonDocument::fromJson(identifiers.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!isIdentifierKey(it.key()) || !it.value().isString()) continue;
            _identifiers.insert(it.key(), it.value().toString());
            _runValues->insert(it.key(), it.value().toString());
        }
    }
    // A failed takeover is only logged: the switch itself is done, and the caller's request still
    // has to be answered from memory.
    try {
        takeOverLegacyStore();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Secure store: the store file of an earlier version was not taken over: ") +
                                    QString::fromUtf8(e.what());
    }
    qWarning().noquote() << QStringLiteral(
                                "Secure store: no keyring available (%1); secrets are kept in memory for this run only, "
                                "the automatic-backup passphrase is not kept, and the library UUID is kept in %2")
                                .arg(QString::fromStdString(why.what()), QDir::toNativeSeparators(identifiersPath));
}

QCoro::Task<std::optional<QString>> RealSecureStorage::read(QString key) {
    if (!_runValues) {
        try {
            co_return co_await _backend->read(key);
        } catch (const SecureStoreUnavailable& e) {
            switchToFallback(e);
        }
    }
    // A key that is not kept reads as absent instead of raising an error.
    if (isNeverKeptKey(key)) co_return std::nullopt;
    const auto it = _runValues->constFind(key);
    if (it == _runValues->constEnd()) co_return std::nullopt;
    co_return QString(*it);
}

QCoro::Task<> RealSecureStorage::write(QString key, QString value) {
    if (!_runValues) {
        try {
            co_await _backend->write(key, value);
            co_return;
        } catch (const SecureStoreUnavailable& e) {
            switchToFallback(e);
        }
    }
    // Throws where read() stays quiet, because a silent return would let the caller believe that
    // the secret was stored.
    if (isNeverKeptKey(key)) throw SecureStoreUnavailable("no keyring available: this secret is not kept");
    if (isIdentifierKey(key)) {
        // The change is made on a copy and saved first. If saving throws, _identifiers and
        // _runValues still hold the old value, in step with the file.
        QHash<QString, QString> next = _identifiers;
        next.insert(key, value);
        saveIdentifiers(next);
        _identifiers = std::move(next);
    }
    _runValues->insert(key, value);
}

QCoro::Task<> RealSecureStorage::deleteKey(QString key) {
    if (!_runValues) {
        try {
            co_await _backend->deleteKey(key);
            co_return;
        } catch (const SecureStoreUnavailable& e) {
            switchToFallback(e);
        }
    }
    // The file is rewritten only when the identifier is known; other keys live in memory alone,
    // and removing a missing one does nothing.
    if (isIdentifierKey(key) && _identifiers.contains(key)) {
        QHash<QString, QString> next = _identifiers;
        next.remove(key);
        saveIdentifiers(next);
        _identifiers = std::move(next);
    }
    _runValues->remove(key);
}
