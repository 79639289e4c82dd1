#pragma once

// Signing in to a library server (HTTP mode): user name and password, a second-factor code
// when the server asks for one, and the server address. On success the sign-in values go to
// the secure store and the screen leaves for the library.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AccountBackend;
class ApiService;
class AuthService;
class LoginMfaDialog;
class ShellNavigator;
class LoginServerSheet;
class ProgressSpinner;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;
class QVBoxLayout;
class ThemeProvider;

class LoginScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginScreen)

public:
    // The pointers outlive the screen.
    struct Dependencies {
        // The server's address (the server settings); the sign-in goes through `account`.
        ApiService* api = nullptr;
        AccountBackend* account = nullptr;
        AuthService* auth = nullptr;
        // The gradient follows its theme style; the default gradient without it.
        const ThemeProvider* theme = nullptr;
        TranslateFn translate;
        // Where a signed-in user goes on ("/books").
        ShellNavigator* navigator = nullptr;
    };

    explicit LoginScreen(Dependencies deps, QWidget* parent = nullptr);
    ~LoginScreen() override;

    QLineEdit* usernameField() const { return _username; }
    QLineEdit* passwordField() const { return _password; }
    QPushButton* loginButton() const { return _loginButton; }
    bool isLoading() const { return _loading; }
    bool isPasswordObscured() const { return _obscure; }
    const std::optional<QString>& errorMessage() const { return _error; }
    bool entranceRunning() const;
    // The second-factor dialog and the server sheet while they are open.
    LoginMfaDialog* mfaDialog() const;
    LoginServerSheet* serverSheet() const;

    // The label under the card.
    static QString versionLabel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _login();
    QCoro::Task<> _onLoginSuccess(QString token, QString username);
    void _showMfaDialog(const QString& username, const QString& password);
    void _showServerSettings();
    void _togglePassword();
    void _setLoading(bool loading);
    void _setError(std::optional<QString> message);
    void _applyEntrance(qreal progress);

    Dependencies _deps;
    bool _loading = false;
    bool _obscure = true;
    std::optional<QString> _error;

    QWidget* _column = nullptr;
    QVBoxLayout* _pageLayout = nullptr;
    QFrame* _errorBox = nullptr;
    QLabel* _errorText = nullptr;
    QLineEdit* _username = nullptr;
    QLineEdit* _password = nullptr;
    class QAction* _eye = nullptr;
    QPushButton* _loginButton = nullptr;
    ProgressSpinner* _spinner = nullptr;
    QVariantAnimation* _entrance = nullptr;
    qreal _entranceProgress = 0;
    QPointer<LoginMfaDialog> _mfaDialog;
    QPointer<LoginServerSheet> _serverSheet;
};
