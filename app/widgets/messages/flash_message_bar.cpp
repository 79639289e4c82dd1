/*
 * Shows the flash messages that apply to the current route as a column of cards, plus a dialog
 * that lists every peer flash. A change in the provider or in a host leads to rebuild(), which
 * asks the provider what is visible, keeps the registered cards still listed, makes peer cards
 * anew and closes the departed cards last. Close buttons do not remove a card themselves: they
 * tell the provider, and the card goes when a rebuild no longer finds it listed. Content that is a
 * FlashContent gets its aboutToClose() before its card is deleted, from a rebuild as well as from
 * the bar's destructor. The dialog refills its list on the provider's same signal.
 */
#include "widgets/messages/flash_message_bar.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

#include "state/flash_hosts.h"
#include "state/theme_provider.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Applied on both sides, so a card is 24 pixels narrower than the bar.
constexpr int kCardMarginH = 12;
constexpr int kGapBelow = 6;
// A desktop window has no status bar over its content: the inset is nothing.
constexpr int kStatusBarInset = 0;

// Gives zone::spawn() a task without a result. The location and the extra are taken by value,
// because the caller's temporaries are gone while the push is still pending.
QCoro::Task<> pushLocation(ShellNavigator* navigator, QString location, QVariant extra) {
    co_await navigator->push(location, extra);
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("flashTitle"));
    label->setWordWrap(true);
    label->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurface.name()));
    return label;
}

// A single line ending with an ellipsis when the text is too long.
class ElidedLabel final : public QLabel {
public:
    // With more than one line the text wraps, and the ellipsis is worked out for all lines
    // together. The tooltip keeps the full text within reach when the label shows less.
    ElidedLabel(QString text, int lines, QWidget* parent) : QLabel(parent), _full(std::move(text)), _lines(lines) {
        setObjectName(QStringLiteral("flashTitle"));
        setWordWrap(lines > 1);
        setMinimumWidth(40);
        // Ignoring the width hint lets the layout shrink the label down to 40 pixels; otherwise a
        // long name would claim its full width from the buttons beside it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(_full);
        setToolTip(_full);
    }
    QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QFontMetrics metrics(font());
        // Cuts from the full text each time, so words come back when the label grows. One line
        // gets the plain width. Two lines at width 200 with an average character of 7 get 400 - 28
        // = 372 pixels, the difference making up for the space lost where a line breaks between
        // words.
        setText(metrics.elidedText(_full, Qt::ElideRight, width() * _lines - (_lines > 1 ? metrics.averageCharWidth() * 4 : 0)));
    }

private:
    QString _full;
    int _lines;
};

void announce(QWidget* card) {
    flash_parts::markLive(card);
    // The live mark is set in any case, but the alert is sent only while an assistive client is
    // active. The event can live on the stack because updateAccessibility() does not take
    // ownership of it.
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(card, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

QString peerTitle(const ThemeProvider& settings, const EphemeralPeerFlash& flash) {
    const QString key = flash.isPending ? QStringLiteral("flash_peer_pending") : QStringLiteral("flash_peer_connected");
    return flash_parts::text(settings, key) + u' ' + flash.name;
}

// The label has to agree with openTarget(), which branches on the same flag: pending flashes lead
// to the requests, the others to the peer's books.
QString peerActionLabel(const ThemeProvider& settings, const EphemeralPeerFlash& flash) {
    return flash.isPending ? flash_parts::text(settings, QStringLiteral("flash_peer_review"))
                           : flash_parts::text(settings, QStringLiteral("flash_peer_browse"));
}

QString peerIcon(const EphemeralPeerFlash& flash) {
    return flash.isPending ? QStringLiteral("person_add") : QStringLiteral("people");
}

// Builds one of two layouts from the same badge, title, action and close button: a single row, or
// a taller card that also invites the user to fill in a contact card. The settings and the flash
// provider must be set; the navigator, the hosts and the hub may be null.
QWidget* peerCard(const FlashBarServices& s, const EphemeralPeerFlash& flash, QWidget* parent) {
    // A pending peer never gets the invitation, and without a hub there is none either.
    const bool invite = !flash.isPending && s.hosts && s.hosts->hub && s.hosts->hub->shouldInviteContactCard();
    auto* card = new FlashCard(parent);
    card->setObjectName(invite ? QStringLiteral("flashPeerInviteCard") : QStringLiteral("flashPeerCard"));
    card->setProperty("flashPeerId", flash.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    auto* badge = flash_parts::iconBadge(peerIcon(flash), card);
    ShellNavigator* navigator = s.navigator;
    // Copies the flash, since the list it comes from is local to rebuildOnce() and is gone when
    // the button is pressed.
    auto open = [navigator, flash] {
        if (navigator) flash_bar::openTarget(*navigator, flash);
    };
    auto* action = flash_parts::textButton(peerActionLabel(*s.settings, flash), open, card);
    action->setObjectName(QStringLiteral("flashPeerAction"));
    FlashMessageProvider* flashes = s.flashes;
    const int id = flash.id;
    // Needs only the provider and the id. The card is taken away by a later rebuild, not here.
    auto* close = flash_parts::closeButton(*s.settings, [flashes, id] { flashes->dismissEphemeral(id); }, card);
    auto* title = new ElidedLabel(peerTitle(*s.settings, flash), invite ? 2 : 1, card);
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                             .arg(ThemeData::current().colors.onSurface.name(), invite ? QStringLiteral("700")
                                                                                       : QStringLiteral("500")));
    // The plain card ends here; everything below belongs to the invitation.
    if (!invite) {
        row->addWidget(badge, 0, Qt::AlignVCenter);
        row->addWidget(title, 1);
        row->addWidget(action);
        row->addWidget(close);
        return card;
    }
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(title);
    auto* hint = new QLabel(flash_parts::text(*s.settings, QStringLiteral("flash_peer_contact_invite")), card);
    hint->setObjectName(QStringLiteral("flashPeerInviteHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant.name()));
    column->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* contact = new QPushButton(flash_parts::text(*s.settings, QStringLiteral("contact_prompt_action")), card);
    contact->setObjectName(QStringLiteral("flashContactCardButton"));
    contact->setCursor(Qt::PointingHandCursor);
    const ThemeData& theme = ThemeData::current();
    QColor tonal = theme.colors.primary;
    tonal.setAlphaF(0.16);
    contact->setStyleSheet(style_sheets::filledButton(tonal, theme.colors.primary.name(), {.radius = 16, .paddingV = 6, .paddingH = 14, .weight = 600}));
    auto sheet = s.showContactCardSheet;
    // The card is the context object, so the connection ends with it. An unset sheet function
    // makes the button do nothing.
    QObject::connect(contact, &QPushButton::clicked, card, [sheet, card] {
        if (sheet) sheet(card);
    });
    buttons->addWidget(contact);
    buttons->addWidget(action);
    buttons->addStretch(1);
    column->addLayout(buttons);
    row->addLayout(column, 1);
    row->addWidget(close, 0, Qt::AlignTop);
    return card;
}

// The translucent row standing for the peer flashes beyond the first three.
class SeeMoreRow final : public FlashCard {
public:
    // The count is the number of flashes left out, so 4 gives a label that starts with "+ 4 ". The
    // services are copied because the dialog is opened from them later, on a click or a key.
    SeeMoreRow(const FlashBarServices& services, int count, QWidget* parent)
        : FlashCard(parent, 0.7), _services(services) {
        setObjectName(QStringLiteral("flashSeeMoreRow"));
        setProperty("count", count);
        setCursor(Qt::PointingHandCursor);
        // The row is a plain frame, which takes no focus by default; without this the key handler
        // below would get no keys.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(flash_parts::text(*services.settings, QStringLiteral("flash_peer_see_more_semantic")));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        auto* label = new QLabel(QStringLiteral("+ %1 ").arg(count) +
                                     flash_parts::text(*services.settings, QStringLiteral("flash_peer_see_more")),
                                 this);
        label->setObjectName(QStringLiteral("flashSeeMoreLabel"));
        label->setAlignment(Qt::AlignCenter);
        // Lets clicks on the text reach the row itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(style_sheets::semiboldInk(ThemeData::current().colors.primary.name()));
        layout->addWidget(label);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A widget also receives the release of a press that has moved off it, so the position is
        // checked: dragging away before letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) showAllDialog();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            showAllDialog();
            return;
        }
        FlashCard::keyPressEvent(event);
    }

private:
    // The row serves only to find its window. The dialog belongs to that window, so it stays open
    // when a rebuild deletes the row.
    void showAllDialog() { PeerConnectionsDialog::open(this, _services); }

    FlashBarServices _services;
};

}  // namespace

namespace flash_bar {

// A pending flash goes to the connection requests and carries no extra data. Any other goes to its
// peer's books, so id 7 opens "/peers/7/books". The navigator must stay alive until the spawned
// push has ended.
void openTarget(ShellNavigator& navigator, const EphemeralPeerFlash& flash) {
    if (flash.isPending) {
        zone::spawn(pushLocation(&navigator, QStringLiteral("/requests?tab=requests&sub=connections"), QVariant()));
        return;
    }
    QVariantMap extra;
    extra.insert(QStringLiteral("id"), flash.id);
    extra.insert(QStringLiteral("name"), flash.name);
    // An absent url or library id is sent as an empty string, so the keys are present in every
    // case.
    extra.insert(QStringLiteral("url"), flash.url.value_or(QString()));
    extra.insert(QStringLiteral("hasRelayCredentials"), flash.hasRelayCredentials);
    extra.insert(QStringLiteral("nodeId"), flash.libraryUuid.value_or(QString()));
    zone::spawn(pushLocation(&navigator, QStringLiteral("/peers/%1/books").arg(flash.id), extra));
}

}  // namespace flash_bar

// The flash provider and the settings must be set and outlive the bar. The hosts, and each host
// among them, may be missing.
FlashMessageBar::FlashMessageBar(FlashBarServices services, QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _column(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("flashMessageBar"));
    _column->setContentsMargins(kCardMarginH, 0, kCardMarginH, kGapBelow);
    _column->setSpacing(6);
    // Keeps the bar from being made smaller than its cards need.
    _column->setSizeConstraint(QLayout::SetMinimumSize);
    connect(_services.flashes, &FlashMessageProvider::changed, this, &FlashMessageBar::rebuild);
    // The conditions of the messages and the invitation on peer cards read these hosts, so a
    // change there can alter what is shown without any change to the flashes themselves.
    if (FlashHosts* hosts = _services.hosts) {
        if (hosts->hub) connect(hosts->hub.get(), &HubDirectoryFlashHost::changed, this, &FlashMessageBar::rebuild);
        if (hosts->household) connect(hosts->household.get(), &HouseholdFlashHost::changed, this, &FlashMessageBar::rebuild);
        if (hosts->metadataFill)
            connect(hosts->metadataFill.get(), &MetadataFillFlashHost::changed, this, &FlashMessageBar::rebuild);
    }
    rebuild();
}

FlashMessageBar::~FlashMessageBar() {
    // Comes first, because a hook run below may dismiss its message, and the resulting signal must
    // not start a rebuild in a bar that is being destroyed.
    disconnect(_services.flashes, nullptr, this, nullptr);
    // The content finishes its work (a typed name is saved) before the children go.
    for (const QPointer<QWidget>& card : std::as_const(_registered)) {
        // Only the hooks run here; the cards are children of the bar and are deleted with it.
        if (card) closeRegisteredCard(card);
    }
}

// A property that was not set reads as false.
bool FlashMessageBar::applyTopInset() const { return property("applyTopInset").toBool(); }

QList<QWidget*> FlashMessageBar::cards() const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& card : _shown) {
        if (card) out.append(card);
    }
    return out;
}

bool FlashMessageBar::event(QEvent* event) {
    // Setting a dynamic property sends this event to the widget, so a change of the inset takes
    // effect without a separate setter.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "applyTopInset") {
        rebuild();
    }
    return QWidget::event(event);
}

void FlashMessageBar::closeRegisteredCard(QWidget* card) {
    // The search goes through all levels, so the content is found however deep it sits. A card
    // without such content has nothing to finish.
    for (FlashContent* content : card->findChildren<FlashContent*>()) content->aboutToClose();
}

// Makes the card but does not place it; rebuildOnce() adds it to the column and remembers it under
// its id, so two definitions with the same id would share one card.
QWidget* FlashMessageBar::registeredCard(const FlashMessageDefinition& definition) {
    auto* card = new FlashCard(this);
    card->setObjectName(QStringLiteral("flashCard"));
    card->setProperty("flashId", definition.id);
    FlashMessageProvider* flashes = _services.flashes;
    const QString id = definition.id;
    // Captures the provider and the id, not the card, so content may keep this callback and call
    // it even while the card is on its way out.
    auto dismiss = [flashes, id] { flashes->dismiss(id); };
    QWidget* content = nullptr;
    if (definition.builder) {
        content = definition.builder(card, dismiss);
    } else {
        content = new QWidget(card);
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(titleLabel(flash_parts::text(*_services.settings, definition.titleKey), content), 1);
        // The button needs both a label and a route; with only one of them the card shows its
        // title alone.
        if (definition.actionKey && definition.actionRoute) {
            ShellNavigator* navigator = _services.navigator;
            const QString route = *definition.actionRoute;
            auto* action = flash_parts::textButton(flash_parts::text(*_services.settings, *definition.actionKey),
                                                   [navigator, route] {
                                                       if (navigator) navigator->go(route);
                                                   },
                                                   content);
            action->setObjectName(QStringLiteral("flashAction"));
            row->addWidget(action);
        }
    }
    auto* close = flash_parts::closeButton(*_services.settings, dismiss, card);
    if (definition.customLayout) {
        auto* layout = new QVBoxLayout(card);
        // The wide right margin keeps the content clear of the close button: with the button 6
        // pixels from the edge, 30 pixels are left for it.
        layout->setContentsMargins(14, 12, 36, 12);
        if (content) layout->addWidget(content);
        // Laid over the top right corner, above the content.
        close->raise();
        // The close button is in no layout, so this filter puts it back in the corner whenever the
        // card is resized or shown. On a card 300 wide, a button 24 wide goes to x = 300 - 24 - 6
        // = 270. Returning false lets the card handle the event as usual, and as a child of the
        // card the filter is deleted with it.
        struct Corner final : QObject {
            QToolButton* button;
            explicit Corner(QToolButton* b, QObject* parent) : QObject(parent), button(b) {}
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                    auto* w = static_cast<QWidget*>(watched);
                    button->move(w->width() - button->width() - 6, 6);
                    button->raise();
                }
                return false;
            }
        };
        card->installEventFilter(new Corner(close, card));
    } else {
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 8, 8);
        row->setSpacing(10);
        row->addWidget(flash_parts::iconBadge(definition.icon, card), 0, Qt::AlignVCenter);
        if (content) row->addWidget(content, 1);
        row->addWidget(close, 0, Qt::AlignVCenter);
    }
    return card;
}

void FlashMessageBar::rebuild() {
    // A rebuild asked while one runs (a close hook dismissing) runs right after it.
    if (_rebuilding) {
        _rebuildAgain = true;
        return;
    }
    _rebuilding = true;
    do {
        // Cleared before the pass, so several requests during one pass lead to a single further
        // pass, and the loop ends with the first pass that brings none.
        _rebuildAgain = false;
        rebuildOnce();
    } while (_rebuildAgain);
    _rebuilding = false;
}

// The steps depend on their order: sort out the departed cards, empty the column, fill it in the
// order registered, peers, row, then show and announce, and run the close hooks last.
void FlashMessageBar::rebuildOnce() {
    // Without a navigator the provider is asked with an empty path.
    const QString path = _services.navigator ? locationPath(_services.navigator->location()) : QString();
    const QList<FlashMessageDefinition> visible = _services.flashes->getVisibleFlashes(this, path);
    const QList<EphemeralPeerFlash> peers = _services.flashes->visibleEphemeralFlashesOn(path);
    const int overflow = _services.flashes->ephemeralOverflowCountOn(path);

    // Registered cards stay as long as they are listed, so an editor keeps what was typed.
    QSet<QString> wanted;
    for (const FlashMessageDefinition& d : visible) wanted.insert(d.id);
    QList<QPointer<QWidget>> leaving;
    for (auto it = _registered.begin(); it != _registered.end();) {
        // Also drops entries whose card has been deleted elsewhere. The entry goes now and its
        // hook runs later, so if the id is listed again in the next pass it gets a new card.
        if (!it.value() || !wanted.contains(it.key())) {
            if (it.value()) leaving.append(it.value());
            it = _registered.erase(it);
        } else {
            ++it;
        }
    }
    // Peer cards and the row keep no state: made anew (deleted later, a tap may be running).
    for (const QPointer<QWidget>& card : std::as_const(_transient)) {
        if (!card) continue;
        card->hide();
        card->deleteLater();
    }
    // The loop after this deletes layout items only, not the widgets in them, so the registered
    // cards survive and are added again below in their listed order.
    _transient.clear();
    while (_column->count() > 0) delete _column->takeAt(0);
    _shown.clear();

    // A hidden bar takes no room in its parent's layout. The departed cards still have to run
    // their hooks before the return.
    if (visible.isEmpty() && peers.isEmpty()) {
        setVisible(false);
        finishLeaving(leaving);
        return;
    }
    _column->setContentsMargins(kCardMarginH, applyTopInset() ? kStatusBarInset : 0, kCardMarginH, kGapBelow);
    QList<QWidget*> fresh;
    for (const FlashMessageDefinition& definition : visible) {
        // For a new id this creates an empty entry, which the reference then fills; a card kept
        // from an earlier pass is used as it is, with whatever was typed in it.
        QPointer<QWidget>& slot = _registered[definition.id];
        if (!slot) {
            slot = registeredCard(definition);
            fresh.append(slot);
        }
        _column->addWidget(slot);
        _shown.append(slot);
    }
    for (const EphemeralPeerFlash& flash : peers) {
        QWidget* card = peerCard(_services, flash, this);
        _transient.append(card);
        _column->addWidget(card);
        _shown.append(card);
        fresh.append(card);
    }
    // The row is left out of the fresh cards, so it is not announced.
    if (overflow > 0) {
        auto* row = new SeeMoreRow(_services, overflow, this);
        _transient.append(row);
        _column->addWidget(row);
        _shown.append(row);
    }
    for (const QPointer<QWidget>& card : std::as_const(_shown)) {
        if (card) card->show();
    }
    setVisible(true);
    // Registered cards kept from an earlier pass are not announced again. This comes after show(),
    // so the alert concerns a card that is on screen.
    for (QWidget* card : fresh) announce(card);
    finishLeaving(leaving);
}

void FlashMessageBar::finishLeaving(const QList<QPointer<QWidget>>& cards) {
    // Last: a close hook may dismiss its message, which runs a rebuild of its own.
    for (const QPointer<QWidget>& card : cards) {
        if (!card) continue;
        // Take a name card closed with a new name typed: its hook saves, and the save calls
        // dismiss() once more. If that signals a change, rebuild() finds itself running and only
        // asks for another pass.
        card->hide();
        closeRegisteredCard(card);
        // Checked again because the hook may have led to the card's deletion. It is deleted later
        // since a button inside the card may have started all this and still be handling its
        // click.
        if (card) card->deleteLater();
    }
}

// The dialog.

PeerConnectionsDialog* PeerConnectionsDialog::open(QWidget* hostContext, const FlashBarServices& services) {
    QWidget* host = hostContext ? hostContext->window() : nullptr;
    if (!host) return nullptr;
    auto* dialog = new PeerConnectionsDialog(host, services);
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    return dialog;
}

PeerConnectionsDialog::PeerConnectionsDialog(QWidget* host, const FlashBarServices& services)
    : ModalOverlay(host), _services(services) {
    setObjectName(QStringLiteral("peerConnectionsDialog"));
    const ThemeData& theme = ThemeData::current();
    panel()->setObjectName(QStringLiteral("peerConnectionsPanel"));
    // Relies on the overlay's panel being a RoundedPanel, as the cast does not check it.
    auto* rounded = static_cast<RoundedPanel*>(panel());
    // A theme without a dialog background of its own falls back to the surface colour.
    rounded->setBackground(theme.dialog.background.isValid() ? theme.dialog.background : theme.colors.surface);
    rounded->setRadii(20, 20);
    panelLayout()->setContentsMargins(24, 20, 16, 12);
    panelLayout()->setSpacing(12);
    auto* title = new QLabel(flash_parts::text(*_services.settings, QStringLiteral("flash_peer_dialog_title")), panel());
    title->setObjectName(QStringLiteral("peerConnectionsTitle"));
    title->setAccessibleDescription(QStringLiteral("header"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; color: %1;").arg(theme.colors.onSurface.name()));
    panelLayout()->addWidget(title);
    _list = new QWidget(panel());
    _list->setObjectName(QStringLiteral("peerConnectionsList"));
    // The layout installs itself on the list widget, which owns it; fillList() gets it back
    // through layout().
    new QVBoxLayout(_list);
    _list->layout()->setContentsMargins(0, 0, 0, 0);
    _list->layout()->setSpacing(0);
    panelLayout()->addWidget(_list);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* dismissAll = flash_parts::textButton(flash_parts::text(*_services.settings, QStringLiteral("flash_peer_dismiss_all")),
                                               [this] {
                                                   _services.flashes->dismissAllEphemeral();
                                                   close();
                                               },
                                               panel());
    dismissAll->setObjectName(QStringLiteral("peerConnectionsDismissAll"));
    auto* closeButton = flash_parts::textButton(flash_parts::text(*_services.settings, QStringLiteral("close")),
                                                [this] { close(); }, panel());
    closeButton->setObjectName(QStringLiteral("peerConnectionsClose"));
    actions->addWidget(dismissAll);
    actions->addWidget(closeButton);
    panelLayout()->addLayout(actions);
    // Keeps an open dialog in step when flashes arrive or are dismissed elsewhere.
    connect(_services.flashes, &FlashMessageProvider::changed, this, &PeerConnectionsDialog::fillList);
    fillList();
}

// Makes the whole list anew from every peer flash, whatever the route, whereas the bar asks for
// those visible on the current path.
void PeerConnectionsDialog::fillList() {
    auto* layout = static_cast<QVBoxLayout*>(_list->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // A row's own close button can bring us here through the provider's signal, so
            // deleting the row at once would destroy the button during its click. The layout item
            // has no such tie and is deleted directly below.
            w->deleteLater();
        }
        delete item;
    }
    const ThemeData& theme = ThemeData::current();
    const QList<EphemeralPeerFlash> flashes = _services.flashes->allEphemeralFlashes();
    // An empty list keeps a strip of 32 pixels between the title and the buttons.
    if (flashes.isEmpty()) {
        auto* empty = new QWidget(_list);
        empty->setObjectName(QStringLiteral("peerConnectionsEmpty"));
        empty->setFixedHeight(32);
        layout->addWidget(empty);
    }
    for (qsizetype i = 0; i < flashes.size(); ++i) {
        const EphemeralPeerFlash flash = flashes[i];
        // Dividers stand only between rows, so three flashes get two.
        if (i > 0) {
            auto* divider = new QFrame(_list);
            divider->setFixedHeight(1);
            divider->setStyleSheet(style_sheets::fill(theme.dividerColor));
            layout->addWidget(divider);
        }
        auto* row = new QWidget(_list);
        row->setObjectName(QStringLiteral("peerConnectionRow"));
        row->setProperty("flashPeerId", flash.id);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        h->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setPixmap(material_icon::pixmap(peerIcon(flash), theme.colors.primary, 24, row->devicePixelRatioF()));
        h->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedLabel(flash.name, 1, row);
        name->setStyleSheet(style_sheets::ink(theme.colors.onSurface.name()));
        texts->addWidget(name);
        if (flash.isPending) {
            auto* hint = new QLabel(flash_parts::text(*_services.settings, QStringLiteral("flash_peer_pending_hint")), row);
            hint->setObjectName(QStringLiteral("peerConnectionHint"));
            hint->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
            texts->addWidget(hint);
        }
        h->addLayout(texts, 1);
        ShellNavigator* navigator = _services.navigator;
        auto* action = flash_parts::textButton(peerActionLabel(*_services.settings, flash),
                                               [this, navigator, flash] {
                                                   // The dialog is closed before the navigation so that
                                                   // it does not stay over the page being opened.
                                                   close();
                                                   if (navigator) flash_bar::openTarget(*navigator, flash);
                                               },
                                               row);
        action->setObjectName(QStringLiteral("peerConnectionAction"));
        h->addWidget(action);
        FlashMessageProvider* provider = _services.flashes;
        auto* dismiss = flash_parts::closeButton(*_services.settings,
                                                 [this, provider, id = flash.id] {
                                                     provider->dismissEphemeral(id);
                                                     // Asked after the dismissal, so that removing the
                                                     // last flash closes the dialog too.
                                                     if (provider->allEphemeralFlashes().isEmpty()) close();
                                                 },
                                                 row);
        h->addWidget(dismiss);
        layout->addWidget(row);
    }
    // The number of rows sets the height, so the panel is measured and centred again after each
    // refill.
    placePanel();
}

void PeerConnectionsDialog::placePanel() {
    QWidget* host = parentWidget();
    if (!host) return;
    // The overlay covers the whole host; only the panel inside it is sized and centred.
    setGeometry(host->rect());
    // Leaves 24 pixels free on each side up to a width of 520: a host of 1000 gives 520, one of
    // 500 gives 452. A host of 220 would give 172, which the next line raises to 200.
    const int width = std::min(520, host->width() - 48);
    panel()->setFixedWidth(std::max(width, 200));
    // Comes after the width is fixed, because the height depends on it.
    panel()->adjustSize();
    const QSize size = panel()->size();
    // Centred, but never closer than 24 pixels to the top: in a host 320 high, a panel of 300
    // would start at 10 and is moved down to 24.
    panel()->move((host->width() - size.width()) / 2, std::max(24, (host->height() - size.height()) / 2));
}
