#pragma once

// On the page of an owned book: the libraries of the network that wish it, each with a button
// to lend it to them at once. Nothing at all while none is known.

#include <optional>

#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "backends/lending_backend.h"
#include "models/book.h"
#include "utils/translation_lookup.h"

class QFrame;
class QVBoxLayout;
struct HttpResponse;

namespace wishlist_seeker_rules {

// The seeker's first key, else its second, else its name.
QString seekerKey(const WishlistSeeker& seeker);
// One title as it is; more: the first and " (+N)" for the others.
QString mutualTitleLabel(const QStringList& titles);
bool canOffer(const WishlistSeeker& seeker, const QSet<QString>& offeredKeys);

struct OfferOutcome {
    std::optional<QString> failureKey;  // nothing: the book is lent
    bool notified = false;
};
OfferOutcome offerOutcome(const PeerLoanOffer& offer);

}  // namespace wishlist_seeker_rules

class WishlistSeekerCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WishlistSeekerCard)

public:
    WishlistSeekerCard(Book book, LendingBackend& lending, TranslateFn translate, QWidget* parent = nullptr);

    const QList<WishlistSeeker>& seekers() const { return _seekers; }
    const QSet<QString>& offeredKeys() const { return _offeredKeys; }
    // Whether the one load has ended.
    bool loaded() const { return _loaded; }

signals:
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _load();
    QCoro::Task<> _offer(WishlistSeeker seeker);
    void _rebuild();

    Book _book;
    LendingBackend& _lending;
    TranslateFn _translate;
    QList<WishlistSeeker> _seekers;
    QSet<QString> _offeredKeys;
    QFrame* _card = nullptr;
    QVBoxLayout* _rows = nullptr;
    bool _started = false;
    bool _loaded = false;
};
