#pragma once

// The second-factor step of a sign-in: the six-digit code of the user's authenticator, sent
// with the user name and password of the attempt. Only its buttons close it.

#include <optional>

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AccountBackend;
class QLabel;
class QLineEdit;
class QPushButton;

class LoginMfaDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginMfaDialog)

public:
    static constexpr int kCodeLength = 6;

    LoginMfaDialog(AccountBackend& account, QString username, QString password, const TranslateFn& translate,
                   QWidget* parent = nullptr);
    ~LoginMfaDialog() override;

    QLineEdit* codeField() const { return _code; }
    QPushButton* verifyButton() const { return _verify; }
    QPushButton* cancelButton() const { return _cancel; }
    const std::optional<QString>& errorMessage() const { return _error; }
    bool isVerifying() const { return _busy; }

signals:
    // The server took the code; the dialog has closed.
    void verified(const QString& token);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> _verifyCode();
    void _setError(std::optional<QString> message);

    AccountBackend& _account;
    QString _username;
    QString _password;
    std::optional<QString> _error;
    bool _busy = false;
    QLineEdit* _code = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _verify = nullptr;
    QPushButton* _cancel = nullptr;
};
