/*
 * Runs the sharing as one coroutine: the loader makes the link while a progress bar shows, then
 * the message built from it goes to the sharer. A missing link and an exception both fall back to
 * opening the invite screen, and exceptions end here instead of reaching the caller. The context
 * widget may be destroyed at a suspension, so it is held through a QPointer.
 */
#include "screens/invite/invite_share_direct.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "utils/errors.h"
#include "utils/log_line.h"
#include "widgets/controls/message_share.h"
#include "widgets/messages/app_snack_bar.h"

namespace invite_share_direct {

QCoro::Task<> shareInviteLinkDirect(QWidget* context, Dependencies deps) {
    QPointer<QWidget> mounted(context);
    const TranslateFn t = deps.translate ? deps.translate : TranslateFn([](const QString& k) { return k; });
    std::shared_ptr<MessageSharer> sharer = deps.sharer ? deps.sharer : makeMailMessageSharer(t);
    QPointer<SnackBar> progress = context ? AppSnackBar::loading(context, t(QStringLiteral("generating_invite_link"))) : nullptr;
    // Takes the bar down after ten seconds even if the loader has not answered; the timer is bound
    // to the bar and dies with it.
    if (progress) QTimer::singleShot(10000, progress, [progress] { if (progress) progress->dismiss(); });
    const auto hideProgress = [&progress] {
        if (progress) progress->dismiss();
    };
    const auto openScreen = [&] {
        if (mounted && deps.openInviteScreen) deps.openInviteScreen(mounted);
    };
    std::optional<QString> failure;
    try {
        InviteScreen::Loader load = deps.load;
        std::optional<invite_payload::InviteLinkData> data;
        if (load) data = co_await load();
        hideProgress();
        if (!data) {
            openScreen();
            co_return;
        }
        const QString message = InviteScreen::shareMessage(t(QStringLiteral("invite_share_message")), deps.libraryName, data->link);
        std::optional<QRectF> anchor;
        // A context that is gone, hidden or empty has no place on the screen, so the sharer then
        // gets no anchor.
        if (mounted && mounted->isVisible() && !mounted->size().isEmpty()) {
            anchor = QRectF(mounted->mapToGlobal(QPoint(0, 0)), QSizeF(mounted->size()));
        }
        co_await sharer->share(mounted, message, anchor);
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    logLine(QStringLiteral("shareInviteLinkDirect: error: ") + failure.value_or(QString()));
    hideProgress();
    openScreen();
}

}  // namespace invite_share_direct
