#include "secure_store.h"

#include <chrono>
#include <utility>

#include <QDBusConnection>
#include <QDebug>
#include <QPointer>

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

RealSecureStorage::RealSecureStorage(std::unique_ptr<SecureStorageInterface> backend)
    : _backend(backend ? std::move(backend) : std::make_unique<KeychainSecureStorage>()) {}

RealSecureStorage::~RealSecureStorage() = default;

void RealSecureStorage::switchToMemory(const SecureStoreUnavailable& why) {
    if (_fallback) return;
    _fallback = std::make_unique<InMemorySecureStorage>();
    qWarning().noquote() << QStringLiteral(
                                "Secure store: no keyring available (%1); secrets are kept in memory for this run "
                                "only and will be lost when the application quits")
                                .arg(QString::fromStdString(why.what()));
}

QCoro::Task<std::optional<QString>> RealSecureStorage::read(QString key) {
    if (!_fallback) {
        try {
            co_return co_await _backend->read(key);
        } catch (const SecureStoreUnavailable& e) {
            switchToMemory(e);
        }
    }
    co_return co_await _fallback->read(key);
}

QCoro::Task<> RealSecureStorage::write(QString key, QString value) {
    if (!_fallback) {
        try {
            co_await _backend->write(key, value);
            co_return;
        } catch (const SecureStoreUnavailable& e) {
            switchToMemory(e);
        }
    }
    co_await _fallback->write(key, value);
}

QCoro::Task<> RealSecureStorage::deleteKey(QString key) {
    if (!_fallback) {
        try {
            co_await _backend->deleteKey(key);
            co_return;
        } catch (const SecureStoreUnavailable& e) {
            switchToMemory(e);
        }
    }
    co_await _fallback->deleteKey(key);
}
