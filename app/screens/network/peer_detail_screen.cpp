/*
 * Shows one library of the network and carries out what can be done with it: browse, sync,
 * unfollow, remove, and edit its caption. The state is a LibraryRelation plus a contact card and a
 * directory profile that arrive later; redraw() builds the whole content from these, and code that
 * changes them calls it again. Actions run as coroutines that check a QPointer before touching the
 * page after a wait. Unfollowing and removing end in leave(), which closes the page at most once.
 * PeerDetailLoader wraps the screen for the case where only a peer id is known and builds the
 * relation first.
 */
#include "screens/network/peer_detail_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "backends/network_backend.h"
#include "state/app_context.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/loans/loans_confirm_dialog.h"
#include "screens/network/peer_detail_sections.h"
#include "services/translation_service.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/failure_text.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

// Makes one action button. A filled one uses the colour as background with an onPrimary icon and
// text; an outlined one uses it for icon, text and border. The 44 pixel height with a 22 pixel
// radius gives round ends.
QPushButton* peerActionButton(const QString& icon, const QString& text, const QString& name, bool filled, const QColor& color,
                              QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* b = new QPushButton(material_icon::icon(icon, filled ? theme.colors.onPrimary : color, 20), text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    if (filled) {
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 22px; font-weight: 600; }"
                                        "QPushButton:focus { border: 2px solid %3; } QPushButton:disabled { background: %4; }")
                             .arg(cssColor(theme.colors.onPrimary), cssColor(color), cssColor(theme.colors.onSurface),
                                  cssColor(withAlpha(color, 0.5))));
    } else {
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; border-radius: 22px;"
                                        " font-weight: 600; } QPushButton:focus { border: 2px solid %1; }"
                                        "QPushButton:disabled { color: %3; }")
                             .arg(cssColor(color), cssColor(withAlpha(color, 0.6)), cssColor(withAlpha(color, 0.5))));
    }
    return b;
}

// The removal outlives the page: nobody waits for its answer, which the provider logs.
QCoro::Task<> peerRemovalInBackground(HubDirectoryProvider* hub, QString nodeId, int peerId) {
    // A free function with its own copies of the ids, so nothing of the page is read once it has
    // closed. The provider is held by pointer and has to live until the removal ends.
    co_await hub->follows().removePairing(std::move(nodeId), peerId);
}

}  // namespace

PeerDetailScreen::PeerDetailScreen(AppContext& context, LibraryRelation relation, QWidget* parent)
    : QWidget(parent), _context(context), _relation(std::move(relation)) {
    setObjectName(QStringLiteral("peerDetailScreen"));
    const ThemeProvider* theme = &context.settings();
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _relation.name();
        QAbstractButton* edit = buildHeaderIconButton(QStringLiteral("edit"), tr_("peer_edit_caption"));
        edit->setObjectName(QStringLiteral("peerEditCaption"));
        connect(edit, &QAbstractButton::clicked, this, [this] { zone::spawn(editCaption()); });
        options.actions = {edit};
        return options;
    });
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("peerDetailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(16, 20, 16, 24);
    auto* columnHost = new QWidget(body);
    // The column is capped and centred by the stretches. In a viewport 800 pixels wide, 768 remain
    // inside the margins, the column takes 640 and each side gets 64.
    columnHost->setMaximumWidth(640);
    _column = new QVBoxLayout(columnHost);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    centre->addStretch(1);
    centre->addWidget(columnHost, 100);
    centre->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // The page is drawn first from the relation it was given, so it has content before any answer
    // from the directory. redraw() needs _column, so it cannot move further up.
    redraw();
    zone::spawn(loadHubInfo());
}

PeerDetailScreen::~PeerDetailScreen() = default;

QString PeerDetailScreen::tr_(const char* key) const { return _translate(QLatin1String(key)); }

// Searches the current content and not the whole page. After a redraw the old content still exists
// until its deferred deletion, and its buttons carry the same names.
QPushButton* PeerDetailScreen::actionButton(const QString& name) const {
    return _content ? _content->findChild<QPushButton*>(name) : nullptr;
}

// Builds new content beside the old, makes it current and then discards the old. The old one is
// hidden at once, so the two are not seen together, and deleted later, so an event still being
// handled in it does not lose its widget.
void PeerDetailScreen::redraw() {
    QWidget* old = _content;
    auto* content = new QWidget(_column->parentWidget());
    content->setObjectName(QStringLiteral("peerDetailContent"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    v->addWidget(peer_detail_parts::header(_relation, _translate, [this] { copyNodeId(); }, content));
    // The card can be null, in which case nothing is added and no gap is left for it.
    if (QWidget* card = peer_detail_parts::infoCard(_relation, _profile, _card, _translate, this, content)) v->addWidget(card);

    const ThemeData& theme = ThemeData::current();
    auto* actions = new QVBoxLayout;
    actions->setSpacing(12);
    const std::optional<NetworkMember>& member = _relation.member();
    const bool memberHasUrl = member && member->url() && !member->url()->isEmpty();
    const bool activeFollow = _relation.follow() && _relation.follow()->status == QLatin1String("active");
    // Besides permission to browse, one of the two routes in browse() must be open: a member with
    // an address, or an active follow. These tests have to match the ones there, or the button
    // would do nothing when pressed.
    if (_relation.canBrowseCatalog() && (memberHasUrl || activeFollow)) {
        QPushButton* b = peerActionButton(QStringLiteral("menu_book"), tr_("browse_library"), QStringLiteral("peerBrowse"), true,
                                          theme.colors.primary, content);
        connect(b, &QPushButton::clicked, this, [this] { zone::spawn(browse()); });
        actions->addWidget(b);
    }
    if (memberHasUrl) {
        QPushButton* b = peerActionButton(QStringLiteral("sync"), tr_("tooltip_sync"), QStringLiteral("peerSync"), false,
                                          theme.colors.primary, content);
        connect(b, &QPushButton::clicked, this, [this] { zone::spawn(sync()); });
        actions->addWidget(b);
    }
    // A follow that is still pending gets no unfollow button. A library that is both connected and
    // followed shows this button and the remove button, which undo different things.
    if (_relation.follow() && !_relation.followPending()) {
        QPushButton* b = peerActionButton(QStringLiteral("bookmark_remove"), tr_("lib_unfollow"), QStringLiteral("peerUnfollow"), false,
                                          theme.colors.error, content);
        connect(b, &QPushButton::clicked, this, [this] { zone::spawn(unfollow()); });
        actions->addWidget(b);
    }
    if (member) {
        QPushButton* b =
            peerActionButton(QStringLiteral("link_off"), tr_("delete"), QStringLiteral("peerRemove"), false, theme.colors.error, content);
        connect(b, &QPushButton::clicked, this, [this] { zone::spawn(removePairing()); });
        actions->addWidget(b);
    }
    v->addLayout(actions);
    v->addStretch(1);
    _column->addWidget(content);
    _content = content;
    // New buttons start enabled. If the directory's answer causes a redraw while a sync is
    // running, this disables them again.
    setBusy(_busy);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    emit redrawn();
}

// Stores the state before looking for buttons, so the next redraw() can pick it up. The names must
// match those given in redraw(); a button that the relation does not call for is simply not found
// and skipped.
void PeerDetailScreen::setBusy(bool busy) {
    _busy = busy;
    if (!_content) return;
    for (const char* name : {"peerBrowse", "peerSync", "peerUnfollow", "peerRemove"}) {
        if (QPushButton* b = actionButton(QLatin1String(name))) b->setEnabled(!busy);
    }
}

// Completes the page in two steps, each with its own redraw: the contact card if the follow is not
// pending, then the public profile if the directory is enabled. The node id is copied first, so it
// stays the same across the waits.
QCoro::Task<> PeerDetailScreen::loadHubInfo() {
    QPointer<PeerDetailScreen> self(this);
    HubDirectoryProvider& hub = _context.hubDirectory();
    const QString nodeId = _relation.nodeId();
    if (_relation.follow() && !_relation.followPending()) {
        const std::optional<ContactCard> card = co_await hub.contact().loadContactCardFor(nodeId);
        if (!self) co_return;
        if (card) {
            _card = *card;
            redraw();
        }
    }
    if (hub.hubEnabled()) {
        try {
            const std::optional<corewire::CoreHubProfile> profile = co_await _context.backends().network().hubDirectoryGetProfile(nodeId);
            if (!self) co_return;
            if (profile) {
                _profile = HubProfile::fromCore(*profile);
                // A picture from the profile is a last resort. One set on the member or already
                // held by the relation wins, and text that is not a JSON object is ignored,
                // leaving the relation as it was.
                const bool hasAvatar = (_relation.member() && _relation.member()->avatarConfig()) || _relation.hubAvatarConfig();
                if (!hasAvatar && _profile->avatarConfig) {
                    const QJsonDocument doc = QJsonDocument::fromJson(_profile->avatarConfig->toUtf8());
                    if (doc.isObject()) _relation = _relation.withHubAvatarConfig(AvatarConfig::fromJson(doc.object()));
                }
                redraw();
            }
        } catch (...) {
        }
        // Checked again because the request may also have ended in an exception, which jumps over
        // the check inside the try block.
        if (!self) co_return;
        // Started without waiting for it, so the loaded flag below does not mean that the name has
        // been refreshed.
        zone::spawn(hub.listing().refreshName(nodeId));
    }
    // Says that loading is over, not that something was found: it is also set with the directory
    // off or after a failed request. The signal is sent even though nothing was drawn, so a
    // listener learns of the end in those cases too.
    _hubInfoLoaded = true;
    emit redrawn();
}

void PeerDetailScreen::copyNodeId() {
    QApplication::clipboard()->setText(_relation.nodeId());
    AppSnackBar::success(this, tr_("copied"));
}

// Opens the catalogue by the better known route first: a member's address if there is one, else
// the directory page of an active follow. With neither it returns without doing anything. The
// relation is read before the push, so nothing of the page is used after the wait.
QCoro::Task<> PeerDetailScreen::browse() {
    ShellNavigator& navigator = _context.shellNavigator();
    const std::optional<NetworkMember>& member = _relation.member();
    if (member && member->url() && !member->url()->isEmpty()) {
        QVariantMap extra{{QStringLiteral("id"), member->id()},
                          {QStringLiteral("name"), _relation.name()},
                          {QStringLiteral("url"), *member->url()},
                          {QStringLiteral("hasRelayCredentials"), member->hasRelayCredentials()},
                          {QStringLiteral("nodeId"), _relation.nodeId()}};
        // A member with id 7 gives "/peers/7/books". The address and the other details travel in
        // the map, not in the path.
        const QString location = QStringLiteral("/peers/%1/books").arg(member->id());
        const QVariant value = extra;
        co_await navigator.push(location, value);
        co_return;
    }
    if (_relation.follow() && _relation.follow()->status == QLatin1String("active")) {
        // The node id is percent-encoded so that it stays a single path segment; a slash in it
        // would become %2F instead of splitting the route.
        const QString location = QStringLiteral("/directory/") + QString::fromLatin1(QUrl::toPercentEncoding(_relation.nodeId()));
        const QVariant none;
        co_await navigator.push(location, none);
    }
}

QCoro::Task<> PeerDetailScreen::sync() {
    QPointer<PeerDetailScreen> self(this);
    const std::optional<NetworkMember>& member = _relation.member();
    if (!member || !member->url()) co_return;
    // A copy keeps the address unchanged across the wait, during which loadHubInfo() may replace
    // _relation.
    const QString url = *member->url();
    std::optional<QString> failure;
    setBusy(true);
    try {
        co_await _context.backends().network().syncPeer(url, false);
    } catch (...) {
        // The exception is turned into text here and handled below, after the check of `self`.
        // Showing a message from this block would touch a page that may have closed.
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    setBusy(false);
    // A refused sync (no address on this network, the peer down) is said as such.
    if (failure) {
        // The log gets the detailed reason, while the user sees a general message.
        qWarning().noquote() << QStringLiteral("PeerDetail sync failed: ") + *failure;
        AppSnackBar::error(this, tr_("sync_failed"));
        co_return;
    }
    AppSnackBar::success(this, tr_("sync_started"));
}

// Ends the follow and closes the page if that worked. The buttons are disabled during the wait, so
// a second press cannot start another request, and they come back on before the outcome is
// handled.
QCoro::Task<> PeerDetailScreen::unfollow() {
    QPointer<PeerDetailScreen> self(this);
    HubDirectoryProvider& hub = _context.hubDirectory();
    setBusy(true);
    const bool ok = co_await hub.unfollow(_relation.nodeId());
    if (!self) co_return;
    setBusy(false);
    if (ok) {
        leave(QVariant());
        co_return;
    }
    // The follow is still there: the page stays and says why.
    const QString reason = hub.actionError().value_or(tr_("error_network"));
    // If the provider kept no error text, the general network error stands in, so the message does
    // not end after the colon.
    AppSnackBar::error(this, tr_("lib_unfollow_failed") + QStringLiteral(": ") + reason);
}

// Asks for a caption and gives one of three answers: no value if the dialog was cancelled, an
// empty string to remove the caption, or the new text. Callers must keep the first two apart,
// since one changes nothing and the other clears the caption.
QCoro::Task<std::optional<QString>> PeerDetailScreen::askCaption() {
    const std::optional<NetworkMember>& member = _relation.member();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("peerCaptionDialog"));
    dialog->setWindowTitle(tr_("peer_edit_caption"));
    auto* v = new QVBoxLayout(dialog);
    auto* title = new QLabel(tr_("peer_edit_caption"), dialog);
    QFont f = title->font();
    f.setPixelSize(17);
    f.setBold(true);
    title->setFont(f);
    v->addWidget(title);
    auto* label = new QLabel(tr_("peer_caption_label"), dialog);
    v->addWidget(label);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("peerCaptionField"));
    field->setPlaceholderText(tr_("peer_caption_hint"));
    field->setAccessibleName(tr_("peer_caption_label"));
    field->setText(member ? member->caption().value_or(QString()) : QString());
    field->setMinimumWidth(320);
    label->setBuddy(field);
    v->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* cancel = buttons->addButton(tr_("cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("peerCaptionCancel"));
    // Shared between the button handlers and this coroutine, so the value stays valid for
    // whichever of them lives longest. It starts without a value, and rejecting the dialog leaves
    // it so.
    auto answer = std::make_shared<std::optional<QString>>();
    // Removal is offered only if there is a caption to remove. Saving an emptied field has the
    // same effect, as it also yields an empty string.
    if (_relation.hasCaption()) {
        QPushButton* remove = buttons->addButton(tr_("remove"), QDialogButtonBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("peerCaptionRemove"));
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(ThemeData::current().colors.error)));
        connect(remove, &QPushButton::clicked, dialog, [dialog, answer] {
            *answer = QString();
            dialog->accept();
        });
    }
    QPushButton* save = buttons->addButton(tr_("save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("peerCaptionSave"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, dialog, [dialog, answer, field] {
        *answer = field->text().trimmed();
        dialog->accept();
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    v->addWidget(buttons);
    field->setFocus();
    co_await awaitDialog(dialog);
    dialog->deleteLater();
    const std::optional<QString> out = *answer;
    co_return out;
}

// The nested optional separates two questions. Without an outer value the dialog is shown; with
// one it is skipped and the inner value is taken as its answer, where no value means cancelled and
// an empty string means remove.
QCoro::Task<> PeerDetailScreen::editCaption(std::optional<std::optional<QString>> answer) {
    QPointer<PeerDetailScreen> self(this);
    std::optional<QString> result;
    if (answer) {
        result = *answer;
    } else {
        result = co_await askCaption();
        if (!self) co_return;
    }
    if (!result) co_return;
    const std::optional<NetworkMember>& member = _relation.member();
    // A library known only through the directory has no record here to carry a caption.
    if (!member) co_return;
    const QString text = *result;
    const int id = member->id();
    // The step captures by reference and is itself a named local. That works because id, text and
    // step all live in this coroutine's frame until the wait below is over.
    auto step = [&] { return _context.backends().network().updatePeerDisplayName(id, text); };
    std::optional<QString> failure = co_await failureText(step);
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, tr_("peer_caption_failed") + QStringLiteral(": ") + *failure);
        co_return;
    }
    // For the backend an empty text clears the caption, while the relation marks its absence by no
    // value, so "" becomes nullopt here.
    const std::optional<QString> caption = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    // The relation is rebuilt with the new caption and its other parts carried over, among them an
    // avatar that loadHubInfo() may have added. This happens after the backend accepted the
    // change, so a refused caption is not shown.
    LibraryRelation changed(_relation.nodeId(), _relation.displayName(), member->withCaption(caption), _relation.follow(),
                            _relation.hubAvatarConfig());
    _relation = changed;
    redraw();
    AppSnackBar::success(this, tr_(text.isEmpty() ? "peer_caption_removed" : "peer_caption_saved"));
}

QCoro::Task<bool> PeerDetailScreen::confirmRemoval() {
    loans_confirm::Question q;
    q.title = tr_("delete_contact_title");
    q.text = tr_("confirm_delete") + QLatin1Char(' ') + _relation.name() + QLatin1Char('?');
    // The extra paragraph appears for any follow, a pending one included, because the removal
    // concerns it too.
    if (_relation.follow()) q.text += QStringLiteral("\n\n") + tr_("delete_contact_unfollow_note");
    q.cancelLabel = tr_("cancel");
    q.confirmLabel = tr_("delete_contact_btn");
    q.destructive = true;
    co_return co_await loans_confirm::ask(this, q);
}

// Removes a connected library. A given `confirmed` stands for the dialog's answer and skips it;
// otherwise the user is asked. A library without a member record is left alone, before any
// question is put.
QCoro::Task<> PeerDetailScreen::removePairing(std::optional<bool> confirmed) {
    QPointer<PeerDetailScreen> self(this);
    const std::optional<NetworkMember>& member = _relation.member();
    if (!member) co_return;
    bool yes = false;
    if (confirmed) {
        yes = *confirmed;
    } else {
        yes = co_await confirmRemoval();
        if (!self) co_return;
    }
    if (!yes) co_return;
    // The ids are copied into the background task before leave() runs, as the page may be
    // destroyed by it. The page does not wait for the outcome, so "deleted" below says that
    // removal was started.
    zone::spawn(peerRemovalInBackground(&_context.hubDirectory(), _relation.nodeId(), member->id()));
    leave(QStringLiteral("deleted"));
}

// Closes the page with a result for whoever opened it. If there is nothing to go back to, as when
// the route was opened directly, it goes to the network page and the result is dropped.
void PeerDetailScreen::leave(const QVariant& result) {
    // Without this a second call, such as from an action that finishes late, would pop the page
    // underneath as well.
    if (_closed) return;
    _closed = true;
    ShellNavigator& navigator = _context.shellNavigator();
    if (navigator.canPop()) {
        navigator.pop(result);
    } else {
        navigator.go(QStringLiteral("/network"));
    }
}

// ---- Without a relation handed along

PeerDetailLoader::PeerDetailLoader(AppContext& context, int peerId, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("peerDetailLoader"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    // Loading starts at once, and the widget stays empty until load() adds either the detail
    // screen or a note.
    zone::spawn(load(peerId));
}

// Finds the peer by id and puts its detail screen into this widget. An id of 0 or less skips the
// request. A failed request and an unknown id end alike, with the note that details are missing;
// the failure is also logged.
QCoro::Task<> PeerDetailLoader::load(int peerId) {
    QPointer<PeerDetailLoader> self(this);
    std::optional<Peer> found;
    if (peerId > 0) {
        try {
            const QList<Peer> peers = co_await _context.backends().network().getPeers();
            for (const Peer& p : peers) {
                if (p.id == peerId) found = p;
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("PeerDetail: peers could not be read: ") + errorText(std::current_exception());
        }
        if (!self) co_return;
    }
    // Set before the outcome is looked at, so it is true for a missing peer as well as for a found
    // one.
    _finished = true;
    if (!found) {
        const ThemeProvider* theme = &_context.settings();
        const TranslateFn tr = TranslationService::lookupFor([theme] { return theme->locale(); });
        auto* note = new QLabel(tr(QStringLiteral("peer_details_missing")), this);
        note->setObjectName(QStringLiteral("peerDetailMissing"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        _layout->addWidget(note);
        co_return;
    }
    const QString nodeId =
        found->libraryUuid && !found->libraryUuid->isEmpty() ? *found->libraryUuid : QStringLiteral("peer_") + QString::number(found->id);
    // The follow is taken from the provider without a wait. If it gives none, the screen is built
    // without one and shows no unfollow button.
    std::optional<HubFollow> follow = _context.hubDirectory().loadedFollowFor(nodeId);
    LibraryRelation relation(nodeId, std::nullopt, NetworkMember::fromPeer(found->toJson()), follow);
    _screen = new PeerDetailScreen(_context, relation, this);
    _layout->addWidget(_screen);
}
