/*
 * Gives the borrow provider list its way to the local server, the directory and the contact
 * sheets, behind the interface the list calls. Lookups and requests come back as tasks to await,
 * the two state checks answer at once, and the two show calls take the widget they act over.
 */
#pragma once

// What the borrow provider lists of the book sheets reach: the local server's borrow requests
// through the lending backend, the directory through its state holder, the contact sheets.

#include "screens/contacts/contact_actions_sheet.h"
#include "widgets/book_views/borrow_provider_list.h"

class PeerRequestsBackend;
class HubDirectoryProvider;

class AppBorrowProviderServices final : public BorrowProviderServices {
public:
    AppBorrowProviderServices(LendingBackend& lending, PeerRequestsBackend& requests, HubDirectoryProvider& hub, ContactMessageContext messages);

    QCoro::Task<std::optional<BorrowRequestSnapshot>> loadSnapshot() override;
    QCoro::Task<PeerBorrowReply> requestBookByUrl(QString peerUrl, QString isbn, QString title) override;
    bool coreInitialized() const override;
    bool hubEnabled() const override;
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> outgoingHubRequests() override;
    QCoro::Task<std::optional<HubFollow>> followFor(QString nodeId) override;
    QCoro::Task<std::optional<QString>> openContact(QString sealed) override;
    QCoro::Task<bool> createBorrowRequest(QString nodeId, QString isbn, std::optional<QString> title) override;
    QCoro::Task<bool> isPairedPeer(QString nodeId) override;
    void showRequestSent(QWidget* context, bool paired) override;
    void showContactActions(QWidget* context, const ContactCard& card, bool reciprocal,
                            std::optional<QString> bookTitle) override;

private:
    // The three references are borrowed: the lending backend, the requests backend and the
    // directory holder must outlive this object and its running tasks. The message context is a
    // member of its own.
    LendingBackend& _lending;
    PeerRequestsBackend& _requests;
    HubDirectoryProvider& _hub;
    ContactMessageContext _messages;
};
