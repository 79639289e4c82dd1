#pragma once

// The loans screen's yes-or-no question: a titled dialog with a text, a cancel button and a
// confirm button, red when the answer destroys something. Answers true only when confirmed.

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace loans_confirm {

struct Question {
    QString title;
    QString text;
    QString cancelLabel;
    QString confirmLabel;
    bool destructive = false;
};

QCoro::Task<bool> ask(QWidget* parent, Question question);

}  // namespace loans_confirm
