/*
 * Shows who can lend one book, one row per provider, and keeps the rows in step with what is known
 * about requests and contacts. The rows are first built from the constructor arguments alone; the
 * first show then starts two coroutines, one filling the request state in _context, the other
 * collecting contact cards. Neither edits a row in place: they change the shared state and call
 * _rebuild, which throws the rows away and derives new ones. A click on borrow follows the same
 * path, marking the request in _context first and taking the mark back if the request fails.
 */
#include "widgets/book_views/borrow_provider_list.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>

#include "corewire/records/core_hub.h"
#include "platform/http_types.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/label_text.h"
#include "widgets/controls/elided_label.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

namespace borrow_rules = borrow_provider_rules;

// Filled buttons use the primary colours; the others use a tonal pair worked out from the theme.
// The accessible name is passed apart from the text because several rows carry the same visible
// label.
QPushButton* borrowRowButton(const QString& name, const QString& text, const QString& accessible, bool filled, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(accessible);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QColor back = theme.colors.primary;
    QColor ink = theme.colors.onPrimary;
    if (!filled) {
        // Without a container colour in the theme, the fill is a translucent primary. The ink is
        // therefore checked against the fill composited over the scaffold background, since a
        // translucent colour has no contrast of its own.
        back = theme.colors.primaryContainer ? *theme.colors.primaryContainer : withAlpha(theme.colors.primary, 0.16);
        ink = accessible_colors::readableOn(accessible_colors::composite(back, theme.scaffoldBackground),
                                            theme.colors.onPrimaryContainer ? *theme.colors.onPrimaryContainer : theme.colors.primary, 4.5);
    }
    // The transparent border holds its 2px at all times, so gaining focus recolours it without
    // changing the button's size.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent; border-radius: 16px;"
                                    " padding: 4px 14px; font-weight: 600; } QPushButton:focus { border-color: %3; }")
                         .arg(cssColor(back), cssColor(ink), cssColor(theme.colors.onSurface)));
    return b;
}

}  // namespace

// The services are kept by reference and stay owned by the caller. Rows exist as soon as this
// returns, before anything was loaded.
BorrowProviderList::BorrowProviderList(QString isbn, std::optional<QString> bookTitle, QList<WishlistProvider> providers,
                                       BorrowProviderServices& services, TranslateFn translate, QWidget* parent)
    : QWidget(parent),
      _isbn(std::move(isbn)),
      _bookTitle(std::move(bookTitle)),
      _providers(std::move(providers)),
      _services(services),
      _translate(std::move(translate)) {
    setObjectName(QStringLiteral("borrowProviderList"));
    // Has to precede _rebuild, because the row rules read the context.
    _context.isbn = _isbn;
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(6);
    _column->setAlignment(Qt::AlignTop);
    _rebuild();
}

// Walks the layout instead of the child widgets: rows replaced by _rebuild remain children until
// their deferred deletion, but have already left the layout.
QList<QWidget*> BorrowProviderList::rows() const {
    QList<QWidget*> out;
    for (int i = 0; i < _column->count(); ++i) {
        if (QWidget* w = _column->itemAt(i)->widget()) out << w;
    }
    return out;
}

void BorrowProviderList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears; the loads belong to the first one.
    if (_started) return;
    _started = true;
    // Set before the spawns, because a QCoro task runs at once up to its first suspension and may
    // already count itself down inside the call.
    _pendingLoads = 2;
    zone::spawn(_loadRequestState());
    zone::spawn(_loadContactCards());
}

void BorrowProviderList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = event->size().width() < kWrapWidth;
    // Acts on crossing the limit, not on each resize: going from 400 to 370 rebuilds, going on to
    // 300 does not. A width of exactly 380 still counts as wide.
    if (narrow == _narrow) return;
    _narrow = narrow;
    // Only rows with a contact card change shape. Without cards the flag is merely remembered, and
    // rows built later read it.
    if (!_contactCards.isEmpty()) _rebuild();
}

// Gathers the snapshot and the pending hub requests in locals and publishes both together at the
// end, so the rows go through one rebuild and never show half of the answer.
QCoro::Task<> BorrowProviderList::_loadRequestState() {
    QPointer<BorrowProviderList> self(this);
    const std::optional<BorrowRequestSnapshot> loaded = co_await _services.loadSnapshot();
    // The widget can be destroyed while the coroutine is suspended, so self is tested after a wait
    // before any member is touched.
    if (!self) co_return;
    QSet<QString> hubPending;
    if (_services.coreInitialized()) {
        try {
            const std::vector<corewire::CoreHubBorrowRequest> sent = co_await _services.outgoingHubRequests();
            if (!self) co_return;
            for (const corewire::CoreHubBorrowRequest& r : sent) {
                // Requests for other books, or in another status, do not mark a lender in this
                // list.
                if (QString::fromStdString(r.isbn) == _isbn && r.status == "pending") {
                    hubPending.insert(QString::fromStdString(r.lenderNodeId));
                }
            }
        } catch (...) {
            // The rows fall back to what this view asked.
        }
    }
    if (!self) co_return;
    // No snapshot counts as an empty one. requestedKeys is left alone, so a request made during
    // the load keeps its mark.
    _context.snapshot = loaded.value_or(BorrowRequestSnapshot());
    _context.hubPendingNodeIds = hubPending;
    --_pendingLoads;
    _rebuild();
}

QCoro::Task<> BorrowProviderList::_loadContactCards() {
    QPointer<BorrowProviderList> self(this);
    QStringList nodeIds;
    if (_services.hubEnabled()) {
        for (const WishlistProvider& p : _providers) {
            // Two providers with the same node share one lookup and one card. With the hub
            // disabled the list stays empty and the function goes straight to its countdown.
            if (p.hubNodeId && !p.hubNodeId->isEmpty() && !nodeIds.contains(*p.hubNodeId)) nodeIds << *p.hubNodeId;
        }
    }
    // Nodes are handled one after another, and a card appears in its row as soon as it is opened,
    // without waiting for the rest.
    for (const QString& nodeId : nodeIds) {
        try {
            const std::optional<HubFollow> follow = co_await _services.followFor(nodeId);
            if (!self) co_return;
            if (!follow || !follow->encryptedContact || follow->encryptedContact->isEmpty()) continue;
            const QString sealed = *follow->encryptedContact;
            const std::optional<QString> opened = co_await _services.openContact(sealed);
            if (!self) co_return;
            if (!opened) continue;
            const ContactCard card = ContactCard::decode(*opened);
            // A card with neither email nor phone offers no way to make contact, so its row gets
            // no button.
            if (card.email().isEmpty() && card.phone().isEmpty()) continue;
            _contactCards.insert(nodeId, card);
            _rebuild();
        } catch (...) {
            // A failure concerns this node alone; the loop goes on with the next one.
            if (!self) co_return;
        }
    }
    if (!self) co_return;
    --_pendingLoads;
    // No row changed here. The signal lets listeners see that loaded() may have become true, even
    // when no card was found.
    emit rebuilt();
}

// The provider is taken by value because the button whose handler holds the original is discarded
// by the _rebuild below, while this coroutine is still waiting.
QCoro::Task<> BorrowProviderList::_request(WishlistProvider provider) {
    QPointer<BorrowProviderList> self(this);
    const QString key = borrow_rules::requestKey(provider);
    // Marked before the request is sent, so the rebuilt row already reflects it while the answer
    // is awaited.
    _context.requestedKeys.insert(key);
    _rebuild();
    std::optional<QString> failure;
    bool paired = false;
    try {
        // A provider with both a peer URL and a hub node is asked by URL. An empty failure after
        // these branches means the request went through.
        if (provider.peerUrl) {
            const QString url = *provider.peerUrl;
            const QString title = _bookTitle.value_or(QString());
            const PeerBorrowReply reply = co_await _services.requestBookByUrl(url, _isbn, title);
            failure = borrow_rules::urlRequestFailure(reply);
            paired = true;
        } else if (provider.hubNodeId) {
            const QString nodeId = *provider.hubNodeId;
            const bool created = co_await _services.createBorrowRequest(nodeId, _isbn, _bookTitle);
            // The services belong to the page around the list; both may be gone by now.
            if (!self) co_return;
            if (created) {
                paired = co_await _services.isPairedPeer(nodeId);
            } else {
                failure = QStringLiteral("borrow_unavailable");
            }
        } else {
            failure = QStringLiteral("borrow_unavailable");
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qWarning().noquote() << QStringLiteral("Borrow request failed: ") + errorText(error);
        failure = borrow_rules::raisedFailure(error);
    }
    if (!self) co_return;
    if (!failure) {
        _services.showRequestSent(this, paired);
        co_return;
    }
    // Taking the mark back and rebuilding returns the row to its state before the click, ahead of
    // the error message.
    _context.requestedKeys.remove(key);
    _rebuild();
    AppSnackBar::error(this, _translate(*failure));
}

void BorrowProviderList::_rebuild() {
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because this can run inside the click handler of a button in
            // the row being removed. Hiding it at once keeps the old row from showing beside the
            // new one until then.
            w->hide();
            w->deleteLater();
        }
        // Deleting a layout item leaves its widget alone, which is why the widget is handled
        // separately above.
        delete item;
    }
    for (int i = 0; i < _providers.size(); ++i) _column->addWidget(_buildProviderRow(i, _providers.at(i)));
    emit rebuilt();
}

QWidget* BorrowProviderList::_buildProviderRow(int index, const WishlistProvider& provider) {
    const ThemeData& theme = ThemeData::current();
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("borrowProviderRow"));
    row->setProperty("providerIndex", index);
    auto* name = new ElidedLabel(provider.name, row);
    name->setObjectName(QStringLiteral("borrowProviderName"));
    name->setToolTip(provider.name);
    QFont nf = name->font();
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);

    QList<QWidget*> trailing;
    const std::optional<ContactCard> card =
        provider.hubNodeId && _contactCards.contains(*provider.hubNodeId) ? std::optional<ContactCard>(_contactCards.value(*provider.hubNodeId))
                                                                         : std::nullopt;
    if (card) {
        const QString label = _translate(QStringLiteral("contact_cta"));
        QPushButton* contact = borrowRowButton(QStringLiteral("borrowContactButton"), label,
                                               label_text::labelled(_translate, label, provider.name), false, row);
        const bool reciprocal = provider.peerUrl.has_value();
        // The card is captured by value, so the handler does not depend on the map that later
        // loads write to.
        connect(contact, &QPushButton::clicked, this, [this, c = *card, reciprocal] {
            _services.showContactActions(this, c, reciprocal, _bookTitle);
        });
        trailing << contact;
    }
    // A row ends in either the borrow button or a label giving the reason, decided by the same
    // context.
    if (borrow_rules::canRequest(provider, _context)) {
        const QString label = _translate(QStringLiteral("borrow"));
        QPushButton* borrow = borrowRowButton(QStringLiteral("borrowButton"), label, label_text::labelled(_translate, label, provider.name),
                                              true, row);
        connect(borrow, &QPushButton::clicked, this, [this, provider] { zone::spawn(_request(provider)); });
        trailing << borrow;
    } else {
        auto* state = new QLabel(_translate(borrow_rules::stateLabel(provider, _context)), row);
        state->setObjectName(QStringLiteral("borrowStateLabel"));
        state->setProperty("stateKey", borrow_rules::stateLabel(provider, _context));
        state->setTextFormat(Qt::PlainText);
        state->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
        trailing << state;
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    for (QWidget* w : trailing) buttons->addWidget(w);
    // At 379 pixels a row with a card wraps, while one without a card stays on a single line.
    const bool wrap = card && _narrow;
    row->setProperty("wrapped", wrap);
    if (wrap) {
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 4, 0, 4);
        v->setSpacing(4);
        v->addWidget(name);
        buttons->insertStretch(0, 1);
        v->addLayout(buttons);
    } else {
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(8);
        // The stretch hands the name all the spare width, so the buttons keep their size and the
        // name is what gets elided.
        h->addWidget(name, 1);
        h->addLayout(buttons);
    }
    return row;
}
