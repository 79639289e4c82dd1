/*
 * Asks the peers backend for libraries matching a text and lays out one card per answer, whose
 * button depends on the peer's status. The constructor builds the fixed frame once, and
 * showResults() only ever refills the card column from _peers. Control runs from the field or the
 * arrow button into search(), which awaits the backend, stores either new peers or an error, and
 * then redraws. A card leads on to the navigator or to connectTo(), which sends a connection
 * request and closes the screen on success. Both coroutines watch the screen through a QPointer,
 * because it can be destroyed while they wait.
 */
#include "screens/network/search_peer_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "backends/peers_backend.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "theme/material_palette.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/network/network_screen_rules.h"
#include "services/translation_service.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

// Fixed tints that do not follow the theme: indigo for Browse, orange for Sent, teal for Add.
// Green colours nothing but the CONNECTED badge.
const QColor kSearchIndigo(0x3F, 0x51, 0xB5);
const QColor kSearchOrange(0xFB, 0x8C, 0x00);
const QColor kSearchTeal(0x00, 0x96, 0x88);
const QColor kSearchGreen(0x43, 0xA0, 0x47);

// One colour gives both the ink and, at 0.14 alpha, the fill behind it.
QLabel* searchBadge(const QString& text, const QColor& color, QWidget* parent) {
    auto* b = new QLabel(text, parent);
    b->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 1px 6px; font-size: 10px;"
                                    " font-weight: 700; }")
                         .arg(cssColor(color), cssColor(withAlpha(color, 0.14))));
    return b;
}

// The radius of 17 is half the minimum height of 34, which makes the ends round at that height; a
// taller button would need a larger radius. The focus border has to be styled here because the
// sheet removes the normal one.
QPushButton* searchAction(const QString& text, const QColor& color, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(34);
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 17px; padding: 4px 14px;"
                                    " font-weight: 600; } QPushButton:focus { border: 2px solid %2; }")
                         .arg(cssColor(color), cssColor(ThemeData::current().colors.onSurface)));
    return b;
}

// Location and extra are taken by value, so the coroutine frame owns them while the push is
// awaited, even if the card whose button started it is deleted meanwhile. The navigator is a plain
// pointer and must outlive the push.
QCoro::Task<> searchPushRoute(ShellNavigator* navigator, QString location, QVariant extra) { co_await navigator->push(location, extra); }

}  // namespace

SearchPeerScreen::SearchPeerScreen(AppContext& context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("searchPeerScreen"));
    const ThemeProvider* theme = &context.settings();
    // The lookup receives a callable that asks the provider for the locale, not a locale read
    // once. It keeps a pointer into the context's settings, which therefore must outlive this
    // screen. This has to come before the first tr_() call below, since tr_() goes through
    // _translate.
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    const ThemeData& look = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = tr_("nav_network");
        options.showScanAndSearch = false;
        return options;
    });
    auto* body = new QWidget(this);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    auto* label = new QLabel(tr_("nav_network"), body);
    v->addWidget(label);
    auto* row = new QHBoxLayout;
    _field = new QLineEdit(body);
    _field->setObjectName(QStringLiteral("peerSearchField"));
    _field->setPlaceholderText(tr_("peer_search_hint"));
    _field->setAccessibleName(tr_("nav_network"));
    _field->addAction(material_icon::icon(QStringLiteral("search"), look.colors.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    _field->setMinimumHeight(44);
    _field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 0 8px; }"
                                         "QLineEdit:focus { border: 2px solid %2; }")
                              .arg(cssColor(withAlpha(look.colors.onSurface, 0.3)), cssColor(look.colors.primary)));
    label->setBuddy(_field);
    row->addWidget(_field, 1);
    auto* go = new QPushButton(material_icon::icon(QStringLiteral("arrow_forward"), look.colors.primary, 22), QString(), body);
    go->setObjectName(QStringLiteral("peerSearchGo"));
    go->setToolTip(tr_("tooltip_search_peer"));
    go->setAccessibleName(tr_("tooltip_search_peer"));
    go->setFixedSize(44, 44);
    go->setCursor(Qt::PointingHandCursor);
    go->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 22px; }"
                                     "QPushButton:hover { background: %1; } QPushButton:focus { border: 2px solid %2; }")
                          .arg(cssColor(withAlpha(look.colors.primary, 0.1)), cssColor(look.colors.primary)));
    row->addWidget(go);
    v->addLayout(row);
    // The button and the Return key start the same search. The task is spawned because a slot
    // cannot await it.
    connect(go, &QPushButton::clicked, this, [this] { zone::spawn(search(_field->text())); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { zone::spawn(search(_field->text())); });
    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("peerSearchProgress"));
    // A range of 0 to 0 puts QProgressBar into its busy state, as the length of a search is
    // unknown.
    _progress->setRange(0, 0);
    _progress->setMaximumHeight(3);
    _progress->setTextVisible(false);
    _progress->hide();
    v->addWidget(_progress);
    // Wraps because it carries the text of a caught error, which can be long. It sits outside the
    // stack, so an error can be shown above the earlier results.
    _errorLabel = new QLabel(body);
    _errorLabel->setObjectName(QStringLiteral("peerSearchError"));
    _errorLabel->setWordWrap(true);
    _errorLabel->setStyleSheet(style_sheets::labelInk(look.colors.error));
    _errorLabel->hide();
    v->addWidget(_errorLabel);

    _body = new QStackedWidget(body);
    _empty = new QWidget(_body);
    _empty->setObjectName(QStringLiteral("peerSearchEmpty"));
    {
        auto* e = new QVBoxLayout(_empty);
        // With 1 part of the spare height above and 2 below, the prompt sits higher than the
        // middle: 300 spare pixels split into 100 and 200.
        e->addStretch(1);
        auto* icon = new QLabel(_empty);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("person_search"), material_palette::kGrey400, 64, devicePixelRatioF()));
        e->addWidget(icon);
        auto* hint = new QLabel(tr_("peer_search_hint"), _empty);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setStyleSheet(style_sheets::labelInk(look.colors.onSurfaceVariant));
        e->addWidget(hint);
        auto* scan = new QPushButton(material_icon::icon(QStringLiteral("qr_code_scanner"), look.colors.primary, 18), tr_("scan_qr_code"), _empty);
        scan->setObjectName(QStringLiteral("peerSearchScan"));
        scan->setCursor(Qt::PointingHandCursor);
        scan->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-weight: 600; padding: 6px 12px; }"
                                           "QPushButton:focus { border: 2px solid %1; border-radius: 8px; }")
                                .arg(cssColor(look.colors.primary)));
        // The handler captures the navigator itself, so it does not go through the screen's
        // members; the screen as context object still ends the connection when it is destroyed.
        ShellNavigator* navigator = &context.shellNavigator();
        connect(scan, &QPushButton::clicked, this, [navigator] { zone::spawn(searchPushRoute(navigator, QStringLiteral("/p2p"), QVariant())); });
        e->addWidget(scan, 0, Qt::AlignCenter);
        e->addStretch(2);
    }
    auto* scroll = new QScrollArea(_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _list = new QWidget(scroll);
    _list->setObjectName(QStringLiteral("peerSearchResults"));
    _cards = new QVBoxLayout(_list);
    _cards->setContentsMargins(0, 0, 0, 0);
    _cards->setSpacing(8);
    // This stretch stays the last item for good and holds the cards at the top. showResults()
    // counts on it: it clears down to one item and inserts the cards before it.
    _cards->addStretch(1);
    scroll->setWidget(_list);
    // The order of these two calls fixes the page numbers showResults() uses: 0 is the empty
    // prompt, 1 the scrolling list.
    _body->addWidget(_empty);
    _body->addWidget(scroll);
    v->addWidget(_body, 1);
    outer->addWidget(body, 1);
    // Focus given to the screen as a whole lands in the query field, so the user can type at once.
    setFocusProxy(_field);
}

SearchPeerScreen::~SearchPeerScreen() = default;

QString SearchPeerScreen::tr_(const char* key) const { return _translate(QLatin1String(key)); }

// The text is a copy held by the coroutine frame, so editing the field during the wait does not
// change the running query.
QCoro::Task<> SearchPeerScreen::search(QString text) {
    // An empty text leaves before anything is touched: the counter, the error and the shown cards
    // stay as they were.
    if (text.isEmpty()) co_return;
    QPointer<SearchPeerScreen> self(this);
    ++_searches;
    _searching = true;
    _error.reset();
    _progress->show();
    _errorLabel->hide();
    // The exception is turned into text inside the handler, where it is still current, and dealt
    // with later. That way success and failure both pass the same check that the screen still
    // exists.
    std::optional<QString> failure;
    QList<Peer> found;
    try {
        found = co_await _context.backends().peers().searchPeers(text);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // No member may be used between the await and this check. The failure and the found peers are
    // locals of the coroutine, so they are valid either way.
    if (!self) co_return;
    _searching = false;
    _progress->hide();
    if (failure) {
        // The earlier results stay.
        _error = tr_("connection_error") + QStringLiteral(": ") + *failure;
        _errorLabel->setText(*_error);
        _errorLabel->show();
    } else {
        // The answer replaces the whole list and is not merged; an empty answer brings the prompt
        // page back.
        _peers = found;
    }
    // Runs after a failure too, redrawing the same cards from the untouched _peers. If the very
    // first search fails, _peers is still empty and the prompt shows beneath the error.
    showResults();
}

// Rebuilds every card from _peers and picks the page to show. Nothing is kept from the cards
// before, so a card must not hold state of its own.
void SearchPeerScreen::showResults() {
    // Stops at one item to spare the trailing stretch: with three cards the count is 4, and three
    // passes leave 1. A layout item does not own its widget, so the widget and the item are
    // deleted separately.
    while (_cards->count() > 1) {
        QLayoutItem* item = _cards->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    _body->setCurrentIndex(_peers.isEmpty() ? 0 : 1);
    const ThemeData& look = ThemeData::current();
    ShellNavigator* navigator = &_context.shellNavigator();
    // Insertion position, counted up per card: the first goes to 0, the second to 1, so the cards
    // keep the order of _peers and the stretch is pushed down behind them.
    int at = 0;
    for (const Peer& peer : std::as_const(_peers)) {
        // A peer without a status is handled as one with an empty status; the rule function then
        // decides the action. That action alone drives the tint, icon, badge and button below.
        const QString status = peer.status.value_or(QString());
        const network_rules::PeerSearchAction action = network_rules::peerSearchAction(status);
        auto* card = new QWidget(_list);
        card->setObjectName(QStringLiteral("peerSearchCard"));
        // Lets a plain QWidget paint the sheet's background and border. The sheet selects by
        // object name, so the labels inside the card do not inherit the frame.
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("QWidget#peerSearchCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(cssColor(look.colors.surface), cssColor(withAlpha(look.colors.outline, 0.4))));
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(12);
        // Both choices name Browse and Sent and leave the rest to the Add look. A new action would
        // silently get that look unless it is added here as well as in the switch.
        const QColor tint = action == network_rules::PeerSearchAction::Browse ? kSearchIndigo
                            : action == network_rules::PeerSearchAction::Sent ? kSearchOrange
                                                                              : kSearchTeal;
        const QString icon = action == network_rules::PeerSearchAction::Browse ? QStringLiteral("public")
                             : action == network_rules::PeerSearchAction::Sent ? QStringLiteral("hourglass_empty")
                                                                               : QStringLiteral("library_add");
        auto* mark = new QLabel(card);
        mark->setFixedSize(40, 40);
        mark->setAlignment(Qt::AlignCenter);
        mark->setPixmap(material_icon::pixmap(icon, tint, 22, devicePixelRatioF()));
        mark->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }").arg(cssColor(withAlpha(tint, 0.14))));
        h->addWidget(mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = text_labels::wrapped(peer.name, card, {.pixelSize = 16, .weight = QFont::Bold});
        texts->addWidget(name);
        QLabel* url = text_labels::plain(peer.url, card);
        url->setStyleSheet(style_sheets::labelSmallInk(look.colors.onSurfaceVariant));
        texts->addWidget(url);
        if (action == network_rules::PeerSearchAction::Browse) texts->addWidget(searchBadge(QStringLiteral("CONNECTED"), kSearchGreen, card), 0, Qt::AlignLeft);
        if (action == network_rules::PeerSearchAction::Sent) texts->addWidget(searchBadge(QStringLiteral("PENDING"), kSearchOrange, card), 0, Qt::AlignLeft);
        h->addLayout(texts, 1);
        switch (action) {
        case network_rules::PeerSearchAction::Browse: {
            QPushButton* b = searchAction(QStringLiteral("Browse"), kSearchIndigo, QStringLiteral("peerSearchBrowse"), card);
            // What the books route receives along with its path. Of the relay data only a yes or
            // no is passed, not the relay address or mailbox id themselves.
            const QVariantMap extra{{QStringLiteral("id"), peer.id},
                                    {QStringLiteral("name"), peer.name},
                                    {QStringLiteral("url"), peer.url},
                                    {QStringLiteral("hasRelayCredentials"), network_rules::hasRelayCredentials(peer.relayUrl, peer.mailboxId)}};
            // A peer with id 7 opens "/peers/7/books".
            const QString location = QStringLiteral("/peers/%1/books").arg(peer.id);
            connect(b, &QPushButton::clicked, this, [navigator, location, extra] { zone::spawn(searchPushRoute(navigator, location, extra)); });
            h->addWidget(b);
            break;
        }
        case network_rules::PeerSearchAction::Sent: {
            auto* sent = new QLabel(QStringLiteral("Sent"), card);
            sent->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 600; }").arg(cssColor(kSearchOrange)));
            h->addWidget(sent);
            break;
        }
        case network_rules::PeerSearchAction::Add: {
            QPushButton* b = searchAction(tr_("add_peer_btn"), kSearchTeal, QStringLiteral("peerSearchAdd"), card);
            // Captures a copy of the peer: the loop variable refers into _peers, which the next
            // search replaces.
            connect(b, &QPushButton::clicked, this, [this, peer] { zone::spawn(connectTo(peer)); });
            h->addWidget(b);
            break;
        }
        }
        _cards->insertWidget(at++, card);
    }
}

// Sends the request for one found peer. The peer is held by value because the card and the list it
// came from may be gone before the backend answers.
QCoro::Task<> SearchPeerScreen::connectTo(Peer peer) {
    QPointer<SearchPeerScreen> self(this);
    std::optional<QString> failure;
    try {
        // A default-made identity: the request from this screen carries just the name and URL of
        // the search result.
        const PeerIdentity none;
        co_await _context.backends().peers().connectPeer(peer.name, peer.url, none);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // A failed request is told in a snack bar and leaves _error alone, so error() keeps speaking
    // of searches only. The screen stays open and the user can press the button again.
    if (failure) {
        AppSnackBar::error(this, tr_("connection_error") + QStringLiteral(": ") + *failure);
        co_return;
    }
    AppSnackBar::success(this, tr_("request_sent_to") + QLatin1Char(' ') + peer.name);
    ShellNavigator& navigator = _context.shellNavigator();
    // Hands true back as the route's result. Opened with nothing beneath it, the screen has
    // nowhere to return to and stays.
    if (navigator.canPop()) navigator.pop(true);
}
