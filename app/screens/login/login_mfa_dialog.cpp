/*
 * Asks for the second-factor code in a modal dialog and checks it with the account backend. The
 * verify button and Enter in the code field both start _verifyCode, which tests the length
 * locally, awaits loginMfa with the stored user name and password, and then either shows an error
 * and stays open or closes and emits verified with the token. _busy lets one check run at a time.
 * The backend is held by reference, so it has to outlive the dialog.
 */
#include "screens/login/login_mfa_dialog.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "backends/account_backend.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"

LoginMfaDialog::LoginMfaDialog(AccountBackend& account, QString username, QString password, const TranslateFn& translate,
                               QWidget* parent)
    : QDialog(parent), _account(account), _username(std::move(username)), _password(std::move(password)) {
    setObjectName(QStringLiteral("loginMfaDialog"));
    setModal(true);
    // With an empty translate the keys themselves are shown, so tr can be called without a test.
    const TranslateFn tr = translate ? translate : TranslateFn([](const QString& key) { return key; });
    setWindowTitle(tr(QStringLiteral("two_factor_auth")));
    const ThemeData theme = ThemeData::current();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(tr(QStringLiteral("two_factor_auth")), this);
    title->setObjectName(QStringLiteral("mfaTitle"));
    QFont titleFont = title->font();
    scaleFont(titleFont, 1.4);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* text = new QLabel(tr(QStringLiteral("enter_mfa_code")), this);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* label = new QLabel(QStringLiteral("Code"), this);
    layout->addWidget(label);
    _code = new QLineEdit(this);
    _code->setObjectName(QStringLiteral("mfaCodeField"));
    _code->setMaxLength(kCodeLength);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _code->setAccessibleName(QStringLiteral("Code"));
    QFont codeFont = _code->font();
    scaleFont(codeFont, 1.3);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    _code->setFont(codeFont);
    _code->setMinimumHeight(44);
    label->setBuddy(_code);
    layout->addWidget(_code);
    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("mfaError"));
    _errorLabel->setStyleSheet(style_sheets::ink(theme.colors.error.name()));
    _errorLabel->hide();
    layout->addWidget(_errorLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(tr(QStringLiteral("cancel")), this);
    _cancel->setObjectName(QStringLiteral("mfaCancelButton"));
    _cancel->setFlat(true);
    // An auto-default button takes over as the dialog's default while it has focus; switching that
    // off leaves the role with _verify.
    _cancel->setAutoDefault(false);
    _cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                          "padding: 8px 16px; font-weight: 600; }")
                               .arg(theme.colors.primary.name()));
    _verify = new QPushButton(tr(QStringLiteral("verify")), this);
    _verify->setObjectName(QStringLiteral("mfaVerifyButton"));
    _verify->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_verify);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_verify, &QPushButton::clicked, this, [this] { zone::spawn(_verifyCode()); });
    connect(_code, &QLineEdit::returnPressed, this, [this] { zone::spawn(_verifyCode()); });
    _code->setFocus();
}

LoginMfaDialog::~LoginMfaDialog() = default;

// QLineEdit lets Enter travel on to its parent after returnPressed, and QDialog would answer by
// clicking the default button, so one key press would start _verifyCode twice.
void LoginMfaDialog::keyPressEvent(QKeyEvent* event) {
    // Enter belongs to the code field; Escape stays the same as "cancel".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
}

void LoginMfaDialog::_setError(std::optional<QString> message) {
    _error = std::move(message);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

QCoro::Task<> LoginMfaDialog::_verifyCode() {
    if (_busy) co_return;
    _setError(std::nullopt);
    const QString code = _code->text().trimmed();
    // The field holds at most kCodeLength characters, so only input that is too short fails here:
    // "12345 " trims to 5 characters and is stopped before any request.
    if (code.size() != kCodeLength) {
        _setError(QStringLiteral("Invalid code length"));
        co_return;
    }
    // The dialog can be destroyed while the request runs. self then reads null, so it is tested
    // after the await before any member is touched.
    QPointer<LoginMfaDialog> self(this);
    _busy = true;
    _verify->setEnabled(false);
    std::optional<QString> failure;
    QString token;
    try {
        // These copies live in the coroutine frame and stay valid even if the dialog and its
        // fields go away during the await.
        const QString username = _username;
        const QString password = _password;
        const LoginResult result = co_await _account.loginMfa(username, password, code);
        switch (result.outcome) {
            case LoginResult::Outcome::SignedIn:
                token = result.token;
                break;
            case LoginResult::Outcome::Refused:
                // The server judged the code.
                failure = QStringLiteral("Invalid code");
                break;
            case LoginResult::Outcome::CodeRequired:
                failure = QStringLiteral("Verification failed");
                break;
        }
    } catch (...) {
        // Only a local is set here, because the dialog may already be gone; the members follow
        // after the test of self.
        failure = QStringLiteral("Verification failed");
    }
    if (!self) co_return;
    _busy = false;
    _verify->setEnabled(true);
    if (failure) {
        _setError(failure);
        co_return;
    }
    // Closing comes first, so listeners find the dialog closed. Under WA_DeleteOnClose, which
    // LoginScreen sets, accept() only schedules the deletion, and the object is still there to
    // emit.
    accept();
    emit verified(token);
}
