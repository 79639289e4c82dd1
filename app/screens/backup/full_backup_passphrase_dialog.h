#pragma once

// The full archive's passphrase dialog: a masked field (at least 8 characters) with its eye
// button and strength meter, the unlock hint and the include-identity box. The strength is asked
// 300 ms after the last keystroke, and an answer counts only for the text it was asked about.

#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "screens/backup/backup_actions.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class FullBackupPassphraseDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FullBackupPassphraseDialog)

public:
    static constexpr int kMinLength = 8;

    FullBackupPassphraseDialog(const BackupActionServices& services, QWidget* parent);
    ~FullBackupPassphraseDialog() override;

    // The accepted input; the field is cleared as it is taken.
    FullBackupPassphraseInput takeInput();
    // What the meter shows (tests).
    const BackupPassphraseStrength& strength() const { return _strength; }

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextChanged(const QString& text);
    QCoro::Task<> checkStrength(QString text, quint64 generation);
    void showStrength();

    TranslateFn _translate;
    std::function<QCoro::Task<BackupPassphraseStrength>(QString)> _check;
    QLineEdit* _field = nullptr;
    QLabel* _error = nullptr;
    QProgressBar* _meter = nullptr;
    QCheckBox* _includeIdentity = nullptr;
    QLabel* _identityLabel = nullptr;
    QPushButton* _export = nullptr;
    QTimer _debounce;
    BackupPassphraseStrength _strength;
    quint64 _generation = 0;
    bool _open = true;
};
