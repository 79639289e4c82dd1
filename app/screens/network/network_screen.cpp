/*
 * Builds the network page and runs the connection flows that start from it. The constructor stacks
 * the bar, the tab strip and two pages, with the add button floating over them. That button opens
 * a sheet whose entries close it and then start a coroutine on the screen, which pushes another
 * page or asks the peers backend to connect. A coroutine that touches the screen after a wait
 * first checks a QPointer to it, as the page may have gone meanwhile. Connections that succeed
 * meet in finishConnection(), which records a flash, reloads My network and emits the outcome.
 */
#include "screens/network/network_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "backends/peers_backend.h"
#include "models/contact.h"
#include "state/app_context.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/help/contextual_help.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/invite/invite_connect.h"
#include "screens/invite/invite_module.h"
#include "screens/network/add_connection_sheet.h"
#include "screens/network/discover_view.h"
#include "screens/network/my_network/my_network_view.h"
#include "screens/network/network_screen_rules.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "services/invite_payload.h"
#include "services/mdns_service.h"
#include "services/translation_service.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/shell/action_card.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

constexpr int kNetworkMaxContentWidth = 900;

// A scroll area as tall as its content wants, so the sheet that holds it asks for that height
// and scrolls only when the window is shorter.
class NetworkSheetScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Reports the inner widget's wish plus 12 pixels of width and 4 of height, so a content of 400
    // by 300 asks for 412 by 304. QScrollArea's own hint is capped in size, which would make a
    // tall sheet scroll although the window has room.
    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return {inner.width() + 12, inner.height() + 4};
    }
};

}  // namespace

NetworkScreen::NetworkScreen(AppContext& context, int initialTab, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("networkScreen"));
    const ThemeProvider* theme = &context.settings();
    // The lookup is handed a callable that reads the locale, not a locale value. The lambda holds
    // a plain pointer to the settings, so they must outlive _translate and the copies made of it.
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Kept by the screen, shown by each quick-actions sheet the bar opens and handed back when
    // it closes.
    _searchCard = new QuickActionCard(QStringLiteral("manage_search"), material_palette::kTeal, tr_("network_search_title"),
                                      [this] {
                                          // The sheet showing the card is closed before the search
                                          // page is pushed, so it does not stay open over the new
                                          // page.
                                          QuickActionsSheet::closeSheetOf(_searchCard);
                                          openNetworkSearch();
                                      },
                                      {}, false, this);
    _searchCard->setObjectName(QStringLiteral("networkAction:search"));
    // The card is a child of the screen but sits in none of its layouts. Without this it would
    // appear in the top left corner as soon as the screen is shown.
    _searchCard->hide();
    // The builder makes new buttons on each call and reads the screen's state at that moment, so a
    // change it depends on needs a rebuild() of the slot. It can run before the pages exist,
    // because currentTab() answers 0 while _pages is null.
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices& services) {
        TomekinAppBarOptions options;
        options.title = tr_("nav_network");
        options.leading = services.settings ? buildDrawerLeading(this, *services.settings, _translate) : nullptr;
        options.automaticallyImplyLeading = false;
        options.showScanAndSearch = false;
        const screen_help::Screen topic = currentTab() == 1 ? screen_help::Screen::NetworkDiscover : screen_help::Screen::Network;
        ContextualHelpIconButton* help = screen_help::buttonFor(topic, _translate);
        help->setObjectName(QStringLiteral("networkHelp"));
        QAbstractButton* search = buildHeaderIconButton(QStringLiteral("manage_search"), tr_("network_search_title"));
        search->setObjectName(QStringLiteral("networkSearchButton"));
        connect(search, &QAbstractButton::clicked, this, &NetworkScreen::openNetworkSearch);
        options.actions = {search, help};
        if (_searchCard) options.quickActionExtras = {_searchCard};
        return options;
    });

    _tabs = new StickyTabsHeader({tr_("network_tab_my_network"), tr_("network_tab_discover")}, _translate, this);
    _tabs->setObjectName(QStringLiteral("networkTabs"));
    _tabs->setThemeStyle(context.settings().themeStyle());
    _tabs->tabBar()->setTabToolTip(0, tr_("network_tab_my_network"));
    _tabs->tabBar()->setTabToolTip(1, tr_("network_tab_discover"));
    _badge = new QLabel(_tabs->tabBar());
    _badge->setObjectName(QStringLiteral("networkRequestsBadge"));
    _badge->setAlignment(Qt::AlignCenter);
    // The 20 pixel minimum with a 10 pixel corner radius makes a circle for a single digit. Longer
    // counts widen the label through its side padding into a pill.
    _badge->setMinimumSize(20, 20);
    _badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 10px; font-size: 11px;"
                                         " font-weight: 700; padding: 0 5px; }")
                              .arg(material_palette::kRed600.name()));
    _tabs->tabBar()->setTabButton(0, QTabBar::RightSide, _badge);
    outer->addWidget(_tabs);
    // The strip is told its style, so a change has to be passed on to it. The page background
    // needs no such call for its colours, since paintEvent() asks the settings on each paint.
    context.settings().onChange(ThemeProvider::Setting::Appearance, this,
                                [this] { _tabs->setThemeStyle(_context.settings().themeStyle()); });

    auto* holder = new QWidget(this);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(holder);
    _pages->setObjectName(QStringLiteral("networkPages"));
    // The cap and the stretches centre the pages. In a 1200 pixel window the pages take 900 and
    // the two sides 150 each; at 600 the 1:100:1 stretches leave about 6 pixels a side.
    _pages->setMaximumWidth(kNetworkMaxContentWidth);
    centre->addStretch(1);
    centre->addWidget(_pages, 100);
    centre->addStretch(1);
    outer->addWidget(holder, 1);
    _myNetwork = new MyNetworkView(context, _pages);
    _discover = new DiscoverView(context, _pages);
    _pages->addWidget(_myNetwork);
    _pages->addWidget(_discover);
    connect(_myNetwork, &MyNetworkView::addConnectionRequested, this, [this] { showAddConnectionSheet(); });
    connect(_myNetwork, &MyNetworkView::discoverRequested, this, [this] { setCurrentTab(1); });

    // The first tab is set on both widgets directly, before tabTapped is connected and not through
    // setCurrentTab(). That would end in onTabChanged(), which uses the add button, still null
    // here, and would count a reload nobody asked for.
    const int first = network_rules::clampedTab(initialTab);
    _tabs->tabBar()->setCurrentIndex(first);
    _pages->setCurrentIndex(first);
    connect(_tabs, &StickyTabsHeader::tabTapped, this, &NetworkScreen::setCurrentTab);

    const ThemeData& look = ThemeData::current();
    _fab = new QPushButton(this);
    _fab->setObjectName(QStringLiteral("networkAddFab"));
    _fab->setToolTip(tr_("add_connection_title"));
    _fab->setAccessibleName(tr_("add_connection_title"));
    _fab->setFixedSize(56, 56);
    _fab->setIconSize(QSize(26, 26));
    // A theme may leave the button's own colours unset. An invalid colour then falls back to the
    // general pair, onPrimary for the icon here and primary for the background below.
    _fab->setIcon(material_icon::icon(QStringLiteral("add"), look.fab.foreground.isValid() ? look.fab.foreground : look.colors.onPrimary, 26));
    _fab->setCursor(Qt::PointingHandCursor);
    _fab->setStyleSheet(QStringLiteral("QPushButton#networkAddFab { background: %1; border: none; border-radius: 16px; }"
                                       "QPushButton#networkAddFab:focus { border: 3px solid %2; }")
                            .arg(cssColor(look.fab.background.isValid() ? look.fab.background : look.colors.primary),
                                 cssColor(look.colors.onSurface)));
    connect(_fab, &QPushButton::clicked, this, [this] { showAddConnectionSheet(); });
    SnackBarMessenger::markFloatingAction(_fab);
    auto* addKey = new QShortcut(QKeySequence::New, this);
    // The key works while the focus is in the screen or one of its children, so it does not fire
    // from another page. It goes through the button's click(), which takes the same path as the
    // mouse and does nothing while the button is disabled.
    addKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(addKey, &QShortcut::activated, _fab, &QPushButton::click);
    _fab->raise();

    HubDirectoryProvider* hub = &context.hubDirectory();
    connect(hub, &HubDirectoryProvider::changed, this, &NetworkScreen::refreshBadge);
    // The signal reports later changes, so requests already waiting when the page opens have to be
    // read once here.
    refreshBadge();
}

NetworkScreen::~NetworkScreen() = default;

QString NetworkScreen::tr_(const char* key) const { return _translate(QLatin1String(key)); }

int NetworkScreen::currentTab() const { return _pages ? _pages->currentIndex() : 0; }

// Switches the strip and the pages together, then runs the follow-up work. The index is clamped
// first, so 5 means Discover. The comparison uses the page stack and not the tab bar, so a tap
// still switches the page if the bar has already moved. Asking for the tab in view does nothing,
// which also means no reload.
void NetworkScreen::setCurrentTab(int index) {
    index = network_rules::clampedTab(index);
    if (index == currentTab()) return;
    _tabs->tabBar()->setCurrentIndex(index);
    _pages->setCurrentIndex(index);
    onTabChanged(index);
}

QString NetworkScreen::helpTitleKey() const {
    // The same choice is made in the bar's builder in the constructor. Both have to change
    // together, or this answer no longer matches the topic the button opens.
    const screen_help::Screen topic = currentTab() == 1 ? screen_help::Screen::NetworkDiscover : screen_help::Screen::Network;
    return screen_help::contentFor(topic).title;
}

void NetworkScreen::onTabChanged(int index) {
    // The bar's help follows the tab.
    _appBar->rebuild();
    // A rebuilt bar may add children above the button in the stacking order, so it is brought to
    // the front again.
    _fab->raise();
    if (index == 0) reloadMyNetwork();
}

void NetworkScreen::reloadMyNetwork() {
    if (!_myNetwork) return;
    // Counts the requests to reload, not the loads that finish, so the number rises before any
    // data has arrived.
    ++_reloads;
    _myNetwork->loadAll(false);
}

void NetworkScreen::refreshBadge() {
    const qsizetype waiting = _context.hubDirectory().pendingRequests().size();
    _badge->setText(QString::number(waiting));
    _badge->setVisible(waiting > 0);
    _badge->setAccessibleName(QString::number(waiting));
}

void NetworkScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFab();
}

void NetworkScreen::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The gradient is laid out over the whole widget, not over the region being repainted.
    // Otherwise a partial repaint would show a piece of gradient that does not line up with its
    // surroundings.
    painter.fillRect(rect(), AppDesign::pageGradientForTheme(_context.settings().themeStyle()).toGradient(QRectF(rect())));
    QWidget::paintEvent(event);
}

// The button belongs to no layout, so its place is worked out on each resize, 20 pixels from the
// right and bottom edges. On a page of 900 by 700 the 56 pixel button lands at 824, 624.
void NetworkScreen::placeFab() {
    _fab->move(width() - _fab->width() - 20, height() - _fab->height() - 20);
    _fab->raise();
}

void NetworkScreen::openNetworkSearch() {
    // The lambda captures nothing and takes the navigator as a parameter. Captures live in the
    // lambda object, which is gone after this statement, while parameters and locals are kept in
    // the coroutine's frame until push() has finished. Capturing `this` here would leave a
    // suspended coroutine reading a dead object.
    zone::spawn([](ShellNavigator& navigator) -> QCoro::Task<> {
        const QString location = QStringLiteral("/network-search");
        const QVariant none;
        co_await navigator.push(location, none);
    }(_context.shellNavigator()));
}

// ---- The add-connection sheet

AddConnectionSheet* NetworkScreen::showAddConnectionSheet() {
    // Each entry that starts a flow closes the sheet first, so pages and messages do not appear
    // under or behind it. The handlers take their arguments by value and move them on, so the flow
    // does not depend on data held by the closing sheet.
    AddConnectionSheet::Handlers handlers;
    handlers.onScan = [this] {
        closeSheet();
        zone::spawn(scan());
    };
    handlers.onInvite = [this] {
        closeSheet();
        invite();
    };
    handlers.onEnterManually = [this] {
        closeSheet();
        zone::spawn(enterManually());
    };
    handlers.onInvitation = [this](QVariantMap payload) {
        closeSheet();
        zone::spawn(openInvitation(std::move(payload)));
    };
    handlers.onShortInvitation = [this](QString link) {
        closeSheet();
        zone::spawn(openShortInvitation(std::move(link)));
    };
    handlers.onAddress = [this](QString url, QString name) {
        closeSheet();
        zone::spawn(connectByAddress(std::move(url), std::move(name)));
    };
    handlers.onLocalPeer = [this](DiscoveredPeer peer) {
        closeSheet();
        zone::spawn(connectLocalPeer(std::move(peer)));
    };
    handlers.localPeers = [] { return MdnsService::peers(); };
    handlers.localSharingOn = [this] { return _context.settings().networkDiscoveryEnabled(); };
    // Unlike the entries above, this one leaves the sheet open. The subscription to the Network
    // setting below refreshes the list of local peers when that setting changes.
    handlers.turnOnLocalSharing = [this] { _context.settings().setNetworkEnabled(true); };
    auto* scroll = new NetworkSheetScroll;
    scroll->setObjectName(QStringLiteral("addConnectionScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the content fills its own background, so the colour handed to the
    // bottom sheet shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new AddConnectionSheet(std::move(handlers), _translate);
    content->setAutoFillBackground(false);
    // The content is the receiver here, not the screen, because the callback reaches into the
    // content, and a sheet is opened anew each time while the screen stays.
    _context.settings().onChange(ThemeProvider::Setting::Network, content, [content] { content->refreshLocalPeers(); });
    scroll->setWidget(content);
    const ThemeData& look = ThemeData::current();
    _sheet = ModalBottomSheet::open(this, scroll, look.bottomSheet.background.isValid() ? look.bottomSheet.background : look.colors.surface, 20);
    _sheetContent = content;
    if (ConnectionActionTile* first = content->tile(QStringLiteral("actionScanQr"))) first->setFocus();
    return content;
}

// The pointer is a QPointer, so it turns null when the content is destroyed. closeSheet() does not
// clear it, so for a moment after closing it may still give the old content.
AddConnectionSheet* NetworkScreen::openSheet() const { return _sheetContent.data(); }

void NetworkScreen::closeSheet() {
    if (_sheet) _sheet->close();
    _sheet = nullptr;
}

// Opens the scanner and reloads My network if it reports a new connection. The type is checked
// before the value, because QVariant::toBool() also gives true for most non-empty strings, and
// another kind of result must not count as success.
QCoro::Task<> NetworkScreen::scan() {
    QPointer<NetworkScreen> self(this);
    const QString location = QStringLiteral("/scan-qr");
    const QVariant none;
    const QVariant result = co_await _context.shellNavigator().push(location, none);
    if (!self) co_return;
    if (result.typeId() == QMetaType::Bool && result.toBool()) reloadMyNetwork();
}

QCoro::Task<> NetworkScreen::enterManually() {
    QPointer<NetworkScreen> self(this);
    const QString location = QStringLiteral("/contacts/add");
    const QVariant none;
    const QVariant result = co_await _context.shellNavigator().push(location, none);
    if (!self) co_return;
    // The add page may answer with true or with the saved contact itself, and both count as saved.
    // Leaving it with no result gives an invalid variant, which matches neither.
    const bool saved = (result.typeId() == QMetaType::Bool && result.toBool()) || result.metaType() == QMetaType::fromType<Contact>();
    if (saved) reloadMyNetwork();
}

void NetworkScreen::invite() { invite_module::inviteScreenOpener(_context)(window()); }

// Needs no QPointer, as nothing of the screen is read after the wait. The payload is wrapped in a
// named local, which stays alive in the coroutine's frame while the pushed page is open.
QCoro::Task<> NetworkScreen::openInvitation(QVariantMap payload) {
    // The acceptance page shows who invites and connects; it leads back to the network page.
    const QVariant extra = payload;
    const QString location = QStringLiteral("/invite");
    co_await _context.shellNavigator().push(location, extra);
}

// Turns a short link into the full payload and hands that to openInvitation(). An empty answer
// means the link could not be resolved; it is shown as an error and no page is opened.
QCoro::Task<> NetworkScreen::openShortInvitation(QString link) {
    QPointer<NetworkScreen> self(this);
    const std::optional<QVariantMap> payload = co_await invite_payload::resolveShortInvite(link);
    if (!self) co_return;
    if (!payload) {
        AppSnackBar::error(this, tr_("add_connection_link_unresolved"));
        co_return;
    }
    co_await openInvitation(*payload);
}

// Asks the address who it is, refuses this library's own address, then sends the request with the
// identity found. While the screen lives, the refusal, the success and the caught failure each end
// in one connectionAttemptFinished. Once the screen is gone the coroutine stops without message or
// signal.
QCoro::Task<> NetworkScreen::connectByAddress(QString url, QString name) {
    QPointer<NetworkScreen> self(this);
    PeersBackend& peers = _context.backends().peers();
    // Read by the failure branch, which runs after the screen may be gone.
    const TranslateFn translate = _translate;
    std::optional<QString> failure;
    try {
        // What the library at that address says it is; it goes with the request, so the peer is
        // recorded with its identity and keys.
        const std::optional<PeerIdentity> identity = co_await peers.fetchPeerIdentity(url);
        if (!self) co_return;
        // The check for connecting to oneself needs a key to compare. If the address gives no
        // identity, or one without this key, the check is skipped and the connection is still
        // tried.
        if (identity && identity->ed25519PublicKey) {
            // The loader is kept in a named local across the wait, because a coroutine started
            // from a callable may still use what that callable holds.
            const invite_payload::ConfigLoader readOwn = invite_module::configLoader(_context.backends().profile());
            const QJsonObject own = co_await readOwn();
            if (!self) co_return;
            if (own.value(QStringLiteral("ed25519_public_key")).toString() == *identity->ed25519PublicKey) {
                AppSnackBar::error(this, tr_("invite_self_error"));
                emit connectionAttemptFinished(false);
                co_return;
            }
        }
        // Without an identity an empty one is sent, so the request still goes out but carries no
        // library id or keys.
        const PeerIdentity given = identity.value_or(PeerIdentity{});
        const PeerConnection connection = co_await peers.connectPeer(name, url, given);
        if (!self) co_return;
        finishConnection(name, url, given.libraryUuid, connection.status.value_or(QString()));
        co_return;
    } catch (...) {
        failure = invite_connect::failureText(std::current_exception(), translate);
    }
    if (!self) co_return;
    AppSnackBar::error(this, tr_("connection_error") + QStringLiteral(": ") + failure.value_or(QString()));
    emit connectionAttemptFinished(false);
}

// Connects to a library found on the local network. Discovery already supplied its id and both
// keys, so they are copied into the identity and no identity request is made as in
// connectByAddress().
QCoro::Task<> NetworkScreen::connectLocalPeer(DiscoveredPeer peer) {
    QPointer<NetworkScreen> self(this);
    const QString url = peer.httpUrl().toString();
    PeerIdentity identity;
    identity.libraryUuid = peer.libraryId;
    identity.ed25519PublicKey = peer.ed25519PublicKey;
    identity.x25519PublicKey = peer.x25519PublicKey;
    // A copy, because the catch block runs before the check of `self` and so must not read a
    // member of a page that may be gone.
    const TranslateFn translate = _translate;
    std::optional<QString> failure;
    try {
        const PeerConnection connection = co_await _context.backends().peers().connectPeer(peer.name, url, identity);
        if (!self) co_return;
        finishConnection(peer.name, url, peer.libraryId, connection.status.value_or(QString()));
        co_return;
    } catch (...) {
        failure = invite_connect::failureText(std::current_exception(), translate);
    }
    if (!self) co_return;
    // A refused connection is said as such: no banner announces a peer that was not made.
    AppSnackBar::error(this, tr_("connection_error") + QStringLiteral(": ") + failure.value_or(QString()));
    emit connectionAttemptFinished(false);
}

// The shared end of both connection flows. The flash id is derived from the URL, so the same
// address gives the same id. Only the status "pending" marks the flash as pending; "active" does
// not, nor does the empty string that stands for a missing status. The signal comes last, so a
// listener finds the flash added and the reload already asked for.
void NetworkScreen::finishConnection(const QString& name, const QString& url, const std::optional<QString>& libraryUuid,
                                     const QString& status) {
    EphemeralPeerFlash flash;
    flash.id = invite_connect::urlHashCode(url);
    flash.name = name;
    flash.url = url;
    flash.libraryUuid = libraryUuid;
    flash.isPending = status == QLatin1String("pending");
    _context.flashes().addEphemeralPeer(flash, _context.hubDirectory().shouldInviteContactCard());
    AppSnackBar::success(this, tr_("request_sent_to") + QLatin1Char(' ') + name);
    reloadMyNetwork();
    emit connectionAttemptFinished(true);
}
