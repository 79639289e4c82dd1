/*
 * Builds widgets and style strings for the account pages, and runs two popups: a restart notice
 * and an account summary. The summary's body draws from the provider's status and device list,
 * rebuilds its lower part when the provider signals a change, and then signals its holder so the
 * sheet can place itself again. A click there either starts a sync or closes the holder and then
 * pushes a route. Showing a popup is a coroutine that waits for it to close; the summary's refresh
 * is queued on a timer before that wait begins. Code that touches the body after a wait goes
 * through a guarded pointer, since the user can close it meanwhile.
 */
#include "screens/account/account_sync_elements.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "state/account_sync_provider.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Falls back to the key itself when no translate function is set, so widgets still get a visible
// text.
QString accountTr(const TranslateFn& translate, const char* key) {
    return translate ? translate(QLatin1String(key)) : QString::fromLatin1(key);
}

// The object name is what AccountSyncSummaryBody::button() searches by. Auto-default is switched
// off because a push button inside a QDialog would otherwise become the one that Enter presses
// once it has focus.
QPushButton* accountActionButton(const QString& name, const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setStyleSheet(style);
    return button;
}

}  // namespace

// Only the displayed text is upper-cased. The accessible name keeps the original spelling, so a
// screen reader gets ordinary words, and the description marks the label as a heading.
AccountSyncSectionHeader::AccountSyncSectionHeader(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent) {
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    setFont(f);
    setContentsMargins(0, 20, 0, 4);
    setStyleSheet(style_sheets::inkOnClear(ThemeData::current().colors.onSurfaceVariant.name()));
    setAccessibleName(text);
    setAccessibleDescription(QStringLiteral("heading"));
}

AccountSyncSectionSubtitle::AccountSyncSectionSubtitle(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setStyleSheet(style_sheets::inkOnClear(ThemeData::current().colors.onSurfaceVariant.name()));
}

AccountSyncInfoNote::AccountSyncInfoNote(const QString& text, const QString& icon, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountSyncInfoNote"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // selector below names this object, so the tint and the rounded corners do not spread to the
    // child labels.
    setAttribute(Qt::WA_StyledBackground);
    const auto& colors = ThemeData::current().colors;
    setStyleSheet(QStringLiteral("#accountSyncInfoNote { background: %1; border-radius: 12px; }")
                      .arg(withAlpha(colors.primary, 0.08).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* mark = new QLabel(this);
    mark->setPixmap(material_icon::pixmap(icon, colors.primary, 20, devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* label = text_labels::wrapped(text, this);
    label->setStyleSheet(style_sheets::inkOnClear(colors.onSurface.name()));
    row->addWidget(label, 1);
}

// The border is translucent: alpha 31 of 255 is about 12% white on dark themes, 15 of 255 about 6%
// black on light ones. It is therefore written as HexArgb, since a plain name() drops the alpha.
// The fill is opaque, and on dark themes it is the surface colour made 35% brighter. The result
// applies only to a widget whose object name equals `objectName`.
QString accountSyncCardDecoration(const QString& objectName) {
    const auto& colors = ThemeData::current().colors;
    const QColor fill = colors.dark ? colors.surface.lighter(135) : QColor(Qt::white);
    const QColor border = colors.dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 15);
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
        .arg(objectName, fill.name(), border.name(QColor::HexArgb));
}

// The disabled colours are the onSurface colour at 12% for the fill and 38% for the text, written
// with alpha so that the background shows through.
QString accountSyncPrimaryActionStyle() {
    const auto& colors = ThemeData::current().colors;
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; padding: 16px 20px;"
                          " font-size: 15px; font-weight: 700; }"
                          "QPushButton:disabled { background: %3; color: %4; }"
                          "QPushButton:focus { border: 2px solid %5; }")
        .arg(colors.primary.name(), colors.onPrimary.name(), withAlpha(colors.onSurface, 0.12).name(QColor::HexArgb),
             withAlpha(colors.onSurface, 0.38).name(QColor::HexArgb), colors.onSurface.name());
}

// %2 serves as both text and border colour, and %3 replaces both when disabled, so the outline and
// the label stay matched. The focus rule comes last and has the same specificity as the disabled
// one.
QString accountSyncSecondaryActionStyle() {
    const auto& colors = ThemeData::current().colors;
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1.5px solid %2; border-radius: 12px;"
                          " padding: 16px 20px; font-size: 15px; font-weight: 600; }"
                          "QPushButton:disabled { color: %3; border-color: %3; }"
                          "QPushButton:focus { border: 2px solid %4; }")
        .arg(colors.surface.name(), colors.primary.name(), withAlpha(colors.onSurface, 0.38).name(QColor::HexArgb),
             colors.onSurface.name());
}

// One eye, placed in the first field, switches all the given fields together. The first field's
// echo mode is the only state: there is no separate flag. The handlers keep plain pointers to the
// fields, so the fields must live as long as the eye can be triggered. An empty list gives
// nullptr, so callers must check before using the result.
QAction* addPassphraseEye(QList<QLineEdit*> fields, const TranslateFn& translate, QObject* owner) {
    if (fields.isEmpty()) return nullptr;
    const QColor color = ThemeData::current().colors.onSurfaceVariant;
    auto* eye = new QAction(owner);
    eye->setObjectName(QStringLiteral("passphraseEye"));
    // Icon and tip describe what a click will do, not the present state: hidden text gets
    // "visibility" and the show tip. The echo mode is read at call time, so this has to run after
    // the fields have been switched.
    const auto show = [eye, fields, translate, color] {
        const bool hidden = fields.first()->echoMode() == QLineEdit::Password;
        eye->setIcon(material_icon::icon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), color, 20));
        const QString tip = accountTr(translate, hidden ? "account_sync_show_passphrase" : "account_sync_hide_passphrase");
        eye->setToolTip(tip);
        eye->setText(tip);
    };
    for (QLineEdit* f : fields) f->setEchoMode(QLineEdit::Password);
    show();
    // The new mode is worked out once, before the loop, because the loop changes the first field
    // that it is read from. Fields that had drifted apart come back into step: if the first is
    // hidden, all become readable. `owner` is the connection's context, so the link ends with it.
    QObject::connect(eye, &QAction::triggered, owner, [fields, show] {
        const bool hidden = fields.first()->echoMode() == QLineEdit::Password;
        for (QLineEdit* f : fields) f->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        show();
    });
    fields.first()->addAction(eye, QLineEdit::TrailingPosition);
    return eye;
}

// ---- restart dialog

AccountSyncRestartDialog::AccountSyncRestartDialog(const TranslateFn& translate, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("accountSyncRestartDialog"));
    const auto& colors = ThemeData::current().colors;
    const QString title = accountTr(translate, "account_sync_restart_required_title");
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* heading = text_labels::wrapped(title, this);
    QFont hf = heading->font();
    hf.setPixelSize(20);
    hf.setWeight(QFont::Bold);
    heading->setFont(hf);
    layout->addWidget(heading);
    auto* body = text_labels::wrapped(accountTr(translate, "account_sync_restart_required_body"), this);
    body->setStyleSheet(style_sheets::ink(colors.onSurfaceVariant.name()));
    layout->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch();
    _ok = new QPushButton(accountTr(translate, "account_sync_restart_required_ok"), this);
    _ok->setObjectName(QStringLiteral("accountSyncRestartOk"));
    // Makes Enter close the notice from the keyboard.
    _ok->setDefault(true);
    _ok->setStyleSheet(style_sheets::filledButton(colors.primary.name(), colors.onPrimary.name(), {.radius = 18, .paddingV = 8, .paddingH = 20})
                     + style_sheets::focusRing(colors.onSurface.name()));
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(_ok);
    layout->addLayout(row);
}

// Outside presses go to other widgets, so the filter has to sit on the application. Installing the
// same filter object again only moves it to the front, so repeated shows do not stack up. Closing
// with the button leaves it installed, and the isVisible() test in eventFilter() makes it ignore
// presses while hidden.
void AccountSyncRestartDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    qApp->installEventFilter(this);
}

bool AccountSyncRestartDialog::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere outside the dialog closes it, as its button does.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* press = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The press must belong to another window and also lie outside the dialog's rectangle.
        // With a geometry of 320x200 at (100,100), the columns run from 100 to 419, so a press at
        // (420,150) closes the dialog and one at (419,150) does not. Objects that are not widgets
        // fail the cast and are passed on.
        if (widget && widget->window() != this && !geometry().contains(press->globalPosition().toPoint())) {
            qApp->removeEventFilter(this);
            // Ends as Rejected where the button ends as Accepted; showAccountSyncRestartDialog()
            // does not look at the result. Returning true consumes the press, so it does not also
            // act on the widget under the pointer.
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// `context` is used only before the wait, to find the parent window, so it need not survive until
// the dialog closes. Null gives a dialog without a parent.
QCoro::Task<> showAccountSyncRestartDialog(QWidget* context, TranslateFn translate) {
    auto* dialog = new AccountSyncRestartDialog(translate, context ? context->window() : nullptr);
    co_await runNonBlockingDialog(dialog);
}

// ---- summary

AccountSyncSummaryBody::AccountSyncSummaryBody(AccountSyncProvider* provider, ShellNavigator* navigator,
                                               TranslateFn translate, const QString& titleKey, const QString& icon,
                                               std::function<void()> leave, QWidget* parent)
    : QWidget(parent), _provider(provider), _navigator(navigator), _translate(std::move(translate)), _leave(std::move(leave)) {
    setObjectName(QStringLiteral("accountSyncSummaryBody"));
    const ThemeData& theme = ThemeData::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* glyph = new QLabel(this);
    glyph->setPixmap(material_icon::pixmap(icon, theme.colors.primary, 24, devicePixelRatioF()));
    header->addWidget(glyph);
    const QString title = _translate ? _translate(titleKey) : titleKey;
    auto* heading = text_labels::wrapped(title, this);
    heading->setObjectName(QStringLiteral("accountSyncSummaryTitle"));
    QFont hf = heading->font();
    hf.setPixelSize(18);
    hf.setWeight(QFont::Bold);
    heading->setFont(hf);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(heading, 1);
    column->addLayout(header);
    // The heading above stays for the body's lifetime; only what is inside this container is
    // replaced by rebuild().
    _content = new QWidget(this);
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(10);
    column->addWidget(_content);
    if (_provider) connect(_provider, &AccountSyncProvider::changed, this, &AccountSyncSummaryBody::rebuild);
    rebuild();
}

// Searches the whole subtree of the container for the names assigned in rebuild(), such as
// "accountSyncCreate" or "accountSyncSyncNow". The result is nullptr if no child has that name. Do
// not keep the pointer, because the next rebuild schedules the button for deletion.
QPushButton* AccountSyncSummaryBody::button(const QString& objectName) const {
    return _content->findChild<QPushButton*>(objectName);
}

// Relies on creation order, so the main action must be created first in each branch of rebuild().
// Gives nullptr when there are no buttons, as in a body made without a provider.
QPushButton* AccountSyncSummaryBody::firstButton() const { return _content->findChild<QPushButton*>(); }

// Throws the content away and builds it again from the provider's present state, instead of
// updating widgets in place. It runs once from the constructor and then on each `changed` signal.
void AccountSyncSummaryBody::rebuild() {
    while (QLayoutItem* item = _contentLayout->takeAt(0)) {
        // takeAt() hands over the layout item but not the widget, which still belongs to the
        // container and must be deleted separately. Deletion is deferred because a rebuild may be
        // set off from within a button's own click, and destroying the sender there would crash.
        if (QWidget* w = item->widget()) w->deleteLater();
        // The signed-in row is a nested layout, so its labels are not reached through
        // item->widget(). One level is enough only while no row contains a further layout. `delete
        // item` then frees the row layout itself.
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    if (!_provider) return;
    const auto& colors = ThemeData::current().colors;
    const AccountStatus& status = _provider->status();
    if (!status.signedIn) {
        _contentLayout->addWidget(new AccountSyncSectionSubtitle(accountTr(_translate, "account_sync_signed_out_intro"), _content));
        QPushButton* create = accountActionButton(QStringLiteral("accountSyncCreate"), accountTr(_translate, "account_sync_create_account"),
                                                  accountSyncPrimaryActionStyle(), _content);
        connect(create, &QPushButton::clicked, this, [this] { leaveThenPush(QStringLiteral("/account-sync/create")); });
        _contentLayout->addWidget(create);
        QPushButton* join = accountActionButton(QStringLiteral("accountSyncJoin"), accountTr(_translate, "account_sync_join_account"),
                                                accountSyncSecondaryActionStyle(), _content);
        connect(join, &QPushButton::clicked, this, [this] { leaveThenPush(QStringLiteral("/account-sync/join")); });
        _contentLayout->addWidget(join);
        QPushButton* pair = accountActionButton(
            QStringLiteral("accountSyncPair"), accountTr(_translate, "account_sync_pair_cta"),
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px; }"
                           "QPushButton:focus { border: 1px solid %1; border-radius: 8px; }").arg(colors.primary.name()),
            _content);
        pair->setIcon(material_icon::icon(QStringLiteral("qr_code_scanner"), colors.primary, 20));
        connect(pair, &QPushButton::clicked, this, [this] { leaveThenPush(QStringLiteral("/account-sync/pair")); });
        _contentLayout->addWidget(pair);
    } else {
        auto* row = new QHBoxLayout;
        auto* mark = new QLabel(_content);
        mark->setPixmap(material_icon::pixmap(QStringLiteral("verified_user"), colors.primary, 20, devicePixelRatioF()));
        row->addWidget(mark);
        row->addWidget(text_labels::wrapped(accountTr(_translate, "account_sync_signed_in_label"), _content));
        auto* email = text_labels::wrapped(status.email, _content);
        email->setObjectName(QStringLiteral("accountSyncEmail"));
        QFont bold = email->font();
        bold.setWeight(QFont::Bold);
        email->setFont(bold);
        row->addWidget(email, 1);
        _contentLayout->addLayout(row);
        QString count = accountTr(_translate, "account_sync_devices_count");
        // With 3 devices, a text such as "{count} devices" becomes "3 devices". A text without the
        // placeholder, such as the bare key, stays as it is. The number comes from the list the
        // provider holds now; load() refreshes it.
        count.replace(QStringLiteral("{count}"), QString::number(_provider->devices().size()));
        auto* devices = new AccountSyncSectionSubtitle(count, _content);
        devices->setObjectName(QStringLiteral("accountSyncDeviceCount"));
        _contentLayout->addWidget(devices);
        QPushButton* sync = accountActionButton(QStringLiteral("accountSyncSyncNow"), accountTr(_translate, "account_sync_sync_now"),
                                                accountSyncPrimaryActionStyle(), _content);
        // Read once per rebuild, so the button follows busy() only when `changed` triggers a new
        // build.
        sync->setEnabled(!_provider->busy());
        connect(sync, &QPushButton::clicked, this, [this] { zone::spawn(syncNow()); });
        _contentLayout->addWidget(sync);
        QPushButton* manage = accountActionButton(QStringLiteral("accountSyncManage"), accountTr(_translate, "account_sync_manage_button"),
                                                  accountSyncSecondaryActionStyle(), _content);
        manage->setIcon(material_icon::icon(QStringLiteral("settings"), colors.primary, 20));
        connect(manage, &QPushButton::clicked, this, [this] { leaveThenPush(QStringLiteral("/account-sync")); });
        _contentLayout->addWidget(manage);
    }
    // The first emission happens inside the constructor, before a holder can connect. It is not
    // reached when there is no provider.
    emit rebuilt();
}

// Closes the holder first, then opens the page, so the new page is not pushed beneath an open
// sheet. Both members are copied to locals because `leave` may destroy this object, including the
// stored function while it is running. After that call no member may be touched. Without a
// navigator it only leaves.
void AccountSyncSummaryBody::leaveThenPush(const QString& location) {
    ShellNavigator* navigator = _navigator;
    // Taken first: leaving may delete this body.
    const std::function<void()> leave = _leave;
    if (leave) leave();
    // The lambda captures nothing on purpose: captures would die with the temporary lambda while
    // the coroutine is still suspended. Parameters are copied into the coroutine's frame, so the
    // navigator pointer and the route last until push() finishes.
    if (navigator) zone::spawn([](ShellNavigator* n, QString where) -> QCoro::Task<> { co_await n->push(where); }(navigator, location));
}

QCoro::Task<> AccountSyncSummaryBody::syncNow() {
    if (!_provider) co_return;
    QPointer<AccountSyncSummaryBody> self(this);
    const QString key = co_await _provider->syncNowMessageKey();
    // The sync may outlast the body or its sheet. The guard covers deletion, and the visibility
    // test drops the message if the body is merely hidden by then.
    if (self && self->isVisible()) AppSnackBar::info(self, accountTr(_translate, key.toLatin1().constData()));
}

// The status must come first, because it decides whether there are devices to ask for. The
// provider is held in a local guarded pointer, since the member is gone if the body is deleted
// during the wait. If either has vanished, or the user is signed out, the second request is
// skipped.
QCoro::Task<> AccountSyncSummaryBody::load() {
    QPointer<AccountSyncSummaryBody> self(this);
    QPointer<AccountSyncProvider> provider = _provider;
    if (!provider) co_return;
    co_await provider->refreshStatus();
    if (self && provider && provider->status().signedIn) co_await provider->refreshDevices();
}

AccountSyncSummarySheet::AccountSyncSummarySheet(AccountSyncProvider* provider, ShellNavigator* navigator,
                                                 TranslateFn translate, QWidget* parent)
    : WindowSheet(parent) {
    setObjectName(QStringLiteral("accountSyncSummarySheet"));
    const ThemeData& theme = ThemeData::current();
    // name() below writes the colour without alpha, so a translucent sheet colour is first merged
    // with the scaffold colour behind it.
    const QColor background = accessible_colors::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    setStyleSheet(QStringLiteral("QDialog#accountSyncSummarySheet { background: %1; border: none; }").arg(background.name()));
    setAutoFillBackground(true);
    // Has to be read before `translate` is moved into the body further down.
    const QString title = accountTr(translate, kTitleKey);
    setWindowTitle(title);
    setAccessibleName(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 8, 20, 20);
    outer->setSpacing(12);
    addDragHandle(outer);
    _body = new AccountSyncSummaryBody(provider, navigator, std::move(translate), QLatin1String(kTitleKey), QStringLiteral("devices"),
                                       [this] { accept(); }, this);
    outer->addWidget(_body);
    // Signing in or out changes the content's height, so a visible sheet is placed again. Before
    // it is shown there is nothing to correct.
    connect(_body, &AccountSyncSummaryBody::rebuilt, this, [this] {
        if (isVisible()) place();
    });
}

// The height follows the content up to 85% of the parent window. In an 800 pixel window the limit
// is 680: content of 400 gives 400, content of 900 gives 680. Without a parent the limit is 600.
QSize AccountSyncSummarySheet::sizeHint() const {
    const int most = parentWidget() ? int(parentWidget()->window()->height() * 0.85) : 600;
    return {560, std::min(layout()->sizeHint().height(), most)};
}

QPushButton* AccountSyncSummarySheet::button(const QString& objectName) const { return _body->button(objectName); }

// Focus starts on the main action of the state shown when the sheet opens: creating an account, or
// syncing when signed in.
QWidget* AccountSyncSummarySheet::initialFocus() const { return _body->firstButton(); }

QCoro::Task<> AccountSyncSummarySheet::load() { co_await _body->load(); }

QCoro::Task<> showAccountSyncSummarySheet(QWidget* context, AccountSyncProvider& provider, ShellNavigator& navigator,
                                          TranslateFn translate) {
    auto* sheet = new AccountSyncSummarySheet(&provider, &navigator, std::move(translate), context ? context->window() : nullptr);
    // The timer must be queued before the wait below, which lasts until the sheet closes. With the
    // sheet as its context, the callback is dropped if the sheet is destroyed first. The sheet
    // therefore opens with the state the provider already holds, and load() brings it up to date
    // through `changed`.
    QPointer<AccountSyncSummarySheet> guard(sheet);
    // After the first frame.
    QTimer::singleShot(0, sheet, [guard] {
        if (guard) zone::spawn(guard->load());
    });
    co_await runNonBlockingDialog(sheet);
}
