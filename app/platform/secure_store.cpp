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
#include <QDateTime>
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
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw SecureStoreError("cannot initialise the crypto library");
}

// Written to a temporary file that is owner-only from the start, flushed and renamed over `path`.
void writeOwnerOnly(const QString& path, const QByteArray& bytes, const char* what) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw SecureStoreError(std::string("cannot create the ") + what + ": " + std::strerror(errno));
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        throw SecureStoreError(std::string("cannot write the ") + what);
    }
}

// The key file's key; a new one when there is no key file yet. Empty when a key file exists but
// is not a key.
QByteArray loadOrCreateKey(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
        crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
        writeOwnerOnly(path, key, "secure store key file");
        return key;
    }
    if (!file.open(QIODevice::ReadOnly)) throw SecureStoreError("cannot read the secure store key file");
    QByteArray key = file.readAll();
    if (key.size() != crypto_secretbox_KEYBYTES) {
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        return {};
    }
    return key;
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// The sealed store file opened; nothing when the key does not open it or it is not a store file.
std::optional<QHash<QString, QString>> unseal(const QByteArray& sealed, const QByteArray& key) {
    const qsizetype head = kSealedMagic.size() + crypto_secretbox_NONCEBYTES;
    if (key.isEmpty() || sealed.size() < head + static_cast<qsizetype>(crypto_secretbox_MACBYTES) ||
        !sealed.startsWith(kSealedMagic)) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData() + kSealedMagic.size());
    const auto* box = reinterpret_cast<const unsigned char*>(sealed.constData() + head);
    const qsizetype boxSize = sealed.size() - head;
    QByteArray plain(boxSize - static_cast<qsizetype>(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, static_cast<unsigned long long>(boxSize),
                                   nonce, reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(plain);
    wipe(plain);
    if (!document.isObject()) return std::nullopt;
    QHash<QString, QString> values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) values.insert(it.key(), it.value().toString());
    return values;
}

QByteArray seal(const QHash<QString, QString>& values, const QByteArray& key) {
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it) object.insert(it.key(), it.value());
    QByteArray plain = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray sealed(kSealedMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    std::memcpy(sealed.data(), kSealedMagic.data(), static_cast<size_t>(kSealedMagic.size()));
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kSealedMagic.size());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    wipe(plain);
    return sealed;
}

const QString kService = QStringLiteral("shelvio");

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
        delete job;
        throw SecureStoreUnavailable("no D-Bus session bus");
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QPointer<QKeychain::Job> guard(job);
    auto finished = qCoro(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished, timeout);
    job->start();
    const auto done = co_await std::move(finished);
    if (!guard) throw SecureStoreError("keychain job vanished");
    if (!done) {
        // It may still finish later; let it clean up after itself then.
        job->setAutoDelete(true);
        throw SecureStoreUnavailable("the secret service did not answer");
    }
    JobOutcome out{job->error(), job->errorString(), {}};
    if constexpr (std::is_same_v<JobT, QKeychain::ReadPasswordJob>) out.value = job->textData();
    job->deleteLater();
    co_return out;
}

// NoBackendAvailable and NotImplemented mean there is no keyring at all; other errors are failures
// of a keyring that exists and reach the caller.
void raiseFor(const JobOutcome& out) {
    switch (out.error) {
        case QKeychain::NoError: return;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented: throw SecureStoreUnavailable(out.errorText.toStdString());
        default: throw SecureStoreError(out.errorText.toStdString());
    }
}

}  // namespace

SealedFileSecureStorage::SealedFileSecureStorage(QString folder) : _folder(std::move(folder)) {}

QHash<QString, QString>& SealedFileSecureStorage::values() {
    if (_values) return *_values;
    ensureSodium();
    const QDir dir(_folder);
    if (!dir.mkpath(QStringLiteral("."))) throw SecureStoreError("cannot create the folder of the secure store file");
    const QString storePath = dir.filePath(QLatin1String(kStoreFileName));
    QFile store(storePath);
    if (!store.exists()) {
        // A key without a store is reused: the key is on disk before anything is sealed with it.
        const QString keyPath = dir.filePath(QLatin1String(kKeyFileName));
        QByteArray key = loadOrCreateKey(keyPath);
        if (key.isEmpty()) {
            // Nothing was sealed with a damaged key: a new one takes its place.
            QFile::remove(keyPath);
            key = loadOrCreateKey(keyPath);
        }
        wipe(key);
        _values.emplace();
        return *_values;
    }
    if (!store.open(QIODevice::ReadOnly)) throw SecureStoreError("cannot read the secure store file");
    const QByteArray sealed = store.readAll();
    store.close();
    QByteArray key = QFile::exists(dir.filePath(QLatin1String(kKeyFileName)))
                         ? loadOrCreateKey(dir.filePath(QLatin1String(kKeyFileName)))
                         : QByteArray();
    std::optional<QHash<QString, QString>> opened = unseal(sealed, key);
    wipe(key);
    if (!opened) {
        // Kept for whoever can still open it; the store starts afresh beside it.
        const QString aside = storePath + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(storePath, aside);
        QFile::remove(dir.filePath(QLatin1String(kKeyFileName)));
        qWarning().noquote() << QStringLiteral("Secure store: the sealed store file cannot be opened; set aside as ") + aside;
        opened.emplace();
    }
    _values = std::move(opened);
    return *_values;
}

void SealedFileSecureStorage::save() {
    const QDir dir(_folder);
    QByteArray key = loadOrCreateKey(dir.filePath(QLatin1String(kKeyFileName)));
    if (key.isEmpty()) throw SecureStoreError("the secure store key file is damaged");
    const QByteArray sealed = seal(*_values, key);
    wipe(key);
    writeOwnerOnly(dir.filePath(QLatin1String(kStoreFileName)), sealed, "secure store file");
}

QCoro::Task<std::optional<QString>> SealedFileSecureStorage::read(QString key) {
    const QHash<QString, QString>& stored = values();
    const auto it = stored.constFind(key);
    if (it == stored.constEnd()) co_return std::nullopt;
    co_return QString(*it);
}

QCoro::Task<> SealedFileSecureStorage::write(QString key, QString value) {
    QHash<QString, QString>& stored = values();
    const std::optional<QString> previous =
        stored.contains(key) ? std::optional<QString>(stored.value(key)) : std::optional<QString>();
    stored.insert(key, value);
    try {
        save();
    } catch (...) {
        // What is not on disk is not kept either: the caller sees the failure.
        if (previous) {
            stored.insert(key, *previous);
        } else {
            stored.remove(key);
        }
        throw;
    }
    co_return;
}

QCoro::Task<> SealedFileSecureStorage::deleteKey(QString key) {
    QHash<QString, QString>& stored = values();
    if (!stored.contains(key)) co_return;
    const QString previous = stored.take(key);
    try {
        save();
    } catch (...) {
        stored.insert(key, previous);
        throw;
    }
}

KeychainSecureStorage::KeychainSecureStorage(std::chrono::milliseconds timeout) : _timeout(timeout) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    const JobOutcome out = co_await runJob(job, _timeout);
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
    if (out.error == QKeychain::EntryNotFound) co_return;
    raiseFor(out);
}

RealSecureStorage::RealSecureStorage(std::unique_ptr<SecureStorageInterface> backend, QString fallbackFolder)
    : _backend(backend ? std::move(backend) : std::make_unique<KeychainSecureStorage>()),
      _fallbackFolder(std::move(fallbackFolder)) {}

RealSecureStorage::~RealSecureStorage() = default;

bool RealSecureStorage::isRunOnlyKey(const QString& key) {
    // The local session: start-up saves a new one whenever it finds none.
    return key == QLatin1String("auth_token") || key == QLatin1String("username");
}

void RealSecureStorage::switchToFallback(const SecureStoreUnavailable& why) {
    if (_memory) return;
    if (_fallbackFolder.isEmpty()) _fallbackFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    _memory = std::make_unique<InMemorySecureStorage>();
    _file = std::make_unique<SealedFileSecureStorage>(_fallbackFolder);
    qWarning().noquote() << QStringLiteral(
                                "Secure store: no keyring available (%1); values are kept in a sealed file in %2, the "
                                "session in memory for this run only")
                                .arg(QString::fromStdString(why.what()), QDir::toNativeSeparators(_fallbackFolder));
}

SecureStorageInterface& RealSecureStorage::fallbackFor(const QString& key) {
    if (isRunOnlyKey(key)) return *_memory;
    return *_file;
}

QCoro::Task<std::optional<QString>> RealSecureStorage::read(QString key) {
    if (!_memory) {
        try {
            co_return co_await _backend->read(key);
        } catch (const SecureStoreUnavailable& e) {
            switchToFallback(e);
        }
    }
    co_return co_await fallbackFor(key).read(key);
}

QCoro::Task<> RealSecureStorage::write(QString key, QString value) {
    if (!_memory) {
        try {
            co_await _backend->write(key, value);
            co_return;
        } catch (const SecureStoreUnavailable& e) {
            switchToFallback(e);
        }
    }
    co_await fallbackFor(key).write(key, value);
}

QCoro::Task<> RealSecureStorage::deleteKey(QString key) {
    if (!_memory) {
        try {
            co_await _backend->deleteKey(key);
            co_return;
        } catch (const SecureStoreUnavailable& e) {
            switchToFallback(e);
        }
    }
    co_await fallbackFor(key).deleteKey(key);
}
