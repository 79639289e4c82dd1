/*
 * Builds the form that joins this device to an account and runs the join through the provider.
 * Edits lead to refresh(), which sets the button from canSubmit(); the button and Return in a
 * field both start submit(), which marks the screen busy, awaits the provider, shows the restart
 * dialog if the join asks for it and pops with true. Apart from that, the first show queues a
 * count of local books that decides whether the merge warning appears. Either coroutine can
 * outlast the widget, so a QPointer is tested after a wait before members are used again.
 */
#include "screens/account/account_join_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "state/account_sync_provider.h"
#include "screens/account/account_form_parts.h"
#include "screens/account/account_sync_elements.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

AccountJoinScreen::AccountJoinScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("accountJoinScreen"));
    // A usable default matters because canSubmit() refuses a blank device name; on Linux this
    // gives "linux".
    if (_deps.defaultDeviceName.isEmpty()) _deps.defaultDeviceName = QSysInfo::kernelType();
    const auto& colors = ThemeData::current().colors;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(account_form::pageBar(this, _deps.theme, _deps.navigator, _deps.translate, text("account_sync_join_title"),
                                           text("back"), QStringLiteral("accountJoinBack"), [navigator = _deps.navigator] {
                                               if (navigator) navigator->pop();
                                           }));
    QVBoxLayout* form = account_form::addCentredColumn(outer, this, 560);
    form->addWidget(account_form::paragraph(text("account_sync_join_intro"), this));
    _warning = new QFrame(this);
    _warning->setObjectName(QStringLiteral("accountJoinExistingLibrary"));
    _warning->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one frame, so the labels inside keep their own look. HexArgb keeps
    // the alpha, which a plain name() would drop and leave the frame opaque.
    _warning->setStyleSheet(QStringLiteral("#accountJoinExistingLibrary { background: %1; border-radius: 12px; }")
                                .arg(withAlpha(colors.secondary, 0.14).name(QColor::HexArgb)));
    auto* warningRow = new QHBoxLayout(_warning);
    warningRow->setContentsMargins(12, 10, 12, 10);
    warningRow->setSpacing(10);
    auto* merge = new QLabel(_warning);
    merge->setPixmap(material_icon::pixmap(QStringLiteral("merge_type"), colors.secondary, 20, devicePixelRatioF()));
    warningRow->addWidget(merge, 0, Qt::AlignTop);
    _warningText = account_form::paragraph(QString(), _warning);
    warningRow->addWidget(_warningText, 1);
    // Stays hidden until countLocalBooks() finds at least one book.
    _warning->hide();
    form->addWidget(_warning);
    form->addSpacing(8);
    _email = account_form::addField(form, this, QStringLiteral("joinEmail"), text("account_sync_email_label"), {});
    _email->setText(_deps.email);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _passphrase = account_form::addField(form, this, QStringLiteral("joinPassphrase"), text("account_sync_passphrase_label"), {});
    account_form::makeSecret(_passphrase);
    addPassphraseEye({_passphrase}, _deps.translate, this);
    _device = account_form::addField(form, this, QStringLiteral("joinDevice"), text("account_sync_device_name_label"), {});
    _device->setText(_deps.defaultDeviceName);
    form->addSpacing(12);
    _join = account_form::filledButton(QStringLiteral("joinSubmit"), text("account_sync_join_button"), this, &_spinner);
    // A click slot cannot await, so the coroutine is spawned.
    connect(_join, &QPushButton::clicked, this, [this] { zone::spawn(submit()); });
    form->addWidget(_join);
    form->addStretch();
    // Connected only now that _join and _spinner exist: refresh() uses both, and the setText()
    // calls above would have reached it too early.
    for (QLineEdit* field : {_email, _passphrase, _device}) {
        connect(field, &QLineEdit::textChanged, this, &AccountJoinScreen::refresh);
        // Return gets here even while the button is disabled, which is why submit() tests
        // canSubmit() itself.
        connect(field, &QLineEdit::returnPressed, this, [this] { zone::spawn(submit()); });
    }
    refresh();
    (_deps.email.isEmpty() ? _email : _passphrase)->setFocus();
}

// The child widgets still exist here, as QWidget deletes them after this body. Clearing a filled
// field emits textChanged, so refresh() runs once more on live members.
AccountJoinScreen::~AccountJoinScreen() { _passphrase->clear(); }

QString AccountJoinScreen::text(const char* key) const {
    return _deps.translate ? _deps.translate(QLatin1String(key)) : QString::fromLatin1(key);
}

bool AccountJoinScreen::emailLooksValid(const QString& email) {
    const QString trimmed = email.trimmed();
    return trimmed.contains(QLatin1Char('@')) && trimmed.contains(QLatin1Char('.')) && trimmed.size() > 4;
}

// The passphrase is not trimmed, since spaces may belong to it: three spaces count as a passphrase
// but not as a device name.
bool AccountJoinScreen::canSubmit() const {
    return !_busy && emailLooksValid(_email->text()) && !_passphrase->text().isEmpty() && !_device->text().trimmed().isEmpty();
}

void AccountJoinScreen::refresh() {
    _join->setEnabled(canSubmit());
    account_form::setButtonBusy(_join, _spinner, text("account_sync_join_button"), _busy);
}

void AccountJoinScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times; the books are counted on the first show only.
    if (_counted) return;
    _counted = true;
    // The zero timer lets the show finish first, and with this as its context it is dropped if the
    // screen goes before it fires.
    QTimer::singleShot(0, this, [this] { zone::spawn(countLocalBooks()); });
}

QCoro::Task<> AccountJoinScreen::countLocalBooks() {
    if (!_deps.countBooks) co_return;
    QPointer<AccountJoinScreen> self(this);
    int64_t count = 0;
    try {
        QCoro::Task<int64_t> counted = _deps.countBooks();
        count = co_await std::move(counted);
    } catch (...) {
        // A failed count is treated like an empty library: no warning and no message.
        co_return;
    }
    if (!self) co_return;
    _bookCount = count;
    // With 12 books, "{count}" in the translated text becomes "12".
    _warningText->setText(text("account_join_existing_library_warning").replace(QLatin1String("{count}"), QString::number(count)));
    _warning->setVisible(count > 0);
}

QCoro::Task<> AccountJoinScreen::submit() {
    if (!canSubmit() || !_deps.provider) co_return;
    QPointer<AccountJoinScreen> self(this);
    // Set before the first wait, so a second click or Return finds canSubmit() false.
    _busy = true;
    refresh();
    const QString email = _email->text().trimmed();
    const QString passphrase = _passphrase->text();
    const QString device = _device->text().trimmed();
    bool restart = false;
    try {
        QCoro::Task<bool> joined = _deps.provider->joinWithPassphrase(email, passphrase, device);
        restart = co_await std::move(joined);
    } catch (...) {
        if (!self) co_return;
        // Any failure ends in one message, and the fields keep their text for another try.
        _busy = false;
        refresh();
        AppSnackBar::error(this, text("account_sync_join_failed"));
        co_return;
    }
    if (!self) co_return;
    if (restart) {
        // _busy stays true while the dialog is open, so no second join can start behind it.
        QCoro::Task<> shown = _deps.showRestart ? _deps.showRestart(this) : showAccountSyncRestartDialog(this, _deps.translate);
        co_await std::move(shown);
        if (!self) co_return;
    }
    _busy = false;
    refresh();
    // The true tells a finished join from the plain pop() of the back button and Escape.
    if (_deps.navigator) _deps.navigator->pop(true);
}

void AccountJoinScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && _deps.navigator) {
        _deps.navigator->pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountJoinScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    account_form::paintPage(painter, this, _deps.theme);
}
