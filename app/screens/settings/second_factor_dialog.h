#pragma once

// The set-up of the second factor: the QR image of the new secret (when the server sent one),
// the secret as selectable text for typing it in by hand, and the authenticator's code. A code
// that is not six characters long is refused without asking the server; a refused code keeps
// the dialog open for another try. The secret lives only as long as the dialog.

#include <functional>

#include <QDialog>

#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class QLabel;
class QLineEdit;
class QPushButton;

class SecondFactorDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SecondFactorDialog)

public:
    // Succeeds when the server took the code for the secret; throws otherwise.
    using Verify = std::function<QCoro::Task<>(QString secret, QString code)>;

    SecondFactorDialog(QString secret, QString qrCodeBase64, Verify verify, TranslateFn translate, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return _code; }
    QLabel* errorLabel() const { return _error; }
    QLabel* qrImage() const { return _qr; }
    QLabel* secretLabel() const { return _secret; }
    QPushButton* verifyButton() const { return _verifyButton; }

signals:
    // A verification ended (after its outcome showed).
    void verifyFinished(bool ok);

private:
    QCoro::Task<> verify();
    void showError(const QString& key);

    QString _secretText;
    Verify _verify;
    TranslateFn _translate;
    QLabel* _qr = nullptr;
    QLabel* _secret = nullptr;
    QLineEdit* _code = nullptr;
    QLabel* _error = nullptr;
    QPushButton* _verifyButton = nullptr;
    bool _verifying = false;
};
