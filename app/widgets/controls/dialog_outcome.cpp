#include "widgets/controls/dialog_outcome.h"

#include <memory>

#include <QDialog>
#include <QPointer>
#include <QMetaObject>
#include <qcoro/qcorosignal.h>

namespace {

class DialogOutcome final : public QObject {
    Q_OBJECT

public:
    void finish(int code) {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(this, [this, code] { emit ready(code); }, Qt::QueuedConnection);
    }

signals:
    void ready(int code);

private:
    bool _done = false;
};

}  // namespace

QCoro::Task<int> awaitFinished(QDialog* dialog) {
    auto outcome = std::make_unique<DialogOutcome>();
    DialogOutcome* out = outcome.get();
    QObject::connect(dialog, &QDialog::finished, out, [out](int code) { out->finish(code); });
    QObject::connect(dialog, &QObject::destroyed, out, [out] { out->finish(int(QDialog::Rejected)); });
    const int code = co_await qCoro(out, &DialogOutcome::ready);
    co_return code;
}

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    QCoro::Task<int> outcome = awaitFinished(dialog);
    dialog->open();
    const int code = co_await std::move(outcome);
    co_return code;
}

QCoro::Task<bool> awaitAcceptance(QWidget* owner, QDialog* dialog) {
    QPointer<QWidget> self(owner);
    QPointer<QDialog> open(dialog);
    const int code = co_await awaitDialog(dialog);
    if (self && open && code == QDialog::Accepted) co_return true;
    if (open) open->deleteLater();
    co_return false;
}

QCoro::Task<int> runNonBlockingDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int code = co_await awaitDialog(dialog);
    co_return code;
}

#include "dialog_outcome.moc"
