/*
 * Connects the borrowing screens to the lending backend, the peer requests and the hub directory.
 * The queries and requests are thin coroutines that await one call on the matching service and
 * return its result unchanged. The two show methods open user interface instead, using the message
 * context given at construction.
 */
#include "screens/book_details/borrow_provider_services.h"

#include "corewire/records/core_hub.h"
#include "state/hub_directory_provider.h"
#include "screens/contacts/contact_card_views.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/borrow_request_sent_snack_bar.h"

// The backends come in by reference and stay owned by the caller, so they must outlive this
// object; the message context is taken over by move.
AppBorrowProviderServices::AppBorrowProviderServices(LendingBackend& lending, PeerRequestsBackend& requests, HubDirectoryProvider& hub,
                                                     ContactMessageContext messages)
    : _lending(lending), _requests(requests), _hub(hub), _messages(std::move(messages)) {}

QCoro::Task<std::optional<BorrowRequestSnapshot>> AppBorrowProviderServices::loadSnapshot() {
    co_return co_await BorrowRequestSnapshot::load(_requests);
}

// The strings are taken by value so that the coroutine's frame owns them while it is suspended;
// references to a caller's temporaries could dangle.
QCoro::Task<PeerBorrowReply> AppBorrowProviderServices::requestBookByUrl(QString peerUrl, QString isbn, QString title) {
    co_return co_await _lending.requestBookByUrl(peerUrl, isbn, title);
}

// The answer comes from the hub provider's available(), a separate question from whether the hub
// is enabled.
bool AppBorrowProviderServices::coreInitialized() const { return _hub.available(); }

bool AppBorrowProviderServices::hubEnabled() const { return _hub.hubEnabled(); }

QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> AppBorrowProviderServices::outgoingHubRequests() {
    co_return co_await _hub.requests().outgoingBorrowRequests();
}

QCoro::Task<std::optional<HubFollow>> AppBorrowProviderServices::followFor(QString nodeId) {
    co_return co_await _hub.follows().followFor(nodeId);
}

QCoro::Task<std::optional<QString>> AppBorrowProviderServices::openContact(QString sealed) {
    co_return co_await _hub.contact().openContact(sealed);
}

QCoro::Task<bool> AppBorrowProviderServices::createBorrowRequest(QString nodeId, QString isbn, std::optional<QString> title) {
    co_return co_await _hub.requests().createBorrowRequest(nodeId, isbn, title);
}

QCoro::Task<bool> AppBorrowProviderServices::isPairedPeer(QString nodeId) { co_return co_await _hub.follows().isPairedPeer(nodeId); }

void AppBorrowProviderServices::showRequestSent(QWidget* context, bool paired) {
    // The callback captures the hub's address and a copy of translate rather than this, so it can
    // run after this object is gone. The hub itself must still exist then.
    HubDirectoryProvider* hub = &_hub;
    const TranslateFn translate = _messages.translate;
    borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(
        context, paired, std::nullopt, translate, hub->shouldInviteContactCard(),
        std::function<void(QWidget*)>([hub, translate](QWidget* root) {
            zone::spawn(contact_card_prompt::showContactCardSheet(root, *hub, translate));
        }));
}

void AppBorrowProviderServices::showContactActions(QWidget* context, const ContactCard& card, bool reciprocal,
                                                   std::optional<QString> bookTitle) {
    // A void method cannot await the sheet, so its coroutine is handed to zone::spawn.
    zone::spawn(contact_actions_sheet::showContactActionsSheet(context, card, reciprocal, _messages, bookTitle));
}
