#pragma once

// The one confirmation shown after a request to borrow a book from another library was sent,
// whichever view sent it.

#include <functional>
#include <optional>

#include <QString>

#include "utils/translation_lookup.h"

class QWidget;

namespace borrow_request_sent_snack_bar {

// "request_sent_to" and the lender, or "borrow_request_sent" without one. With `paired` and
// `inviteContactCard`, the bar also asks for the library's own contact card and offers "add"
// (running `addContactCard`), and stays 8 seconds instead of 4.
void showBorrowRequestSentSnackBar(QWidget* context, bool paired, const std::optional<QString>& lenderName,
                                   const TranslateFn& translate, bool inviteContactCard = false,
                                   std::function<void()> addContactCard = {});

}  // namespace borrow_request_sent_snack_bar
