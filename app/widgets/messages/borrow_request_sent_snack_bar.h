#pragma once

// The one confirmation shown after a request to borrow a book from another library was sent,
// whichever view sent it.

#include <functional>
#include <optional>

#include <QString>

#include "utils/translation_lookup.h"

class QWidget;

namespace borrow_request_sent_snack_bar {

// "request_sent_to" and the lender, or "borrow_request_sent" without one, for 4 seconds. With
// `paired` and `inviteContactCard`, the bar also asks for the library's own contact card and
// offers "add" for 8 seconds (until dismissed under accessible navigation). The action runs
// `addContactCard` with the application's top window, which outlives the sending view: a
// sheet that sent the request may be gone by the time "add" is pressed.
void showBorrowRequestSentSnackBar(QWidget* context, bool paired, const std::optional<QString>& lenderName,
                                   const TranslateFn& translate, bool inviteContactCard,
                                   std::function<void(QWidget* root)> addContactCard);
// The same, with an action that needs no window.
void showBorrowRequestSentSnackBar(QWidget* context, bool paired, const std::optional<QString>& lenderName,
                                   const TranslateFn& translate, bool inviteContactCard = false,
                                   std::function<void()> addContactCard = {});

// The top window of the application holding `context`.
QWidget* rootWindowOf(QWidget* context);

}  // namespace borrow_request_sent_snack_bar
