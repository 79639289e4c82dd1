/*
 * Words the confirmation, decides how long it stays and whether it offers "add", then shows it
 * through AppSnackBar::success() on the topmost window. The overload without a window argument
 * wraps its callback and calls the other one.
 */
#include "widgets/messages/borrow_request_sent_snack_bar.h"

#include <chrono>

#include <QAccessible>
#include <QPointer>
#include <QWidget>

#include "widgets/messages/app_snack_bar.h"

namespace borrow_request_sent_snack_bar {

// Climbs from window to parent window until one has no parent, so a sheet opened from a sheet
// still leads to the main window. Null gives null.
QWidget* rootWindowOf(QWidget* context) {
    QWidget* root = context ? context->window() : nullptr;
    while (root && root->parentWidget()) root = root->parentWidget()->window();
    return root;
}

void showBorrowRequestSentSnackBar(QWidget* context, bool paired, const std::optional<QString>& lenderName,
                                   const TranslateFn& translate, bool inviteContactCard,
                                   std::function<void(QWidget* root)> addContactCard) {
    QString text = lenderName ? translate(QStringLiteral("request_sent_to")) + QLatin1Char(' ') + *lenderName
                              : translate(QStringLiteral("borrow_request_sent"));
    SnackBarOptions options;
    options.duration = std::chrono::seconds(4);
    options.persist = false;
    // The bar is shown on the top window too, so it stays when the sending sheet closes.
    QWidget* root = rootWindowOf(context);
    if (paired && inviteContactCard) {
        text += QLatin1Char(' ') + translate(QStringLiteral("borrow_request_sent_contact_hint"));
        options.duration = std::chrono::seconds(8);
        // Set explicitly because a bar with an action would otherwise persist by default.
        options.persist = QAccessible::isActive();
        if (addContactCard) {
            // The window can be destroyed before "add" is pressed; the callback is skipped then.
            QPointer<QWidget> target(root);
            options.action = SnackBarAction{translate(QStringLiteral("add")), [target, add = std::move(addContactCard)] {
                                                if (target) add(target);
                                            }};
        }
    }
    AppSnackBar::success(root ? root : context, text, options);
}

void showBorrowRequestSentSnackBar(QWidget* context, bool paired, const std::optional<QString>& lenderName,
                                   const TranslateFn& translate, bool inviteContactCard, std::function<void()> addContactCard) {
    std::function<void(QWidget*)> add;
    // An empty callback must stay empty: wrapped, it would count as set and bring up an "add"
    // button that fails when pressed.
    if (addContactCard) add = [run = std::move(addContactCard)](QWidget*) { run(); };
    showBorrowRequestSentSnackBar(context, paired, lenderName, translate, inviteContactCard, std::move(add));
}

}  // namespace borrow_request_sent_snack_bar
