// HubDirectoryProvider: the borrow requests exchanged through the hub.

#include <QDebug>
#include <QPointer>

#include "backends/network_backend.h"
#include "state/hub_busy_mark.h"
#include "state/hub_directory_provider.h"
#include "services/ffi_service.h"
#include "utils/errors.h"


QString HubDirectoryProvider::borrowBusyKey(int64_t requestId) { return QStringLiteral("hub_borrow_") + QString::number(requestId); }

QList<HubDirectoryProvider::HubBorrowRequest> HubDirectoryProvider::visible(const QList<HubBorrowRequest>& requests) const {
    QList<HubBorrowRequest> out;
    for (const HubBorrowRequest& r : requests) {
        if (!_hidden.contains(r.id)) out.append(r);
    }
    return out;
}

QList<HubDirectoryProvider::HubBorrowRequest> HubDirectoryProvider::incomingHubRequests() const { return visible(_incoming); }

QList<HubDirectoryProvider::HubBorrowRequest> HubDirectoryProvider::outgoingHubRequests() const { return visible(_outgoing); }

QCoro::Task<> HubDirectoryProvider::loadIncomingHubRequests() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<HubBorrowRequest> loaded = co_await _network.hubDirectoryIncomingBorrowRequests();
        if (!self) co_return;
        _incoming = QList<HubBorrowRequest>(loaded.begin(), loaded.end());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadIncomingHubRequests error: ") +
                                    errorText(std::current_exception());
        if (!self) co_return;
    }
    emit changed();
}

QCoro::Task<> HubDirectoryProvider::loadOutgoingHubRequests() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<HubBorrowRequest> loaded = co_await _network.hubDirectoryOutgoingBorrowRequests();
        if (!self) co_return;
        _outgoing = QList<HubBorrowRequest>(loaded.begin(), loaded.end());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadOutgoingHubRequests error: ") +
                                    errorText(std::current_exception());
        if (!self) co_return;
    }
    emit changed();
}

QCoro::Task<bool> HubDirectoryProvider::resolveHubBorrowRequest(int64_t requestId, QString action) {
    QPointer<HubDirectoryProvider> self(this);
    HubBusyMark mark(this, _busy, borrowBusyKey(requestId));
    _actionError.reset();
    emit changed();
    try {
        co_await _network.hubDirectoryResolveBorrowRequest(static_cast<int>(requestId), action);
        if (!self) co_return false;
        co_await loadIncomingHubRequests();
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider resolveHubBorrowRequest error: ") + error;
        if (self) _actionError = error;
    }
    co_return false;
}

QCoro::Task<bool> HubDirectoryProvider::cancelHubBorrowRequest(int64_t requestId) {
    QPointer<HubDirectoryProvider> self(this);
    HubBusyMark mark(this, _busy, borrowBusyKey(requestId));
    _actionError.reset();
    emit changed();
    try {
        co_await _network.hubDirectoryCancelBorrowRequest(static_cast<int>(requestId));
        if (!self) co_return false;
        co_await loadOutgoingHubRequests();
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider cancelHubBorrowRequest: ") + error;
        if (self) _actionError = error;
    }
    co_return false;
}

void HubDirectoryProvider::dismissHubRequest(int64_t requestId) {
    _hidden.insert(requestId);
    emit changed();
}

QCoro::Task<> HubDirectoryProvider::silentRefreshIncomingBorrow() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<HubBorrowRequest> loaded = co_await _network.hubDirectoryIncomingBorrowRequests();
        if (!self) co_return;
        _incoming = QList<HubBorrowRequest>(loaded.begin(), loaded.end());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: silent borrow refresh error: ") +
                                    errorText(std::current_exception());
        co_return;
    }
    emit changed();
}
