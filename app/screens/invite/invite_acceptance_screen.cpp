/*
 * Presents an invitation payload and lets the user connect to the inviting library or decline. The
 * constructor builds the widgets once; afterwards render() carries _connecting, _error and
 * _payloadError over to the error box and the two buttons. acceptInvite() is a coroutine that
 * checks the payload, loads this library's configuration, rejects the library's own invitation,
 * connects, and then adds the banner, starts the prefetch and navigates. It can outlive the
 * screen, so it checks that the screen still exists after each wait before touching it. Failures
 * end in setError(), which leaves the page open.
 */
#include "screens/invite/invite_acceptance_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "backends/network_backend.h"
#include "state/flash_message_provider.h"
#include "screens/invite/invite_connect.h"
#include "screens/invite/invite_prefetch.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// A rounded badge: icon and text on a tinted background.
QWidget* inviteBadge(const QString& icon, const QString& text, const QColor& ink, QWidget* parent) {
    auto* badge = new QFrame(parent);
    badge->setObjectName(QStringLiteral("inviteBadge"));
    badge->setStyleSheet(QStringLiteral("#inviteBadge { background: %1; border-radius: 14px; }")
                             .arg(cssColor(withAlpha(ink, 0.12))));
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    auto* glyph = new QLabel(badge);
    glyph->setPixmap(material_icon::pixmap(icon, ink, 16, badge->devicePixelRatioF()));
    row->addWidget(glyph);
    QLabel* label = text_labels::plain(text, badge);
    label->setStyleSheet(style_sheets::ink(cssColor(ink)));
    row->addWidget(label);
    return badge;
}

}  // namespace

InviteAcceptanceScreen::InviteAcceptanceScreen(QVariantMap payload, Dependencies deps, QWidget* parent)
    : QWidget(parent), _payload(std::move(payload)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("inviteAcceptanceScreen"));
    // Without a translator the keys themselves are shown. This comes before the first use of t, so
    // later calls need no check for an empty function.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    // Worked out once, as the payload does not change afterwards; a value here keeps the connect
    // button disabled for the life of the screen.
    _payloadError = invite_connect::payloadError(_payload);
    logLine(QStringLiteral("Invitation page for \"") + invite_connect::libraryNameOf(_payload) + QLatin1Char('"'));
    const TranslateFn& t = _deps.translate;
    const auto& colors = ThemeData::current().colors;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The page follows the viewport's width, so its texts wrap and only vertical scrolling is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 32, 24, 32);
    auto* columnWidget = new QWidget(page);
    // On a wide window the column stops at 400 pixels and stays centred.
    columnWidget->setMaximumWidth(400);
    centre->addWidget(columnWidget, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* icon = new QLabel(columnWidget);
    icon->setObjectName(QStringLiteral("inviteLibraryIcon"));
    icon->setFixedSize(88, 88);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("local_library"), colors.primary, 44, devicePixelRatioF()));
    // A radius of 44 on the fixed 88-pixel square makes a circle.
    icon->setStyleSheet(QStringLiteral("#inviteLibraryIcon { background: %1; border-radius: 44px; }")
                            .arg(cssColor(withAlpha(colors.primary, 0.14))));
    icon->setAccessibleName(t(QStringLiteral("invite_library_icon")));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = new QLabel(t(QStringLiteral("invite_title")), columnWidget);
    title->setObjectName(QStringLiteral("inviteTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    QLabel* name = text_labels::wrapped(invite_connect::libraryNameOf(_payload), columnWidget, {.pixelSize = 26, .weight = QFont::Bold});
    name->setObjectName(QStringLiteral("inviteLibraryName"));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(style_sheets::ink(cssColor(colors.primary)));
    column->addWidget(name);

    auto* description = new QLabel(t(QStringLiteral("invite_description")), columnWidget);
    description->setObjectName(QStringLiteral("inviteDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setStyleSheet(style_sheets::ink(colors.onSurfaceVariant));
    column->addWidget(description);

    // The badges go by the mere presence of a key, not its value. acceptInvite() decides about the
    // relay separately, through hasRelayCredentials().
    const bool encrypted = _payload.contains(QStringLiteral("ed25519_public_key"));
    const bool remote = _payload.contains(QStringLiteral("relay_url"));
    // With neither key no container is added, which would otherwise cost an extra gap in the
    // column.
    if (encrypted || remote) {
        // Side by side, wrapping on a narrow window.
        auto* badges = new QWidget(columnWidget);
        auto* flow = new ChipFlowLayout(badges, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        if (encrypted) {
            QWidget* b = inviteBadge(QStringLiteral("lock"), t(QStringLiteral("invite_encrypted")), colors.primary, badges);
            b->setObjectName(QStringLiteral("inviteEncryptedBadge"));
            flow->addWidget(b);
        }
        if (remote) {
            QWidget* b = inviteBadge(QStringLiteral("cloud_done"), t(QStringLiteral("invite_remote_ready")), colors.secondary, badges);
            b->setObjectName(QStringLiteral("inviteRemoteBadge"));
            flow->addWidget(b);
        }
        column->addWidget(badges, 0, Qt::AlignHCenter);
    }

    _errorBox = new QFrame(columnWidget);
    _errorBox->setObjectName(QStringLiteral("inviteErrorBox"));
    // The container colours are optional in the theme; without them the box uses the error colour
    // as ink and a 12% tint of it as background.
    const QColor errorInk = colors.onErrorContainer.value_or(colors.error);
    _errorBox->setStyleSheet(QStringLiteral("#inviteErrorBox { background: %1; border-radius: 12px; }")
                                 .arg(cssColor(colors.errorContainer.value_or(withAlpha(colors.error, 0.12)))));
    auto* errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    auto* errorIcon = new QLabel(_errorBox);
    errorIcon->setPixmap(material_icon::pixmap(QStringLiteral("error_outline"), errorInk, 20, devicePixelRatioF()));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    _errorText = new QLabel(_errorBox);
    _errorText->setObjectName(QStringLiteral("inviteErrorText"));
    // Plain text, so that anything resembling markup in a message is shown literally.
    _errorText->setTextFormat(Qt::PlainText);
    _errorText->setWordWrap(true);
    _errorText->setStyleSheet(style_sheets::ink(errorInk));
    errorRow->addWidget(_errorText, 1);
    column->addWidget(_errorBox);

    _connect = new QPushButton(columnWidget);
    _connect->setObjectName(QStringLiteral("inviteConnect"));
    _connect->setMinimumHeight(48);
    _connect->setDefault(true);
    // A click handler cannot wait for a coroutine, so the task is handed to zone::spawn().
    connect(_connect, &QPushButton::clicked, this, [this] { zone::spawn(acceptInvite()); });
    column->addWidget(_connect);

    _decline = new QPushButton(t(QStringLiteral("invite_decline")), columnWidget);
    _decline->setObjectName(QStringLiteral("inviteDecline"));
    _decline->setMinimumHeight(48);
    _decline->setProperty("variant", QStringLiteral("outlined"));
    connect(_decline, &QPushButton::clicked, this, [this] {
        if (_deps.navigator) _deps.navigator->go(QStringLiteral("/books"));
    });
    column->addWidget(_decline);

    // A malformed payload shows its error as soon as the page opens, before any click.
    if (_payloadError) _error = *_payloadError;
    // Must come last, because render() dereferences the error box, its label and both buttons.
    render();
}

InviteAcceptanceScreen::~InviteAcceptanceScreen() = default;

void InviteAcceptanceScreen::render() {
    const TranslateFn& t = _deps.translate;
    const auto& colors = ThemeData::current().colors;
    _errorBox->setVisible(_error.has_value());
    // With no error the hidden label is emptied too, so no old message remains in it.
    _errorText->setText(_error.value_or(QString()));
    if (_connecting) {
        _connect->setText(t(QStringLiteral("invite_connecting")));
        _connect->setIcon(material_icon::icon(QStringLiteral("hourglass_top"), colors.onPrimary, 18));
    } else {
        _connect->setText(t(QStringLiteral("invite_connect")));
        _connect->setIcon(material_icon::icon(QStringLiteral("handshake"), colors.onPrimary, 20));
    }
    // An ordinary error leaves the button enabled for another try; a payload error does not, since
    // trying again cannot help.
    _connect->setEnabled(!_connecting && !_payloadError);
    // Declining is blocked while a connection is under way, so the user cannot navigate off with
    // this button halfway through.
    _decline->setEnabled(!_connecting);
}

// An empty value hides the box. Since this renders at once, callers must update _connecting first,
// or the buttons would show the previous state.
void InviteAcceptanceScreen::setError(std::optional<QString> error) {
    _error = std::move(error);
    render();
}

QCoro::Task<> InviteAcceptanceScreen::acceptInvite() {
    // Nothing suspends between this check and setting the flag below, so a second call during a
    // wait returns here.
    if (_connecting) co_return;
    // The button is disabled in this case, but the method is public and can be called directly.
    if (_payloadError) {
        setError(*_payloadError);
        co_return;
    }
    const std::optional<QString> url = invite_connect::urlOf(_payload);
    const bool relay = invite_connect::hasRelayCredentials(_payload);
    // Either way of reaching the library is enough. A relay invitation without an address goes on
    // with an empty urlText.
    if (!url && !relay) {
        setError(QStringLiteral("Invalid invite: missing URL and relay credentials"));
        co_return;
    }
    _connecting = true;
    _error.reset();
    // Rendered before the first wait, so the busy state appears and the previous error disappears
    // at once.
    render();

    // The screen can be deleted during either wait, which turns this pointer null. Values needed
    // in later steps are copied into locals, which live in the coroutine's frame instead of the
    // screen.
    QPointer<InviteAcceptanceScreen> self(this);
    NetworkBackend* network = _deps.network;
    const QString name = invite_connect::libraryNameOf(_payload);
    const QString urlText = url.value_or(QString());
    const PeerIdentity identity = invite_connect::identityOf(_payload);
    // Read by the failure branch, which runs after the screen may be gone.
    const TranslateFn translate = _deps.translate;
    std::optional<QString> failure;
    try {
        // A local copy keeps the callable alive while its task runs, even if the screen and its
        // _deps are destroyed. Without a loader, the own-invitation check below runs on an empty
        // object.
        invite_payload::ConfigLoader loadConfig = _deps.loadConfig;
        QJsonObject own;
        if (loadConfig) own = co_await loadConfig();
        if (!self) co_return;
        if (invite_connect::isOwnInvitation(own, _payload)) {
            // Reset before setError(), whose render() then enables the buttons again.
            _connecting = false;
            setError(_deps.translate(QStringLiteral("invite_self_error")));
            co_return;
        }
        // Thrown so that a missing backend takes the same route as a failed connection: the catch
        // below turns it into text.
        if (!network) throw std::runtime_error("No network backend");
        const PeerConnection connection = co_await network->connectPeer(name, urlText, identity);
        // If the user has left the page meanwhile, even a successful connection brings no banner,
        // prefetch or navigation.
        if (!self) co_return;
        const std::optional<int> peerId = connection.peerId;
        EphemeralPeerFlash flash;
        // When the connection reports no peer id, the banner gets one derived from the address.
        flash.id = peerId.value_or(invite_connect::urlHashCode(urlText));
        flash.name = name;
        flash.url = url;
        flash.hasRelayCredentials = relay;
        flash.isPending = false;
        if (_deps.flashes) {
            // Without the callback the banner does not offer the contact card.
            const bool inviteCard = _deps.shouldInviteContactCard ? _deps.shouldInviteContactCard() : false;
            _deps.flashes->addEphemeralPeer(flash, inviteCard);
        }
        // The prefetch is keyed by the peer id and meant for the relay, so a peer without an id or
        // one reached by address alone gets none.
        if (peerId && relay && _deps.prefetcher) _deps.prefetcher->start(*peerId);
        // Comes last, as navigating may remove this screen. _connecting stays true on this path,
        // so the buttons do not come back to life.
        if (_deps.navigator) _deps.navigator->go(QStringLiteral("/network"));
        co_return;
    } catch (...) {
        // Uses only locals, because the exception may arrive after the screen is gone; the check
        // below comes before any member is touched.
        failure = invite_connect::failureText(std::current_exception(), translate);
    }
    // Only the failure path gets here, as success and the own-invitation case have already
    // returned.
    if (!self) co_return;
    _connecting = false;
    setError(failure);
}
