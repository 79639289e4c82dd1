#pragma once

// The sheet that turns automatic archives on: the user chooses the secret that protects them,
// the library's recovery code (shown, to be written down) or a passphrase typed twice. It
// stores the choice with the backup service and enables it; only its own buttons close it.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class AuthService;
class BackupSchedulerService;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

struct AutoBackupActivationDeps {
    AuthService* auth = nullptr;
    BackupSchedulerService* service = nullptr;
    TranslateFn translate;
    // Puts the text on the clipboard; the application's clipboard when unset.
    std::function<void(const QString&)> copyText;
};

namespace auto_backup {
// The recovery code as shown: blanks and hyphens dropped, upper case, and 12 characters grouped
// 4-4-4 with hyphens; any other length as cleaned.
QString formatRecoveryCode(const QString& code);
}  // namespace auto_backup

class AutoBackupActivationSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoBackupActivationSheet)

public:
    AutoBackupActivationSheet(AutoBackupActivationDeps deps, QWidget* parent);
    ~AutoBackupActivationSheet() override;

    QSize sizeHint() const override;

    // Reads the recovery code and chooses the mode from it.
    QCoro::Task<> load();
    // Validates and stores the choice, then enables automatic archives; answers true on success.
    QCoro::Task<> activate();
    void setMode(const QString& mode);
    QString mode() const { return _mode; }
    bool loaded() const { return _loaded; }
    bool busy() const { return _busy; }
    std::optional<QString> error() const { return _error; }
    bool canActivate() const;

signals:
    // Once, when a button closes the sheet.
    void answered(bool activated);

protected:
    QWidget* initialFocus() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void render();
    void finish(bool activated);
    QString tr(const QString& key) const { return _deps.translate(key); }

    AutoBackupActivationDeps _deps;
    std::optional<QString> _recoveryCode;
    bool _loaded = false;
    QString _mode = QStringLiteral("recovery_code");
    bool _obscured = true;
    std::optional<QString> _error;
    bool _busy = false;
    bool _answered = false;

    QWidget* _body = nullptr;
    QLabel* _loading = nullptr;
    QRadioButton* _recoveryRadio = nullptr;
    QRadioButton* _passphraseRadio = nullptr;
    QWidget* _codeBox = nullptr;
    QLabel* _codeText = nullptr;
    QWidget* _codeMissing = nullptr;
    QWidget* _passphraseBox = nullptr;
    QLineEdit* _passphrase = nullptr;
    QLineEdit* _confirmation = nullptr;
    QToolButton* _eye = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _activate = nullptr;
};

// Opens the sheet over `context`'s window; true only when automatic archives were enabled.
QCoro::Task<bool> showAutoBackupActivationSheet(QWidget* context, AutoBackupActivationDeps deps);
