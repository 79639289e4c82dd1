#pragma once

// Creating an account for this library, in two steps: the form (e-mail, passphrase with its
// strength, device name), then the recovery step, which shows the recovery phrase once and keeps
// the user here until they confirm they saved it. An e-mail that has an account already leads to
// the join screen instead.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "state/account_sync_provider.h"
#include "utils/translation_lookup.h"

class PassphraseStrengthCheck;
class PassphraseStrengthMeter;
class ProgressSpinner;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class RecoveryPhraseView;
class ShellNavigator;
class ThemeProvider;
class TomekinAppBar;

class AccountSignupScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSignupScreen)

public:
    // The pointers outlive the screen.
    struct Dependencies {
        AccountSyncProvider* provider = nullptr;
        ShellNavigator* navigator = nullptr;
        ThemeProvider* theme = nullptr;
        TranslateFn translate;
        // The operating system's name when empty ("linux").
        QString defaultDeviceName;
        // Asks whether to join the existing account; unset: a dialog.
        std::function<QCoro::Task<bool>(QWidget* context)> confirmJoin;
        // Shows the restart dialog and completes when it closes; unset: the shared dialog.
        std::function<QCoro::Task<>(QWidget* context)> showRestart;
    };

    explicit AccountSignupScreen(Dependencies deps, QWidget* parent = nullptr);
    ~AccountSignupScreen() override;

    // The trimmed e-mail contains "@" and "." and has at least 5 characters.
    static bool isPlausibleEmail(const QString& email);
    bool maySubmit() const;

    QLineEdit* emailField() const { return _email; }
    QLineEdit* passphraseField() const { return _passphrase; }
    QLineEdit* deviceField() const { return _device; }
    QPushButton* createButton() const { return _create; }
    PassphraseStrengthMeter* meter() const { return _meter; }
    PassphraseStrengthCheck* strengthCheck() const { return _check; }
    bool submitting() const { return _submitting; }
    bool inRecoveryStep() const { return _recoveryPhrase.has_value(); }
    RecoveryPhraseView* recoveryView() const { return _phraseView; }
    QCheckBox* confirmBox() const { return _confirm; }
    QPushButton* confirmButton() const { return _finish; }
    TomekinAppBar* appBar() const { return _appBar; }

    // The user asks to go back: refused in the recovery step until the box is ticked.
    bool tryLeave();
    QCoro::Task<> submit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString textOf(const char* key) const;
    void buildAppBar();
    QWidget* buildForm();
    QWidget* buildRecovery();
    void refresh();
    QCoro::Task<> offerToJoin(QString email);
    QCoro::Task<> finish();
    void showError(const QString& key);

    Dependencies _deps;
    QVBoxLayout* _outer = nullptr;
    TomekinAppBar* _appBar = nullptr;
    QStackedWidget* _steps = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _passphrase = nullptr;
    QLineEdit* _device = nullptr;
    PassphraseStrengthMeter* _meter = nullptr;
    PassphraseStrengthCheck* _check = nullptr;
    QPushButton* _create = nullptr;
    ProgressSpinner* _spinner = nullptr;
    RecoveryPhraseView* _phraseView = nullptr;
    QCheckBox* _confirm = nullptr;
    QPushButton* _finish = nullptr;
    bool _submitting = false;
    std::optional<QString> _recoveryPhrase;
    bool _restartRequired = false;
};
