// The directory's borrow requests: those exchanged through the hub.

#include <QDebug>
#include <QPointer>

#include "backends/hub_directory_backend.h"
#include "state/holder_call.h"
#include "state/hub_busy_mark.h"
#include "state/hub_directory_requests.h"
#include "utils/errors.h"

// Holds the incoming and outgoing borrow requests as two lists, each replaced as a whole when its
// load brings an answer. Dismissed ids sit in a separate set that is applied only when the lists
// are read, so a reload does not bring them back. Answering and withdrawing share act, which marks
// the request busy, calls the hub and reloads the list concerned. createBorrowRequest and
// outgoingBorrowRequests leave the held lists alone and pass failures on to their caller.
HubRequests::HubRequests(HubDirectoryParts& parts, QObject* parent) : QObject(parent), _parts(parts) {}

// One key per request, for example "hub_borrow_42" for id 42, so that work on one does not mark
// the others as busy.
QString HubRequests::borrowBusyKey(int64_t requestId) { return QStringLiteral("hub_borrow_") + QString::number(requestId); }

// Filters a copy and keeps the order; the stored lists still contain the dismissed entries.
QList<HubRequests::HubBorrowRequest> HubRequests::visible(const QList<HubBorrowRequest>& requests) const {
    QList<HubBorrowRequest> out;
    for (const HubBorrowRequest& r : requests) {
        if (!_hidden.contains(r.id)) out.append(r);
    }
    return out;
}

QList<HubRequests::HubBorrowRequest> HubRequests::incomingHubRequests() const { return visible(_incoming); }

QList<HubRequests::HubBorrowRequest> HubRequests::outgoingHubRequests() const { return visible(_outgoing); }

// The lambdas and the log text are locals of this coroutine, so they stay alive until the awaited
// read has finished.
QCoro::Task<> HubRequests::loadIncomingHubRequests() {
    const auto start = [this] { return _parts.hub.hubDirectoryIncomingBorrowRequests(); };
    const auto keep = [this](const std::vector<HubBorrowRequest>& loaded) { _incoming = QList<HubBorrowRequest>(loaded.begin(), loaded.end()); };
    const QString failure = QStringLiteral("HubDirectoryProvider loadIncomingHubRequests error: ");
    co_await holder_call::read(this, start, failure, keep);
}

QCoro::Task<> HubRequests::loadOutgoingHubRequests() {
    const auto start = [this] { return _parts.hub.hubDirectoryOutgoingBorrowRequests(); };
    const auto keep = [this](const std::vector<HubBorrowRequest>& loaded) { _outgoing = QList<HubBorrowRequest>(loaded.begin(), loaded.end()); };
    const QString failure = QStringLiteral("HubDirectoryProvider loadOutgoingHubRequests error: ");
    co_await holder_call::read(this, start, failure, keep);
}

// Makes the same call and fills the same list as loadIncomingHubRequests, but asks for
// notification on success only.
QCoro::Task<> HubRequests::silentRefreshIncomingBorrow() {
    const auto start = [this] { return _parts.hub.hubDirectoryIncomingBorrowRequests(); };
    const auto keep = [this](const std::vector<HubBorrowRequest>& loaded) { _incoming = QList<HubBorrowRequest>(loaded.begin(), loaded.end()); };
    const QString failure = QStringLiteral("HubDirectoryProvider: silent borrow refresh error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess);
}

QCoro::Task<QStringList> HubRequests::borrowRequestIsbns() {
    QPointer<HubRequests> self(this);
    // Both asked at once.
    QCoro::Task<> incoming = loadIncomingHubRequests();
    // QCoro tasks start running when they are created, so this request is under way before the
    // first one is awaited. Awaiting each in turn then costs about as long as the slower one.
    QCoro::Task<> outgoing = loadOutgoingHubRequests();
    co_await std::move(incoming);
    co_await std::move(outgoing);
    QStringList isbns;
    if (!self) co_return isbns;
    // Incoming come before outgoing and dismissed requests are left out. An ISBN found in several
    // requests appears several times.
    for (const auto& r : incomingHubRequests()) isbns << QString::fromStdString(r.isbn);
    for (const auto& r : outgoingHubRequests()) isbns << QString::fromStdString(r.isbn);
    co_return isbns;
}

// With an action it answers an incoming request and reloads that list; without one it withdraws an
// outgoing request and reloads the other.
QCoro::Task<bool> HubRequests::act(int64_t requestId, std::optional<QString> action, QString failure) {
    QPointer<HubRequests> self(this);
    // The mark lives in the coroutine frame, so it lasts through the reload and is released on
    // every way out, exceptions included.
    HubBusyMark<HubRequests> mark(this, _parts.busy, borrowBusyKey(requestId));
    _parts.actionError.reset();
    emit changed();
    try {
        const int id = static_cast<int>(requestId);
        if (action) {
            const QString answer = *action;
            co_await _parts.hub.hubDirectoryResolveBorrowRequest(id, answer);
        } else {
            co_await _parts.hub.hubDirectoryCancelBorrowRequest(id);
        }
        if (!self) co_return false;
        if (action) co_await loadIncomingHubRequests();
        else co_await loadOutgoingHubRequests();
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << failure + error;
        // The pointer is tested because _parts is reached through this object, which may be gone
        // by the time the call fails.
        if (self) _parts.actionError = error;
    }
    co_return false;
}

QCoro::Task<bool> HubRequests::resolveHubBorrowRequest(int64_t requestId, QString action) {
    const std::optional<QString> answer = action;
    const QString failure = QStringLiteral("HubDirectoryProvider resolveHubBorrowRequest error: ");
    co_return co_await act(requestId, answer, failure);
}

QCoro::Task<bool> HubRequests::cancelHubBorrowRequest(int64_t requestId) {
    // Left empty on purpose: the absent action is what makes act withdraw instead of answer.
    const std::optional<QString> withdraw;
    const QString failure = QStringLiteral("HubDirectoryProvider cancelHubBorrowRequest: ");
    co_return co_await act(requestId, withdraw, failure);
}

// Purely local: the hub is not told, and the id is hidden from both lists.
void HubRequests::dismissHubRequest(int64_t requestId) {
    _hidden.insert(requestId);
    emit changed();
}

// True is the only value it returns; a failure is logged and then thrown again for the caller to
// handle. A missing title is sent as an empty string.
QCoro::Task<bool> HubRequests::createBorrowRequest(QString lenderNodeId, QString isbn, std::optional<QString> bookTitle) {
    std::exception_ptr failure;
    try {
        const QString title = bookTitle.value_or(QString());
        co_await _parts.hub.hubDirectoryCreateBorrowRequest(lenderNodeId, isbn, title);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("HubDirectoryProvider createBorrowRequest error: ") + errorText(failure);
    std::rethrow_exception(failure);
}

// Returns the hub's answer directly, dismissed requests included, without storing it in _outgoing.
QCoro::Task<std::vector<HubRequests::HubBorrowRequest>> HubRequests::outgoingBorrowRequests() {
    co_return co_await _parts.hub.hubDirectoryOutgoingBorrowRequests();
}
