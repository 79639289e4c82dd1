#include "widgets/messages/borrow_request_sent_snack_bar.h"

#include <chrono>

#include "widgets/messages/app_snack_bar.h"

namespace borrow_request_sent_snack_bar {

void showBorrowRequestSentSnackBar(QWidget* context, bool paired, const std::optional<QString>& lenderName,
                                   const TranslateFn& translate, bool inviteContactCard, std::function<void()> addContactCard) {
    QString text = lenderName ? translate(QStringLiteral("request_sent_to")) + QLatin1Char(' ') + *lenderName
                              : translate(QStringLiteral("borrow_request_sent"));
    SnackBarOptions options;
    options.duration = std::chrono::seconds(4);
    if (paired && inviteContactCard) {
        text += QLatin1Char(' ') + translate(QStringLiteral("borrow_request_sent_contact_hint"));
        options.duration = std::chrono::seconds(8);
        if (addContactCard) options.action = SnackBarAction{translate(QStringLiteral("add")), std::move(addContactCard)};
    }
    AppSnackBar::success(context, text, options);
}

}  // namespace borrow_request_sent_snack_bar
