/*
 * Builds the message shown after a return, choosing its kind, text, colour and duration from
 * whether the lender was notified.
 */
#include "screens/loans/loan_return_feedback.h"

#include <chrono>

#include "widgets/messages/app_snack_bar.h"

namespace loan_return_feedback {

SnackBar* returnOutcomeSnackBar(QWidget* context, const TranslateFn& translate, bool lenderNotified) {
    // A null context and a context without a messenger end the same way, with a null result, so
    // the caller tests it before showing the message.
    SnackBarMessenger* messenger = context ? SnackBarMessenger::of(context) : nullptr;
    if (!messenger) return nullptr;
    // Without a translate function the key itself becomes the text.
    const auto text = [&translate](const char* key) {
        const QString k = QLatin1String(key);
        return translate ? translate(k) : k;
    };
    // Success keeps the messages' usual time; the warning stays long enough to be read.
    const QColor background = lenderNotified ? QColor(0x2E, 0x7D, 0x32) : QColor(0xE6, 0x4A, 0x19);
    const auto duration = lenderNotified ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(8000);
    return new SnackBar(lenderNotified ? SnackBar::Kind::Success : SnackBar::Kind::Info,
                        text(lenderNotified ? "book_returned_success" : "book_returned_lender_not_notified"), background,
                        Qt::white, duration, std::nullopt, false, messenger->window());
}

}  // namespace loan_return_feedback
