#pragma once

// The prompt shown after the first frame when start-up could not unlock the library's identity
// keys: try again, or replace the identity by a new one (after a confirmation). It closes only
// through its own buttons; retries and regenerations that fail show their error inside it.

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;

// True when the error's text carries the core's code word "E_IDENTITY_DECRYPT_FAILED".
bool isIdentityDecryptFailure(const QString& errorText);

class IdentityRecoveryDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdentityRecoveryDialog)

public:
    explicit IdentityRecoveryDialog(QString libraryUuid, QWidget* parent = nullptr);

    // Opens a dialog for the UUID over `parent` without waiting; it deletes itself when closed.
    static IdentityRecoveryDialog* present(QWidget* parent, const QString& libraryUuid);

    QPushButton* retryButton() const { return _retry; }
    QPushButton* regenerateButton() const { return _regenerate; }
    QString errorMessage() const;
    bool regenerated() const { return _regenerated; }

    // Neither the close action nor Escape dismisses it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<> retry();
    void confirmRegenerate();
    QCoro::Task<> regenerate();
    void setBusy(bool busy);
    void setError(const QString& message);
    void finish();

    QString _libraryUuid;
    bool _busy = false;
    bool _regenerated = false;
    bool _closing = false;
    QStackedWidget* _pages;
    QLabel* _error;
    QPushButton* _retry;
    QPushButton* _regenerate;
};
