/*
 * Shows one related library as a tappable card and carries out the actions offered for it. The
 * my_network functions decide the dot, the avatar, the tap target and the list of actions; the
 * card turns these into widgets. A tap goes to the navigator, while the actions button opens a
 * sheet whose entries end in run(), which starts a coroutine for the chosen action. The list may
 * replace a card at any moment, so those actions work from copies of the relation and services and
 * a guarded window pointer. Two small badges, one opening a dialog of its own, complete the card.
 */
#include "screens/network/my_network/library_relation_card.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "backends/peer_sync_backend.h"
#include "backends/peers_backend.h"
#include "state/hub_directory_provider.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/library_avatar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/action_card.h"
#include "widgets/shell/shell_navigator.h"

using my_network::CardAction;
using my_network::Dot;

namespace {

// The avatar with the reachability mark at its lower right: a dot, or a small spinner while
// the reachability is unknown.
class DottedAvatar final : public QWidget {
public:
    // Takes over the avatar by becoming its parent, so the caller may create it without one.
    // Clicks pass through unless the caller turns that off.
    DottedAvatar(QWidget* avatar, Dot dot, QWidget* parent) : QWidget(parent), _dot(dot) {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setParent(this);
        avatar->move(0, 0);
        if (dot == Dot::unknown) {
            auto* spinner = new ProgressSpinner(ThemeData::current().colors.primary, 12, 1.5, this);
            spinner->setObjectName(QStringLiteral("relationDotSpinner"));
            spinner->setGeometry(28, 28, 12, 12);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // In this state the spinner made in the constructor is the mark, so no dot is drawn.
        if (_dot == Dot::unknown) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color;
        switch (_dot) {
        case Dot::online: color = material_palette::kGreen; break;
        case Dot::reachableLater: color = material_palette::kBlueGrey; break;
        default: color = material_palette::kGrey; break;
        }
        p.setPen(QPen(ThemeData::current().card.color, 2));
        p.setBrush(color);
        // The pen is 2 wide and centred on the circle's edge, so a circle from 27 to 39 covers 26
        // to 40 and just fits the 40-pixel widget.
        p.drawEllipse(QRectF(27, 27, 12, 12));
    }

private:
    Dot _dot;
};

// Gives the text stored in the card's "dot" property. The switch has no default, so a compiler can
// warn when a new state is left out.
QString relationDotName(Dot dot) {
    switch (dot) {
    case Dot::online: return QStringLiteral("online");
    case Dot::reachableLater: return QStringLiteral("reachableLater");
    case Dot::offline: return QStringLiteral("offline");
    case Dot::unknown: break;
    }
    return QStringLiteral("unknown");
}

// Gives each entry of the actions sheet a fixed object name, independent of the translated text on
// it.
QString relationActionName(CardAction action) {
    switch (action) {
    case CardAction::viewProfile: return QStringLiteral("relationActionProfile");
    case CardAction::sync: return QStringLiteral("relationActionSync");
    case CardAction::unfollow: return QStringLiteral("relationActionUnfollow");
    case CardAction::removePairing: return QStringLiteral("relationActionRemove");
    }
    return {};
}

}  // namespace

// Reads the theme, reachability and directory avatar once; a change in any of them needs a new
// card.
LibraryRelationCard::LibraryRelationCard(LibraryRelation relation, std::optional<bool> isOnline, RelationCardServices services,
                                         QWidget* parent)
    : TapCard(ThemeData::current().card.color, ThemeData::current().card.border, 12, parent),
      _relation(std::move(relation)),
      _services(std::move(services)) {
    const ThemeData& theme = ThemeData::current();
    // Taken from the member, because the `services` parameter has already been moved from; the
    // same holds for `relation`.
    const TranslateFn& tr = _services.translate;
    setObjectName(QStringLiteral("libraryCard_") + _relation.nodeId());
    _dot = my_network::reachabilityDot(isOnline, _relation);
    setProperty("dot", relationDotName(_dot));
    const my_network::RelationType type = my_network::relationTypeOf(_relation);
    setAccessibleName(_relation.name());
    setAccessibleDescription(tr(type.tooltipKey));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 4, 8);
    row->setSpacing(12);

    // Without a hub this stays empty, and cardAvatarConfig has just the relation to go by.
    std::optional<AvatarConfig> fromDirectory;
    if (_services.hub) fromDirectory = _services.hub->avatarConfigFor(_relation.nodeId());
    const AvatarConfig config = my_network::cardAvatarConfig(_relation, fromDirectory);
    auto* picture = new LibraryAvatar(config, _relation.name(), 18, type.color, Qt::white);
    picture->setObjectName(QStringLiteral("relationAvatar"));
    auto* avatar = new DottedAvatar(picture, _dot, this);
    avatar->setToolTip(tr(type.tooltipKey));
    // Undoes the click-through set by DottedAvatar, since a widget that is transparent for the
    // mouse would not show its tooltip. Clicks still reach the card, as a plain QWidget passes on
    // those it does not handle.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    row->addWidget(avatar, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(_relation.name(), this);
    name->setObjectName(QStringLiteral("relationName"));
    name->setStyleSheet(QStringLiteral("font-weight: 600; background: transparent;"));
    // Lets a click on the name reach the card below it.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    if (_relation.hasCaption()) {
        auto* caption = new ElidedLabel(*_relation.caption(), this);
        caption->setObjectName(QStringLiteral("relationCaption"));
        caption->setStyleSheet(QStringLiteral("font-size: 12px; font-style: italic; background: transparent; color: %1;")
                                   .arg(theme.colors.onSurfaceVariant.name()));
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(caption);
    }
    // The hub badge marks a library that is followed but is not a member; one that is both goes
    // without it.
    if (_relation.follow() && !_relation.member()) {
        texts->addWidget(new ConnectionTypeBadge(tr(QStringLiteral("connection_type_hub")), my_network::followColor(), this),
                         0, Qt::AlignLeft);
    }
    // The member is checked first because a relation may consist of a follow alone. This badge,
    // unlike the hub one, handles clicks itself.
    if (_relation.member() && _relation.member()->hasStaleConnection()) {
        texts->addWidget(new StaleConnectionBadge(_relation.name(), tr, _services.navigator, this), 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);

    _actions = my_network_parts::iconButton(QStringLiteral("more_vert"), theme.colors.onSurfaceVariant,
                                            tr(QStringLiteral("peer_actions")), this, 44);
    _actions->setObjectName(QStringLiteral("relationActionsBtn"));
    row->addWidget(_actions, 0, Qt::AlignVCenter);
    connect(_actions, &QToolButton::clicked, this, [this] { showActionsSheet(); });
    connect(this, &TapCard::tapped, this, &LibraryRelationCard::onCardTap);
    setMinimumHeight(60);
}

// The target is worked out at the time of the tap, and the push runs on as a spawned task with its
// result dropped.
void LibraryRelationCard::onCardTap() {
    const my_network::Target target = my_network::cardTapTarget(_relation);
    zone::spawn(my_network_parts::pushAndForget(_services.navigator, target.location, target.extra));
}

// Builds one button per action for this relation, opens the sheet and then connects the buttons.
// It returns the sheet without passing on ownership; the result can be null.
QWidget* LibraryRelationCard::showActionsSheet() {
    const ThemeData& theme = ThemeData::current();
    const TranslateFn& tr = _services.translate;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("relationActionsSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(2);
    QLabel* title = text_labels::plain(_relation.name(), content);
    title->setContentsMargins(16, 0, 16, 8);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; background: transparent;"));
    column->addWidget(title);
    QPointer<ModalBottomSheet> sheet;
    const QList<CardAction> actions = my_network::cardActions(_relation);
    // Runs parallel to `actions`: each action adds exactly one button, so buttons[i] belongs to
    // actions[i] further down.
    QList<QPushButton*> buttons;
    for (CardAction action : actions) {
        QString icon, key;
        // Marks the entries that end a relation, which get the error colour on both icon and text.
        bool danger = false;
        switch (action) {
        case CardAction::viewProfile: icon = QStringLiteral("person"), key = QStringLiteral("view_profile"); break;
        case CardAction::sync: icon = QStringLiteral("sync"), key = QStringLiteral("tooltip_sync"); break;
        case CardAction::unfollow:
            icon = QStringLiteral("bookmark_remove"), key = QStringLiteral("lib_unfollow"), danger = true;
            break;
        case CardAction::removePairing:
            icon = QStringLiteral("link_off"), key = QStringLiteral("delete_contact_title"), danger = true;
            break;
        }
        const QColor color = danger ? theme.colors.error : theme.colors.onSurface;
        auto* button = new QPushButton(material_icon::icon(icon, color, 22), tr(key), content);
        button->setObjectName(relationActionName(action));
        button->setIconSize(QSize(22, 22));
        button->setCursor(Qt::PointingHandCursor);
        // The colour rule is added after the shared row style, so it wins where both set the text
        // colour.
        button->setStyleSheet(listRowStyleSheet() + (danger ? QStringLiteral("QPushButton { color: %1; }").arg(theme.colors.error.name())
                                                            : QString()));
        button->setMinimumHeight(44);
        column->addWidget(button);
        buttons.append(button);
    }
    // Has to be opened before the buttons are connected: each handler copies this pointer, and a
    // copy taken earlier would stay null and could not close the sheet.
    sheet = ModalBottomSheet::open(this, content, theme.bottomSheet.background, 20);
    // The list may rebuild this card while the sheet is open: the entries hold copies.
    QPointer<QWidget> host(window());
    for (int i = 0; i < buttons.size(); ++i) {
        const CardAction action = actions[i];
        // The content widget is the context and `this` is not captured, so an entry still works
        // when the card has been replaced. The sheet closes first, so a confirmation or a new page
        // does not open beneath it.
        connect(buttons[i], &QPushButton::clicked, content,
                [sheet, host, relation = _relation, services = _services, action] {
                    if (sheet) sheet->close();
                    run(host, relation, services, action);
                });
    }
    // Starts keyboard users on the first entry; first() must not be called on an empty list.
    if (!buttons.isEmpty()) buttons.first()->setFocus();
    return sheet;
}

namespace {

// The actions run on after the card is gone (the list rebuilds): they hold copies and the
// window, never the card.
QCoro::Task<> openRelationProfile(LibraryRelation relation, RelationCardServices services) {
    const my_network::Target target = my_network::profileTarget(relation);
    if (!services.navigator) co_return;
    const QVariant result = co_await services.navigator->push(target.location, target.extra);
    // Just the text "deleted" tells the list to drop the card; any other result leaves it in
    // place.
    if (result == QVariant(QStringLiteral("deleted")) && services.onRemoved) services.onRemoved(relation.nodeId());
}

// The address is a copy of its own, so it stays valid while the sync runs.
QCoro::Task<> syncRelation(QPointer<QWidget> window, QString url, RelationCardServices services) {
    bool failed = false;
    try {
        co_await services.peerSync->syncPeer(url, false);
    } catch (...) {
        // Records the failure and goes on, so that the window check below covers both outcomes.
        failed = true;
    }
    // The window may have been destroyed during the sync; the guarded pointer is then null and no
    // message is shown.
    if (!window) co_return;
    if (!failed) {
        AppSnackBar::success(window, services.translate(QStringLiteral("sync_started")));
        co_return;
    }
    // If the window has no messenger, the failure goes unshown. Otherwise an orange bar stays for
    // 3000 milliseconds.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(window)) {
        auto* bar = new SnackBar(SnackBar::Kind::Error, services.translate(QStringLiteral("sync_failed")), material_palette::kOrange,
                                 Qt::white, std::chrono::milliseconds(3000), std::nullopt, false, messenger->window());
        messenger->show(bar);
    }
}

// Asks first, then drops the card, then removes the pairing. The order matters, since a refused
// confirmation must leave both the list and the pairing untouched.
QCoro::Task<> confirmRelationRemoval(QPointer<QWidget> window, LibraryRelation relation, RelationCardServices services) {
    // The extra note about unfollowing appears only if the library is also followed.
    const std::optional<QString> note =
        relation.follow() ? std::optional<QString>(QStringLiteral("delete_contact_unfollow_note")) : std::nullopt;
    const QString body = my_network::deleteConfirmation(relation.name(), note, services.translate);
    if (!window) co_return;
    const bool yes = co_await my_network_parts::confirmDeletion(window, body, services.translate);
    // Stops on a "no", and also when the window went away while the question was open.
    if (!yes || !window) co_return;
    const QString nodeId = relation.nodeId();
    // 0 stands for a relation without a member.
    const int peerId = relation.member() ? relation.member()->id() : 0;
    // The list drops the card before the removal is awaited, so it does not wait for an answer.
    if (services.onRemoved) services.onRemoved(nodeId);
    // The hub, when there is one, gets both the node id and the peer id. Otherwise the peers
    // backend deletes by peer id alone.
    if (services.hub) {
        co_await services.hub->follows().removePairing(nodeId, peerId);
    } else if (services.peers) {
        co_await services.peers->deletePeer(peerId);
    }
}

}  // namespace

void LibraryRelationCard::runAction(CardAction action) { run(window(), _relation, _services, action); }

// Needs no card, so a sheet entry can call it after its card is gone. The references need to last
// only for the call, because each coroutine takes its own copies.
void LibraryRelationCard::run(QWidget* window, const LibraryRelation& relation, const RelationCardServices& services,
                              CardAction action) {
    QPointer<QWidget> host(window);
    switch (action) {
    case CardAction::viewProfile:
        zone::spawn(openRelationProfile(relation, services));
        return;
    case CardAction::sync:
        // Without a member, or for a member without an address, there is nothing to sync with and
        // the action does nothing.
        if (relation.member() && relation.member()->url()) zone::spawn(syncRelation(host, *relation.member()->url(), services));
        return;
    case CardAction::unfollow:
        // The list drops the card before the directory answers.
        if (services.onRemoved) services.onRemoved(relation.nodeId());
        if (services.hub) zone::spawn(my_network_parts::ignoreResult(services.hub->unfollow(relation.nodeId())));
        return;
    case CardAction::removePairing:
        zone::spawn(confirmRelationRemoval(host, relation, services));
        return;
    }
}

// Strong focus lets the badge be reached by Tab as well as by a click, which keyPressEvent relies
// on.
StaleConnectionBadge::StaleConnectionBadge(QString libraryName, TranslateFn translate, ShellNavigator* navigator, QWidget* parent)
    : QFrame(parent), _libraryName(std::move(libraryName)), _translate(std::move(translate)), _navigator(navigator) {
    setObjectName(QStringLiteral("staleConnectionBadge"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_translate(QStringLiteral("stale_connection_badge_a11y")));
    const QColor orange(0xFF9800);
    // HexArgb keeps the opacities of 0.12 and 0.5; the plain colour name would make both solid.
    // The wider border in the focus rule shows keyboard users where they are.
    setStyleSheet(QStringLiteral("QFrame#staleConnectionBadge { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                 "QFrame#staleConnectionBadge:focus { border: 2px solid %3; }")
                      .arg(withAlpha(orange, 0.12).name(QColor::HexArgb), withAlpha(orange, 0.5).name(QColor::HexArgb),
                           ThemeData::current().colors.primary.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    row->addWidget(my_network_parts::iconLabel(QStringLiteral("warning_amber"), orange.darker(120), 14, this));
    auto* text = new QLabel(_translate(QStringLiteral("stale_connection_badge_label")), this);
    text->setStyleSheet(QStringLiteral("font-size: 11px; background: transparent; border: none; color: %1;").arg(orange.darker(130).name()));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text);
}

// Counts as a click only if the left button is released inside the badge, so sliding off cancels
// it. A handled release is not given to the base class, which would let it travel on to the card
// and count there too.
void StaleConnectionBadge::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        showDialog();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// Return, the keypad's Enter and Space do what a click does; other keys keep their usual handling.
void StaleConnectionBadge::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        showDialog();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Explains the stale connection and offers the scanner page. The dialog is a child of the badge,
// so it is destroyed along with it.
void StaleConnectionBadge::showDialog() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("staleConnectionDialog"));
    dialog->setWindowTitle(_translate(QStringLiteral("stale_connection_dialog_title")));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* heading = new QLabel(_translate(QStringLiteral("stale_connection_dialog_title")), dialog);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(heading);
    QString body = _translate(QStringLiteral("stale_connection_dialog_body"));
    // Puts the library's name in place of the first "%s": with the mark at index 4, characters 4
    // and 5 are replaced. A translation without the mark is shown unchanged.
    const qsizetype at = body.indexOf(QStringLiteral("%s"));
    if (at >= 0) body.replace(at, 2, _libraryName);
    QLabel* text = text_labels::wrapped(body, dialog);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    // The roles decide the outcome: this button leads to rejected and so just closes the dialog,
    // while the scan button leads to accepted.
    QPushButton* close = buttons->addButton(_translate(QStringLiteral("close")), QDialogButtonBox::RejectRole);
    close->setProperty("variant", QStringLiteral("text"));
    QPushButton* scan = buttons->addButton(_translate(QStringLiteral("scan_qr_code")), QDialogButtonBox::AcceptRole);
    scan->setObjectName(QStringLiteral("staleConnectionScanButton"));
    scan->setIcon(material_icon::icon(QStringLiteral("qr_code_scanner"), ThemeData::current().colors.onPrimary, 18));
    scan->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // A local copy, so the handler captures the navigator and the dialog but not the badge.
    ShellNavigator* navigator = _navigator;
    connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, navigator] {
        dialog->accept();
        zone::spawn(my_network_parts::pushAndForget(navigator, QStringLiteral("/scan-qr"), QVariant()));
    });
    // The dialog is passed as a parameter and not captured: the lambda is a temporary that is gone
    // after this statement, and a coroutine resuming later would read its captures from freed
    // memory.
    zone::spawn([](QDialog* d) -> QCoro::Task<> { co_await runNonBlockingDialog(d); }(dialog));
}

// The ink is brightened by lighter(170) on a dark theme, while background and border keep the
// given colour at 10 and 30 percent opacity.
ConnectionTypeBadge::ConnectionTypeBadge(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent) {
    setObjectName(QStringLiteral("connectionTypeBadge"));
    // The same hue, light enough to read on a dark card.
    const QColor ink = ThemeData::current().colors.dark ? color.lighter(170) : color;
    // Keeps QLabel from reading markup in the text.
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("font-size: 11px; padding: 1px 6px; border-radius: 6px; color: %1; background: %2; border: 1px solid %3;")
                      .arg(ink.name(), withAlpha(color, 0.10).name(QColor::HexArgb), withAlpha(color, 0.30).name(QColor::HexArgb)));
    // Clicks on this badge go to the card, as it has no action of its own.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
