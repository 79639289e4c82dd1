/*
 * Drives one end of a two-code pairing, with the role and the two optional codes deciding which
 * step is on the page. On the new device a name yields a pairing code, then a scan of the sealed
 * answer enrols it; on the authorizer a scan yields the sealed answer, which is then shown until
 * the user is done. rebuild() turns that state into widgets, and the coroutines change the state
 * and call rebuild() again. The _busy flag is shared by all of them and locks the button and the
 * name field while the provider works. A coroutine that resumes after a wait checks its QPointer
 * before it touches a member.
 */
#include "screens/account/account_add_device_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QVariantMap>

#include "platform/qr_encode.h"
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

namespace {

// Pixels for the side of the drawn code. With the 16 pixel margins of AccountQrCard the card needs
// 240 + 2 * 16 = 272.
constexpr int kQrSide = 240;

// The style rule is tied to the object name, so the fill and the rounded corners stay on the frame
// and do not spread to the labels inside it.
QWidget* pairingSecurityNote(const QString& text, QWidget* parent) {
    const auto& colors = ThemeData::current().colors;
    auto* note = new QFrame(parent);
    note->setObjectName(QStringLiteral("accountPairSecurityNote"));
    note->setAttribute(Qt::WA_StyledBackground);
    // The fill is derived from the surface colour so that the note stands out in both themes: a
    // dark surface has its brightness raised by half (60 becomes 90), a light one is dimmed by
    // about 6 percent.
    const QColor fill = colors.dark ? colors.surface.lighter(150) : colors.surface.darker(106);
    note->setStyleSheet(QStringLiteral("#accountPairSecurityNote { background: %1; border-radius: 12px; }").arg(fill.name()));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* shield = new QLabel(note);
    shield->setPixmap(material_icon::pixmap(QStringLiteral("shield"), colors.primary, 20, parent->devicePixelRatioF()));
    row->addWidget(shield, 0, Qt::AlignTop);
    row->addWidget(account_form::paragraph(text, note), 1);
    return note;
}

}  // namespace

// The image is rendered once, in the initialiser list, and the body only decides how to show it. A
// null image means the text did not encode, and the card then carries an error text in the same
// 240 pixel square.
AccountQrCard::AccountQrCard(const QString& text, const QString& label, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent), _image(qr_encode::render(text, kQrSide)) {
    setObjectName(QStringLiteral("accountQrCard"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute, and
    // the card would lose its white ground.
    setAttribute(Qt::WA_StyledBackground);
    // White in dark themes too, because the code needs a light margin around it to be readable by
    // a scanner.
    setStyleSheet(QStringLiteral("#accountQrCard { background: white; border-radius: 16px; }"));
    setAccessibleName(label);
    setAccessibleDescription(QStringLiteral("image"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("accountQrImage"));
    picture->setFixedSize(kQrSide, kQrSide);
    picture->setAlignment(Qt::AlignCenter);
    if (_image.isNull()) {
        // Without a translate function the key itself is shown, as in
        // AccountAddDeviceScreen::text().
        picture->setText(translate ? translate(QStringLiteral("error_generic")) : QStringLiteral("error_generic"));
        picture->setWordWrap(true);
        picture->setStyleSheet(QStringLiteral("color: black; background: white;"));
    } else {
        // An image wider than 240 is shrunk to fit, and one of 240 or less keeps its own size and
        // is centred, so a 210 pixel code is not stretched. The fast transformation picks existing
        // pixels and adds no grey edges between modules.
        picture->setPixmap(QPixmap::fromImage(_image.width() > kQrSide
                                                  ? _image.scaled(kQrSide, kQrSide, Qt::KeepAspectRatio, Qt::FastTransformation)
                                                  : _image));
    }
    layout->addWidget(picture, 0, Qt::AlignCenter);
}

// Builds the parts that stay for the life of the screen, the bar and the centred column, and
// leaves the step itself to rebuild(). The dependencies must be moved into _deps first, since
// text() and the bar read them from there.
AccountAddDeviceScreen::AccountAddDeviceScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("accountAddDeviceScreen"));
    if (_deps.defaultDeviceName.isEmpty()) _deps.defaultDeviceName = QSysInfo::kernelType();
    _deviceName = _deps.defaultDeviceName;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(account_form::pageBar(this, _deps.theme, _deps.navigator, _deps.translate, text("account_sync_add_device_title"),
                                           text("back"), QStringLiteral("accountPairBack"), [navigator = _deps.navigator] {
                                               if (navigator) navigator->pop();
                                           }));
    // rebuild() puts its content into this layout, so it has to exist before the first call.
    _column = account_form::addCentredColumn(outer, this, 560);
    rebuild();
}

QString AccountAddDeviceScreen::text(const char* key) const {
    return _deps.translate ? _deps.translate(QLatin1String(key)) : QString::fromLatin1(key);
}

// Replaces the whole step with fresh widgets chosen from the role, _pairingCode and _sealedAnswer.
// Pointers taken earlier from deviceField(), actionButton() or qrCard() no longer belong to the
// current step after this call.
void AccountAddDeviceScreen::rebuild() {
    // The typed name is saved before its field goes, so a field built later would start with it
    // and not with the default.
    if (_device) _deviceName = _device->text();
    if (_content) {
        // Hidden at once so that the old and new steps are not seen together. Deletion waits for
        // the event loop because this can run inside a signal of a button that belongs to the old
        // content.
        _content->hide();
        _content->deleteLater();
    }
    // Not every step creates a field or a card, so both are cleared here. refreshButton() takes a
    // non-null _device to mean that a name is required.
    _device = nullptr;
    _card = nullptr;
    _content = new QWidget;
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool newDevice = _deps.role == AccountPairingRole::newDevice;
    const char* intro = newDevice ? "account_sync_pairing_new_intro"
                        : _sealedAnswer ? "account_sync_pairing_sealed_intro"
                                        : "account_sync_pairing_authorize_intro";
    QLabel* introLabel = account_form::paragraph(text(intro), _content);
    introLabel->setObjectName(QStringLiteral("accountPairIntro"));
    column->addWidget(introLabel);
    column->addSpacing(16);
    column->addWidget(pairingSecurityNote(text("account_sync_pairing_security_note"), _content));
    column->addSpacing(24);
    const auto& colors = ThemeData::current().colors;
    const auto addCard = [this, column](const QString& code, const QString& label) {
        _card = new AccountQrCard(code, label, _deps.translate, _content);
        column->addWidget(_card, 0, Qt::AlignHCenter);
        column->addSpacing(24);
    };
    const char* name = nullptr;
    const char* key = nullptr;
    QString icon;
    // The four steps in order: new device without a code asks for a name; new device with a code
    // shows it and offers the scan; authorizer without an answer offers the scan; authorizer with
    // an answer shows it and offers to finish.
    if (newDevice && !_pairingCode) {
        QLabel* caption = account_form::paragraph(text("account_sync_device_name_label"), _content);
        column->addWidget(caption);
        column->addSpacing(4);
        _device = new QLineEdit(_deviceName, _content);
        _device->setObjectName(QStringLiteral("accountPairDeviceName"));
        _device->setAccessibleName(caption->text());
        _device->setMinimumHeight(40);
        caption->setBuddy(_device);
        connect(_device, &QLineEdit::textChanged, this, &AccountAddDeviceScreen::refreshButton);
        // Enter does not pass through the button's enabled state, so generatePairCode() repeats
        // the checks for a busy screen and a blank name.
        connect(_device, &QLineEdit::returnPressed, this, [this] { zone::spawn(generatePairCode()); });
        column->addWidget(_device);
        column->addSpacing(16);
        name = "accountPairGenerate";
        key = "account_sync_add_device";
        icon = QStringLiteral("qr_code");
    } else if (newDevice) {
        addCard(*_pairingCode, text("account_sync_add_device_title"));
        name = "accountPairScanAuthorization";
        key = "account_sync_pairing_scan_authorization";
        icon = QStringLiteral("qr_code_scanner");
    } else if (!_sealedAnswer) {
        name = "accountPairScanNewDevice";
        key = "account_sync_pairing_scan_new_device";
        icon = QStringLiteral("qr_code_scanner");
    } else {
        addCard(*_sealedAnswer, text("account_sync_pairing_sealed_intro"));
        name = "accountPairDone";
        key = "done";
    }
    // Kept as a member because setButtonBusy() empties the button's text while busy and needs the
    // label again afterwards.
    _actionText = text(key);
    _action = account_form::filledButton(QLatin1String(name), _actionText, _content, &_spinner);
    if (!icon.isEmpty()) _action->setIcon(material_icon::icon(icon, colors.onPrimary, 20));
    // Inside a dialog an auto-default button would also react to Enter, on top of the field's own
    // returnPressed handler.
    _action->setAutoDefault(false);
    const QString which = QLatin1String(name);
    // The step's name is captured by value, so the click runs the action this button was built
    // for. The last branch serves "accountPairDone" and closes the route with true.
    connect(_action, &QPushButton::clicked, this, [this, which] {
        if (which == QLatin1String("accountPairGenerate")) zone::spawn(generatePairCode());
        else if (which == QLatin1String("accountPairScanAuthorization")) zone::spawn(scanAuthorization());
        else if (which == QLatin1String("accountPairScanNewDevice")) zone::spawn(scanNewDevice());
        else if (_deps.navigator) _deps.navigator->pop(true);
    });
    column->addWidget(_action);
    column->addStretch();
    // _content was created without a parent; adding it to the layout hands it to the column
    // widget, which then owns it.
    _column->addWidget(_content);
    refreshButton();
    if (_device) _device->setFocus();
    else _action->setFocus();
}

void AccountAddDeviceScreen::refreshButton() {
    if (!_action) return;
    const bool needsName = _device != nullptr;
    // Enabled when idle and, on the name step, when the name has something besides spaces: "  "
    // keeps it disabled.
    _action->setEnabled(!_busy && (!needsName || !_device->text().trimmed().isEmpty()));
    account_form::setButtonBusy(_action, _spinner, _actionText, _busy);
    if (_device) _device->setEnabled(!_busy);
}

void AccountAddDeviceScreen::setBusy(bool busy) {
    _busy = busy;
    refreshButton();
}

// Opens the scanner route and returns what it read, or nullopt when there is no navigator or the
// route closed without a non-empty string. The strings are taken by value so that they live in the
// coroutine frame across the wait.
QCoro::Task<std::optional<QString>> AccountAddDeviceScreen::pushScan(QString token, QString instruction, QString title) {
    if (!_deps.navigator) co_return std::nullopt;
    const QString route = QStringLiteral("/account-sync/scan");
    const QVariantMap extra{{QStringLiteral("title"), title}, {QStringLiteral("instruction"), instruction},
                            {QStringLiteral("token"), token}};
    QCoro::Task<QVariant> pushed = _deps.navigator->push(route, extra);
    const QVariant result = co_await std::move(pushed);
    if (result.typeId() != QMetaType::QString || result.toString().isEmpty()) co_return std::nullopt;
    co_return result.toString();
}

// Asks the provider for a pairing code under the trimmed name and moves to the step that shows it.
// On failure the name step stays as it was and can be tried again.
QCoro::Task<> AccountAddDeviceScreen::generatePairCode() {
    if (_busy || !_device || !_deps.provider) co_return;
    const QString name = _device->text().trimmed();
    if (name.isEmpty()) co_return;
    // The screen may be closed while the provider works; the coroutine still resumes then, and
    // this pointer tells it that its object is gone.
    QPointer<AccountAddDeviceScreen> self(this);
    setBusy(true);
    try {
        QCoro::Task<QString> asked = _deps.provider->getDevicePairingQr(name);
        const QString code = co_await std::move(asked);
        if (!self) co_return;
        // Set directly and not through setBusy(), because rebuild() replaces the button and ends
        // with refreshButton() on the new one.
        _busy = false;
        _pairingCode = code;
        rebuild();
        co_return;
    } catch (...) {
        if (!self) co_return;
        AppSnackBar::error(this, text("error_generic"));
    }
    setBusy(false);
}

// The authorizer's half: reads the new device's code, has the provider authorize it and shows the
// sealed answer in return. A cancelled scan ends quietly, with no message and no change of step.
QCoro::Task<> AccountAddDeviceScreen::scanNewDevice() {
    if (_busy || !_deps.provider) co_return;
    QPointer<AccountAddDeviceScreen> self(this);
    const QString token = QLatin1String(kPairMarker);
    const QString instruction = text("account_sync_scan_instruction");
    const QString title = text("account_sync_pairing_scan_new_device");
    const std::optional<QString> scanned = co_await pushScan(token, instruction, title);
    if (!self || !scanned) co_return;
    setBusy(true);
    try {
        QCoro::Task<QString> authorized = _deps.provider->authorizeDevice(*scanned);
        const QString sealed = co_await std::move(authorized);
        if (!self) co_return;
        _busy = false;
        _sealedAnswer = sealed;
        rebuild();
        co_return;
    } catch (...) {
        if (!self) co_return;
        AppSnackBar::error(this, text("error_generic"));
    }
    setBusy(false);
}

// The last step on the new device. After enrolment the order is the success message, the restart
// dialog if the provider returned true, then closing the route with true.
QCoro::Task<> AccountAddDeviceScreen::scanAuthorization() {
    if (_busy || !_deps.provider) co_return;
    QPointer<AccountAddDeviceScreen> self(this);
    const QString token = QLatin1String(kSealedMarker);
    const QString instruction = text("account_sync_scan_instruction");
    const QString title = text("account_sync_pairing_scan_authorization");
    const std::optional<QString> scanned = co_await pushScan(token, instruction, title);
    if (!self || !scanned) co_return;
    setBusy(true);
    bool restart = false;
    try {
        QCoro::Task<bool> enrolled = _deps.provider->enrollFromSealed(*scanned);
        restart = co_await std::move(enrolled);
    } catch (...) {
        if (!self) co_return;
        AppSnackBar::error(this, text("error_generic"));
        setBusy(false);
        co_return;
    }
    if (!self) co_return;
    AppSnackBar::success(this, text("account_sync_device_added"));
    if (restart) {
        // The screen stays busy while the dialog is open, and the route is closed only after it.
        // The injected function takes precedence over the shared dialog.
        QCoro::Task<> shown = _deps.showRestart ? _deps.showRestart(this) : showAccountSyncRestartDialog(this, _deps.translate);
        co_await std::move(shown);
        if (!self) co_return;
    }
    setBusy(false);
    if (_deps.navigator) _deps.navigator->pop(true);
}

// Escape leaves as the back button does, popping without a value, whereas a finished pairing pops
// true. Without a navigator the key goes on to the base class.
void AccountAddDeviceScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && _deps.navigator) {
        _deps.navigator->pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountAddDeviceScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    account_form::paintPage(painter, this, _deps.theme);
}
