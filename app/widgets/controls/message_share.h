#pragma once

// Passing a text on to another person, where the desktop has no share sheet: the text goes into
// a new mail of the user's mail program, and when nothing opens mail links the user is offered
// the text to copy. Behind an interface so tests record what would be sent.

#include <memory>
#include <optional>

#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class QWidget;

class MessageSharer {
public:
    virtual ~MessageSharer() = default;
    // `anchor`: the control that asked, in its window's coordinates; none when not laid out.
    // Fails when the text could not be handed on.
    virtual QCoro::Task<> share(QWidget* context, QString message, std::optional<QRectF> anchor) = 0;
};

std::shared_ptr<MessageSharer> makeMailMessageSharer(TranslateFn translate);
