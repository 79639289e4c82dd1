/*
 * Draws the network tab and turns its clicks into filter changes, dialogs, navigation and backend
 * calls. MyNetworkData holds the lists; its changes and those of the hub, the pending peers and
 * the settings queue a single build. That build compares a text signature of the shown state with
 * the last one and replaces banners, chips and list when it differs. What a filter or search lets
 * through is decided by the functions in my_network. Slow work runs in coroutines that check a
 * QPointer after waiting, since the view may be gone by then. Showing the tab starts the data,
 * leaving it stops it.
 */
#include "screens/network/my_network/my_network_view.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/network_backend.h"
#include "data/repositories/contact_repository.h"
#include "platform/preferences_store.h"
#include "state/app_context.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/my_network_data.h"
#include "state/pending_peers_provider.h"
#include "state/theme_provider.h"
#include "screens/contacts/contact_card_views.h"
#include "screens/invite/invite_connect.h"
#include "screens/invite/invite_module.h"
#include "screens/network/my_network/hub_network_directory.h"
#include "screens/network/my_network/hub_requests_section.h"
#include "screens/network/my_network/library_relation_card.h"
#include "screens/network/my_network/my_network_tiles.h"
#include "screens/network/my_network/network_banners.h"
#include "screens/network/local_sharing_notice.h"
#include "services/auth_service.h"
#include "services/mdns_service.h"
#include "services/sync_service.h"
#include "services/translation_service.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/filter_chip_style.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/messages/shimmer_loading.h"
#include "widgets/shell/shell_navigator.h"

using my_network::LibraryFilter;

// Shared by all views of the process: the stored answer is read once per run, and a dismissal
// still counts when the tab is created anew.
bool MyNetworkView::s_contactPromptChecked = false;
bool MyNetworkView::s_contactPromptDismissed = false;

namespace {

// Keys in the preferences store. Renaming one loses the stored dismissal and brings the banner
// back for people who had closed it.
const QString kInviteBannerDismissed = QStringLiteral("invite_banner_dismissed");
const QString kContactPromptDismissed = QStringLiteral("hub_contact_prompt_dismissed");

// Empties a layout for refilling. takeAt hands over the item, so it is deleted here. The widget is
// hidden at once but deleted later, because the click being handled may come from that very
// widget. A stretch has no widget, and only its item goes.
void clearNetworkLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// The directory as the tab's data reads it, one per directory holder and as long-lived: a load
// that outlives the view still reaches it.
class NetworkDirectoryHolder final : public QObject {
public:
    // Being a child of the hub provider, the holder is destroyed with it and not with a view.
    explicit NetworkDirectoryHolder(HubDirectoryProvider& hub) : QObject(&hub), directory(hub) {
        setObjectName(QStringLiteral("myNetworkDirectory"));
    }
    HubNetworkDirectory directory;
};

NetworkDirectory& directoryOf(HubDirectoryProvider& hub) {
    // The class has no Q_OBJECT, so findChild cannot tell it from other objects and the search
    // goes by name. The cast is unchecked: no other direct child of the hub may carry this name.
    auto* holder = static_cast<NetworkDirectoryHolder*>(
        hub.findChild<QObject*>(QStringLiteral("myNetworkDirectory"), Qt::FindDirectChildrenOnly));
    // The first view to ask creates the holder; later views get the same one and with it the same
    // directory.
    if (!holder) holder = new NetworkDirectoryHolder(hub);
    return holder->directory;
}

}  // namespace

// Gathers the services from the application context. The lambdas keep plain pointers to them, so
// the context has to outlive the view and its loads. The data's directory is not set here; the
// constructor fills it in.
MyNetworkDeps MyNetworkView::depsFor(AppContext& context) {
    AppContext* ctx = &context;
    MyNetworkDeps deps;
    deps.network = &context.backends().network();
    deps.contacts = &context.contacts();
    deps.hub = &context.hubDirectory();
    deps.pending = &context.pendingPeers();
    deps.flashes = &context.flashes();
    deps.navigator = &context.shellNavigator();
    deps.settings = &context.settings();
    const ThemeProvider* theme = &context.settings();
    // The locale goes in as a function instead of a fixed value, so the lookup can ask for the one
    // in force.
    deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.shareInvite = [ctx](QWidget* window) {
        zone::spawn(invite_share_direct::shareInviteLinkDirect(window, invite_module::shareDirectDependencies(*ctx)));
    };
    deps.openInviteScreen = invite_module::inviteScreenOpener(context);
    MyNetworkData::Dependencies& data = deps.data;
    data.network = deps.network;
    AuthService* auth = &context.auth();
    data.libraryId = [auth] { return auth->getLibraryId(); };
    ContactRepository* contacts = deps.contacts;
    data.contacts = [contacts](std::optional<int> libraryId) { return contacts->getContacts(std::nullopt, libraryId); };
    data.discoveredPeers = [] { return MdnsService::peers(); };
    SyncService* sync = &context.sync();
    data.syncAllPeers = [sync] { return sync->syncAllPeers(); };
    data.resetAllBackoff = [sync] { sync->resetAllBackoff(); };
    data.libraryName = [theme] { return theme->libraryName(); };
    return deps;
}

MyNetworkView::MyNetworkView(AppContext& context, QWidget* parent) : MyNetworkView(depsFor(context), parent) {}

// The order matters. The data object exists before signals are connected to it, the change signals
// merely queue a build and so cannot meet half-made widgets, and the direct build comes last
// because it writes into the banner box, the chip strip, the refresh line and the scroll area.
MyNetworkView::MyNetworkView(MyNetworkDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("myNetworkView"));
    const TranslateFn& tr = _deps.translate;
    MyNetworkData::Dependencies data = _deps.data;
    // A directory handed in by the caller wins. Otherwise the shared one is used, provided there
    // is a hub and it is available; failing that, the data runs without a directory.
    if (!data.directory && _deps.hub && _deps.hub->available()) data.directory = &directoryOf(*_deps.hub);
    _data = new MyNetworkData(std::move(data), this);
    connect(_data, &MyNetworkData::changed, this, &MyNetworkView::scheduleBuild);
    if (_deps.hub) {
        // The data hears of the directory change first, so the queued build already works with
        // what it took over.
        connect(_deps.hub, &HubDirectoryProvider::changed, this, [this] {
            _data->onDirectoryChanged();
            scheduleBuild();
        });
    }
    if (_deps.pending) connect(_deps.pending, &PendingPeersProvider::changed, this, &MyNetworkView::scheduleBuild);
    if (_deps.settings) _deps.settings->onChange(ThemeProvider::Setting::Network, this, [this] { scheduleBuild(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* bannerBox = new QWidget(this);
    bannerBox->setObjectName(QStringLiteral("myNetworkBanners"));
    _banners = new QVBoxLayout(bannerBox);
    _banners->setContentsMargins(16, 8, 16, 0);
    _banners->setSpacing(8);
    column->addWidget(bannerBox);

    // Two pages in one row: index 0 holds the chips, index 1 the search field. openSearch and
    // closeSearch switch by these numbers, so the pages must be added in this order.
    _searchRow = new QStackedWidget(this);
    _searchRow->setObjectName(QStringLiteral("myNetworkSearchRow"));
    auto* chipScroll = new QScrollArea(_searchRow);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFocusPolicy(Qt::NoFocus);
    auto* chipStrip = new QWidget(chipScroll);
    _chips = new QHBoxLayout(chipStrip);
    _chips->setContentsMargins(16, 2, 16, 10);
    _chips->setSpacing(8);
    chipScroll->setWidget(chipStrip);
    // The 12 extra pixels are the strip's top and bottom margins, 2 and 10. The whole row below
    // gets 22, so with a chip height of 32 the scroll area needs at least 44 and the row is 54
    // high.
    chipScroll->setMinimumHeight(filter_chip::kMinimumHeight + 12);
    _searchRow->addWidget(chipScroll);
    auto* searchBox = new QWidget(_searchRow);
    auto* searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(16, 2, 16, 2);
    _searchField = new QLineEdit(searchBox);
    _searchField->setObjectName(QStringLiteral("myNetworkSearchField"));
    _searchField->setPlaceholderText(tr(QStringLiteral("search")));
    _searchField->setAccessibleName(tr(QStringLiteral("search")));
    _searchField->addAction(material_icon::icon(QStringLiteral("search"), ThemeData::current().colors.onSurfaceVariant, 18),
                            QLineEdit::LeadingPosition);
    searchLine->addWidget(_searchField, 1);
    QToolButton* closeSearchBtn = my_network_parts::iconButton(QStringLiteral("close"), ThemeData::current().colors.onSurfaceVariant,
                                                               tr(QStringLiteral("close")), searchBox);
    closeSearchBtn->setObjectName(QStringLiteral("myNetworkSearchClose"));
    searchLine->addWidget(closeSearchBtn);
    _searchRow->addWidget(searchBox);
    _searchRow->setFixedHeight(filter_chip::kMinimumHeight + 22);
    column->addWidget(_searchRow);
    // Typing builds at once, without the queue. The field lies outside the parts that build
    // replaces, so the cursor and the typed text survive each keystroke.
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchQuery = text;
        build();
    });
    connect(closeSearchBtn, &QToolButton::clicked, this, &MyNetworkView::closeSearch);

    _lastRefresh = new QLabel(this);
    _lastRefresh->setObjectName(QStringLiteral("myNetworkLastRefresh"));
    _lastRefresh->setContentsMargins(16, 0, 16, 0);
    _lastRefresh->setStyleSheet(style_sheets::sizedInk(ThemeData::current().colors.onSurfaceVariant.name(), 11));
    column->addWidget(_lastRefresh);

    _body = new QStackedWidget(this);
    _skeleton = new NetworkLoadingSkeleton(6, _body);
    _skeleton->setObjectName(QStringLiteral("myNetworkSkeleton"));
    _body->addWidget(_skeleton);
    _scroll = new QScrollArea(_body);
    _scroll->setObjectName(QStringLiteral("myNetworkScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _body->addWidget(_scroll);
    column->addWidget(_body, 1);

    // The shortcut works while the focus is in this view or one of its children, so the refresh
    // key stays free for other parts of the window.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &MyNetworkView::pullToRefresh);

    // Both checks come before the first build. The invite flag is set directly, and the coroutine
    // runs up to its first wait straight away, so the stored dismissals are already known and a
    // dismissed banner does not flash up.
    checkBannerVisibility();
    zone::spawn(checkContactPrompt());
    build();
}

// Stops the data while the view is still whole. As a child object it is deleted later, by the base
// class destructor, and a change signalled then would meet a view already taken apart.
MyNetworkView::~MyNetworkView() { _data->stop(); }

// The flags outlive a view, so without this reset the first test to run would settle the prompt
// for the tests after it.
void MyNetworkView::resetContactPromptForTesting() {
    s_contactPromptChecked = false;
    s_contactPromptDismissed = false;
}

// Restoring a minimised window shows the tab again although its refreshes were never stopped. The
// check keeps them from being started a second time.
void MyNetworkView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_data->active()) _data->start();
}

void MyNetworkView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps the tab alive; leaving the tab ends its refreshes.
    if (!event->spontaneous()) _data->stop();
}

// Starts the load and returns at once; the outcome reaches the tab through the data's change
// signal.
void MyNetworkView::loadAll(bool showLoading) { zone::spawn(_data->loadAll(showLoading)); }

// Without a hub provider the directory counts as off.
bool MyNetworkView::hubEnabled() const { return _deps.hub && _deps.hub->hubEnabled(); }

// Builds directly from the chip's click, which replaces the clicked chip itself. That works
// because clearNetworkLayout defers the deletion. Choosing the filter already shown leaves the
// signature unchanged, and build returns early.
void MyNetworkView::setFilter(LibraryFilter filter) {
    _filter = filter;
    build();
}

// No build is needed: the query is still empty, so the list stays as it is until something is
// typed.
void MyNetworkView::openSearch() {
    _searchOpen = true;
    _searchRow->setCurrentIndex(1);
    _searchField->setFocus();
}

void MyNetworkView::closeSearch() {
    _searchOpen = false;
    _searchQuery.clear();
    // Clearing the field would emit textChanged and build while the search page is still in front.
    // With the signals blocked, one build follows after the switch back to the chips.
    _searchField->blockSignals(true);
    _searchField->clear();
    _searchField->blockSignals(false);
    _searchRow->setCurrentIndex(0);
    build();
    if (QWidget* search = findChild<QWidget*>(QStringLiteral("myNetworkSearchBtn"))) search->setFocus();
}

// Hides a relation at once, ahead of any reload. The id is kept aside and filtered out in
// allLists; the data's own list is not touched.
void MyNetworkView::removeRelation(const QString& nodeId) {
    _removedNodeIds.insert(nodeId);
    // Remembers which load the removal belongs to. If the last load was at 10:00, the card stays
    // hidden until a load with another time, say 10:05, comes in.
    _removedAt = _data->lastRefresh();
    // The card asking may be inside the list being rebuilt: later.
    scheduleBuild();
}

// The lists before filter and search, without the relations removed by hand. It drops outdated
// removals although it is const, so a mere signature comparison can end them as well.
my_network::Lists MyNetworkView::allLists() const {
    // A load after the removal brings back what the core and the directory still hold.
    if (_removedAt != _data->lastRefresh()) {
        // Before the first load both times are empty and equal. When nothing was removed, clearing
        // the empty set changes nothing.
        _removedNodeIds.clear();
        _removedAt.reset();
    }
    my_network::Lists lists;
    lists.localPeers = _data->localPeers();
    for (const LibraryRelation& r : _data->relations()) {
        if (!_removedNodeIds.contains(r.nodeId())) lists.relations.append(r);
    }
    lists.knownLibraries = _data->knownLibraries();
    lists.borrowers = _data->borrowers();
    return lists;
}

// Used for the signature and again for the list, so both see the same rows. The stored filter is
// mapped anew here, because the directory may have been switched off since it was chosen.
my_network::Lists MyNetworkView::visibleLists() const {
    return my_network::visibleLists(allLists(), my_network::effectiveFilter(_filter, hubEnabled()), _searchQuery);
}

// Joins several changes into one build: three signals in the same turn of the event loop lead to
// one queued call, as the flag turns the later two away.
void MyNetworkView::scheduleBuild() {
    if (_buildScheduled) return;
    _buildScheduled = true;
    QPointer<MyNetworkView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The flag is cleared before building, so a change that arrives during the build can
            // queue the next one.
            if (!self) return;
            self->_buildScheduled = false;
            self->build();
        },
        Qt::QueuedConnection);
}

// Forces a build although the data is the same. The signature always holds at least the nine
// leading parts and their separators, so it cannot equal the cleared text.
void MyNetworkView::rebuild() {
    _shownState.clear();
    build();
}

// Sums up the shown state as one text for build to compare. Anything new that the tab draws has to
// be added here too, or a change to it alone will not reach the screen.
QString MyNetworkView::stateSignature() const {
    QStringList parts;
    parts << QString::number(int(_filter)) << QString::number(hubEnabled()) << _searchQuery
          << QString::number(_showInviteBanner) << QString::number(s_contactPromptDismissed)
          << QString::number(_deps.pending ? _deps.pending->count() : 0) << QString::number(_data->isLoading())
          << QString::number(localSharingOn()) << QString::number(_data->peersFailed());
    if (_deps.hub) {
        parts << QString::number(contact_card_prompt::shouldOfferContactPrompt(*_deps.hub));
        for (const HubFollow& f : _deps.hub->pendingRequests()) {
            // The resolving flag is included so that the section is redrawn when work on a request
            // begins and when it ends.
            parts << QString::number(f.id) + f.followerDisplayName.value_or(QString()) +
                         QString::number(_deps.hub->follows().isResolvingFollow(f.id));
        }
    }
    // The wording counts, not the time. A new load that still reads "just now" and brings the same
    // rows causes no rebuild, while the step to the next minute's text does.
    if (const std::optional<QDateTime>& last = _data->lastRefresh()) {
        parts << my_network::formatLastRefresh(*last, QDateTime::currentDateTime(), _deps.translate);
    }
    const my_network::Lists shown = visibleLists();
    const QHash<QString, bool>& online = _data->onlineByNode();
    for (const LibraryRelation& r : shown.relations) {
        const std::optional<NetworkMember>& m = r.member();
        // Reachability has three values: "1", "0" and "?" for a node without an entry. A library
        // first seen online therefore changes its part from "?" to "1" and its card is drawn
        // again. Avatars from the member and the relation count with their whole configuration,
        // the directory's by its presence.
        parts << r.nodeId() + QLatin1Char('|') + r.name() + QLatin1Char('|') + r.caption().value_or(QString()) +
                     QLatin1Char('|') + (online.contains(r.nodeId()) ? QString::number(online.value(r.nodeId())) : QStringLiteral("?")) +
                     QLatin1Char('|') + (r.follow() ? r.follow()->status : QString()) + QLatin1Char('|') +
                     (m ? m->url().value_or(QString()) + QString::number(m->hasStaleConnection()) +
                              QString::number(m->hasRelayCredentials()) + (m->avatarConfig() ? m->avatarConfig()->toJsonText() : QString())
                        : QString()) +
                     (r.hubAvatarConfig() ? r.hubAvatarConfig()->toJsonText() : QString()) +
                     (_deps.hub && _deps.hub->avatarConfigFor(r.nodeId()) ? QStringLiteral("+") : QString());
    }
    for (const DiscoveredPeer& p : shown.localPeers) parts << p.name + p.host + QString::number(p.port) + p.deviceName.value_or(QString());
    for (const Contact& c : shown.knownLibraries) parts << c.id().value_or(QString()) + c.name();
    for (const NetworkMember& b : shown.borrowers) parts << b.fields().contactId.value_or(QString()) + b.displayName();
    // The separator is a control character that names hardly contain. It keeps neighbours apart:
    // "ab" and "c" do not give the same text as "a" and "bc".
    return parts.join(QChar(0x1f));
}

void MyNetworkView::build() {
    // Nothing the tab shows changed: the controls (and the focus among them) stay.
    const QString state = stateSignature();
    if (state == _shownState) return;
    _shownState = state;
    // Has to be read before the controls are replaced, since the focused one may be among them.
    const QStringList focus = focusPath();
    // The fallback is stored, not just shown. If the directory goes off while following is chosen,
    // the filter becomes all and remains so when the directory returns.
    _filter = my_network::effectiveFilter(_filter, hubEnabled());
    buildBanners();
    buildChips();
    const std::optional<QDateTime>& last = _data->lastRefresh();
    // Until the first load there is no time to show, and the line takes no room.
    _lastRefresh->setVisible(last.has_value());
    if (last) _lastRefresh->setText(my_network::formatLastRefresh(*last, QDateTime::currentDateTime(), _deps.translate));
    buildList();
    // The new controls show with the next turn of the event loop; the focus follows them then.
    if (focus.isEmpty()) return;
    QPointer<MyNetworkView> self(this);
    QMetaObject::invokeMethod(
        this, [self, focus] { if (self) self->restoreFocus(focus); }, Qt::QueuedConnection);
}

void MyNetworkView::buildBanners() {
    const TranslateFn& tr = _deps.translate;
    // Each build makes a new requests section, so whether the user had folded the old one is saved
    // before it is cleared away.
    if (auto* old = findChild<HubRequestsSection*>()) _hubRequestsExpanded = old->expanded();
    clearNetworkLayout(_banners);
    QWidget* box = _banners->parentWidget();
    const int pending = _deps.pending ? _deps.pending->count() : 0;
    if (pending > 0) {
        ShellNavigator* navigator = _deps.navigator;
        // Captures the navigator and not the view, as opening the page needs nothing else from
        // here.
        _banners->addWidget(new PendingBanner(pending, tr, [navigator] {
            zone::spawn(my_network_parts::pushAndForget(navigator, QStringLiteral("/requests?tab=requests&sub=connections"), QVariant()));
        }, box));
    }
    if (_deps.hub && !_deps.hub->pendingRequests().isEmpty()) {
        // Open requests show even while the directory is off, unlike the following chip, and the
        // section is told about that state.
        auto* section = new HubRequestsSection(_deps.hub->pendingRequests(), *_deps.hub, !_deps.hub->hubEnabled(), tr, box);
        if (!_hubRequestsExpanded) section->setExpanded(false);
        _banners->addWidget(section);
    }
    // Two separate conditions: the user has not dismissed the prompt, and the hub's state gives a
    // reason to offer it. The second can change at any time and is therefore part of the
    // signature.
    if (!s_contactPromptDismissed && _deps.hub && contact_card_prompt::shouldOfferContactPrompt(*_deps.hub)) {
        HubDirectoryProvider* hub = _deps.hub;
        QPointer<MyNetworkView> self(this);
        auto* prompt = new ContactPromptBanner(
            tr, [self, hub] {
                if (self) zone::spawn(contact_card_prompt::showContactCardSheet(self, *hub, self->_deps.translate));
            },
            [self] {
                if (self) self->dismissContactPrompt();
            },
            box);
        prompt->setObjectName(QStringLiteral("contactPromptBanner"));
        _banners->addWidget(prompt);
    }
    if (_showInviteBanner) {
        QPointer<MyNetworkView> self(this);
        _banners->addWidget(new InviteBanner(
            tr, [self] { if (self) self->shareInvite(); }, [self] { if (self) self->dismissInviteBanner(); }, box));
    }
    // An empty box would still take up its margins and the column's spacing, leaving a gap above
    // the chips.
    box->setVisible(_banners->count() > 0);
}

// Makes the whole strip anew, the search button first and then the chips in the order filterChips
// gives them.
void MyNetworkView::buildChips() {
    const ThemeData& theme = ThemeData::current();
    const TranslateFn& tr = _deps.translate;
    clearNetworkLayout(_chips);
    QWidget* strip = _chips->parentWidget();
    QToolButton* search = my_network_parts::iconButton(QStringLiteral("search"), theme.colors.onSurfaceVariant,
                                                       tr(QStringLiteral("search")), strip, filter_chip::kMinimumHeight);
    search->setObjectName(QStringLiteral("myNetworkSearchBtn"));
    search->setFixedSize(44, filter_chip::kMinimumHeight);
    search->setIconSize(QSize(20, 20));
    // The focus rule is appended because the later of two equally specific style rules wins.
    search->setStyleSheet(filter_chip::styleSheet(theme, false) +
                          QStringLiteral("QToolButton:focus { border: 2px solid %1; }").arg(theme.colors.primary.name()));
    connect(search, &QToolButton::clicked, this, &MyNetworkView::openSearch);
    _chips->addWidget(search);
    for (const my_network::FilterChip& chip : my_network::filterChips(hubEnabled())) {
        const bool selected = chip.value == _filter;
        auto* button = new QToolButton(strip);
        button->setObjectName(chip.objectName);
        button->setText(tr(chip.textKey));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setChecked(selected);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(filter_chip::kMinimumHeight);
        const QColor ink = selected ? QColor(Qt::white) : theme.colors.onSurfaceVariant;
        button->setIcon(material_icon::icon(chip.icon, ink, 18));
        QString style = filter_chip::styleSheet(theme, false);
        if (selected) {
            style += QStringLiteral("QToolButton { background: %1; color: white; border-color: %1; }").arg(theme.colors.primary.name());
        }
        // The selected chip is filled with the primary colour, on which a ring of the same colour
        // could not be seen. It gets the onSurface colour instead.
        style += QStringLiteral("QToolButton:focus { border: 2px solid %1; }")
                     .arg(selected ? theme.colors.onSurface.name() : theme.colors.primary.name());
        button->setStyleSheet(style);
        // The lambda outlives the loop and its temporary list, so it takes a copy of the value.
        const LibraryFilter value = chip.value;
        connect(button, &QToolButton::clicked, this, [this, value] { setFilter(value); });
        _chips->addWidget(button);
    }
    _chips->addStretch(1);
}

// Replaces the scroll area's content with a new column: notice, local libraries, relations, known
// libraries and borrowers, in that order. With nothing to show, one empty or error state takes
// their place.
void MyNetworkView::buildList() {
    // The skeleton stands in for a load that has no rows to show yet. A later refresh keeps the
    // present list on screen while it runs.
    const bool loading = _data->isLoading() && _data->relations().isEmpty() && _data->localPeers().isEmpty() &&
                         _data->borrowers().isEmpty();
    _body->setCurrentWidget(loading ? _skeleton : static_cast<QWidget*>(_scroll));
    // takeWidget hands ownership back, so the old list must be deleted here. Deletion waits for
    // the event loop, because the tap that led to this build may still be running inside one of
    // its tiles.
    QWidget* old = _scroll->takeWidget();
    if (old) {
        old->hide();
        old->deleteLater();
    }
    // Made without a parent, as setWidget passes it to the scroll area on both ways out. Qt wants
    // the layout in place before that call, so setWidget comes last.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("myNetworkList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(8);
    const LibraryFilter filter = my_network::effectiveFilter(_filter, hubEnabled());
    const my_network::Lists shown = visibleLists();
    const TranslateFn& tr = _deps.translate;
    // A failed load shows its error state only when no rows are visible; otherwise the rows win. A
    // search without a hit also ends here and gets the empty state of the current filter.
    if (shown.isEmpty()) {
        column->addWidget(_data->peersFailed() ? loadErrorState() : emptyState(filter));
        column->addStretch(1);
        _scroll->setWidget(list);
        return;
    }
    // The paired libraries still show, but nobody new can be found here while sharing is off.
    if (filter == LibraryFilter::nearby && !localSharingOn()) {
        column->addWidget(new LocalSharingNotice(tr, [this] { turnOnLocalSharing(); }, list));
    }
    if (!shown.localPeers.isEmpty()) {
        column->addWidget(my_network_parts::sectionHeader(QStringLiteral("localNetworkSection"), QStringLiteral("wifi"),
                                                          tr(QStringLiteral("local_network_title")),
                                                          tr(QStringLiteral("local_network_hint")), list));
        for (const DiscoveredPeer& peer : shown.localPeers) {
            // The handlers below copy the peer, since the local lists end with this method while
            // the tile lives on.
            auto* tile = new LocalPeerTile(peer, tr, list);
            connect(tile, &TapCard::tapped, this, [this, peer] { openLocalPeer(peer); });
            connect(tile, &LocalPeerTile::connectRequested, this, [this, peer] { zone::spawn(connectLocalPeer(peer)); });
            column->addWidget(tile);
        }
        // The line divides local libraries from the rows that follow. Known libraries do not call
        // for one, because they bring a section header of their own.
        if (!shown.relations.isEmpty() || !shown.borrowers.isEmpty()) column->addWidget(my_network_parts::divider(list));
    }
    QPointer<MyNetworkView> self(this);
    RelationCardServices services;
    services.network = _deps.network;
    services.hub = _deps.hub;
    services.navigator = _deps.navigator;
    services.translate = tr;
    // A removal on the card can finish after the tab has closed, hence the guarded pointer instead
    // of this.
    services.onRemoved = [self](const QString& nodeId) {
        if (self) self->removeRelation(nodeId);
    };
    const QHash<QString, bool>& online = _data->onlineByNode();
    for (const LibraryRelation& relation : shown.relations) {
        // A missing entry means unknown and must not turn into offline, so it is passed on as an
        // empty optional.
        const auto it = online.constFind(relation.nodeId());
        const std::optional<bool> isOnline = it == online.constEnd() ? std::nullopt : std::optional<bool>(*it);
        column->addWidget(new LibraryRelationCard(relation, isOnline, services, list));
    }
    if (!shown.knownLibraries.isEmpty()) {
        column->addWidget(my_network_parts::sectionHeader(QStringLiteral("knownLibrariesSection"), QStringLiteral("cloud"),
                                                          tr(QStringLiteral("known_libraries_title")),
                                                          tr(QStringLiteral("known_libraries_hint")), list));
        for (const Contact& contact : shown.knownLibraries) {
            auto* tile = new KnownLibraryTile(contact, tr, list);
            connect(tile, &TapCard::tapped, this, [this, contact] { showKnownLibraryDialog(contact); });
            // The contact is wrapped as a member so that known libraries and borrowers share one
            // deletion path. Here a warning text is added to the question; borrowers get none.
            connect(tile, &KnownLibraryTile::deleteRequested, this, [this, contact] {
                zone::spawn(deleteContact(NetworkMember::fromContact(contact), QStringLiteral("known_library_delete_account_wide")));
            });
            column->addWidget(tile);
        }
        if (!shown.borrowers.isEmpty()) column->addWidget(my_network_parts::divider(list));
    }
    for (const NetworkMember& member : shown.borrowers) {
        auto* tile = new BorrowerTile(member, tr, list);
        connect(tile, &TapCard::tapped, this, [this, member] { openBorrower(member); });
        connect(tile, &BorrowerTile::deleteRequested, this, [this, member] { zone::spawn(deleteContact(member, std::nullopt)); });
        column->addWidget(tile);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    column->addStretch(1);
    _scroll->setWidget(list);
}

// Builds the picture, title, hint and buttons for a filter without rows. The box has no parent
// yet; adding it to the list's layout gives it one.
QWidget* MyNetworkView::emptyState(LibraryFilter filter) {
    const ThemeData& theme = ThemeData::current();
    const TranslateFn& tr = _deps.translate;
    const my_network::EmptyState state = my_network::emptyStateFor(filter, hubEnabled(), localSharingOn());
    auto* box = new QWidget;
    box->setObjectName(state.objectName);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignHCenter);
    auto* circle = new QLabel(box);
    circle->setFixedSize(96, 96);
    circle->setObjectName(QStringLiteral("emptyStateCircle"));
    // The alpha value of 0.15 survives only in the ARGB form of the name; the plain form drops it
    // and would give a solid disc. The radius of 48 is half of 96.
    circle->setStyleSheet(QStringLiteral("QLabel#emptyStateCircle { border-radius: 48px; background: %1; }")
                              .arg(withAlpha(state.color, 0.15).name(QColor::HexArgb)));
    auto* circleLayout = new QHBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    circleLayout->addWidget(my_network_parts::iconLabel(state.icon, state.color, 48, circle), 0, Qt::AlignCenter);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    QLabel* title = text_labels::wrapped(tr(state.titleKey), box);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    column->addWidget(title);
    QLabel* hint = text_labels::wrapped(tr(state.hintKey), box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    column->addWidget(hint);
    for (my_network::EmptyAction action : state.actions) {
        QPushButton* button = nullptr;
        // A new EmptyAction needs a case here, because the lines after the switch use the button
        // without a null check.
        switch (action) {
        case my_network::EmptyAction::addConnection:
            button = new QPushButton(material_icon::icon(QStringLiteral("person_add"), theme.colors.onPrimary, 18),
                                     tr(QStringLiteral("add_first_contact")), box);
            button->setObjectName(QStringLiteral("addFirstContactBtn"));
            // Passed on as a signal, like the directory button below; the owner of the tab decides
            // where it leads.
            connect(button, &QPushButton::clicked, this, &MyNetworkView::addConnectionRequested);
            break;
        case my_network::EmptyAction::shareInvite: {
            button = new QPushButton(material_icon::icon(QStringLiteral("qr_code"), theme.colors.primary, 18),
                                     tr(QStringLiteral("share_invite_empty_state")), box);
            button->setObjectName(QStringLiteral("shareInviteEmptyStateBtn"));
            button->setProperty("variant", QStringLiteral("outlined"));
            // Opens the invite screen, whereas the invite banner and the known library dialog
            // start the direct share. Without an opener the click does nothing.
            connect(button, &QPushButton::clicked, this, [this] {
                if (_deps.openInviteScreen) _deps.openInviteScreen(window());
            });
            break;
        }
        case my_network::EmptyAction::browseDirectory:
            button = new QPushButton(material_icon::icon(QStringLiteral("explore"), theme.colors.onPrimary, 18),
                                     tr(QStringLiteral("browse_directory_btn")), box);
            button->setObjectName(QStringLiteral("browseDirectoryBtn"));
            connect(button, &QPushButton::clicked, this, &MyNetworkView::discoverRequested);
            break;
        case my_network::EmptyAction::turnOnLocalSharing:
            button = new QPushButton(material_icon::icon(QStringLiteral("wifi"), theme.colors.onPrimary, 18),
                                     tr(QStringLiteral("lan_sharing_turn_on")), box);
            button->setObjectName(QStringLiteral("localSharingTurnOn"));
            connect(button, &QPushButton::clicked, this, &MyNetworkView::turnOnLocalSharing);
            break;
        }
        button->setCursor(Qt::PointingHandCursor);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    return box;
}

// Without settings sharing counts as on, so the tab offers no switch that it could not carry out.
bool MyNetworkView::localSharingOn() const { return !_deps.settings || _deps.settings->networkDiscoveryEnabled(); }

// Does not build by itself; the tab follows through the network settings listener set up in the
// constructor.
void MyNetworkView::turnOnLocalSharing() {
    if (_deps.settings) _deps.settings->setNetworkEnabled(true);
}

// Takes the place of the empty state when the peers could not be loaded and no row is visible, so
// a failure does not look like an empty network.
QWidget* MyNetworkView::loadErrorState() {
    const ThemeData& theme = ThemeData::current();
    const TranslateFn& tr = _deps.translate;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("networkErrorState"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(12);
    column->addWidget(my_network_parts::iconLabel(QStringLiteral("cloud_off"), theme.colors.error, 48, box), 0, Qt::AlignHCenter);
    QLabel* title = text_labels::wrapped(tr(QStringLiteral("network_load_error_title")), box);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    column->addWidget(title);
    QLabel* hint = text_labels::wrapped(tr(QStringLiteral("network_load_error_hint")), box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    column->addWidget(hint);
    auto* retry = new QPushButton(material_icon::icon(QStringLiteral("refresh"), theme.colors.onPrimary, 18),
                                  tr(QStringLiteral("retry")), box);
    retry->setObjectName(QStringLiteral("networkRetryBtn"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setMinimumWidth(retry->sizeHint().width() + 24);
    // Unlike the reloads after connecting or deleting, the retry asks explicitly for the loading
    // state, as there are no rows to keep on screen.
    connect(retry, &QPushButton::clicked, this, [this] { loadAll(true); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

// A store handed in through the dependencies replaces the shared one, which keeps a test away from
// real settings.
PreferencesStore& MyNetworkView::preferences() const {
    return _deps.preferences ? *_deps.preferences : PreferencesStore::instance();
}

// A key that was never written counts as not dismissed, so a new user sees the banner.
void MyNetworkView::checkBannerVisibility() {
    PreferencesStore& prefs = preferences();
    if (!prefs.getBool(kInviteBannerDismissed).value_or(false)) _showInviteBanner = true;
}

// The tap comes from the banner itself, so the build that removes it is queued and not run inside
// the handler.
void MyNetworkView::dismissInviteBanner() {
    _showInviteBanner = false;
    scheduleBuild();
    PreferencesStore& prefs = preferences();
    prefs.setBool(kInviteBannerDismissed, true);
}

// Reads the stored dismissal and, if the prompt may still be offered, loads the hub data behind
// it. The flag is set before the first wait, so a second view created meanwhile returns at once
// instead of loading again.
QCoro::Task<> MyNetworkView::checkContactPrompt() {
    if (s_contactPromptChecked) co_return;
    s_contactPromptChecked = true;
    PreferencesStore& prefs = preferences();
    s_contactPromptDismissed = prefs.getBool(kContactPromptDismissed).value_or(false);
    scheduleBuild();
    HubDirectoryProvider* hub = _deps.hub;
    // The hub calls are spared when the prompt was dismissed, the directory is off or this library
    // is not registered there.
    if (s_contactPromptDismissed || !hub || !hub->hubEnabled() || !hub->isRegistered()) co_return;
    QPointer<MyNetworkView> self(this);
    co_await hub->contact().loadContactInfo();
    // The view may have closed during the wait. With a contact card already filled in, the
    // followers are not loaded.
    if (!self || hub->contactCard().isNotEmpty()) co_return;
    co_await hub->follows().loadFollowers();
}

// Setting the checked flag as well keeps a later view from reading the preference again and
// starting the hub loads.
void MyNetworkView::dismissContactPrompt() {
    s_contactPromptDismissed = true;
    s_contactPromptChecked = true;
    scheduleBuild();
    PreferencesStore& prefs = preferences();
    prefs.setBool(kContactPromptDismissed, true);
}

void MyNetworkView::shareInvite() {
    if (_deps.shareInvite) _deps.shareInvite(window());
}

void MyNetworkView::pullToRefresh() {
    QPointer<MyNetworkView> self(this);
    const TranslateFn translate = _deps.translate;
    // Done before the refresh starts, so the names are not served from the old cache during it.
    if (_deps.hub) _deps.hub->listing().invalidateNameCache();
    // The message appears when the data calls back, which can be after the tab has closed. The
    // translation function is therefore copied and the view checked first.
    zone::spawn(_data->pullToRefresh([self, translate] {
        if (self) AppSnackBar::success(self, translate(QStringLiteral("sync_completed")), {.duration = std::chrono::seconds(2)});
    }));
}

// The peer is taken by value because the coroutine goes on after the click has ended, and a
// rebuild may by then have deleted the tile and the lambda that held it.
QCoro::Task<> MyNetworkView::connectLocalPeer(DiscoveredPeer peer) {
    QPointer<MyNetworkView> self(this);
    const QString name = my_network::localPeerName(peer);
    const QString url = my_network::localPeerUrl(peer);
    PeerIdentity identity;
    identity.libraryUuid = peer.libraryId;
    identity.ed25519PublicKey = peer.ed25519PublicKey;
    identity.x25519PublicKey = peer.x25519PublicKey;
    const TranslateFn translate = _deps.translate;
    // Failures of either kind are first kept as text. The message needs the view, and whether it
    // still exists is checked once, after the try block.
    std::optional<QString> failure;
    try {
        co_await _deps.network->connectPeer(name, url, identity);
    } catch (const BackendError& e) {
        // The peer or the core answered with a failure status: its reason is a translation key.
        QString text = translate(QStringLiteral("connection_error"));
        const QString reason = QString::fromUtf8(e.what());
        // Status 409 with a reason gives the general text, a colon and the translated reason. A
        // status below 400, or an empty reason, leaves the general text alone.
        if (e.status() > 399 && !reason.isEmpty()) text += QStringLiteral(": ") + translate(reason);
        failure = text;
    } catch (...) {
        failure = translate(QStringLiteral("connection_error"));
    }
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, *failure);
        co_return;
    }
    // Reached after a successful connection. The flash id is derived from the URL, since the
    // connection call's result is not used here.
    if (_deps.flashes) {
        EphemeralPeerFlash flash;
        flash.id = invite_connect::urlHashCode(url);
        flash.name = name;
        flash.url = url;
        flash.libraryUuid = peer.libraryId;
        _deps.flashes->addEphemeralPeer(flash, _deps.hub && _deps.hub->shouldInviteContactCard());
    }
    loadAll();
}

// Asks first, then deletes, reports and reloads. Member and warning key are copies for the same
// reason as in connectLocalPeer: the tile that asked may be gone before the answer comes.
QCoro::Task<> MyNetworkView::deleteContact(NetworkMember member, std::optional<QString> warningKey) {
    QPointer<MyNetworkView> self(this);
    const QString body = my_network::deleteConfirmation(member.displayName(), warningKey, _deps.translate);
    const bool yes = co_await my_network_parts::confirmDeletion(this, body, _deps.translate);
    // The question can stay open for long, so the view is checked before its dependencies are used
    // again.
    if (!yes || !self) co_return;
    const std::optional<QString> id = member.fields().contactId;
    if (!id) co_return;
    bool deleted = true;
    try {
        co_await _deps.contacts->deleteContact(*id);
    } catch (...) {
        deleted = false;
    }
    // The view can also close during the deletion itself. The deletion is then complete, but there
    // is nowhere left to show the message or the reloaded list.
    if (!deleted || !self) co_return;
    AppSnackBar::success(this, _deps.translate(QStringLiteral("contact_deleted")));
    loadAll();
}

// A known library has no pairing and thus no books to open, so a tap explains this and offers an
// invitation instead.
void MyNetworkView::showKnownLibraryDialog(const Contact& contact) {
    const TranslateFn& tr = _deps.translate;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("knownLibraryDialog"));
    dialog->setWindowTitle(contact.name());
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    QLabel* heading = text_labels::plain(contact.name(), dialog);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(heading);
    QLabel* text = text_labels::wrapped(tr(QStringLiteral("known_library_pairing_explain")), dialog);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* close = buttons->addButton(tr(QStringLiteral("close")), QDialogButtonBox::RejectRole);
    close->setProperty("variant", QStringLiteral("text"));
    QPushButton* share = buttons->addButton(tr(QStringLiteral("share_invite_link")), QDialogButtonBox::AcceptRole);
    share->setObjectName(QStringLiteral("knownLibraryShareBtn"));
    share->setIcon(material_icon::icon(QStringLiteral("share"), ThemeData::current().colors.onPrimary, 18));
    share->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QPointer<MyNetworkView> self(this);
    // The dialog closes before sharing starts, so the share flow opens on the window and not
    // beneath a modal dialog.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, self] {
        dialog->accept();
        if (self) self->shareInvite();
    });
    // The dialog is a parameter, not a capture: the lambda object is gone once this line ends,
    // while a coroutine's parameters live on in its frame until it finishes.
    zone::spawn([](QDialog* d) -> QCoro::Task<> { co_await runNonBlockingDialog(d); }(dialog));
}

// A discovered library is given the number 0 in the route and in the extra data alike; its name,
// URL and node id tell which one is meant.
void MyNetworkView::openLocalPeer(const DiscoveredPeer& peer) {
    QVariantMap extra;
    extra.insert(QStringLiteral("id"), 0);
    extra.insert(QStringLiteral("name"), my_network::localPeerName(peer));
    extra.insert(QStringLiteral("url"), my_network::localPeerUrl(peer));
    extra.insert(QStringLiteral("hasRelayCredentials"), false);
    // Without a library id the key is still present, holding an invalid QVariant.
    extra.insert(QStringLiteral("nodeId"), peer.libraryId ? QVariant(*peer.libraryId) : QVariant());
    zone::spawn(my_network_parts::pushAndForget(_deps.navigator, QStringLiteral("/peers/0/books"), extra));
}

// Member 7 leads to "/contacts/7?isNetwork=false", and the contact travels along as the extra
// value.
void MyNetworkView::openBorrower(const NetworkMember& member) {
    const QString location = QStringLiteral("/contacts/%1?isNetwork=false").arg(member.id());
    zone::spawn(my_network_parts::pushAndForget(_deps.navigator, location, QVariant::fromValue(member.toContact())));
}

// The focused widget as the object names from this view down to it, so the same control can
// take the focus again in the rebuilt tab.
QStringList MyNetworkView::focusPath() const {
    QStringList path;
    QWidget* focused = QApplication::focusWidget();
    // Focus outside this view gives an empty path, and build then leaves it where it is.
    if (!focused || !isAncestorOf(focused)) return path;
    for (QWidget* w = focused; w && w != this; w = w->parentWidget()) {
        // Unnamed widgets are skipped, and prepending puts the outermost name first. For a connect
        // button the path includes "myNetworkScroll", "myNetworkList", the tile's name and
        // "localPeerConnect". The tile's name is what tells equal buttons apart, so names within
        // the list should stay unique.
        if (!w->objectName().isEmpty()) path.prepend(w->objectName());
    }
    return path;
}

// Walks down the saved names and focuses the control found at the end. It is called from a queued
// step after build, because new widgets are not visible before that.
void MyNetworkView::restoreFocus(const QStringList& path) {
    if (path.isEmpty()) return;
    QWidget* focused = QApplication::focusWidget();
    // A visible control of this view already has the focus, such as the search field during
    // typing, and keeps it.
    if (focused && isAncestorOf(focused) && focused->isVisible()) return;
    QWidget* at = this;
    for (const QString& name : path) {
        QWidget* next = nullptr;
        for (QWidget* candidate : at->findChildren<QWidget*>(name)) {
            // Replaced controls may still await deletion under the same names. They were hidden
            // when replaced, so the visibility test passes over them.
            if (candidate->isVisible()) {
                next = candidate;
                break;
            }
        }
        // When a name is gone, for instance with a deleted tile, the walk stops at the last widget
        // found. That one takes the focus only if its policy allows it, which a plain container's
        // does not.
        if (!next) break;
        at = next;
    }
    if (at != this && at->focusPolicy() != Qt::NoFocus) at->setFocus();
}
