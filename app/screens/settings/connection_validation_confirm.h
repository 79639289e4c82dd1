#pragma once

// Turning connection validation off approves every library still waiting to connect, so the
// switch asks first, naming how many will be approved. Nothing waiting: no question.

#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class PeersBackend;
class QWidget;

namespace connection_validation {

// The question's text for `pending` waiting libraries ("{count}" filled in).
QString confirmationText(int pending, const TranslateFn& translate);

// True when validation may go off: nobody waits, or the user agreed. A count that cannot be read
// asks without a number.
QCoro::Task<bool> confirmTurningOff(QWidget* context, PeersBackend& peers, TranslateFn translate);

}  // namespace connection_validation
