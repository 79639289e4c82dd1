/*
 * Settles whether validation may be turned off, asking the user when peers are waiting or their
 * number is unknown. confirmTurningOff() fetches the peers and passes their count to
 * confirmationText(), where a negative number selects the wording without a count.
 */
#include "screens/settings/connection_validation_confirm.h"

#include <QPointer>
#include <QWidget>

#include "backends/peers_backend.h"
#include "models/peer.h"
#include "screens/backup/restore_wizard_rules.h"
#include "screens/loans/loans_confirm_dialog.h"

namespace connection_validation {

QString confirmationText(int pending, const TranslateFn& translate) {
    if (pending < 0) return translate(QStringLiteral("connection_validation_off_confirm_unknown"));
    return restore_wizard::fill(translate(QStringLiteral("connection_validation_off_confirm")),
                                {{QStringLiteral("count"), QString::number(pending)}});
}

QCoro::Task<bool> confirmTurningOff(QWidget* context, PeersBackend& peers, TranslateFn translate) {
    QPointer<QWidget> self(context);
    int pending = -1;
    try {
        const QList<Peer> waiting = co_await peers.getPendingPeers();
        pending = static_cast<int>(waiting.size());
    } catch (...) {
        pending = -1;
    }
    // The widget may be destroyed during the fetch. This test comes before the zero check, so a
    // vanished widget gives false even when nobody waits.
    if (!self) co_return false;
    if (pending == 0) co_return true;
    loans_confirm::Question question{translate(QStringLiteral("connection_validation_off_title")),
                                     confirmationText(pending, translate), translate(QStringLiteral("cancel")),
                                     translate(QStringLiteral("connection_validation_off_action")), true};
    const bool yes = co_await loans_confirm::ask(self, std::move(question));
    co_return yes;
}

}  // namespace connection_validation
