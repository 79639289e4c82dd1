// RequestsTab: what its actions do (status changes, deletions, cleaning, the hub requests'
// answers and removal, the connection answers).

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "backends/lending_backend.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/pending_peers_provider.h"
#include "screens/loans/loans_confirm_dialog.h"
#include "screens/loans/request_cards.h"
#include "screens/loans/requests_tab.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/messages/app_snack_bar.h"

// Shows the new status before the server has answered: the id is marked as in progress, both lists
// are changed in place and the cards rebuilt, and then the call is awaited. A second call for an
// id still marked returns at once and emits nothing. The strings are taken by value because the
// coroutine goes on after its caller's arguments are gone.
QCoro::Task<> RequestsTab::updateRequestStatus(QString id, QString status) {
    if (!_deps.peers || _processingRequestIds.contains(id)) co_return;
    QPointer<RequestsTab> self(this);
    _processingRequestIds.insert(id);
    PeerRequestLists& lists = _host.requestLists();
    request_rules::applyOptimisticStatus(lists.incoming, lists.outgoing, id, status);
    rebuild();
    std::optional<QString> failure;
    try {
        co_await _deps.peers->updateRequestStatus(id, status);
    } catch (...) {
        // The failure can arrive after the tab was destroyed, and _deps belongs to the tab, so the
        // message is built only while self still points to it.
        if (self) failure = loans_rules::friendlyErrorMessage(std::current_exception(), _deps.translate);
    }
    if (!self) co_return;
    _processingRequestIds.remove(id);
    rebuild();
    // Either way the server's state replaces the optimistic one.
    _host.silentLoad();
    if (failure) AppSnackBar::error(this, *failure);
    emit actionFinished();
}

QCoro::Task<> RequestsTab::deleteRequest(QString id, bool incoming) {
    // The direction is part of the key: id 12 gives delete_in_12 or delete_out_12, so a received
    // and a sent request with the same id do not block each other.
    const QString key = (incoming ? QStringLiteral("delete_in_") : QStringLiteral("delete_out_")) + id;
    if (!_deps.peers || _inFlight.contains(key)) co_return;
    QPointer<RequestsTab> self(this);
    _inFlight.insert(key);
    std::optional<QString> failure;
    try {
        if (incoming) co_await _deps.peers->deleteRequest(id);
        else co_await _deps.peers->deleteOutgoingRequest(id);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    _inFlight.remove(key);
    if (failure) {
        // The swiped card comes back until the next load says otherwise.
        rebuild();
        AppSnackBar::error(this, *failure);
    } else {
        _host.silentLoad();
    }
    emit actionFinished();
}

QCoro::Task<bool> RequestsTab::askConfirm(QString title, QString text, QString confirmLabel) {
    loans_confirm::Question question{title, text, tr_("cancel"), confirmLabel, true};
    co_return co_await loans_confirm::ask(window(), std::move(question));
}

// Puts the book's title in quotes on a line of its own under the question, and uses the same word
// for the dialog's title and its confirm button.
QCoro::Task<bool> RequestsTab::confirmDeleteRequest(QString bookTitle) {
    const QString title = tr_("delete");
    const QString text = tr_("request_delete_confirm") + QStringLiteral("\n\"") + bookTitle + QLatin1Char('"');
    const QString yes = tr_("delete");
    co_return co_await askConfirm(title, text, yes);
}

// Runs after the view has pushed the card aside. The card stays there while the question is open;
// a refusal brings it back, a consent hides its row and then awaits `remove`, which does the real
// deletion.
QCoro::Task<> RequestsTab::swipeRequest(QString key, bool incoming, QString title, std::function<QCoro::Task<>()> remove) {
    QPointer<RequestsTab> self(this);
    const bool yes = co_await confirmDeleteRequest(title);
    if (!self) co_return;
    // Looked up after the dialog, since the page and its rows may have changed while it was open.
    // If the key is gone, rowOf gives -1 and swipedAway answers false, so nothing is moved.
    ListPage* p = page(incoming ? QStringLiteral("received") : QStringLiteral("sent"));
    // Only the card swiped: a fill in between put every card back already.
    const bool stillSwiped = p && p->view->swipedAway(p->model->rowOf(key));
    if (!yes) {
        if (stillSwiped) p->view->springBack();
        co_return;
    }
    // The card leaves the view at once.
    if (stillSwiped) {
        // The offset is cleared before the row goes. If the deletion fails and a rebuild brings
        // the same key back, the card is then drawn at rest and not still pushed aside.
        p->view->springBack();
        p->model->hide(key);
    }
    // `remove` is the coroutine's own copy, so what it captured stays alive until its task has
    // ended.
    co_await remove();
}

// Works in three steps: count the closed requests, ask with that number in the text, then delete.
// Nothing is asked when the count is zero, and a refusal ends without actionFinished. The tab can
// go away during each await, so self is tested after each one.
QCoro::Task<> RequestsTab::cleanClosedRequests(bool incoming) {
    if (!_deps.lending) co_return;
    QPointer<RequestsTab> self(this);
    int64_t count = 0;
    try {
        count = incoming ? co_await _deps.lending->countClosedIncomingRequests() : co_await _deps.lending->countClosedOutgoingRequests();
    } catch (...) {
        count = 0;
    }
    if (!self) co_return;
    if (count <= 0) {
        AppSnackBar::info(this, tr_("clean_closed_requests_empty"));
        emit actionFinished();
        co_return;
    }
    const QString title = tr_("clean_closed_requests");
    const QString text = tr_("clean_closed_requests_confirm").replace(QStringLiteral("%d"), QString::number(count));
    const QString yesLabel = tr_("confirm");
    const bool yes = co_await askConfirm(title, text, yesLabel);
    if (!self || !yes) co_return;
    // Has a value whenever `failure` has none, which is what allows the success branch to
    // dereference it.
    std::optional<int64_t> deleted;
    std::optional<QString> failure;
    try {
        deleted = incoming ? co_await _deps.lending->deleteClosedIncomingRequests() : co_await _deps.lending->deleteClosedOutgoingRequests();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, *failure);
    } else {
        // Reports the number the deletion returned and not the one asked about, as requests may
        // have been closed or removed while the dialog was open.
        AppSnackBar::success(this, tr_("clean_closed_requests_success").replace(QStringLiteral("%d"), QString::number(*deleted)));
        _host.fullLoad();
    }
    emit actionFinished();
}

QCoro::Task<> RequestsTab::resolveHub(int64_t id, QString action) {
    if (!_deps.hub || _deps.hub->isBusy(HubRequests::borrowBusyKey(id))) co_return;
    QPointer<RequestsTab> self(this);
    // A QCoro task starts running when it is called, so the provider has already worked up to its
    // first suspension when the cards are rebuilt. Awaiting it directly would leave no place for
    // that rebuild.
    QCoro::Task<bool> resolving = _deps.hub->requests().resolveHubBorrowRequest(id, action);
    // The card shows the provider's busy mark.
    rebuild();
    co_await std::move(resolving);
    if (!self) co_return;
    rebuild();
    emit actionFinished();
}

// A pending request needs the hub's answer first: a received one is rejected, a sent one
// cancelled. A request in another state is only dismissed through the provider, with no await. The
// card is rebuilt once when the call starts and again when it ends.
QCoro::Task<> RequestsTab::deleteHubRequest(request_rules::HubRequest request, bool incoming) {
    if (!_deps.hub) co_return;
    QPointer<RequestsTab> self(this);
    HubDirectoryProvider* hub = _deps.hub;
    const int64_t id = request.id;
    if (request.status == "pending") {
        if (hub->isBusy(HubRequests::borrowBusyKey(id))) co_return;
        const QString reject = QStringLiteral("reject");
        QCoro::Task<bool> asking = incoming ? hub->requests().resolveHubBorrowRequest(id, reject) : hub->requests().cancelHubBorrowRequest(id);
        rebuild();
        const bool done = co_await std::move(asking);
        if (!self) co_return;
        if (!done) {
            rebuild();
            const QString error = hub->lastError().value_or(tr_("Error"));
            SnackBarOptions options;
            // The lender still sees a request the hub kept: hiding it here is the user's call.
            if (!incoming) {
                QPointer<HubDirectoryProvider> provider(hub);
                // The message can still be on screen after the tab or the provider is gone, so
                // both are held weakly. The dismissal needs just the provider; the rebuild is left
                // out when the tab no longer exists.
                options.action = SnackBarAction{tr_("hub_request_hide_locally"), [self, provider, id] {
                                                    if (!provider) return;
                                                    provider->requests().dismissHubRequest(id);
                                                    if (self) self->rebuild();
                                                }};
            }
            AppSnackBar::error(this, error, options);
            emit actionFinished();
            co_return;
        }
    } else {
        hub->requests().dismissHubRequest(id);
    }
    rebuild();
    emit actionFinished();
}

QCoro::Task<> RequestsTab::acceptConnection(QJsonObject peer) {
    QCoro::Task<> answer = answerConnection(std::move(peer), true);
    co_await std::move(answer);
}

QCoro::Task<> RequestsTab::rejectConnection(QJsonObject peer) {
    QCoro::Task<> answer = answerConnection(std::move(peer), false);
    co_await std::move(answer);
}

// Shared path of accepting and rejecting. The key in _inFlight stops a second answer to the same
// peer while the first is awaited, and it is removed on success and on failure alike.
QCoro::Task<> RequestsTab::answerConnection(QJsonObject peer, bool accept) {
    QPointer<RequestsTab> self(this);
    const std::optional<int> id = request_rules::pendingPeerId(peer);
    const QString key = QStringLiteral("connection_") + (id ? QString::number(*id) : QString());
    if (_inFlight.contains(key)) co_return;
    _inFlight.insert(key);
    std::optional<QString> failure;
    try {
        // Thrown inside the try, so a peer without a usable id ends in the same error message and
        // the same cleanup as a failed call.
        if (!id || !_deps.peers) throw ArgumentError("The pending peer has no whole-number id");
        const QString status = accept ? QStringLiteral("active") : QStringLiteral("rejected");
        co_await _deps.peers->updatePeerStatus(*id, status);
        // The follow-up work runs after the server has taken the answer. The two spawned tasks are
        // not awaited, so neither holds back the reload. Accepting adds a message about the new
        // peer; rejecting dismisses the one kept for that id.
        if (self) {
            if (accept && _deps.hub) zone::spawn(_deps.hub->follows().reconcilePairedPeerFollows());
            if (_deps.pendingPeers) zone::spawn(_deps.pendingPeers->refresh());
            if (_deps.flashes && accept) {
                const bool invite = _deps.hub && _deps.hub->shouldInviteContactCard();
                _deps.flashes->addEphemeralPeer(request_rules::connectedPeerFlash(peer, *id), invite);
            } else if (_deps.flashes) {
                _deps.flashes->dismissEphemeral(*id);
            }
            _host.fullLoad();
        }
    } catch (...) {
        if (self) failure = loans_rules::friendlyErrorMessage(std::current_exception(), _deps.translate);
    }
    if (!self) co_return;
    _inFlight.remove(key);
    if (failure) AppSnackBar::error(this, *failure);
    emit actionFinished();
}
