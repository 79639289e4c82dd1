/*
 * Draws the follow requests that wait for an answer, as tiles in a collapsible section and in a
 * bottom sheet. The section shows the list it was built with, while the sheet reads the provider
 * again on each change signal. A tile sends its answer through the provider's resolveFollow and
 * reads once, when built, whether an answer is already under way, so a new busy state needs a new
 * tile. Tiles can therefore be replaced while their work runs, which is why old widgets are
 * deleted later and the approval works from copies.
 */
#include "screens/network/my_network/hub_requests_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "theme/app_design.h"
#include "state/hub_directory_provider.h"
#include "screens/network/my_network/my_network_parts.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/library_avatar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"


namespace {

// Shared by the section and the sheet so both headings are formed alike: the title followed by the
// count, as in " (3)" for three requests.
QString hubRequestsHeading(const TranslateFn& translate, qsizetype count) {
    return translate(QStringLiteral("network_hub_requests_title")) + QStringLiteral(" (") + QString::number(count) +
           QLatin1Char(')');
}

}  // namespace

// The directory is asked only when the request carries no name at all. A name that is present but
// empty goes straight to the node id.
QString HubFollowRequestTile::shownName(const HubFollow& request, const HubDirectoryProvider& hub) {
    std::optional<QString> name = request.followerDisplayName;
    if (!name) name = hub.displayNameFor(request.followerNodeId);
    return (name && !name->isEmpty()) ? *name : request.followerNodeId;
}

// The look is settled here for good: the name, the busy state and the colours are read once, and
// nothing in the tile listens for changes.
HubFollowRequestTile::HubFollowRequestTile(HubFollow request, HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent)
    : QFrame(parent), _request(std::move(request)), _hub(hub) {
    const ThemeData& theme = ThemeData::current();
    setObjectName(QStringLiteral("hubFollowRequestTile_") + QString::number(_request.id));
    // The request's id makes the selector unique, so request 7 styles just
    // "hubFollowRequestTile_7" and none of its child frames. HexArgb keeps the border's
    // transparency, which the plain colour name would drop.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                      .arg(objectName(), theme.card.color.name(), theme.card.border.name(QColor::HexArgb)));
    // Follows the same order as shownName, but keeps `named` as well, because the font below
    // depends on whether a real name was found.
    std::optional<QString> given = _request.followerDisplayName;
    if (!given) given = hub.displayNameFor(_request.followerNodeId);
    const bool named = given && !given->isEmpty();
    const QString shown = named ? *given : _request.followerNodeId;
    const QString wants = translate(QStringLiteral("directory_wants_to_follow_you"));
    setAccessibleName(shown + QStringLiteral(", ") + wants);
    const bool busy = hub.follows().isResolvingFollow(_request.id);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 8, 8);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* avatar = new LibraryAvatar(std::nullopt, shown, 18, theme.colors.primary, theme.colors.onPrimary, this);
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = text_labels::wrapped(shown, this);
    name->setObjectName(QStringLiteral("hubRequestName"));
    // Caps a long name at about two lines: a line spacing of 17 gives 17 * 2 + 4 = 38 pixels.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    // A bare node id is set small and monospaced, so it reads as an identifier and not as a name.
    name->setStyleSheet(named ? QStringLiteral("font-weight: bold; background: transparent; border: none;")
                              : QStringLiteral("font-family: monospace; font-size: 12px; background: transparent; border: none;"));
    texts->addWidget(name);
    QLabel* line = text_labels::plain(wants, this);
    line->setStyleSheet(QStringLiteral("font-size: 12px; background: transparent; border: none; color: %1;")
                            .arg(theme.colors.onSurfaceVariant.name()));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    _menu = my_network_parts::iconButton(QStringLiteral("more_horiz"), theme.colors.onSurfaceVariant,
                                         translate(QStringLiteral("more_actions")), this);
    _menu->setObjectName(QStringLiteral("hubRequestMenu"));
    // The button has no action of its own, so a press opens the menu at once.
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setStyleSheet(style_sheets::noMenuIndicator());
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    auto* menu = new QMenu(_menu);
    QAction* blockAction = menu->addAction(material_icon::icon(QStringLiteral("block"), theme.colors.error, 18),
                                           translate(QStringLiteral("directory_block")));
    blockAction->setObjectName(QStringLiteral("hubRequestBlock"));
    connect(blockAction, &QAction::triggered, this, &HubFollowRequestTile::block);
    _menu->setMenu(menu);
    row->addWidget(_menu, 0, Qt::AlignTop);
    column->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _reject = new QPushButton(translate(QStringLiteral("directory_reject")), this);
    _reject->setObjectName(QStringLiteral("hubRequestReject"));
    _reject->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(_reject);
    _approve = new QPushButton(translate(QStringLiteral("directory_approve")), this);
    _approve->setObjectName(QStringLiteral("hubRequestApprove"));
    // While an answer is under way, a spinner takes the place of the check icon.
    if (busy) {
        auto* spinner = new ProgressSpinner(theme.colors.onPrimary, 14, 2, _approve);
        spinner->setObjectName(QStringLiteral("hubRequestBusy"));
        spinner->move(10, 0);
        _approve->setContentsMargins(28, 0, 0, 0);
        // The leading spaces push the text aside, leaving room for the spinner that lies over the
        // button's left end.
        _approve->setText(QStringLiteral("     ") + _approve->text());
    } else {
        _approve->setIcon(material_icon::icon(QStringLiteral("check"), theme.colors.onPrimary, 18));
    }
    buttons->addWidget(_approve);
    column->addLayout(buttons);
    // All three ways to answer are switched off together, so this tile cannot send a second answer
    // while the first is pending.
    for (QWidget* w : {static_cast<QWidget*>(_menu), static_cast<QWidget*>(_reject), static_cast<QWidget*>(_approve)}) {
        w->setEnabled(!busy);
    }
    // The button has no final height until the layout has run, so the move waits for the next turn
    // of the event loop. A height of 36 gives y = (36 - 14) / 2 = 11. With the button as context,
    // the call is dropped if the tile is deleted first.
    if (busy) {
        // Centred in the button once it has its size.
        QTimer::singleShot(0, _approve, [approve = _approve] {
            if (auto* s = approve->findChild<ProgressSpinner*>()) s->move(12, (approve->height() - 14) / 2);
        });
    }

    // The click handler returns at once and the answer runs on as a spawned task. Rejecting needs
    // no contact data, so it skips approve() and goes straight to resolveFollow.
    connect(_approve, &QPushButton::clicked, this, [this] { zone::spawn(approve()); });
    connect(_reject, &QPushButton::clicked, this,
            [this] { zone::spawn(my_network_parts::ignoreResult(_hub.follows().resolveFollow(_request.id, QStringLiteral("reject")))); });
}

// Takes the same path as rejecting; just the action word differs.
void HubFollowRequestTile::block() { zone::spawn(my_network_parts::ignoreResult(_hub.follows().resolveFollow(_request.id, QStringLiteral("block")))); }

QCoro::Task<> HubFollowRequestTile::approve() {
    // The tile may be rebuilt away while this runs: only the provider and the values are used.
    HubDirectoryProvider& hub = _hub;
    // Copied before the first suspension into the coroutine's own frame, which outlives the tile.
    // Past this point no member may be read.
    const HubFollow request = _request;
    // This has to finish before the answer goes out, because its result travels with it. No value
    // is passed on as it is, and the approval is still sent; an exception here leaves the request
    // unanswered.
    const std::optional<QString> sealed = co_await hub.contact().contactBlobForApproval(request);
    const QString action = QStringLiteral("approve");
    co_await hub.follows().resolveFollow(request.id, action, sealed);
}

// Builds the header and an empty body once; rebuild() then fills the body from the list given
// here. The list does not follow the provider, so new requests need a new section.
HubRequestsSection::HubRequestsSection(QList<HubFollow> requests, HubDirectoryProvider& hub, bool legacyNote,
                                       TranslateFn translate, QWidget* parent)
    : QFrame(parent), _requests(std::move(requests)), _hub(hub), _legacyNote(legacyNote), _translate(std::move(translate)) {
    const ThemeData& theme = ThemeData::current();
    setObjectName(QStringLiteral("hubRequestsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // The theme may have no errorContainer colour; the error colour then stands in, at the same
    // 0.3 opacity.
    auto* header = new TapCard(withAlpha(theme.colors.errorContainer.value_or(theme.colors.error), 0.3), QColor(), 10, this);
    header->setObjectName(QStringLiteral("hubRequestsHeader"));
    const QString title = hubRequestsHeading(_translate, _requests.size());
    header->setAccessibleName(title);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(my_network_parts::iconLabel(QStringLiteral("how_to_reg"), theme.colors.error, 20, header));
    QLabel* label = text_labels::plain(title, header);
    label->setObjectName(QStringLiteral("hubRequestsTitle"));
    label->setStyleSheet(QStringLiteral("font-weight: bold; background: transparent; color: %1;").arg(theme.colors.error.name()));
    // Lets clicks on the title fall through to the header card, whose tap folds and unfolds the
    // section.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    _arrow = new QToolButton(header);
    _arrow->setAutoRaise(true);
    _arrow->setFocusPolicy(Qt::NoFocus);
    // The arrow only shows the state: clicks pass through it to the header, and without focus it
    // stays out of the tab order.
    _arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_arrow);
    column->addWidget(header);
    connect(header, &TapCard::tapped, this, [this] { setExpanded(!_expanded); });

    _content = new QWidget(this);
    _body = new QVBoxLayout(_content);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(8);
    column->addWidget(_content);
    // Comes last because rebuild() uses the arrow, the content widget and its layout.
    rebuild();
}

// Rebuilds even when the value stays the same.
void HubRequestsSection::setExpanded(bool expanded) {
    _expanded = expanded;
    rebuild();
}

void HubRequestsSection::rebuild() {
    const ThemeData& theme = ThemeData::current();
    _arrow->setIcon(material_icon::icon(_expanded ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
                                        theme.colors.error, 20));
    // Taking an item out of the layout leaves its widget alive under the parent. It is hidden at
    // once, since deleteLater acts only back in the event loop and the old tile would otherwise
    // stay visible among the new ones. The layout item itself is ours to delete.
    while (QLayoutItem* item = _body->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _content->setVisible(_expanded);
    // A folded section holds no tiles at all; they are made anew when it unfolds.
    if (!_expanded) return;
    if (_legacyNote) {
        auto* note = new QLabel(_translate(QStringLiteral("hub_pending_legacy_note")), _content);
        note->setObjectName(QStringLiteral("hubPendingLegacyNote"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("font-size: 12px; font-style: italic; color: %1;").arg(theme.colors.onSurfaceVariant.name()));
        _body->addWidget(note);
    }
    // With five requests this makes tiles for indexes 0 and 1, and the button below appears
    // because 5 > 2. With exactly two, both are shown and there is no button.
    for (qsizetype i = 0; i < _requests.size() && i < kShownInSection; ++i) {
        _body->addWidget(new HubFollowRequestTile(_requests[i], _hub, _translate, _content));
    }
    if (_requests.size() > kShownInSection) {
        auto* all = new QPushButton(_translate(QStringLiteral("directory_requests_see_all")), _content);
        all->setObjectName(QStringLiteral("hubRequestsSeeAll"));
        all->setProperty("variant", QStringLiteral("text"));
        all->setIcon(material_icon::icon(QStringLiteral("chevron_right"), theme.colors.primary, 18));
        // Reversing the direction puts the chevron after the text.
        all->setLayoutDirection(Qt::RightToLeft);
        _body->addWidget(all, 0, Qt::AlignHCenter);
        // The sheet gets the provider and not this section's list, so it may show requests that
        // arrived after the section was built.
        connect(all, &QPushButton::clicked, this, [this] {
            zone::spawn(hub_follow_requests::showHubFollowRequestsSheet(this, _hub, _translate));
        });
    }
}

namespace hub_follow_requests {

namespace {

// The sheet's content, rebuilt from the provider's waiting requests on each of its changes.
class RequestsSheetContent final : public QWidget {
public:
    // Sets up the fixed heading and the scrolling list, then fills them. Making this widget the
    // connection's context ends the updates when the sheet's content is destroyed.
    RequestsSheetContent(HubDirectoryProvider& hub, TranslateFn translate) : _hub(hub), _translate(std::move(translate)) {
        setObjectName(QStringLiteral("hubRequestsSheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        _heading = new QLabel(this);
        _heading->setObjectName(QStringLiteral("hubRequestsSheetTitle"));
        _heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; background: transparent;"));
        column->addWidget(_heading);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget(scroll);
        _list = new QVBoxLayout(inner);
        _list->setContentsMargins(0, 0, 0, 0);
        _list->setSpacing(8);
        scroll->setWidget(inner);
        column->addWidget(scroll, 1);
        connect(&_hub, &HubDirectoryProvider::changed, this, [this] { rebuild(); });
        rebuild();
    }

    // Starts over from the provider's current list, so heading, count and tiles agree. A request
    // that has been answered disappears once the provider no longer lists it and signals a change.
    void rebuild() {
        const QList<HubFollow> requests = _hub.pendingRequests();
        const QString heading = hubRequestsHeading(_translate, requests.size());
        _heading->setText(heading);
        _heading->setAccessibleName(heading);
        // Deletion is put off because a change may be signalled while a tile's own click is still
        // being handled; deleting at once could destroy the button that sent it. The final stretch
        // has no widget, hence the check.
        while (QLayoutItem* item = _list->takeAt(0)) {
            if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
            delete item;
        }
        if (requests.isEmpty()) {
            auto* empty = new QLabel(_translate(QStringLiteral("directory_requests_empty")), _list->parentWidget());
            empty->setObjectName(QStringLiteral("hubRequestsEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            empty->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant.name()));
            _list->addWidget(empty);
        }
        for (const HubFollow& request : requests) {
            _list->addWidget(new HubFollowRequestTile(request, _hub, _translate, _list->parentWidget()));
        }
        // Takes up the spare height, so a few tiles stay at the top and are not spread over the
        // sheet.
        _list->addStretch(1);
    }

private:
    // Not owned; the provider has to outlive the sheet.
    HubDirectoryProvider& _hub;
    TranslateFn _translate;
    QLabel* _heading = nullptr;
    QVBoxLayout* _list = nullptr;
};

}  // namespace

QCoro::Task<> showHubFollowRequestsSheet(QWidget* context, HubDirectoryProvider& hub, TranslateFn translate) {
    auto* content = new RequestsSheetContent(hub, std::move(translate));
    QWidget* window = context->window();
    // Asks for seven tenths of the window's height, so a window 900 pixels high gives 630.
    content->setMinimumHeight(window ? window->height() * 7 / 10 : 400);
    ModalBottomSheet* sheet = ModalBottomSheet::open(context, content, ThemeData::current().bottomSheet.background, 20);
    // Without a sheet there is no closing to wait for, so the task ends at once.
    if (!sheet) co_return;
    // Keeps the task open until the sheet closes, so a caller can wait for that moment.
    co_await qCoro(sheet, &ModalOverlay::closed);
}

}  // namespace hub_follow_requests
