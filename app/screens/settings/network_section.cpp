/*
 * Builds the network section of the settings page: the relay, local discovery, privacy switches,
 * the cache of peer covers and the directory listing. Switches write to ThemeProvider or start a
 * coroutine against a backend, and the refresh methods then set the widgets again from the stored
 * state. Relay status lives in the shared SettingsPageState, so a change made by a free function
 * here or by the section itself reaches the screen through relayChanged. Coroutines hold a
 * QPointer to their widget and test it after a wait, since the page can close while a request or a
 * question is open.
 */
#include "screens/settings/network_section.h"

#include <array>

#include <QComboBox>
#include <QFontDatabase>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/backend_error.h"
#include "backends/hub_directory_backend.h"
#include "backends/relay_backend.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/settings/connection_validation_confirm.h"
#include "screens/settings/settings_rows.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/size_text.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace network_section {

namespace {

// Keys are plain Latin-1 literals, so callers can choose between two of them inline and have the
// result translated here.
QString netText(const SettingsSectionServices& services, const char* key) { return services.translate(QLatin1String(key)); }

// Closes the sheet holding `widget`, if any, before the page moves on.
void closeEnclosingSheet(QWidget* widget) {
    // Walks up from the widget and closes the first ancestor whose class is ModalOverlay; without
    // one it does nothing. The call is queued, so the overlay closes only after the click handler
    // that led here has returned, and not while its own child is still handling the event.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->inherits("ModalOverlay")) {
            QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
            return;
        }
    }
}

// A flat, checkable row that shows or hides the block of details under it.
QToolButton* networkExpanderToggle(QWidget* parent, const QString& name, const QString& text, const ThemeData& theme) {
    // Only the button is made here. Each caller connects `toggled` to its block's setVisible and
    // hides the block itself, which matches the unchecked state a new button starts in.
    auto* toggle = new QToolButton(parent);
    toggle->setObjectName(name);
    toggle->setText(text);
    toggle->setIcon(material_icon::icon(QStringLiteral("tune"), theme.colors.onSurfaceVariant, 20));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toggle->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 4px; font-weight: 600; border: none;"
                                         " background: transparent; } QToolButton:focus { border: 1px dashed palette(highlight); }"));
    return toggle;
}

void pushPeerView(const SettingsSectionServices& services) {
    // The navigator goes in as a parameter so that it is copied into the coroutine frame; a
    // capture would vanish with the temporary lambda while the push is still running.
    if (services.navigator) zone::spawn([](ShellNavigator* nav) -> QCoro::Task<> { co_await nav->push(QStringLiteral("/peer-view")); }(services.navigator));
}

}  // namespace

// Describes the section to the settings page. Its order of 7 comes right after the modules section
// with 6, and it answers to two focus names, since the directory card sits inside it.
SettingsSection section() {
    SettingsSection s;
    s.order = 7;
    s.idPrefix = QStringLiteral("network_");
    s.icon = QStringLiteral("wifi");
    s.titleKey = QStringLiteral("settings_network_title");
    s.searchKeys = [](bool) {
        return QStringList{QStringLiteral("settings_network_title"), QStringLiteral("settings_remote_reachable"),
                           QStringLiteral("settings_remote_reachable_desc"), QStringLiteral("hub_coming_soon_toggle"),
                           QStringLiteral("directory_settings_title"), QStringLiteral("directory_listed_title"),
                           QStringLiteral("peer_view_title")};
    };
    s.focusNames = {QStringLiteral("network"), QStringLiteral("directory")};
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        // Without network services there is no section at all. NetworkSection relies on this and
        // uses _services.network in several places without a check, so a new way of creating it
        // must keep the same condition.
        if (!context.services.network) return nullptr;
        return new NetworkSection(context.services, context.state, context.parent);
    };
    return s;
}

// Shows only the first eight characters of the id: 3f2a9c1b-77d0 becomes "Mailbox: 3f2a9c1b...". A
// shorter id appears whole, still followed by the dots.
QString mailboxLine(const QString& mailboxUuid) { return QStringLiteral("Mailbox: ") + mailboxUuid.left(8) + QStringLiteral("..."); }

// Converts bytes to megabytes of 1024 * 1024 with one decimal, so 15728640 bytes reads as 15.0. No
// value means the size is not known yet and shows as three dots. The cap is already in megabytes
// and is inserted as it is.
QString coverUsageText(const TranslateFn& translate, std::optional<qint64> bytes, int capMb) {
    const QString used = bytes ? QString::number(double(*bytes) / 1048576.0, 'f', 1) : QStringLiteral("...");
    return translate(QStringLiteral("peer_cover_cache_usage"))
        .replace(QStringLiteral("{used}"), used)
        .replace(QStringLiteral("{cap}"), QString::number(capMb));
}

// The position in this list is also the index in the combo box, which is filled from it and mapped
// back through it. Changing the list is enough to change the choices.
const QList<int>& coverCaps() {
    static const QList<int> caps{50, 100, 200, 500};
    return caps;
}

// Reads the stored relay configuration into the page state and, when there is none but the user
// wants to be reachable, goes on to set one up. `services` is a reference held across the wait, so
// it has to outlive the coroutine; the page state may go away and is watched by a QPointer.
QCoro::Task<> loadRelay(const SettingsSectionServices& services, SettingsPageState& state) {
    if (!services.network || !services.network->relay) co_return;
    QPointer<SettingsPageState> page(&state);
    try {
        const std::optional<RelayConfig> config = co_await services.network->relay->getRelayConfig();
        if (!page) co_return;
        // Having a configuration counts as connected, even if its mailbox id is empty; in that
        // case the id is stored as absent and the mailbox line stays hidden.
        page->relayConnected = config.has_value();
        page->relayMailboxUuid = config && !config->mailboxId.isEmpty() ? std::optional<QString>(config->mailboxId) : std::nullopt;
        emit page->relayChanged();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Relay config read failed: ") + errorText(std::current_exception());
        // A failed read is not taken as "no relay": the state keeps its earlier values and no new
        // mailbox is requested.
        co_return;
    }
    if (!page->relayConnected && services.settings && services.settings->remoteReachableEnabled()) {
        zone::spawn(autoConnectRelay(services, page));
    }
}

// Sets up a relay without user action, either from loadRelay or after the remote switch is turned
// on. Failures are logged and not shown. It returns early if the state already says connected, so
// calling it again after a success sends no second request.
QCoro::Task<> autoConnectRelay(const SettingsSectionServices& services, QPointer<SettingsPageState> state) {
    if (!state || state->relayConnected || !services.network || !services.network->relay) co_return;
    const SettingsNetworkServices* net = services.network;
    // A mailbox is never asked of an unset hub, whether a button or the page start asks.
    const QString hub = net->hubUrl ? net->hubUrl() : QString();
    // hubUrl is an optional callback; a missing callback and an empty address are treated alike.
    if (hub.isEmpty()) co_return;
    try {
        const RelayConfig config = co_await net->relay->setupRelay(hub);
        if (!state) co_return;
        state->relayConnected = true;
        state->relayMailboxUuid = config.mailboxId;
        emit state->relayChanged();
        // Runs after the state is updated and announced. If publishing throws, the error is logged
        // below and the relay still counts as connected.
        if (net->directory) co_await net->directory->ensureRelayPublished();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Auto-connect relay failed: ") + errorText(std::current_exception());
    }
}

}  // namespace network_section

// ---- Local network card --------------------------------------------------------------------

LocalNetworkCard::LocalNetworkCard(const SettingsSectionServices& services, QWidget* parent)
    : QWidget(parent), _services(services) {
    using namespace network_section;
    // One card with two rows: the discovery switch and a row that brings the invite banner back.
    // The switch takes its first value from the store, or off when there is no store.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* rows = nullptr;
    outer->addWidget(settings_rows::card(this, &rows));
    const bool on = _services.settings && _services.settings->networkDiscoveryEnabled();
    _discovery = new SettingsSwitchRow(QStringLiteral("wifi"), netText(_services, "settings_network_discovery"),
                                       netText(_services, "settings_network_discovery_desc"), on, this);
    _discovery->setObjectName(QStringLiteral("network_discovery"));
    connect(_discovery, &SettingsSwitchRow::toggled, this, [this](bool value) { zone::spawn(changeDiscovery(value)); });
    rows->addWidget(_discovery);
    rows->addWidget(settings_rows::divider(this));
    _reshow = new SettingsTapRow(QStringLiteral("mail_outline"), netText(_services, "settings_reshow_invite_banner"), QString(),
                                 false, this);
    _reshow->setObjectName(QStringLiteral("network_reshow_invite"));
    connect(_reshow, &QAbstractButton::clicked, this, [this] {
        // Nothing is written here; removing the stored mark that the banner was dismissed is the
        // whole action.
        if (_services.network && _services.network->preferences) _services.network->preferences->remove(QStringLiteral("invite_banner_dismissed"));
        SnackBarOptions options;
        options.duration = std::chrono::milliseconds(2000);
        AppSnackBar::success(this, netText(_services, "settings_reshow_invite_banner_done"), options);
    });
    rows->addWidget(_reshow);
    // Keeps the switch right when the setting is changed somewhere other than this card.
    if (_services.settings) _services.settings->onChange({ThemeProvider::Setting::Network}, this, &LocalNetworkCard::refresh);
}

void LocalNetworkCard::refresh() {
    if (_services.settings) _discovery->toggle()->setChecked(_services.settings->networkDiscoveryEnabled());
}

// Nothing is awaited. The signal comes after the setter, so a listener that reads the setting on
// discoveryChangeFinished sees the new value.
QCoro::Task<> LocalNetworkCard::changeDiscovery(bool on) {
    if (_services.settings) _services.settings->setNetworkEnabled(on);
    emit discoveryChangeFinished();
    co_return;
}

// ---- Directory card ------------------------------------------------------------------------

DirectoryCard::DirectoryCard(const SettingsSectionServices& services, bool showPeerViewLink, QWidget* parent)
    : QWidget(parent), _services(services), _showPeerViewLink(showPeerViewLink) {
    using namespace network_section;
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    outer->addWidget(settings_rows::heading(netText(_services, "directory_settings_title"), this));
    QVBoxLayout* rows = nullptr;
    outer->addWidget(settings_rows::card(this, &rows));
    // May be null, when there are no network services or they carry no directory. The card is
    // still built, and the handlers and refresh test the pointer. The lambdas below capture it
    // raw, so the directory object must outlive the card.
    DirectorySettings* dir = _services.network ? _services.network->directory : nullptr;

    _enabled = new SettingsSwitchRow(QStringLiteral("explore"), netText(_services, "hub_coming_soon_toggle"),
                                     netText(_services, "hub_coming_soon_desc"), dir && dir->hubEnabled(), this);
    _enabled->setObjectName(QStringLiteral("directory_enabled"));
    connect(_enabled, &SettingsSwitchRow::toggled, this, [this, dir](bool value) {
        if (!dir) return;
        // Works on the directory object alone and not on the card, so it runs to its end even if
        // the card is closed. The catalog sync is started only when switching on, and only after
        // the hub setting has been applied.
        zone::spawn([](DirectorySettings* d, bool on) -> QCoro::Task<> {
            co_await d->setHubEnabled(on);
            if (on) zone::spawn(d->initAndSyncCatalog());
        }(dir, value));
    });
    rows->addWidget(_enabled);

    // The switch and its divider share one container, so hiding the block leaves no stray line
    // behind. The advanced and peer view blocks are built the same way.
    _listedBlock = new QWidget(this);
    auto* listedLayout = new QVBoxLayout(_listedBlock);
    listedLayout->setContentsMargins(0, 0, 0, 0);
    listedLayout->addWidget(settings_rows::divider(_listedBlock));
    _listed = new SettingsSwitchRow(QStringLiteral("public"), netText(_services, "directory_listed_title"),
                                    netText(_services, "directory_listed_desc"), false, _listedBlock);
    _listed->setObjectName(QStringLiteral("directory_listed"));
    connect(_listed, &SettingsSwitchRow::toggled, this, [this](bool value) { zone::spawn(toggleListing(value)); });
    listedLayout->addWidget(_listed);
    rows->addWidget(_listedBlock);

    _advancedBlock = new QWidget(this);
    auto* advancedLayout = new QVBoxLayout(_advancedBlock);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    advancedLayout->addWidget(settings_rows::divider(_advancedBlock));
    QToolButton* toggle = networkExpanderToggle(_advancedBlock, QStringLiteral("directory_advanced"),
                                                netText(_services, "directory_advanced_settings"), theme);
    _advancedToggle = toggle;
    advancedLayout->addWidget(toggle);
    _advancedBody = new QWidget(_advancedBlock);
    auto* body = new QVBoxLayout(_advancedBody);
    body->setContentsMargins(8, 0, 0, 4);
    _approval = new SettingsSwitchRow(QStringLiteral("how_to_reg"), netText(_services, "directory_requires_approval_title"),
                                      netText(_services, "directory_requires_approval_desc"), false, _advancedBody);
    _approval->setObjectName(QStringLiteral("directory_requires_approval"));
    // The first argument is borrowing, the second approval, and an empty one means "leave as
    // registered". The two connections differ only in which side is empty, so swapping the
    // arguments would compile and change the wrong setting.
    connect(_approval, &SettingsSwitchRow::toggled, this, [this](bool v) { zone::spawn(updateConfig(std::nullopt, v)); });
    body->addWidget(_approval);
    _borrowing = new SettingsSwitchRow(QStringLiteral("menu_book"), netText(_services, "hub_allow_borrowing"),
                                       netText(_services, "hub_allow_borrowing_desc"), false, _advancedBody);
    _borrowing->setObjectName(QStringLiteral("directory_allow_borrowing"));
    connect(_borrowing, &SettingsSwitchRow::toggled, this, [this](bool v) { zone::spawn(updateConfig(v, std::nullopt)); });
    body->addWidget(_borrowing);
    body->addWidget(settings_rows::note(netText(_services, "hub_website_label"), _advancedBody, 12));
    _website = new QLineEdit(_advancedBody);
    _website->setObjectName(QStringLiteral("directory_website"));
    _website->setPlaceholderText(QStringLiteral("https://..."));
    _website->setAccessibleName(netText(_services, "hub_website_label"));
    _website->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    _website->addAction(material_icon::icon(QStringLiteral("language"), theme.colors.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    _website->setMinimumHeight(40);
    if (dir) _website->setText(dir->website());
    // textEdited reports typing but not setText, so filling the field from the stored website does
    // not write it back. The typed text reaches a registration later, when baseParams reads
    // website() from the directory.
    connect(_website, &QLineEdit::textEdited, this, [dir](const QString& text) {
        if (dir) dir->setWebsite(text);
    });
    body->addWidget(_website);
    _advancedBody->setVisible(false);
    connect(toggle, &QToolButton::toggled, _advancedBody, &QWidget::setVisible);
    advancedLayout->addWidget(_advancedBody);
    rows->addWidget(_advancedBlock);

    _peerViewBlock = new QWidget(this);
    auto* peerLayout = new QVBoxLayout(_peerViewBlock);
    peerLayout->setContentsMargins(0, 0, 0, 0);
    peerLayout->addWidget(settings_rows::divider(_peerViewBlock));
    _peerView = new SettingsTapRow(QStringLiteral("preview"), netText(_services, "peer_view_title"), QString(), true, _peerViewBlock);
    _peerView->setObjectName(QStringLiteral("directory_peer_view"));
    connect(_peerView, &QAbstractButton::clicked, this, [this] {
        // The card can sit inside a modal sheet, which would otherwise stay over the page being
        // opened. On the settings page there is no such ancestor and this has no effect.
        closeEnclosingSheet(this);
        pushPeerView(_services);
    });
    peerLayout->addWidget(_peerView);
    // NetworkSection passes false here, because its privacy card already has a row leading to the
    // same page.
    _peerViewBlock->setVisible(_showPeerViewLink);
    rows->addWidget(_peerViewBlock);

    // Changes to the registration or the busy state arrive through this signal. The direct call
    // after it gives the widgets their first state and needs all of them built.
    if (dir) connect(dir, &DirectorySettings::changed, this, &DirectoryCard::refresh);
    refresh();
}

// Sets the whole card from the directory's current state. It also serves as the undo: after a
// declined question or a failed request the registration is unchanged, so the switches go back to
// it.
void DirectoryCard::refresh() {
    DirectorySettings* dir = _services.network ? _services.network->directory : nullptr;
    const bool enabled = dir && dir->hubEnabled();
    const std::optional<DirectoryConfig> reg = dir ? dir->registration() : std::nullopt;
    // Listed needs both a registration and its flag. A library that registered and was then taken
    // off the list still has a registration, but reads as not listed.
    const bool listed = reg && reg->isListed;
    const bool busy = dir && dir->busy();
    _enabled->toggle()->setChecked(enabled);
    _listedBlock->setVisible(enabled);
    _listed->toggle()->setChecked(listed);
    // While the directory is busy these switches are disabled, so a second change cannot be
    // started from them before the first one has finished.
    _listed->setEnabled(!busy);
    // Approval and borrowing are offered only for a listed library; with the hub off or the
    // library unlisted the whole block disappears.
    _advancedBlock->setVisible(enabled && listed);
    _approval->toggle()->setChecked(reg && reg->requiresApproval);
    _approval->setEnabled(!busy);
    _borrowing->toggle()->setChecked(reg && reg->allowBorrowing);
    _borrowing->setEnabled(!busy);
    // Filled once, after the stored website is known, and never over what is being typed.
    if (dir && _website->text().isEmpty() && !dir->website().isEmpty()) _website->setText(dir->website());
    // The row opens the same page in both cases; just its description tells whether others can see
    // the library already or the user is looking ahead.
    _peerView->setSubtitle(network_section::netText(_services, listed ? "peer_view_entry_listed_desc" : "peer_view_entry_preflight_desc"));
}

// Collects the part of a registration that comes from the library itself: name, book count, key,
// website and country. Node id, listing, access rule and the two permissions are left for the
// caller, who must set them before sending. `net` and its directory are used unchecked, so call
// this only once a directory is known to exist.
QCoro::Task<corewire::CoreRegisterParams> DirectoryCard::baseParams() {
    // Both outlive the card, which may be gone once a count or key comes back.
    const SettingsNetworkServices* net = _services.network;
    ThemeProvider* settings = _services.settings;
    corewire::CoreRegisterParams p;
    const QString name = settings ? settings->libraryName() : QString();
    // An empty library name is replaced by the generated default. Without settings the name stays
    // empty.
    p.displayName = (name.isEmpty() && settings ? settings->buildDefaultLibraryName() : name).toStdString();
    int count = 0;
    if (net->countBooks) {
        try {
            count = co_await net->countBooks();
        } catch (...) {
            // A failed count does not stop the registration; it goes ahead with 0 books.
            count = 0;
        }
    }
    p.bookCount = count;
    if (net->hubDirectory) {
        try {
            const std::optional<QString> key = co_await net->hubDirectory->localX25519PublicKey();
            // The key is optional: when it is missing or cannot be read, the field stays unset and
            // the registration continues without it.
            if (key) p.x25519PublicKey = key->toStdString();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("X25519 key unavailable: ") + errorText(std::current_exception());
        }
    }
    // Trimmed first, so a website of nothing but spaces is left out instead of being sent as a
    // blank value.
    const QString website = net->directory->website().trimmed();
    if (!website.isEmpty()) p.website = website.toStdString();
    if (settings && !settings->country().isEmpty()) p.locationCountry = settings->country().toStdString();
    co_return p;
}

// Prefers the directory's own message and falls back to the general network error when that is
// absent or empty. It does not check for a missing directory, because both callers have returned
// before this point if there is none.
void DirectoryCard::showRegistrationError() {
    DirectorySettings* dir = _services.network->directory;
    const std::optional<QString> error = dir->lastError();
    AppSnackBar::error(this, error && !error->isEmpty() ? *error : network_section::netText(_services, "error_network"));
}

// Lists or unlists the library. Unlisting is confirmed first; then the parameters are gathered,
// the registration is sent, and follow-up settings are applied only if it succeeded. The paths
// that reach a decision end with registrationFinished, while a missing directory or a closed card
// ends the flow silently.
QCoro::Task<> DirectoryCard::toggleListing(bool listed) {
    QPointer<DirectoryCard> self(this);
    const SettingsSectionServices& services = _services;
    DirectorySettings* dir = services.network ? services.network->directory : nullptr;
    if (!dir) co_return;
    // The services are the page's: what the end of the flow reads is taken now.
    ThemeProvider* const settings = services.settings;
    if (!listed) {
        // A copy, held in the coroutine frame, so the translator stays usable for the dialog even
        // if the card goes away meanwhile.
        const TranslateFn tr = services.translate;
        const QString action = QStringLiteral("confirm_directory_unlist_action");
        const QString body = QStringLiteral("confirm_directory_unlist_body");
        const QString title = QStringLiteral("confirm_directory_unlist_title");
        const bool confirmed = co_await settings_rows::confirmDestructiveAction(this, tr, action, body, title);
        if (!self) co_return;
        if (!confirmed) {
            // The user's tap has already moved the switch, so it is put back to the registered
            // value.
            refresh();
            emit registrationFinished(false);
            co_return;
        }
    }
    corewire::CoreRegisterParams params = co_await baseParams();
    if (!self) co_return;
    // Read after the waits above, not before, so that a registration that changed while the
    // question was open is the one used.
    const std::optional<DirectoryConfig> reg = dir->registration();
    QString nodeId = reg ? reg->nodeId : QString();
    // An existing registration keeps its node id, so the library remains the same entry. Only a
    // first registration, or one without an id, takes the library's UUID; if that cannot be read,
    // the id stays empty and the request still goes out.
    if (nodeId.isEmpty() && services.network->libraryUuid) {
        try {
            nodeId = co_await services.network->libraryUuid();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Library UUID unavailable: ") + errorText(std::current_exception());
        }
        if (!self) co_return;
    }
    params.nodeId = nodeId.toStdString();
    params.isListed = listed;
    // Choices made earlier are carried over. A first registration has none and starts with no
    // approval needed, requests accepted from everyone and borrowing allowed.
    params.requiresApproval = reg ? reg->requiresApproval : false;
    params.acceptFrom = (reg && !reg->acceptFrom.isEmpty() ? reg->acceptFrom : QStringLiteral("everyone")).toStdString();
    params.allowBorrowing = reg ? reg->allowBorrowing : true;
    // Shows the registered value again while the request runs, so the switch does not claim a
    // result early. The refresh after the request shows the outcome.
    refresh();
    const bool ok = co_await dir->registerLibrary(std::move(params));
    // Sharing the city ends together with the listing. It is left alone when the request failed,
    // since the library is then still listed.
    if (ok && !listed) co_await dir->setShareCity(false);
    // These steps use only the local `dir` and `settings`, not the card, so they complete even if
    // the card was closed during the request. `self` is tested again before the widgets are
    // touched.
    if (ok && listed) {
        co_await dir->syncCatalog();
        if (settings) {
            // Listing also switches on both kinds of caching. Each setter is called only if its
            // flag is off.
            if (!settings->peerOfflineCachingEnabled()) settings->setPeerOfflineCachingEnabled(true);
            if (!settings->allowLibraryCaching()) settings->setAllowLibraryCaching(true);
        }
    }
    if (!self) co_return;
    refresh();
    if (!ok) showRegistrationError();
    emit registrationFinished(ok);
}

// Changes one permission of an existing registration by sending the whole registration again.
// updateConfig(nullopt, true), for example, turns approval on and repeats the borrowing value
// already registered. Without a registration there is nothing to update, and it ends without a
// signal.
QCoro::Task<> DirectoryCard::updateConfig(std::optional<bool> allowBorrowing, std::optional<bool> requiresApproval) {
    QPointer<DirectoryCard> self(this);
    DirectorySettings* dir = _services.network ? _services.network->directory : nullptr;
    const std::optional<DirectoryConfig> reg = dir ? dir->registration() : std::nullopt;
    if (!reg) co_return;
    corewire::CoreRegisterParams params = co_await baseParams();
    if (!self) co_return;
    // baseParams does not fill these fields, so each one has to be copied from the registration;
    // one that was forgotten would go out with its default and overwrite the user's earlier
    // choice.
    params.nodeId = reg->nodeId.toStdString();
    params.isListed = reg->isListed;
    params.acceptFrom = reg->acceptFrom.toStdString();
    params.allowBorrowing = allowBorrowing.value_or(reg->allowBorrowing);
    params.requiresApproval = requiresApproval.value_or(reg->requiresApproval);
    const bool ok = co_await dir->registerLibrary(std::move(params));
    if (!self) co_return;
    // Needed on failure as well: the registration then still holds the old value and the switch
    // returns to it.
    refresh();
    if (!ok) showRegistrationError();
    emit registrationFinished(ok);
}

// ---- The section ---------------------------------------------------------------------------

NetworkSection::NetworkSection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent)
    : QWidget(parent), _services(services), _state(state) {
    using namespace network_section;
    // Cards are added in page order, and the builders leave some labels empty. The refresh calls
    // at the end fill them in, so those must stay after all the builders.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(buildSharingModes());
    layout->addWidget(settings_rows::heading(netText(_services, "settings_remote_reachable"), this));
    layout->addWidget(buildRemoteCard());
    layout->addWidget(settings_rows::heading(netText(_services, "settings_network_local"), this));
    _local = new LocalNetworkCard(_services, this);
    layout->addWidget(_local);
    layout->addWidget(settings_rows::heading(netText(_services, "settings_network_privacy"), this));
    layout->addWidget(buildPrivacyCard());
    layout->addWidget(settings_rows::heading(netText(_services, "settings_peer_covers_section"), this));
    layout->addWidget(buildCoversCard());
    layout->addSpacing(12);
    _directory = new DirectoryCard(_services, false, this);
    layout->addWidget(_directory);
    connect(&_state, &SettingsPageState::relayChanged, this, &NetworkSection::refreshRelay);
    if (_services.settings) {
        // One handler covers relay and privacy, because turning the remote switch on or off
        // changes the relay details as well as whether the privacy rows are offered.
        _services.settings->onChange({ThemeProvider::Setting::Network, ThemeProvider::Setting::Modules, ThemeProvider::Setting::Display}, this, [this] {
            _remote->toggle()->setChecked(_services.settings->remoteReachableEnabled());
            refreshRelay();
            refreshPrivacy();
        });
    }
    // A listed library also opens the privacy rows, so a directory change has to update them even
    // when no setting has changed.
    if (DirectorySettings* dir = _services.network->directory) connect(dir, &DirectorySettings::changed, this, &NetworkSection::refreshPrivacy);
    refreshRelay();
    refreshPrivacy();
    readCoverUsage();
}

// A fixed explanation of the three ways to share: by invitation, over Wi-Fi and through the
// directory. It has no switches and is not touched by the refresh methods.
QWidget* NetworkSection::buildSharingModes() {
    using namespace network_section;
    const ThemeData& theme = ThemeData::current();
    QVBoxLayout* rows = nullptr;
    QFrame* card = settings_rows::card(this, &rows, true);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("info"), theme.colors.primary, 22, devicePixelRatioF()));
    head->addWidget(icon);
    head->addWidget(settings_rows::heading(netText(_services, "settings_sharing_modes_title"), card, 15, true), 1);
    rows->addLayout(head);
    const std::array<std::array<const char*, 3>, 3> modes{{{"link", "settings_mode_invite_title", "settings_mode_invite_desc"},
                                                            {"wifi", "settings_mode_wifi_title", "settings_mode_wifi_desc"},
                                                            {"public", "settings_mode_directory_title", "settings_mode_directory_desc"}}};
    for (const auto& [iconName, title, desc] : modes) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* glyph = new QLabel(card);
        glyph->setPixmap(material_icon::pixmap(QLatin1String(iconName), material_palette::kGrey, 16, devicePixelRatioF()));
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto* text = new QLabel(card);
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        // The label renders rich text, so both translations are escaped; an ampersand or angle
        // bracket in them would otherwise be read as markup. Passing both to one arg() call fills
        // the places in a single pass, so a percent sign followed by a digit in the title is not
        // taken for a place marker.
        text->setText(QStringLiteral("<span style='font-weight:600'>%1</span> - %2")
                          .arg(netText(_services, title).toHtmlEscaped(), netText(_services, desc).toHtmlEscaped()));
        QFont font = text->font();
        font.setPixelSize(13);
        text->setFont(font);
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    return card;
}

// Holds the remote switch and, below it, a details block with status, mailbox and button. Two
// levels of hiding apply: refreshRelay shows the block only while the setting is on, and the
// expander inside opens its body.
QWidget* NetworkSection::buildRemoteCard() {
    using namespace network_section;
    const ThemeData& theme = ThemeData::current();
    QVBoxLayout* rows = nullptr;
    QFrame* card = settings_rows::card(this, &rows);
    _remote = new SettingsSwitchRow(QStringLiteral("cell_tower"), netText(_services, "settings_remote_reachable"),
                                    netText(_services, "settings_remote_reachable_desc"),
                                    _services.settings && _services.settings->remoteReachableEnabled(), card);
    _remote->setObjectName(QStringLiteral("network_remote_reachable"));
    connect(_remote, &SettingsSwitchRow::toggled, this, [this](bool on) { zone::spawn(changeRemote(on)); });
    rows->addWidget(_remote);
    _remoteDetails = new QWidget(card);
    auto* details = new QVBoxLayout(_remoteDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(settings_rows::divider(_remoteDetails));
    QToolButton* toggle = networkExpanderToggle(_remoteDetails, QStringLiteral("network_relay_details"),
                                                netText(_services, "settings_remote_reachable_details"), theme);
    _detailsToggle = toggle;
    details->addWidget(toggle);
    _detailsBody = new QWidget(_remoteDetails);
    auto* body = new QVBoxLayout(_detailsBody);
    body->setContentsMargins(8, 0, 8, 8);
    body->setSpacing(8);
    auto* status = new QHBoxLayout;
    _relayDot = new QLabel(_detailsBody);
    _relayDot->setFixedSize(10, 10);
    status->addWidget(_relayDot);
    _relayStatus = settings_rows::note(QString(), _detailsBody, 12);
    _relayStatus->setObjectName(QStringLiteral("network_relay_status"));
    status->addWidget(_relayStatus, 1);
    body->addLayout(status);
    _mailbox = new QLabel(_detailsBody);
    _mailbox->setObjectName(QStringLiteral("network_relay_mailbox"));
    // The mailbox id comes from the relay configuration, so it is shown literally and not
    // interpreted as rich text.
    _mailbox->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    _mailbox->setFont(mono);
    _mailbox->setStyleSheet(style_sheets::ink(theme.colors.outline));
    body->addWidget(_mailbox);
    auto* button = new QPushButton(_detailsBody);
    button->setObjectName(QStringLiteral("network_relay_button"));
    button->setMinimumHeight(40);
    connect(button, &QPushButton::clicked, this, [this] {
        // The choice is made at click time from the shared state, so the connection need not be
        // rebuilt when the relay changes. Only the chosen coroutine is created.
        zone::spawn(_state.relayConnected ? disconnectRelay() : connectRelay());
    });
    _relayButton = button;
    body->addWidget(button);
    _detailsBody->setVisible(false);
    connect(toggle, &QToolButton::toggled, _detailsBody, &QWidget::setVisible);
    details->addWidget(_detailsBody);
    rows->addWidget(_remoteDetails);
    return card;
}

// Draws the relay part from the page state alone. Whoever changes the relay fields of that state
// must emit relayChanged afterwards, or the screen keeps the old values.
void NetworkSection::refreshRelay() {
    using namespace network_section;
    const ThemeData& theme = ThemeData::current();
    _remoteDetails->setVisible(_services.settings && _services.settings->remoteReachableEnabled());
    const bool connected = _state.relayConnected;
    // A radius of 5 on the fixed 10 by 10 label makes a full circle.
    _relayDot->setStyleSheet(style_sheets::roundedFill((connected ? material_palette::kGreen : material_palette::kGrey).name(), 5));
    _relayStatus->setText(netText(_services, connected ? "relay_connected" : "relay_disconnected"));
    // Without an id the label is hidden and its old text left in place, as it is set again before
    // the label is next shown.
    _mailbox->setVisible(_state.relayMailboxUuid.has_value());
    if (_state.relayMailboxUuid) _mailbox->setText(mailboxLine(*_state.relayMailboxUuid));
    _relayButton->setText(netText(_services, connected ? "relay_disconnect" : "relay_connect"));
    // While busy the icon gives way to the spinner's stand-in, an hourglass.
    const QString icon = _state.relayBusy ? QStringLiteral("hourglass_empty") : (connected ? QStringLiteral("link_off") : QStringLiteral("link"));
    _relayButton->setIcon(material_icon::icon(icon, connected ? theme.colors.primary : theme.colors.onPrimary, 18));
    // Connected gives an outlined button for disconnecting; disconnected gives a filled one that
    // invites connecting. The icon colour above follows the same choice so that it contrasts with
    // its background.
    _relayButton->setStyleSheet(connected ? QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 20px; background: transparent; }"
                                                           " QPushButton:focus { border-width: 2px; }").arg(cssColor(theme.colors.primary))
                                          : QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 20px; border: none; }"
                                                           " QPushButton:focus { border: 2px solid %2; }")
                                                .arg(cssColor(theme.colors.primary), cssColor(theme.colors.onPrimary)));
    // The busy flag is in the page state, so the button is also locked while the remote switch is
    // taking the relay down, not just during its own requests.
    _relayButton->setEnabled(!_state.relayBusy);
}

// Handles the remote switch in both directions. On is stored at once and the relay set up in the
// background; off is asked about first, then stored, then the mailbox is released.
QCoro::Task<> NetworkSection::changeRemote(bool on) {
    QPointer<NetworkSection> self(this);
    QPointer<SettingsPageState> state(&_state);
    const SettingsSectionServices& services = _services;
    ThemeProvider* settings = services.settings;
    if (!settings) co_return;
    if (on) {
        settings->setRemoteReachableEnabled(true);
        zone::spawn(network_section::autoConnectRelay(services, state));
        // Sent without waiting for the relay: here the signal means that the switch has been
        // handled, and the connection itself is announced later through relayChanged.
        emit relayFlowFinished();
        co_return;
    }
    // Off means unreachable: the relay mailbox goes too, once the user agrees.
    const TranslateFn tr = services.translate;
    const QString action = QStringLiteral("confirm_remote_off_action");
    const QString body = QStringLiteral("confirm_remote_off_body");
    const QString title = QStringLiteral("confirm_remote_off_title");
    const bool confirmed = co_await settings_rows::confirmDestructiveAction(this, tr, action, body, title);
    if (!self) co_return;
    if (!confirmed) {
        // The setting has not been written yet at this point, so reading it back returns the
        // switch to where it was before the tap.
        _remote->toggle()->setChecked(settings->remoteReachableEnabled());
        emit relayFlowFinished();
        co_return;
    }
    // Stored before the relay is contacted, so the choice holds even if the disconnect below
    // fails.
    settings->setRemoteReachableEnabled(false);
    if (state->relayConnected && services.network->relay) {
        // Announced straight away so that the button shows the hourglass and is locked for the
        // length of the request.
        state->relayBusy = true;
        emit state->relayChanged();
        try {
            co_await services.network->relay->disconnectRelay();
            if (!self) co_return;
            // Cleared only after the backend has confirmed. If the call throws, the relay still
            // counts as connected and its mailbox remains on display, along with the error.
            state->relayConnected = false;
            state->relayMailboxUuid.reset();
        } catch (...) {
            const QString error = errorText(std::current_exception());
            if (!self) co_return;
            AppSnackBar::error(this, error);
        }
        state->relayBusy = false;
        emit state->relayChanged();
    }
    emit relayFlowFinished();
}

// The button's way of connecting. Unlike autoConnectRelay it marks the state as busy and tells the
// user the result, success or failure, in a message.
QCoro::Task<> NetworkSection::connectRelay() {
    QPointer<NetworkSection> self(this);
    const SettingsNetworkServices* net = _services.network;
    const QString hub = net->hubUrl ? net->hubUrl() : QString();
    // Without a hub address or a relay backend no request can be made; the flow just ends with its
    // signal, and the busy flag is never set.
    if (hub.isEmpty() || !net->relay) {
        emit relayFlowFinished();
        co_return;
    }
    _state.relayBusy = true;
    emit _state.relayChanged();
    try {
        const RelayConfig config = co_await net->relay->setupRelay(hub);
        if (!self) co_return;
        _state.relayConnected = true;
        _state.relayMailboxUuid = config.mailboxId;
        // The connection is shown before it is published to the directory, while the button is
        // still busy. If publishing then throws, the error message appears but the relay remains
        // connected in the state.
        emit _state.relayChanged();
        if (net->directory) co_await net->directory->ensureRelayPublished();
        if (!self) co_return;
        AppSnackBar::success(this, network_section::netText(_services, "relay_connected"));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self) co_return;
        AppSnackBar::error(this, error.isEmpty() ? QStringLiteral("Connection failed") : error);
    }
    // Reached after success and after a reported failure alike, so the button becomes usable again
    // in both cases.
    _state.relayBusy = false;
    emit _state.relayChanged();
    emit relayFlowFinished();
}

// Releases the mailbox after a confirmation. In contrast to switching remote access off in
// changeRemote, the remote-reachable setting is left as it was, so the details block stays open
// for connecting again.
QCoro::Task<> NetworkSection::disconnectRelay() {
    QPointer<NetworkSection> self(this);
    const TranslateFn tr = _services.translate;
    const QString action = QStringLiteral("confirm_remote_disconnect_action");
    const QString body = QStringLiteral("confirm_remote_disconnect_body");
    const QString title = QStringLiteral("confirm_remote_disconnect_title");
    const bool confirmed = co_await settings_rows::confirmDestructiveAction(this, tr, action, body, title);
    if (!self) co_return;
    // Declining needs no undo here, since a button has no position to put back.
    if (!confirmed || !_services.network->relay) {
        emit relayFlowFinished();
        co_return;
    }
    _state.relayBusy = true;
    emit _state.relayChanged();
    try {
        co_await _services.network->relay->disconnectRelay();
        if (!self) co_return;
        _state.relayConnected = false;
        _state.relayMailboxUuid.reset();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self) co_return;
        AppSnackBar::error(this, error);
    }
    _state.relayBusy = false;
    emit _state.relayChanged();
    emit relayFlowFinished();
}

// Builds two alternatives in one card: the privacy rows, and a note saying that a network feature
// must be enabled first. refreshPrivacy shows exactly one of them.
QWidget* NetworkSection::buildPrivacyCard() {
    using namespace network_section;
    QVBoxLayout* rows = nullptr;
    QFrame* card = settings_rows::card(this, &rows);
    _privacyRows = new QWidget(card);
    auto* list = new QVBoxLayout(_privacyRows);
    list->setContentsMargins(0, 0, 0, 0);
    auto* peerView = new SettingsTapRow(QStringLiteral("preview"), netText(_services, "peer_view_title"),
                                        netText(_services, "peer_view_entry_desc"), true, _privacyRows);
    peerView->setObjectName(QStringLiteral("network_peer_view"));
    connect(peerView, &QAbstractButton::clicked, this, [this] { pushPeerView(_services); });
    list->addWidget(peerView);
    ThemeProvider* settings = _services.settings;
    struct PrivacyRow {
        const char* key;
        const char* icon;
        ThemeProvider::Switch value;
        std::function<void(bool)> set;
    };
    // Each entry pairs the flag to read with the action to run on a change. Three write straight
    // to the store; connection validation goes through a coroutine because turning it off may need
    // a confirmation. The lambdas do not test `settings` themselves: the handler connected below
    // does so before calling them.
    const std::array<PrivacyRow, 4> privacy{{
        {"peer_offline_caching", "cloud_off", ThemeProvider::Switch::PeerOfflineCachingEnabled,
         [settings](bool v) { settings->setPeerOfflineCachingEnabled(v); }},
        {"allow_library_caching", "share", ThemeProvider::Switch::AllowLibraryCaching,
         [settings](bool v) { settings->setAllowLibraryCaching(v); }},
        {"connection_validation", "verified_user", ThemeProvider::Switch::ConnectionValidationEnabled,
         [this](bool v) { zone::spawn(changeConnectionValidation(v)); }},
        {"show_view_count", "visibility", ThemeProvider::Switch::ShowViewCount, [settings](bool v) { settings->setShowViewCount(v); }},
    }};
    for (const PrivacyRow& row : privacy) {
        list->addWidget(settings_rows::divider(_privacyRows));
        const QString key = QLatin1String(row.key);
        auto* line = new SettingsSwitchRow(QLatin1String(row.icon), _services.translate(key),
                                           _services.translate(key + QStringLiteral("_desc")), settings && settings->value(row.value),
                                           _privacyRows);
        // privacySwitch finds a row by this name, so prefix and key have to match what it builds.
        line->setObjectName(QStringLiteral("network_") + key);
        // Remembers on the row which flag it shows, as an int, so refreshPrivacy can update the
        // rows in a loop without a second table.
        line->setProperty("switchId", static_cast<int>(row.value));
        // Copied because the table is local to this function, while the handler lives as long as
        // the row.
        auto set = row.set;
        connect(line, &SettingsSwitchRow::toggled, this, [settings, set](bool v) {
            if (settings) set(v);
        });
        list->addWidget(line);
        _privacySwitches.append(line);
    }
    rows->addWidget(_privacyRows);
    _enableFirstRow = new QWidget(card);
    auto* first = new QHBoxLayout(_enableFirstRow);
    auto* info = new QLabel(_enableFirstRow);
    info->setPixmap(material_icon::pixmap(QStringLiteral("info"), material_palette::kGrey, 20, devicePixelRatioF()));
    first->addWidget(info);
    _enableFirst = settings_rows::note(netText(_services, "settings_network_enable_first"), _enableFirstRow, 13);
    _enableFirst->setObjectName(QStringLiteral("network_enable_first"));
    first->addWidget(_enableFirst, 1);
    rows->addWidget(_enableFirstRow);
    return card;
}

// Turning validation on is stored directly. Turning it off asks first, through a dialog that gets
// the peers backend; without that backend the change is stored unasked.
QCoro::Task<> NetworkSection::changeConnectionValidation(bool on) {
    QPointer<NetworkSection> self(this);
    ThemeProvider* settings = _services.settings;
    PeersBackend* peers = _services.network ? _services.network->peers : nullptr;
    if (!on && peers) {
        const bool confirmed = co_await connection_validation::confirmTurningOff(this, *peers, _services.translate);
        if (!self) co_return;
        if (!confirmed) {
            if (SettingsSwitchRow* row = privacySwitch(QStringLiteral("connection_validation"))) {
                // Puts the switch back after a refusal. The row is looked up by key, as no member
                // points to it.
                row->toggle()->setChecked(settings && settings->connectionValidationEnabled());
            }
            emit connectionValidationFinished();
            co_return;
        }
    }
    if (settings) settings->setConnectionValidationEnabled(on);
    if (self) emit connectionValidationFinished();
}

// Compares object names one after another, which is enough for four rows. An unknown key gives
// null, so callers have to test the result.
SettingsSwitchRow* NetworkSection::privacySwitch(const QString& key) const {
    for (SettingsSwitchRow* row : _privacySwitches) {
        if (row->objectName() == QStringLiteral("network_") + key) return row;
    }
    return nullptr;
}

// The rows make sense once others can reach the library in some way: discovery, remote access or a
// directory listing. One of the three suffices, so a listed library with both switches off still
// sees them. Without settings the note is shown and there is nothing further to update.
void NetworkSection::refreshPrivacy() {
    ThemeProvider* settings = _services.settings;
    DirectorySettings* dir = _services.network->directory;
    const bool open = settings && (settings->networkDiscoveryEnabled() || settings->remoteReachableEnabled() || (dir && dir->listed()));
    _privacyRows->setVisible(open);
    _enableFirstRow->setVisible(!open);
    if (!settings) return;
    for (SettingsSwitchRow* row : _privacySwitches) {
        const auto id = static_cast<ThemeProvider::Switch>(row->property("switchId").toInt());
        row->toggle()->setChecked(settings->value(id));
        // The only row whose icon changes with its value: an open eye while the count is shown, a
        // crossed one while it is not.
        if (id == ThemeProvider::Switch::ShowViewCount) row->setIcon(settings->showViewCount() ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
    }
}

QWidget* NetworkSection::buildCoversCard() {
    using namespace network_section;
    const ThemeData& theme = ThemeData::current();
    ThemeProvider* settings = _services.settings;
    QVBoxLayout* rows = nullptr;
    QFrame* card = settings_rows::card(this, &rows);
    auto* display = new SettingsSwitchRow(QStringLiteral("image"), netText(_services, "peer_cover_display_enabled"),
                                          netText(_services, "peer_cover_display_enabled_desc"),
                                          settings && settings->peerCoverDisplayEnabled(), card);
    display->setObjectName(QStringLiteral("network_peer_cover_display"));
    connect(display, &SettingsSwitchRow::toggled, this, [settings](bool v) {
        if (settings) settings->setPeerCoverDisplayEnabled(v);
    });
    rows->addWidget(display);
    rows->addWidget(settings_rows::divider(card));
    auto* capRow = new QHBoxLayout;
    auto* capIcon = new QLabel(card);
    capIcon->setPixmap(material_icon::pixmap(QStringLiteral("storage"), theme.colors.onSurfaceVariant, 24, devicePixelRatioF()));
    capRow->addWidget(capIcon);
    auto* capTexts = new QVBoxLayout;
    capTexts->addWidget(settings_rows::heading(netText(_services, "peer_cover_cache_cap"), card, 15, true));
    capTexts->addWidget(settings_rows::note(netText(_services, "peer_cover_cache_cap_desc"), card, 12));
    capRow->addLayout(capTexts, 1);
    _capBox = new QComboBox(card);
    _capBox->setObjectName(QStringLiteral("network_peer_cover_cap"));
    _capBox->setAccessibleName(netText(_services, "peer_cover_cache_cap"));
    // The cap the usage text is written with. It is kept in a member so that a later read of the
    // cache size can use it; 100 stands in when there is no settings store.
    _builtCap = settings ? settings->peerCoverCacheCapMb() : 100;
    for (int cap : coverCaps()) _capBox->addItem(size_text::megabytes(_services.translate, QString::number(cap)), cap);
    // A stored cap of 200 selects index 2. indexOf gives -1 for a cap that is not in the list, and
    // max turns that into 0, so the box shows its first entry instead of no selection.
    _capBox->setCurrentIndex(std::max<qsizetype>(0, coverCaps().indexOf(_builtCap)));
    // `activated` comes from a choice by the user and not from setCurrentIndex, so preselecting
    // the stored cap does not write it again. The index is turned back into megabytes through the
    // same list that filled the box.
    connect(_capBox, &QComboBox::activated, this, [this](int index) { zone::spawn(changeCoverCap(coverCaps().value(index, 100))); });
    capRow->addWidget(_capBox);
    rows->addLayout(capRow);
    rows->addWidget(settings_rows::divider(card));
    auto* usageRow = new QHBoxLayout;
    auto* usageIcon = new QLabel(card);
    usageIcon->setPixmap(material_icon::pixmap(QStringLiteral("data_usage"), theme.colors.onSurfaceVariant, 24, devicePixelRatioF()));
    usageRow->addWidget(usageIcon);
    auto* usageTexts = new QVBoxLayout;
    usageTexts->addWidget(settings_rows::heading(netText(_services, "peer_cover_cache_usage_title"), card, 15, true));
    _usage = settings_rows::note(QString(), card, 12);
    _usage->setObjectName(QStringLiteral("network_peer_cover_usage"));
    usageTexts->addWidget(_usage);
    usageRow->addLayout(usageTexts, 1);
    auto* refresh = new QToolButton(card);
    refresh->setObjectName(QStringLiteral("network_peer_cover_refresh"));
    refresh->setIcon(material_icon::icon(QStringLiteral("refresh"), theme.colors.onSurfaceVariant, 20));
    refresh->setToolTip(netText(_services, "peer_cover_cache_refresh"));
    refresh->setAccessibleName(refresh->toolTip());
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, &NetworkSection::readCoverUsage);
    usageRow->addWidget(refresh);
    rows->addLayout(usageRow);
    rows->addWidget(settings_rows::divider(card));
    _clearCovers = new SettingsTapRow(QStringLiteral("delete_outline"), netText(_services, "peer_cover_cache_clear"), QString(),
                                      false, card, theme.colors.error);
    _clearCovers->setObjectName(QStringLiteral("network_peer_cover_clear"));
    connect(_clearCovers, &QAbstractButton::clicked, this, [this] { zone::spawn(clearCovers()); });
    rows->addWidget(_clearCovers);
    return card;
}

// Starts a new read of the cache size and shows the dots until it returns. Raising the generation
// first makes reads still under way outdated, which is why the refresh button can be pressed
// repeatedly.
void NetworkSection::readCoverUsage() {
    const int generation = ++_coverGeneration;
    _usage->setText(network_section::coverUsageText(_services.translate, std::nullopt, _builtCap));
    zone::spawn(readCoverUsageAsync(generation));
}

// Carries the generation it was started with. If read 1 is still waiting when a cap change starts
// read 2, the late result of 1 no longer matches the counter and is dropped, so it cannot
// overwrite the newer text. After a failure, or with no callback to ask, the dots remain and
// coverUsageRead is not emitted.
QCoro::Task<> NetworkSection::readCoverUsageAsync(int generation) {
    QPointer<NetworkSection> self(this);
    if (!_services.network->peerCoverCacheBytes) co_return;
    std::optional<qint64> bytes;
    try {
        bytes = co_await _services.network->peerCoverCacheBytes();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Peer cover cache size unknown: ") + errorText(std::current_exception());
    }
    // Only the newest read speaks.
    if (!self || generation != _coverGeneration || !bytes) co_return;
    _usage->setText(network_section::coverUsageText(_services.translate, bytes, _builtCap));
    emit coverUsageRead();
}

QCoro::Task<> NetworkSection::changeCoverCap(int megabytes) {
    QPointer<NetworkSection> self(this);
    if (_services.settings) _services.settings->setPeerCoverCacheCapMb(megabytes);
    if (!self) co_return;
    // Read back from the store instead of taking `megabytes`, so the text shows the cap that is in
    // force. It must be set before readCoverUsage, which writes it into the placeholder text at
    // once.
    if (_services.settings) _builtCap = _services.settings->peerCoverCacheCapMb();
    readCoverUsage();
}

// Empties the cache of peer covers after a confirmation. Refusing ends it without a message, as a
// tap row has no state to restore.
QCoro::Task<> NetworkSection::clearCovers() {
    QPointer<NetworkSection> self(this);
    const TranslateFn tr = _services.translate;
    const QString action = QStringLiteral("peer_cover_cache_clear_action");
    const QString body = QStringLiteral("peer_cover_cache_clear_body");
    const QString title = QStringLiteral("peer_cover_cache_clear_title");
    const bool confirmed = co_await settings_rows::confirmDestructiveAction(this, tr, action, body, title);
    if (!self || !confirmed) co_return;
    if (_services.network->clearPeerCoverCache) co_await _services.network->clearPeerCoverCache();
    if (!self) co_return;
    // Shows the size as measured after clearing and does not assume zero. Through the new
    // generation it also discards a read begun before the cache was emptied.
    readCoverUsage();
    SnackBarOptions options;
    options.duration = std::chrono::milliseconds(2000);
    AppSnackBar::success(this, network_section::netText(_services, "peer_cover_cache_clear_done"), options);
}
