#include "screens/loans/requests_tab.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariantMap>

#include "state/hub_directory_provider.h"
#include "screens/loans/request_cards.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/shell/shell_navigator.h"

using request_rules::HubRequest;
using request_rules::RequestAction;

namespace {

QString requestsSubTabKey(const QString& name) {
    if (name == QLatin1String("received")) return QStringLiteral("tab_received");
    if (name == QLatin1String("sent")) return QStringLiteral("tab_sent");
    return QStringLiteral("tab_connections");
}

struct RequestSheetRow {
    const char* objectName;
    const char* labelKey;
    const char* icon;
    QColor color;
};

RequestSheetRow requestSheetRow(RequestAction action, const QColor& primary) {
    switch (action) {
    case RequestAction::ViewBook: return {"sheetViewBook", "action_view_book", "menu_book", primary};
    case RequestAction::Approve: return {"sheetApprove", "action_approve", "check_circle", QColor(0x4C, 0xAF, 0x50)};
    case RequestAction::Reject: return {"sheetReject", "action_reject", "cancel", QColor(0xF4, 0x43, 0x36)};
    case RequestAction::Cancel: return {"sheetCancel", "action_cancel", "cancel", QColor(0xFF, 0x98, 0x00)};
    case RequestAction::MarkReturned:
        return {"sheetMarkReturned", "btn_mark_returned", "assignment_return", QColor(0x4C, 0xAF, 0x50)};
    case RequestAction::GiveBack: return {"sheetGiveBack", "give_back_book_btn", "assignment_return", QColor(0x4C, 0xAF, 0x50)};
    case RequestAction::Delete: break;
    }
    return {"sheetDelete", "delete", "delete", QColor(0xF4, 0x43, 0x36)};
}

QCoro::Task<> requestsPush(ShellNavigator* navigator, QString location, QVariant extra) {
    co_await navigator->push(location, extra);
}

}  // namespace

RequestsTab::RequestsTab(loans_rules::RequestsSubTabs tabs, const std::optional<QString>& sub, RequestsTabDeps deps,
                         RequestsTabHost& host, QWidget* parent)
    : QWidget(parent), _tabs(tabs), _deps(std::move(deps)), _host(host) {
    setObjectName(QStringLiteral("requestsTab"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _subTabs = new QTabBar(this);
    _subTabs->setObjectName(QStringLiteral("requestsSubTabs"));
    _subTabs->setExpanding(true);
    _subTabs->setDrawBase(false);
    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("requestsSubTabPages"));
    const QStringList names = _tabs.visible();
    for (const QString& name : names) {
        _subTabs->addTab(_deps.translate(requestsSubTabKey(name)));
        _subTabs->setTabData(_subTabs->count() - 1, name);
        _listPages.append(makePage(name));
        _pages->addWidget(_listPages.last().stack);
    }
    if (names.isEmpty()) _pages->addWidget(new QWidget(_pages));
    column->addWidget(_subTabs);
    column->addWidget(_pages, 1);
    connect(_subTabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    const int first = loans_rules::requestsSubTabIndex(_tabs, sub);
    _subTabs->setCurrentIndex(first);
    _pages->setCurrentIndex(first);
    rebuild();
}

QString RequestsTab::tr_(const char* key) const { return _deps.translate(QLatin1String(key)); }

QDateTime RequestsTab::now() const { return _deps.now ? _deps.now() : QDateTime::currentDateTime(); }

RequestsTab::ListPage RequestsTab::makePage(const QString& name) {
    ListPage p;
    p.name = name;
    p.stack = new QStackedWidget(_pages);
    p.stack->setObjectName(QStringLiteral("requestsSubTab_") + name);
    p.scroll = new QScrollArea(p.stack);
    p.scroll->setObjectName(QStringLiteral("requestsList_") + name);
    p.scroll->setWidgetResizable(true);
    p.scroll->setFrameShape(QFrame::NoFrame);
    p.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.scroll->setStyleSheet(style_sheets::clearScrollArea());
    p.stack->addWidget(p.scroll);
    return p;
}

RequestsTab::ListPage* RequestsTab::page(const QString& name) {
    for (ListPage& p : _listPages)
        if (p.name == name) return &p;
    return nullptr;
}

const RequestsTab::ListPage* RequestsTab::page(const QString& name) const {
    for (const ListPage& p : _listPages)
        if (p.name == name) return &p;
    return nullptr;
}

void RequestsTab::rebuild() {
    const PeerRequestLists& lists = _host.requestLists();
    const QDateTime at = now();
    QList<HubRequest> hubIn, hubOut;
    if (_deps.hub) {
        hubIn = request_rules::recentHubRequests(_deps.hub->requests().incomingHubRequests(), at);
        hubOut = request_rules::recentHubRequests(_deps.hub->requests().outgoingHubRequests(), at);
    }
    const int received = int(request_rules::recentPeerRequests(lists.incoming, at).size() + hubIn.size());
    const int sent = int(request_rules::recentPeerRequests(lists.outgoing, at).size() + hubOut.size());
    for (int i = 0; i < _subTabs->count(); ++i) {
        const QString name = _subTabs->tabData(i).toString();
        const int count = name == QLatin1String("received") ? received
                          : name == QLatin1String("sent")   ? sent
                                                            : int(lists.pendingPeers.size());
        _subTabs->setTabText(i, request_rules::subTabLabel(_deps.translate(requestsSubTabKey(name)), count));
    }
    if (ListPage* p = page(QStringLiteral("received"))) fillRequestPage(*p, true);
    if (ListPage* p = page(QStringLiteral("sent"))) fillRequestPage(*p, false);
    if (ListPage* p = page(QStringLiteral("connections"))) fillConnectionPage(*p);
}

void RequestsTab::showEmpty(ListPage& p, const QString& textKey) {
    if (p.empty) {
        p.stack->removeWidget(p.empty);
        p.empty->deleteLater();
    }
    PremiumEmptyState::Options o;
    o.title = _deps.translate(textKey);
    o.icon = QStringLiteral("local_library");
    p.empty = new PremiumEmptyState(std::move(o), p.stack);
    p.empty->setObjectName(QStringLiteral("requestsEmpty_") + p.name);
    p.stack->addWidget(p.empty);
    p.stack->setCurrentWidget(p.empty);
    p.clean = nullptr;
    // The old list goes with its cards.
    if (QWidget* old = p.scroll->takeWidget()) old->deleteLater();
}

void RequestsTab::setListContent(ListPage& p, QWidget* content) {
    QString focusedKey;
    if (QWidget* old = p.scroll->widget()) {
        if (auto* focused = qobject_cast<RequestCard*>(QApplication::focusWidget()); focused && old->isAncestorOf(focused))
            focusedKey = focused->content().key;
    }
    const int scrolled = p.scroll->verticalScrollBar()->value();
    if (QWidget* old = p.scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    p.scroll->setWidget(content);
    p.scroll->verticalScrollBar()->setValue(scrolled);
    if (p.empty) {
        p.stack->removeWidget(p.empty);
        p.empty->deleteLater();
        p.empty = nullptr;
    }
    p.stack->setCurrentWidget(p.scroll);
    if (!focusedKey.isEmpty()) {
        for (RequestCard* card : content->findChildren<RequestCard*>()) {
            if (card->content().key == focusedKey) card->setFocus();
        }
    }
}

void RequestsTab::fillRequestPage(ListPage& p, bool incoming) {
    const PeerRequestLists& lists = _host.requestLists();
    const QJsonArray& all = incoming ? lists.incoming : lists.outgoing;
    const QDateTime at = now();
    const QJsonArray peers = request_rules::recentPeerRequests(all, at);
    QList<HubRequest> hub;
    if (_deps.hub) hub = request_rules::recentHubRequests(incoming ? _deps.hub->requests().incomingHubRequests() : _deps.hub->requests().outgoingHubRequests(), at);
    if (peers.isEmpty() && hub.isEmpty()) {
        showEmpty(p, incoming ? QStringLiteral("empty_no_incoming") : QStringLiteral("empty_no_outgoing"));
        return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    p.clean = nullptr;
    if (!all.isEmpty()) {
        auto* clean = new QPushButton(material_icon::icon(QStringLiteral("cleaning_services"), palette().color(QPalette::Highlight), 18),
                                      tr_("clean_closed_requests"), content);
        clean->setObjectName(incoming ? QStringLiteral("cleanClosedIncoming") : QStringLiteral("cleanClosedOutgoing"));
        clean->setProperty("variant", QStringLiteral("text"));
        clean->setFlat(true);
        connect(clean, &QPushButton::clicked, this, [this, incoming] { zone::spawn(cleanClosedRequests(incoming)); });
        column->addWidget(clean, 0, Qt::AlignRight);
        p.clean = clean;
    }
    for (const request_rules::MergedRequest& entry : request_rules::byRecency(peers, hub)) {
        column->addWidget(entry.hub ? static_cast<QWidget*>(hubRequestCard(hub[entry.index], incoming, content))
                                    : peerRequestCard(peers[entry.index].toObject(), incoming, content));
    }
    column->addStretch(1);
    setListContent(p, content);
}

void RequestsTab::fillConnectionPage(ListPage& p) {
    const QJsonArray& peers = _host.requestLists().pendingPeers;
    if (peers.isEmpty()) {
        showEmpty(p, QStringLiteral("empty_no_connections"));
        return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    for (const QJsonValue& v : peers) {
        const QJsonObject peer = v.toObject();
        const QJsonValue name = peer.value(QStringLiteral("name"));
        auto* card = new ConnectionRequestCard(
            name.isString() ? name.toString() : tr_("Unknown"), peer.value(QStringLiteral("url")).toString(), tr_("tooltip_accept"),
            tr_("tooltip_reject"), [this, peer] { zone::spawn(acceptConnection(peer)); },
            [this, peer] { zone::spawn(rejectConnection(peer)); }, content);
        column->addWidget(card);
    }
    column->addStretch(1);
    setListContent(p, content);
}

RequestCard* RequestsTab::peerRequestCard(const QJsonObject& request, bool incoming, QWidget* parent) {
    const QString id = request_rules::requestId(request);
    const QString status = request_rules::requestStatus(request);
    const QString title = request_rules::textOf(request, QStringLiteral("book_title")).value_or(tr_("Unknown"));
    RequestCard::Content c;
    c.key = QStringLiteral("request_") + id;
    c.title = title;
    c.status = status;
    c.statusLabel = _deps.translate(request_rules::statusKey(status));
    c.statusColor = request_rules::statusColor(status);
    c.busy = _processingRequestIds.contains(id);
    c.cover = request_rules::requestCover(request_rules::textOf(request, QStringLiteral("cover_url")),
                                          request_rules::textOf(request, QStringLiteral("book_isbn")),
                                          _deps.coversDir ? _deps.coversDir() : std::nullopt);
    c.subtitlePrefix = tr_(incoming ? "request_from" : "request_to") + QStringLiteral(": ");
    const std::optional<request_rules::PeerLink> link = request_rules::peerLinkOf(request, tr_("Unknown"));
    c.subtitleName = link ? link->name : request_rules::textOf(request, QStringLiteral("peer_name")).value_or(tr_("Unknown"));
    c.subtitleLinks = link.has_value();
    RequestCard::Handlers h;
    h.onTap = [this, request, incoming] { showRequestActions(request, incoming); };
    if (link) h.onSubtitle = [this, l = *link] { openPeer(l); };
    auto* card = new RequestCard(std::move(c), {}, parent);
    QPointer<RequestCard> guard(card);
    // A running loan is not swiped away: it ends with the book back.
    if (request_rules::requestStatus(request) != QLatin1String("accepted")) {
        h.onSwiped = [this, guard, title, id, incoming] {
            zone::spawn(swipeRequest(guard, title, [this, id, incoming] { return deleteRequest(id, incoming); }));
        };
    }
    card->setHandlers(std::move(h));
    return card;
}

RequestCard* RequestsTab::hubRequestCard(const HubRequest& request, bool incoming, QWidget* parent) {
    const QString status = QString::fromStdString(request.status);
    const QString title = request_rules::hubTitle(request);
    RequestCard::Content c;
    c.key = QStringLiteral("hub_request_") + QString::number(request.id);
    c.title = title;
    c.status = status;
    c.statusLabel = _deps.translate(request_rules::statusKey(status));
    c.statusColor = request_rules::statusColor(status);
    c.busy = _deps.hub && _deps.hub->isBusy(HubRequests::borrowBusyKey(request.id));
    c.viaHub = true;
    c.viaHubTooltip = tr_("hub_borrow_via_hub");
    c.subtitlePrefix = tr_(incoming ? "request_from" : "request_to") + QStringLiteral(": ");
    c.subtitleName = request_rules::hubOtherName(request, incoming);
    auto* card = new RequestCard(std::move(c), {}, parent);
    QPointer<RequestCard> guard(card);
    RequestCard::Handlers h;
    h.onTap = [this, request, incoming] { showHubRequestActions(request, incoming); };
    h.onSwiped = [this, guard, title, request, incoming] {
        zone::spawn(swipeRequest(guard, title, [this, request, incoming] { return deleteHubRequest(request, incoming); }));
    };
    card->setHandlers(std::move(h));
    return card;
}

QList<RequestCard*> RequestsTab::requestCards(bool incoming) const {
    const ListPage* p = page(incoming ? QStringLiteral("received") : QStringLiteral("sent"));
    if (!p || !p->scroll->widget() || p->stack->currentWidget() != p->scroll) return {};
    return p->scroll->widget()->findChildren<RequestCard*>(Qt::FindDirectChildrenOnly);
}

QList<ConnectionRequestCard*> RequestsTab::connectionCards() const {
    const ListPage* p = page(QStringLiteral("connections"));
    if (!p || !p->scroll->widget() || p->stack->currentWidget() != p->scroll) return {};
    return p->scroll->widget()->findChildren<ConnectionRequestCard*>(Qt::FindDirectChildrenOnly);
}

QPushButton* RequestsTab::cleanButton(bool incoming) const {
    const ListPage* p = page(incoming ? QStringLiteral("received") : QStringLiteral("sent"));
    return p ? p->clean : nullptr;
}

PremiumEmptyState* RequestsTab::emptyState(const QString& name) const {
    const ListPage* p = page(name);
    return p && p->stack->currentWidget() == p->empty ? p->empty : nullptr;
}

void RequestsTab::openSheet(const QString& objectName, const QList<RequestAction>& actions,
                            std::function<void(RequestAction)> chosen) {
    const ThemeData& theme = ThemeData::current();
    auto* content = new QWidget;
    content->setObjectName(objectName);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(8, 16, 8, 16);
    v->setSpacing(2);
    QList<QPushButton*> rows;
    for (RequestAction action : actions) {
        const RequestSheetRow row = requestSheetRow(action, theme.colors.primary);
        auto* b = new QPushButton(material_icon::icon(QLatin1String(row.icon), row.color, 22), tr_(row.labelKey), content);
        b->setObjectName(QLatin1String(row.objectName));
        b->setIconSize(QSize(22, 22));
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 16px; color: %1; border: none; "
                                        "background: transparent; border-radius: 8px; }"
                                        "QPushButton:focus, QPushButton:hover { background: rgba(127,127,127,0.15); }")
                             .arg(theme.colors.onSurface.name()));
        v->addWidget(b);
        rows.append(b);
    }
    ModalBottomSheet* sheet = ModalBottomSheet::open(this, content, theme.colors.surface, 20);
    QPointer<ModalBottomSheet> guard(sheet);
    for (int i = 0; i < rows.size(); ++i) {
        const RequestAction action = actions[i];
        connect(rows[i], &QPushButton::clicked, this, [guard, chosen, action] {
            if (guard) guard->close();
            chosen(action);
        });
    }
    if (!rows.isEmpty()) rows.first()->setFocus();
}

void RequestsTab::pushRoute(const QString& location, const QVariant& extra) {
    if (_deps.navigator) zone::spawn(requestsPush(_deps.navigator, location, extra));
}

void RequestsTab::openPeer(const request_rules::PeerLink& link) {
    QVariantMap extra;
    extra.insert(QStringLiteral("id"), link.peerId);
    extra.insert(QStringLiteral("name"), link.name);
    extra.insert(QStringLiteral("url"), link.url);
    extra.insert(QStringLiteral("hasRelayCredentials"), false);
    extra.insert(QStringLiteral("nodeId"), QVariant());
    pushRoute(QStringLiteral("/peers/") + link.peerId + QStringLiteral("/books"), extra);
}

void RequestsTab::showRequestActions(const QJsonObject& request, bool incoming) {
    const QString id = request_rules::requestId(request);
    if (_processingRequestIds.contains(id)) return;
    const QString status = request_rules::requestStatus(request);
    const std::optional<QString> bookId = request_rules::textOf(request, QStringLiteral("book_id"));
    openSheet(QStringLiteral("requestActionsSheet"), request_rules::peerRequestActions(status, incoming, bookId.has_value()),
              [this, id, bookId, incoming](RequestAction action) {
                  switch (action) {
                  case RequestAction::ViewBook: pushRoute(QStringLiteral("/books/") + *bookId); break;
                  case RequestAction::Approve: zone::spawn(updateRequestStatus(id, QStringLiteral("accepted"))); break;
                  case RequestAction::Reject: zone::spawn(updateRequestStatus(id, QStringLiteral("rejected"))); break;
                  case RequestAction::Cancel: zone::spawn(deleteRequest(id, false)); break;
                  case RequestAction::MarkReturned:
                  case RequestAction::GiveBack: zone::spawn(updateRequestStatus(id, QStringLiteral("returned"))); break;
                  case RequestAction::Delete: zone::spawn(deleteRequest(id, incoming)); break;
                  }
              });
}

void RequestsTab::showHubRequestActions(const HubRequest& request, bool incoming) {
    const std::optional<QString> bookId = [&]() -> std::optional<QString> {
        const QString isbn = QString::fromStdString(request.isbn);
        const QHash<QString, QString>& books = _host.hubBookIds();
        if (isbn.isEmpty() || !books.contains(isbn)) return std::nullopt;
        return books.value(isbn);
    }();
    const QString status = QString::fromStdString(request.status);
    openSheet(QStringLiteral("hubRequestActionsSheet"), request_rules::hubRequestActions(status, incoming, bookId.has_value()),
              [this, request, bookId, incoming](RequestAction action) {
                  switch (action) {
                  case RequestAction::ViewBook: pushRoute(QStringLiteral("/books/") + *bookId); break;
                  case RequestAction::Approve: zone::spawn(resolveHub(request.id, QStringLiteral("accept"))); break;
                  case RequestAction::Reject: zone::spawn(resolveHub(request.id, QStringLiteral("reject"))); break;
                  case RequestAction::Cancel:
                  case RequestAction::Delete: zone::spawn(deleteHubRequest(request, incoming)); break;
                  case RequestAction::MarkReturned:
                  case RequestAction::GiveBack: break;
                  }
              });
}
