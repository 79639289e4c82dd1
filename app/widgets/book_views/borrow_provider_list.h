#pragma once

// The libraries of the network that hold a book this library does not own, one row each: its
// name, a button to contact it when its card is known, and a button to ask to borrow the book
// or the reason none can be asked (pending, already borrowed, lent to it, unavailable).

#include <optional>
#include <vector>

#include <QMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "backends/lending_backend.h"
#include "models/contact_card.h"
#include "models/hub_follow.h"
#include "services/borrow_request_snapshot.h"
#include "utils/translation_lookup.h"

class QVBoxLayout;
struct HttpResponse;
namespace corewire {
struct CoreHubBorrowRequest;
}

// What the list asks of the application: the local server's borrow requests, the directory
// hub, and the views it opens.
class BorrowProviderServices {
public:
    virtual ~BorrowProviderServices() = default;

    virtual QCoro::Task<std::optional<BorrowRequestSnapshot>> loadSnapshot() = 0;
    // Answers for statuses below 300 and 409; throws for the others.
    virtual QCoro::Task<PeerBorrowReply> requestBookByUrl(QString peerUrl, QString isbn, QString title) = 0;

    virtual bool coreInitialized() const = 0;
    virtual bool hubEnabled() const = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> outgoingHubRequests() = 0;
    virtual QCoro::Task<std::optional<HubFollow>> followFor(QString nodeId) = 0;
    virtual QCoro::Task<std::optional<QString>> openContact(QString sealed) = 0;
    virtual QCoro::Task<bool> createBorrowRequest(QString nodeId, QString isbn, std::optional<QString> title) = 0;
    virtual QCoro::Task<bool> isPairedPeer(QString nodeId) = 0;

    virtual void showRequestSent(QWidget* context, bool paired) = 0;
    virtual void showContactActions(QWidget* context, const ContactCard& card, bool reciprocal,
                                    std::optional<QString> bookTitle) = 0;
};

class BorrowProviderList final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BorrowProviderList)

public:
    // Below this width a row with a contact button puts its buttons under the name.
    static constexpr int kWrapWidth = 380;

    BorrowProviderList(QString isbn, std::optional<QString> bookTitle, QList<WishlistProvider> providers,
                       BorrowProviderServices& services, TranslateFn translate, QWidget* parent = nullptr);

    const borrow_provider_rules::RowContext& rowContext() const { return _context; }
    const QMap<QString, ContactCard>& contactCards() const { return _contactCards; }
    // The row widgets, in provider order.
    QList<QWidget*> rows() const;
    // Whether both loads started at the first show have ended.
    bool loaded() const { return _pendingLoads == 0 && _started; }

signals:
    // After every rebuild of the rows.
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _loadRequestState();
    QCoro::Task<> _loadContactCards();
    QCoro::Task<> _request(WishlistProvider provider);
    void _rebuild();
    QWidget* _buildProviderRow(int index, const WishlistProvider& provider);

    QString _isbn;
    std::optional<QString> _bookTitle;
    QList<WishlistProvider> _providers;
    BorrowProviderServices& _services;
    TranslateFn _translate;
    borrow_provider_rules::RowContext _context;
    QMap<QString, ContactCard> _contactCards;
    QVBoxLayout* _column = nullptr;
    bool _started = false;
    int _pendingLoads = 0;
    bool _narrow = false;
};
