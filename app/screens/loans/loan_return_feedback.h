#pragma once

// The message after a borrowed book was given back: green when its lender was told, deep orange
// for 8 seconds when not.

#include "utils/translation_lookup.h"

class QWidget;
class SnackBar;

namespace loan_return_feedback {

// Built for the window of `context`; the caller shows it (SnackBarMessenger::show). Null when
// `context` has no window.
SnackBar* returnOutcomeSnackBar(QWidget* context, const TranslateFn& translate, bool lenderNotified);

}  // namespace loan_return_feedback
