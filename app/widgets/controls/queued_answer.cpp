/*
 * Records that an answer came before queueing ready(), so a second finish() is already refused.
 */
#include "widgets/controls/queued_answer.h"

void QueuedAnswerSignal::announce() {
    _answered = true;
    QMetaObject::invokeMethod(this, [this] { emit ready(); }, Qt::QueuedConnection);
}
