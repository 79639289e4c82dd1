/*
 * Shows the account page from the provider's present state and runs the actions behind its
 * buttons. The provider's signals and a finished duplicate count lead to rebuild(), which drops
 * the old content widget and builds the signed-in or the signed-out column from scratch, so the
 * actions do not patch single widgets. Clicks start coroutines, and these test a QPointer to the
 * screen after a wait before they touch it again, since the page may be gone by then. The
 * household section is the one piece of content kept from one rebuild to the next.
 */
#include "screens/account/account_sync_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "state/account_sync_provider.h"
#include "state/ui_text.h"
#include "screens/account/account_form_parts.h"
#include "screens/account/account_sync_elements.h"
#include "screens/account/household_readers_section.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

// The object name is more than a label: button() finds a button by it, and rebuild() uses it to
// give the focus back to the successor of the button that had it.
QPushButton* accountScreenButton(const QString& name, const QString& icon, const QString& text, const QString& style,
                                 const QColor& iconColor, QWidget* parent) {
    auto* button = new QPushButton(material_icon::icon(icon, iconColor, 20), text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // An auto-default button inside a QDialog is pressed by Enter from other fields; these wait
    // for a click or their own focus.
    button->setAutoDefault(false);
    button->setStyleSheet(style);
    return button;
}

// The colours are written into the string when it is built, so a button keeps them until the next
// rebuild makes a new one.
QString accountTextButtonStyle() {
    const auto& colors = ThemeData::current().colors;
    // HexArgb puts the alpha into the colour name (#AARRGGBB); a plain name() would drop it and
    // paint the disabled text at full strength. The focus rule restores a visible border, which
    // the first rule takes away.
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 12px; font-weight: 600; }"
                          "QPushButton:disabled { color: %2; }"
                          "QPushButton:focus { border: 2px solid %3; border-radius: 12px; }")
        .arg(colors.primary.name(), withAlpha(colors.onSurface, 0.38).name(QColor::HexArgb), colors.onSurface.name());
}

// Resolves to true when the yes button was clicked; cancelling or closing the box gives false. The
// strings come by value because they must live in the coroutine's own frame, and context is used
// before the first suspension alone.
QCoro::Task<bool> accountConfirmDialog(QWidget* context, QString title, QString body, QString yes, QString cancel) {
    auto* box = new QMessageBox(context ? context->window() : nullptr);
    box->setObjectName(QStringLiteral("accountSyncConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    // macOS shows no window title on a message box, so the question is repeated as its main text.
    box->setText(title);
    box->setInformativeText(body);
    box->addButton(cancel, QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(yes, QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("accountSyncConfirmYes"));
    box->setDefaultButton(confirm);
    box->setWindowModality(Qt::WindowModal);
    bool answered = false;
    // The lambda writes into a local of this coroutine. The frame stays alive while the await
    // below is suspended, and with the box as context the connection ends when the box is deleted.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&answered, confirm](QAbstractButton* b) { answered = b == confirm; });
    co_await runNonBlockingDialog(box);
    co_return answered;
}

}  // namespace

// Compares in lower case and by substring, so "Anna's iPhone" finds "iphone". A name no rule
// knows, an empty one too, gets "devices_other".
QString accountDeviceIcon(const QString& deviceName) {
    const QString name = deviceName.toLower();
    const auto any = [&name](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (name.contains(QLatin1String(w))) return true;
        return false;
    };
    // The order decides names that fit several rules: "Galaxy Tablet" must stop here before
    // "galaxy" makes it a smartphone, and "MacBook Air" must meet "macbook" before the shorter
    // "mac" makes it a desktop.
    if (any({"ipad", "tablet"})) return QStringLiteral("tablet");
    if (any({"iphone", "android", "phone", "pixel", "galaxy"})) return QStringLiteral("smartphone");
    if (any({"macbook", "laptop"})) return QStringLiteral("laptop");
    if (any({"mac"})) return QStringLiteral("desktop_mac");
    if (any({"windows", "linux"})) return QStringLiteral("computer");
    // The space in " pc" keeps the two letters from matching inside a longer word: "Office PC"
    // gives a computer, while a name such as "Upcycled" does not.
    if (any({"desktop", " pc"})) return QStringLiteral("computer");
    return QStringLiteral("devices_other");
}

// Builds the fixed frame, that is the app bar and the centred column, and leaves what goes into
// the column to rebuild(). Nothing is fetched here; the first load waits for showEvent().
AccountSyncScreen::AccountSyncScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("accountSyncScreen"));
    // After this block confirm is set in either case, which is why ask() calls it without a test.
    // The lambda holds its own copy of the translate function and falls back to the bare key
    // without one.
    if (!_deps.confirm) {
        _deps.confirm = [translate = _deps.translate](QWidget* context, QString title, QString body, QString yes) {
            const QString cancel = translate ? translate(QStringLiteral("cancel")) : QStringLiteral("cancel");
            return accountConfirmDialog(context, std::move(title), std::move(body), std::move(yes), cancel);
        };
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    AppBarServices services;
    services.settings = _deps.theme;
    services.navigator = _deps.navigator;
    services.translate = _deps.translate;
    TomekinAppBarOptions options;
    options.title = text(_deps.shareIntent ? "account_share_access_short_title" : "account_sync_title");
    // The back button exists only if there was a page to go back to when the screen was built; its
    // click can therefore use the navigator without a test.
    if (_deps.navigator && _deps.navigator->canPop()) {
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), text("back"));
        back->setObjectName(QStringLiteral("accountSyncBack"));
        connect(back, &QAbstractButton::clicked, this, [navigator = _deps.navigator] { navigator->pop(); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
    }
    // Lives in the app bar, outside the content that is replaced, so rebuild() shows, hides and
    // enables this one widget. It has to exist before the first rebuild(), which uses it
    // unchecked.
    _refresh = buildHeaderIconButton(QStringLiteral("refresh"), text("retry"));
    _refresh->setObjectName(QStringLiteral("accountSyncRefresh"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { zone::spawn(load()); });
    options.actions = {_refresh};
    outer->addWidget(new TomekinAppBar(std::move(services), std::move(options), this));
    _column = account_form::addCentredColumn(outer, this, kMaxWidth);
    // Without a household provider there is no section at all. With one it is built a single time
    // and starts hidden, as a child of the screen, until buildSignedIn() takes it into the column.
    if (_deps.household) {
        HouseholdReadersSection::Dependencies household;
        household.provider = _deps.household;
        household.bookRefresh = _deps.bookRefresh;
        household.translate = _deps.translate;
        _household = new HouseholdReadersSection(std::move(household), this);
        _household->hide();
    }
    if (_deps.provider) {
        connect(_deps.provider, &AccountSyncProvider::changed, this, &AccountSyncScreen::rebuild);
        // A background sync tells only this.
        connect(_deps.provider, &AccountSyncProvider::synced, this, &AccountSyncScreen::rebuild);
    }
    // Comes last because it needs both _refresh and _column. The page has content from the start,
    // drawn from whatever status the provider already holds.
    rebuild();
}

// With no translate function the key itself is shown, so a missing translator leaves readable
// names and no blank labels.
QString AccountSyncScreen::text(const char* key) const {
    return _deps.translate ? _deps.translate(QLatin1String(key)) : QString::fromLatin1(key);
}

void AccountSyncScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page that is hidden and shown again, as when a child route covered it, does not load a
    // second time from here; openAndReload() sees to that case.
    if (_loadedOnce) return;
    _loadedOnce = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] { zone::spawn(load()); });
}

void AccountSyncScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    account_form::paintPage(painter, this, _deps.theme);
}

// F5 loads even when the refresh button is hidden or disabled; signed out, load() then stops after
// the status. Escape goes back if there is a page below, and otherwise passes to the base class
// like the other keys.
void AccountSyncScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        zone::spawn(load());
        return;
    }
    if (event->key() == Qt::Key_Escape && _deps.navigator && _deps.navigator->canPop()) {
        _deps.navigator->pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Null when the screen was given no household provider.
HouseholdReadersSection* AccountSyncScreen::householdSection() const { return _household; }

// Searches the present content only: the back and refresh buttons sit in the app bar and are not
// found here. The pointer is good until the next rebuild(), which replaces these widgets.
QAbstractButton* AccountSyncScreen::button(const QString& objectName) const {
    return _content ? _content->findChild<QAbstractButton*>(objectName) : nullptr;
}

// The order matters: note the focus, save the household section, retire the old content, build the
// new one, then restore the focus.
void AccountSyncScreen::rebuild() {
    QString focused;
    // Kept as a name, not a pointer, because the widget itself is about to go. A focused widget
    // without an object name leaves this empty and the focus is not restored.
    if (QWidget* f = focusWidget(); f && _content && _content->isAncestorOf(f)) focused = f->objectName();
    // The section must leave the old content before that is deleted, or it would be deleted along
    // with it as a child. Signed out it simply stays here, hidden.
    if (_household) {
        _household->hide();
        _household->setParent(this);
    }
    // A rebuild can start from a click on one of these very buttons, so deletion waits for the
    // event loop. Hiding first keeps the old and the new content from showing together meanwhile.
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = new QWidget;
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // A missing provider counts as signed out. buildSignedIn() relies on this and uses the
    // provider without a test, and so does the busy() call below, behind the &&.
    const bool signedIn = _deps.provider && _deps.provider->status().signedIn;
    _refresh->setVisible(signedIn);
    _refresh->setEnabled(signedIn && !_deps.provider->busy());
    if (signedIn) buildSignedIn(column);
    else buildSignedOut(column);
    column->addStretch();
    _column->addWidget(_content);
    if (!focused.isEmpty()) {
        // The action that had the focus may not exist in the new column, or may be disabled while
        // the provider is busy; the focus is then left alone.
        if (auto* again = _content->findChild<QWidget*>(focused); again && again->isEnabled()) again->setFocus();
    }
}

// Three ways into an account, with the first in the filled style and the others in the secondary
// one. Each opens its route through openAndReload(), so an account made or joined there shows as
// soon as the route closes.
void AccountSyncScreen::buildSignedOut(QVBoxLayout* column) {
    const auto& colors = ThemeData::current().colors;
    QLabel* intro = account_form::paragraph(text("account_sync_signed_out_intro"), _content);
    QFont large = intro->font();
    large.setPixelSize(16);
    intro->setFont(large);
    column->addWidget(intro);
    if (_deps.shareIntent) column->addWidget(new AccountSyncInfoNote(text("account_sync_share_note"), QStringLiteral("info"), _content));
    column->addSpacing(8);
    const struct {
        const char* name;
        const char* icon;
        const char* key;
        const char* route;
        bool primary;
    } entries[] = {
        {"accountSyncCreate", "person_add", "account_sync_create_account", "/account-sync/create", true},
        {"accountSyncJoin", "login", "account_sync_join_account", "/account-sync/join", false},
        {"accountSyncPair", "qr_code_scanner", "account_sync_pair_cta", "/account-sync/pair", false},
    };
    for (const auto& e : entries) {
        QPushButton* b = accountScreenButton(QLatin1String(e.name), QLatin1String(e.icon), text(e.key),
                                             e.primary ? accountSyncPrimaryActionStyle() : accountSyncSecondaryActionStyle(),
                                             e.primary ? colors.onPrimary : colors.primary, _content);
        // Copied for the lambda, as the table and the loop variable are gone when the click comes.
        const QString route = QLatin1String(e.route);
        connect(b, &QPushButton::clicked, this, [this, route] { zone::spawn(openAndReload(route)); });
        column->addWidget(b);
    }
}

// One row for a device: icon, name, and at the end either the "this device" pill or a remove
// button, so the device in use cannot be removed from its own row. busy is the value the whole
// column was built with.
QWidget* AccountSyncScreen::deviceTile(const AccountDevice& device, bool busy) {
    const auto& colors = ThemeData::current().colors;
    auto* tile = new QFrame(_content);
    tile->setObjectName(QStringLiteral("accountSyncDeviceTile"));
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(accountSyncCardDecoration(tile->objectName()));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    auto* badge = new QLabel(tile);
    badge->setObjectName(QStringLiteral("accountSyncDeviceIcon"));
    // The pixmap cannot say which icon it shows; the property keeps the name readable.
    badge->setProperty("icon", accountDeviceIcon(device.name));
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(material_icon::pixmap(accountDeviceIcon(device.name), colors.primary, 22, devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("border-radius: 12px; background: %1;").arg(withAlpha(colors.primary, 0.12).name(QColor::HexArgb)));
    row->addWidget(badge);
    auto* name = new ElidedLabel(device.name, tile);
    QFont semi = name->font();
    semi.setWeight(QFont::DemiBold);
    name->setFont(semi);
    name->setStyleSheet(style_sheets::inkOnClear(colors.onSurface.name()));
    // The stretch gives the name all the spare width, so a long one is elided and the badge and
    // the end of the row keep their size.
    row->addWidget(name, 1);
    if (device.isSelf) {
        const QString self = text("account_sync_this_device");
        QLabel* pill = text_labels::plain(self, tile);
        pill->setObjectName(QStringLiteral("accountSyncThisDevice"));
        pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px; font-size: 12px;"
                                           " font-weight: 600;")
                                .arg(colors.primary.name(), withAlpha(colors.primary, 0.12).name(QColor::HexArgb)));
        row->addWidget(pill);
        tile->setAccessibleName(device.name + QStringLiteral(", ") + self);
    } else {
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("accountSyncRemoveDevice"));
        remove->setIcon(material_icon::icon(QStringLiteral("link_off"), colors.error, 20));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        const QString label = text("account_sync_remove_device_button");
        remove->setToolTip(label);
        // The label is the same on all the rows; with the device's name added, a screen reader can
        // tell the buttons apart.
        remove->setAccessibleName(label + QStringLiteral(", ") + device.name);
        remove->setEnabled(!busy);
        // Copies, because device refers to an element of a list that is local to buildSignedIn()
        // and gone by the time of the click.
        const QString id = device.deviceId;
        const QString deviceName = device.name;
        connect(remove, &QToolButton::clicked, this, [this, id, deviceName] { zone::spawn(confirmRemoveDevice(id, deviceName)); });
        row->addWidget(remove);
    }
    return tile;
}

// Builds the column from top to bottom in the order it is read. Must run with a provider that is
// signed in, which rebuild() has checked.
void AccountSyncScreen::buildSignedIn(QVBoxLayout* column) {
    const auto& colors = ThemeData::current().colors;
    // Read once, so that all the controls of this column agree; they keep this value until the
    // next rebuild.
    const bool busy = _deps.provider->busy();
    auto* card = new QFrame(_content);
    card->setObjectName(QStringLiteral("accountSyncConnectedCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(accountSyncCardDecoration(card->objectName()));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 14, 16, 14);
    cardRow->setSpacing(12);
    auto* badge = new QLabel(card);
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(material_icon::pixmap(QStringLiteral("verified_user"), colors.primary, 24, devicePixelRatioF()));
    // Half of the 44 pixel badge, which makes it a full circle.
    badge->setStyleSheet(QStringLiteral("border-radius: 22px; background: %1;").arg(withAlpha(colors.primary, 0.12).name(QColor::HexArgb)));
    cardRow->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* label = account_form::paragraph(text("account_sync_signed_in_label"), card, true);
    label->setWordWrap(false);
    texts->addWidget(label);
    auto* email = new ElidedLabel(_deps.provider->status().email, card);
    email->setObjectName(QStringLiteral("accountSyncEmail"));
    QFont bold = email->font();
    bold.setWeight(QFont::Bold);
    email->setFont(bold);
    email->setStyleSheet(style_sheets::inkOnClear(colors.onSurface.name()));
    texts->addWidget(email);
    cardRow->addLayout(texts, 1);
    column->addWidget(card);

    // Zero covers both "no duplicates" and "not counted yet", and shows no banner.
    if (_duplicateSurplus > 0) {
        auto* banner = new QFrame(_content);
        banner->setObjectName(QStringLiteral("accountSyncDuplicates"));
        banner->setAttribute(Qt::WA_StyledBackground);
        banner->setStyleSheet(QStringLiteral("#accountSyncDuplicates { background: %1; border-radius: 12px; }")
                                  .arg(withAlpha(colors.secondary, 0.14).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(banner);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("content_copy"), colors.secondary, 20, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* body = account_form::paragraph(
            text("duplicates_banner_body").replace(QLatin1String("{count}"), QString::number(_duplicateSurplus)), banner);
        row->addWidget(body, 1);
        auto* cta = new QPushButton(text("duplicates_banner_cta"), banner);
        cta->setObjectName(QStringLiteral("accountSyncDuplicatesCta"));
        cta->setAutoDefault(false);
        cta->setCursor(Qt::PointingHandCursor);
        cta->setStyleSheet(style_sheets::filledButton(withAlpha(colors.secondary, 0.25), colors.onSurface.name(), {.radius = 16, .paddingV = 8, .paddingH = 14, .weight = 600}));
        // Closing the duplicates page reloads, and with that counts again, so the banner shows the
        // new number or goes away.
        connect(cta, &QPushButton::clicked, this, [this] { zone::spawn(openAndReload(QStringLiteral("/duplicate-books"))); });
        row->addWidget(cta, 0, Qt::AlignVCenter);
        column->addWidget(banner);
    }
    column->addWidget(new AccountSyncInfoNote(text(_deps.shareIntent ? "account_sync_share_note" : "account_sync_intro_note"),
                                              QStringLiteral("info"), _content));
    column->addWidget(new AccountSyncSectionHeader(text("account_sync_devices_title"), _content));
    column->addWidget(new AccountSyncSectionSubtitle(text("account_sync_devices_subtitle"), _content));
    const QList<AccountDevice> devices = _deps.provider->devices();
    if (devices.isEmpty()) {
        QLabel* none = account_form::paragraph(text("account_sync_no_devices"), _content, true);
        none->setObjectName(QStringLiteral("accountSyncNoDevices"));
        column->addWidget(none);
    }
    for (const AccountDevice& device : devices) column->addWidget(deviceTile(device, busy));
    QPushButton* add = accountScreenButton(QStringLiteral("accountSyncAddDevice"), QStringLiteral("add_to_queue"),
                                           text("account_sync_add_device"), accountSyncSecondaryActionStyle(), colors.primary,
                                           _content);
    connect(add, &QPushButton::clicked, this, [this] { zone::spawn(openAndReload(QStringLiteral("/account-sync/add-device"))); });
    column->addWidget(add);
    // Taken over from the screen, where rebuild() parked it. Changing the parent leaves a widget
    // hidden, hence the explicit show().
    if (_household) {
        _household->setParent(_content);
        column->addWidget(_household);
        _household->show();
    }
    column->addWidget(new AccountSyncSectionHeader(text("account_sync_account_section_title"), _content));
    column->addWidget(new AccountSyncSectionSubtitle(text("account_sync_account_section_subtitle"), _content));
    // An empty value means no sync so far and gets a text of its own. A time is turned into local
    // time before it is formatted.
    const std::optional<QDateTime> lastSync = _deps.provider->lastSyncAt();
    QLabel* last = account_form::paragraph(
        lastSync ? text("account_sync_last_synced")
                       .replace(QLatin1String("{time}"), date_display::moment(lastSync->toLocalTime(), ui_text::locale()))
                 : text("account_sync_never_synced"),
        _content, true);
    last->setObjectName(QStringLiteral("accountSyncLastSynced"));
    column->addWidget(last);
    QPushButton* sync = accountScreenButton(QStringLiteral("accountSyncSyncNow"), QStringLiteral("sync"), text("account_sync_sync_now"),
                                            accountSyncPrimaryActionStyle(), colors.onPrimary, _content);
    sync->setEnabled(!busy);
    connect(sync, &QPushButton::clicked, this, [this] { zone::spawn(syncNow()); });
    column->addWidget(sync);
    QPushButton* change = accountScreenButton(QStringLiteral("accountSyncChangePassphrase"), QStringLiteral("password"),
                                              text("account_sync_change_passphrase"), accountSyncSecondaryActionStyle(),
                                              colors.primary, _content);
    change->setEnabled(!busy);
    connect(change, &QPushButton::clicked, this,
            [this] { zone::spawn(openAndReload(QStringLiteral("/account-sync/change-passphrase"))); });
    column->addWidget(change);
    QPushButton* logout = accountScreenButton(QStringLiteral("accountSyncLogout"), QStringLiteral("logout"), text("account_sync_logout"),
                                              accountTextButtonStyle(), colors.primary, _content);
    logout->setEnabled(!busy);
    connect(logout, &QPushButton::clicked, this, [this] { zone::spawn(confirmLogout()); });
    column->addWidget(logout);
}

// Status first, since the devices are asked for only when it says signed in. The column itself
// follows through the provider's signals, not from here.
QCoro::Task<> AccountSyncScreen::load() {
    if (!_deps.provider) co_return;
    QPointer<AccountSyncScreen> self(this);
    QPointer<AccountSyncProvider> provider(_deps.provider);
    co_await provider->refreshStatus();
    // The wait may have outlived the screen or the provider, so both are tested before the status
    // is read.
    if (!self || !provider || !provider->status().signedIn) co_return;
    co_await provider->refreshDevices();
    if (!self) co_return;
    // Started on its own and not awaited: load() is finished without waiting for the count.
    zone::spawn(refreshDuplicates());
}

QCoro::Task<> AccountSyncScreen::refreshDuplicates() {
    if (!_deps.countDuplicates) co_return;
    QPointer<AccountSyncScreen> self(this);
    // Numbers each count so that only the latest may report. If load() starts count 1 and
    // syncNow() starts count 2, an answer to 1 that comes late finds 2 here and is dropped.
    const int generation = ++_duplicateGeneration;
    int count = 0;
    try {
        QCoro::Task<int> counted = _deps.countDuplicates();
        count = co_await std::move(counted);
    } catch (...) {
        logLine(QStringLiteral("AccountSyncScreen duplicate count skipped: ") + errorText(std::current_exception()));
        co_return;
    }
    if (!self || generation != _duplicateGeneration) co_return;
    _duplicateSurplus = count;
    // The count is no part of the provider, so no signal of it would bring the banner up to date.
    rebuild();
}

QCoro::Task<> AccountSyncScreen::openAndReload(QString route) {
    // The flag is set before the first suspension, so the second click of a fast pair ends here
    // and pushes nothing.
    if (_navigating || !_deps.navigator) co_return;
    QPointer<AccountSyncScreen> self(this);
    _navigating = true;
    try {
        QCoro::Task<QVariant> pushed = _deps.navigator->push(route);
        co_await std::move(pushed);
    } catch (...) {
        if (self) _navigating = false;
        throw;
    }
    if (!self) co_return;
    _navigating = false;
    co_await load();
}

QCoro::Task<> AccountSyncScreen::syncNow() {
    if (!_deps.provider) co_return;
    QPointer<AccountSyncScreen> self(this);
    const QString key = co_await _deps.provider->syncNowMessageKey();
    if (!self) co_return;
    // The key arrives at run time as a QString, so it goes to the translator directly and not
    // through text(), which takes a literal. Without a translator the key is shown, as there.
    AppSnackBar::info(this, _deps.translate ? _deps.translate(key) : key);
    // A sync can change which books are here, so the surplus is counted anew.
    zone::spawn(refreshDuplicates());
}

QCoro::Task<bool> AccountSyncScreen::ask(QString title, QString body, QString yes) {
    co_return co_await _deps.confirm(this, std::move(title), std::move(body), std::move(yes));
}

// Takes its strings by value, since the row that was clicked may be rebuilt away while the
// question is open.
QCoro::Task<> AccountSyncScreen::confirmRemoveDevice(QString deviceId, QString name) {
    QPointer<AccountSyncScreen> self(this);
    const QString title = text("account_sync_remove_device_confirm_title");
    const QString body = text("account_sync_remove_device_confirm_body").replace(QLatin1String("{name}"), name);
    const QString yes = text("account_sync_remove_device_button");
    const bool confirmed = co_await ask(title, body, yes);
    // A "no", a closed screen and a missing provider all end here without a word.
    if (!self || !confirmed || !_deps.provider) co_return;
    bool failed = false;
    try {
        QCoro::Task<> removed = _deps.provider->removeDevice(deviceId);
        co_await std::move(removed);
    } catch (...) {
        failed = true;
    }
    // Only a failure is reported. After a success the row disappears through the provider's signal
    // and rebuild(), not by anything done here.
    if (self && failed) AppSnackBar::error(this, text("account_sync_remove_device_error"));
}

// Asks first and then leaves the rest to the provider: the change to the signed-out column comes
// with its signal, so there is nothing to do after the wait.
QCoro::Task<> AccountSyncScreen::confirmLogout() {
    QPointer<AccountSyncScreen> self(this);
    const QString title = text("account_sync_logout_confirm_title");
    const QString body = text("account_sync_logout_confirm_body");
    const QString yes = text("account_sync_logout");
    const bool confirmed = co_await ask(title, body, yes);
    if (!self || !confirmed || !_deps.provider) co_return;
    try {
        QCoro::Task<> out = _deps.provider->logout();
        co_await std::move(out);
    } catch (...) {
        // The holder logged it and keeps the status it has.
    }
}
