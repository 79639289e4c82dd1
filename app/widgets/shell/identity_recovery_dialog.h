#pragma once

// The prompt shown after the first frame when start-up could not unlock the library's identity
// keys: try again, or replace the identity by a new one (after a confirmation). It closes only
// through its own buttons; retries and regenerations that fail show their error inside it.

#include <functional>

#include <QDialog>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "models/peer.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// True when the error's text carries the core's code word "E_IDENTITY_DECRYPT_FAILED".
bool isIdentityDecryptFailure(const QString& errorText);

// A paired library that must pair again with the new identity.
struct IdentityRepairTarget {
    QString name;
    bool done = false;
    bool operator==(const IdentityRepairTarget&) const = default;
};

// The peers whose key exchange was done, under their trimmed display name, else their trimmed
// name; one with neither is left out. In the peers' order.
QList<IdentityRepairTarget> identityRepairTargets(const QList<Peer>& peers);

class IdentityRecoveryDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdentityRecoveryDialog)

public:
    using PeersSource = std::function<QCoro::Task<QList<Peer>>()>;

    // `peers` lists the known libraries after a regeneration (unset or failing: none);
    // `openNetwork` leads to the network screen.
    explicit IdentityRecoveryDialog(QString libraryUuid, QWidget* parent = nullptr, PeersSource peers = {},
                                    std::function<void()> openNetwork = {});

    // Opens a dialog for the UUID over `parent` without waiting; it deletes itself when closed.
    static IdentityRecoveryDialog* present(QWidget* parent, const QString& libraryUuid, PeersSource peers = {},
                                           std::function<void()> openNetwork = {});

    QPushButton* retryButton() const { return _retry; }
    QPushButton* regenerateButton() const { return _regenerate; }
    QString errorMessage() const;
    bool regenerated() const { return _regenerated; }
    const QList<IdentityRepairTarget>& repairTargets() const { return _targets; }
    // After a regeneration with targets: "later" and "go to the network screen".
    QPushButton* laterButton() const { return _later; }
    QPushButton* networkButton() const { return _network; }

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
    QCoro::Task<QList<IdentityRepairTarget>> loadTargets();
    void showTargets();

    QString _libraryUuid;
    bool _busy = false;
    bool _regenerated = false;
    bool _closing = false;
    QStackedWidget* _pages;
    QLabel* _error;
    QPushButton* _retry;
    QPushButton* _regenerate;
    PeersSource _peers;
    std::function<void()> _openNetwork;
    QList<IdentityRepairTarget> _targets;
    QWidget* _repairPage = nullptr;
    QLabel* _repairTitle = nullptr;
    QVBoxLayout* _repairList = nullptr;
    QPushButton* _later = nullptr;
    QPushButton* _network = nullptr;
};
