/*
 * Shows the notifications held by a provider, with filter chips above and the actions to mark all
 * read and clear all in the app bar. Data flows one way: a tap, a dismissal or a chip calls the
 * provider, and its changed signal leads to rebuild(), which derives the bar, the chips and the
 * body afresh. The screen itself remembers only which bar actions are on offer. Provider calls and
 * navigation run as spawned coroutines, so those that use the screen after a wait hold a QPointer
 * to it and check it first.
 */
#include "screens/notifications/notifications_screen.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/peers_backend.h"
#include "state/notification_provider.h"
#include "state/theme_provider.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/notifications/notification_rules.h"
#include "screens/notifications/notification_tile.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/controls/busy_page.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/filter_chip_style.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Indexes into the stacked body; they have to match the order in which the constructor adds the
// pages.
enum BodyPage { Busy = 0, Empty = 1, List = 2 };

// One filter chip. `enabled` points to the setting that shows or hides it; with none, the chip is
// shown whatever the settings.
struct NotificationChipSpec {
    const char* key;
    const char* category;  // none: all
    bool (ThemeProvider::*enabled)() const;
};

// In display order. The category is what the provider filters by, and it also ends the chip's
// object name.
const NotificationChipSpec kChips[] = {
    {"notifications_filter_all", nullptr, nullptr},
    {"notifications_filter_connections", "connections", &ThemeProvider::notifConnectionsEnabled},
    {"notifications_filter_loans", "loans", &ThemeProvider::notifLoansEnabled},
    {"notifications_filter_discoveries", "discoveries", &ThemeProvider::notifDiscoveriesEnabled},
};

}  // namespace

// Builds the fixed parts once. The first rebuild() comes after the body, the view and the app bar
// slot exist, since it uses all three, and loading is put off to the event loop so the page can
// appear first.
NotificationsScreen::NotificationsScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("notificationsScreen"));
    // The clock can be supplied from outside, which fixes the relative times; otherwise it is the
    // system's.
    if (!_deps.now) _deps.now = [] { return QDateTime::currentDateTime(); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* chipScroll = new QScrollArea(this);
    chipScroll->setObjectName(QStringLiteral("notificationsFilterBar"));
    // The 16 covers the chip row's top and bottom margins of 8 each.
    chipScroll->setFixedHeight(filter_chip::kMinimumHeight + 16);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFocusPolicy(Qt::NoFocus);
    auto* chipHost = new QWidget;
    _chipRow = new QHBoxLayout(chipHost);
    _chipRow->setContentsMargins(16, 8, 16, 8);
    _chipRow->setSpacing(8);
    chipScroll->setWidget(chipHost);
    outer->addWidget(chipScroll);

    _body = new QStackedWidget(this);
    _body->addWidget(makeBusyPage(QStringLiteral("notificationsLoading")));
    PremiumEmptyState::Options empty;
    empty.title = tr(QStringLiteral("notifications_empty"));
    empty.message = tr(QStringLiteral("notifications_empty_desc"));
    empty.icon = QStringLiteral("notifications_none");
    auto* emptyState = new PremiumEmptyState(std::move(empty));
    emptyState->setObjectName(QStringLiteral("notificationsEmpty"));
    _body->addWidget(emptyState);
    _model = new NotificationListModel(this);
    _view = new NotificationListView;
    _view->setObjectName(QStringLiteral("notificationsList"));
    _view->setRowModel(_model);
    _view->setCloseLabel(tr(QStringLiteral("notifications_dismiss")));
    // The row number is turned into an id at once, before the call starts, because rows may move
    // while it runs.
    connect(_view, &NotificationListView::dismissed, this, [this](int row) {
        zone::spawn(_deps.notifications->dismiss(_model->row(row).notification.id));
    });
    connect(_view, &NotificationListView::tapped, this, [this](int row) {
        // A copy: what the tap starts may change the list.
        const corewire::CoreNotification n = _model->row(row).notification;
        onTapped(n);
    });
    _body->addWidget(_view);
    outer->addWidget(_body, 1);

    // The slot runs this builder again on each rebuild of the bar, so the two offer flags are read
    // at that time, not captured now.
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = tr(QStringLiteral("notifications_title"));
        // The page is built before the router pushes it: the bar cannot tell by itself.
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), tr(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("notificationsBack"));
        back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        if (_offerMarkAll) {
            QAbstractButton* markAll = buildHeaderIconButton(QStringLiteral("done_all"), tr(QStringLiteral("notifications_mark_all_read")));
            markAll->setObjectName(QStringLiteral("notificationsMarkAllRead"));
            connect(markAll, &QAbstractButton::clicked, this, [this] { zone::spawn(_deps.notifications->markAllRead()); });
            options.actions.append(markAll);
        }
        if (_offerClearAll) {
            QAbstractButton* clear = buildHeaderIconButton(QStringLiteral("cleaning_services"), tr(QStringLiteral("notifications_clear_all")));
            clear->setObjectName(QStringLiteral("notificationsClearAll"));
            connect(clear, &QAbstractButton::clicked, this, &NotificationsScreen::confirmClearAll);
            options.actions.append(clear);
        }
        return options;
    });

    connect(_deps.notifications, &NotificationProvider::changed, this, &NotificationsScreen::rebuild);
    if (_deps.settings) {
        connect(_deps.settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
            // Other settings do not touch the chips, so only a change of the notification settings
            // rebuilds.
            if (what & ThemeProvider::Setting::Notifications) rebuild();
        });
    }
    rebuild();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { zone::spawn(open()); });
}

// Hides QObject::tr. Without a translator the key itself is shown.
QString NotificationsScreen::tr(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// Loads the list, then marks everything read if something is unread: opening the screen counts as
// reading it. The page may be closed during the load, hence the check before going on.
QCoro::Task<> NotificationsScreen::open() {
    QPointer<NotificationsScreen> self(this);
    NotificationProvider* provider = _deps.notifications;
    co_await provider->loadNotifications();
    if (!self) co_return;
    if (provider->unreadCount() > 0) zone::spawn(provider->markAllRead());
}

// Null while nothing is unread, as the button is then not built.
QAbstractButton* NotificationsScreen::markAllReadAction() const {
    return findChild<QAbstractButton*>(QStringLiteral("notificationsMarkAllRead"));
}

QAbstractButton* NotificationsScreen::clearAllAction() const {
    return findChild<QAbstractButton*>(QStringLiteral("notificationsClearAll"));
}

// The bar is rebuilt only when one of its actions appears or goes, the chips and the body on each
// call. Going from 3 unread to 2 leaves the bar alone; going from 1 to 0 removes the mark-all
// button.
void NotificationsScreen::rebuild() {
    const NotificationProvider& provider = *_deps.notifications;
    const bool markAll = provider.unreadCount() > 0;
    const bool clearAll = !provider.notifications().empty();
    if (markAll != _offerMarkAll || clearAll != _offerClearAll) {
        _offerMarkAll = markAll;
        _offerClearAll = clearAll;
        _appBar->rebuild();
    }
    rebuildChips();
    rebuildBody();
}

void NotificationsScreen::rebuildChips() {
    // Deferred, because this may run inside the click of one of these very chips, and a button
    // must not be destroyed during its own signal. Deleting the layout items below does not delete
    // the widgets.
    for (QPushButton* chip : std::as_const(_chips)) chip->deleteLater();
    _chips.clear();
    while (QLayoutItem* item = _chipRow->takeAt(0)) delete item;
    const std::optional<QString>& selected = _deps.notifications->category();
    for (const NotificationChipSpec& spec : kChips) {
        // Leaves out a category that is switched off in the settings. Without settings all the
        // chips are shown.
        if (spec.enabled && _deps.settings && !(_deps.settings->*spec.enabled)()) continue;
        const std::optional<QString> category =
            spec.category ? std::optional<QString>(QLatin1String(spec.category)) : std::nullopt;
        auto* chip = new QPushButton(tr(QLatin1String(spec.key)));
        chip->setObjectName(QStringLiteral("notificationsChip_%1").arg(spec.category ? QLatin1String(spec.category) : QLatin1String("all")));
        chip->setCheckable(true);
        // With no category selected, both sides are empty optionals and compare equal, which
        // checks the "all" chip.
        chip->setChecked(category == selected);
        chip->setMinimumHeight(filter_chip::kMinimumHeight);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(filter_chip::styleSheet(ThemeData::current(), category == selected));
        // The category is captured by value, since the loop variable is gone by the time of the
        // click.
        connect(chip, &QPushButton::clicked, this, [this, category] {
            zone::spawn(_deps.notifications->filterByCategory(category));
        });
        _chipRow->addWidget(chip);
        _chips.append(chip);
    }
    // Keeps the chips together at the start of the row. The stretch is a layout item too, so the
    // next rebuild takes it out with the rest.
    _chipRow->addStretch();
    // The chips come before the list, as they stand above it.
    if (!_chips.isEmpty()) QWidget::setTabOrder(_chips.last(), _view);
}

// Picks one of the three pages. An empty list shows the busy page while loading and the empty page
// otherwise; any notification at all shows the list, loading or not.
void NotificationsScreen::rebuildBody() {
    const NotificationProvider& provider = *_deps.notifications;
    // A reload of a list on screen (a poll, marking all read) keeps the list; only a first read
    // shows the busy state.
    if (provider.isLoading() && provider.notifications().empty()) {
        _model->setRows({});
        _body->setCurrentIndex(Busy);
        return;
    }
    if (provider.notifications().empty()) {
        _model->setRows({});
        _body->setCurrentIndex(Empty);
        return;
    }
    const ThemeData& theme = ThemeData::current();
    // Read once, so that all rows are dated against the same moment.
    const QDateTime now = _deps.now();
    QList<NotificationRow> rows;
    rows.reserve(qsizetype(provider.notifications().size()));
    for (const corewire::CoreNotification& n : provider.notifications()) {
        // The values follow the field order of NotificationRow.
        rows.append({n, notification_rules::displayText(n, _deps.translate),
                     notification_rules::relativeTime(QString::fromStdString(n.createdAt), now, _deps.translate),
                     notification_rules::categoryColor(QString::fromStdString(n.category), theme)});
    }
    _model->setRows(std::move(rows));
    _view->viewport()->update();
    _body->setCurrentIndex(List);
}

// Does nothing when no navigator is found. The coroutine lambda captures nothing and takes its
// values as parameters: these are copied into the coroutine's frame, while captures would die with
// the temporary lambda at the first suspension. The navigator goes by reference and has to outlive
// the push.
void NotificationsScreen::push(const QString& location, const QVariant& extra) {
    ShellNavigator* navigator = page_nav::navigatorFor(this, _deps.navigator);
    if (!navigator) return;
    zone::spawn([](ShellNavigator& nav, QString to, QVariant with) -> QCoro::Task<> {
        co_await nav.push(to, with);
    }(*navigator, location, extra));
}

// Marks an unread notification read without waiting for the result, then navigates. Wishlist
// matches take their own path because they first need the list of peers; an event with no route
// stays on the screen.
void NotificationsScreen::onTapped(const corewire::CoreNotification& n) {
    if (!n.readAt) zone::spawn(_deps.notifications->markRead(n.id));
    const QString eventType = QString::fromStdString(n.eventType);
    if (eventType == QLatin1String("wishlist_match")) {
        zone::spawn(followWishlistMatch(n));
        return;
    }
    if (const std::optional<QString> route = notification_rules::tapRoute(eventType)) push(*route);
}

// Opens the catalogue of the peer that has the book, for instance /peers/7/books for peer 7. With
// no peer id, no backend, an unknown peer or a failed request, it opens the wanted books instead.
// The notification is taken by value, as the caller's copy may be gone after the wait.
QCoro::Task<> NotificationsScreen::followWishlistMatch(corewire::CoreNotification n) {
    QPointer<NotificationsScreen> self(this);
    const std::optional<int> peerId = notification_rules::wishlistPeerId(n);
    if (peerId && _deps.peers) {
        try {
            const QList<Peer> peers = co_await _deps.peers->getPeers();
            if (!self) co_return;
            const std::optional<QVariantMap> extra =
                notification_rules::peerCatalogueExtra(peers, *peerId, QString::fromStdString(n.title));
            if (extra) {
                push(QStringLiteral("/peers/%1/books").arg(*peerId), *extra);
                co_return;
            }
        } catch (...) {
            // A failure is only logged. Control then falls through to the wanted books, after the
            // check that the screen still exists.
            logLine(QStringLiteral("Wishlist match navigation error: ") + errorText(std::current_exception()));
        }
    }
    if (!self) co_return;
    push(QLatin1String(notification_rules::kWantedBooksRoute));
}

// Asks before clearing. The dialog does not block, so the answer is awaited in a coroutine and
// this function returns at once.
void NotificationsScreen::confirmClearAll() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("notificationsClearAllDialog"));
    dialog->setWindowTitle(tr(QStringLiteral("notifications_clear_all_confirm")));
    auto* layout = new QVBoxLayout(dialog);
    QLabel* title = text_labels::wrapped(tr(QStringLiteral("notifications_clear_all_confirm")), dialog, {.pixelSize = 18, .weight = QFont::DemiBold});
    layout->addWidget(title);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(tr(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("notificationsClearAllCancel"));
    QPushButton* confirm = buttons->addButton(tr(QStringLiteral("notifications_clear_all")), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("notificationsClearAllConfirm"));
    confirm->setStyleSheet(style_sheets::ink(ThemeData::current().colors.error.name()));
    // Makes Cancel the default button, so pressing Enter straight away does not clear the list.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    zone::spawn([](QPointer<NotificationsScreen> self, QDialog* d) -> QCoro::Task<> {
        const int result = co_await runNonBlockingDialog(d);
        // Anything but an explicit confirmation, or a screen closed in the meantime, leaves the
        // notifications as they are.
        if (!self || result != QDialog::Accepted) co_return;
        zone::spawn(self->_deps.notifications->clearAll());
    }(QPointer<NotificationsScreen>(this), dialog));
}
