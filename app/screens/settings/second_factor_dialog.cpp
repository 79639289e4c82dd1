/*
 * Builds a modal dialog around a shared secret and checks the typed code through a callback
 * supplied by the caller. The constructor lays out the widgets once and connects the Verify button
 * to a coroutine. That coroutine tests the code's length, awaits the callback, then either shows a
 * translated error or accepts the dialog. `_verifying` and the button's enabled state mark a
 * running check, and both are reset before its outcome is shown.
 */
#include "screens/settings/second_factor_dialog.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"

SecondFactorDialog::SecondFactorDialog(QString secret, QString qrCodeBase64, Verify verifyCode, TranslateFn translate, QWidget* parent)
    : QDialog(parent), _secretText(std::move(secret)), _verify(std::move(verifyCode)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("secondFactorDialog"));
    // An unset translator is replaced by one that returns the key itself, because calling an empty
    // std::function would throw. `tr` must refer to the member, since the `translate` parameter
    // has already been moved from.
    if (!_translate) _translate = [](const QString& key) { return key; };
    const TranslateFn& tr = _translate;
    const ThemeData& theme = ThemeData::current();
    setWindowTitle(tr(QStringLiteral("setup_2fa")));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    QLabel* title = text_labels::plain(tr(QStringLiteral("setup_2fa")), this, {.pixelSize = 20, .weight = QFont::Bold});
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* scan = text_labels::wrapped(tr(QStringLiteral("scan_qr_code")), body);
    column->addWidget(scan);
    if (!qrCodeBase64.isEmpty()) {
        // The server may send a data URL or the bare base64 of the image.
        const qsizetype comma = qrCodeBase64.indexOf(QLatin1Char(','));
        // For "data:image/png;base64,AAAA" the comma is at index 21, so mid(22) leaves "AAAA".
        // Text without the "data:" prefix is decoded as it stands.
        const QString data = qrCodeBase64.startsWith(QLatin1String("data:")) && comma >= 0 ? qrCodeBase64.mid(comma + 1) : qrCodeBase64;
        const QImage image = QImage::fromData(QByteArray::fromBase64(data.toLatin1()));
        _qr = new QLabel(body);
        _qr->setObjectName(QStringLiteral("secondFactorQr"));
        _qr->setFixedSize(200, 200);
        _qr->setAlignment(Qt::AlignCenter);
        // Bytes that do not decode to an image leave an empty 200 by 200 label. Fast scaling does
        // not blend neighbouring pixels, which keeps the edges of the QR squares sharp.
        if (!image.isNull()) _qr->setPixmap(QPixmap::fromImage(image.scaled(200, 200, Qt::KeepAspectRatio, Qt::FastTransformation)));
        _qr->setAccessibleName(QString());
        _qr->setFocusPolicy(Qt::NoFocus);
        column->addWidget(_qr, 0, Qt::AlignHCenter);
    }
    _secret = new QLabel(tr(QStringLiteral("secret_key")) + QStringLiteral(": ") + _secretText, body);
    _secret->setObjectName(QStringLiteral("secondFactorSecret"));
    // Plain text stops Qt from reading characters of the secret as markup.
    _secret->setTextFormat(Qt::PlainText);
    _secret->setWordWrap(true);
    _secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = _secret->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    _secret->setFont(mono);
    column->addWidget(_secret);
    QLabel* codeLabel = text_labels::plain(tr(QStringLiteral("verification_code")), body);
    column->addWidget(codeLabel);
    _code = new QLineEdit(body);
    _code->setObjectName(QStringLiteral("secondFactorCode"));
    _code->setAccessibleName(tr(QStringLiteral("verification_code")));
    // These hints only shape on-screen keyboards and filter nothing: letters can still be entered.
    _code->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _code->setMinimumHeight(40);
    codeLabel->setBuddy(_code);
    column->addWidget(_code);
    _error = new QLabel(body);
    _error->setObjectName(QStringLiteral("secondFactorError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setStyleSheet(style_sheets::ink(theme.colors.error));
    _error->setVisible(false);
    column->addWidget(_error);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("secondFactorCancel"));
    cancel->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise; with this off, Enter stays
    // with Verify.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    _verifyButton = new QPushButton(tr(QStringLiteral("verify")), this);
    _verifyButton->setObjectName(QStringLiteral("secondFactorVerify"));
    _verifyButton->setDefault(true);
    connect(_verifyButton, &QPushButton::clicked, this, [this] { zone::spawn(verify()); });
    buttons->addWidget(_verifyButton);
    outer->addLayout(buttons);
    _code->setFocus();
    // `_qr` is null when no image text was given, and the dialog then opens 360 high instead of
    // 560.
    resize(420, _qr ? 560 : 360);
}

void SecondFactorDialog::showError(const QString& key) {
    _error->setText(_translate(key));
    _error->setVisible(true);
}

// Each run that gets past the re-entry check ends with one verifyFinished, unless the dialog is
// destroyed during the wait.
QCoro::Task<> SecondFactorDialog::verify() {
    if (_verifying) co_return;
    _error->clear();
    _error->setVisible(false);
    const QString code = _code->text().trimmed();
    // Only the length counts after trimming: " 123456 " passes as six characters, while "123 456"
    // has seven and is refused.
    if (code.size() != 6) {
        showError(QStringLiteral("invalid_code"));
        emit verifyFinished(false);
        co_return;
    }
    // The dialog can be destroyed while the callback is awaited, so `self` has to be tested before
    // a member is touched again.
    QPointer<SecondFactorDialog> self(this);
    _verifying = true;
    _verifyButton->setEnabled(false);
    const QString secret = _secretText;
    bool ok = false;
    try {
        // `ok` turns true only after the callback finishes without throwing, so an unset callback
        // is reported as a failed verification.
        if (_verify) {
            co_await _verify(secret, code);
            ok = true;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Second factor verification failed: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    _verifying = false;
    _verifyButton->setEnabled(true);
    if (!ok) {
        showError(QStringLiteral("verification_failed"));
        emit verifyFinished(false);
        co_return;
    }
    // Listeners are told before accept() closes the dialog.
    emit verifyFinished(true);
    accept();
}
