#pragma once

// A problem report or feature request: the JSON the hub takes, the Markdown text for copy and
// share, and the request to the hub's feedback route.

#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

struct FeedbackForm {
    bool isBug = true;
    QString title;
    QString description;
    QString details;
    QString appVersion = QStringLiteral("Unknown");
    QString language;  // the UI language code
};

// A report the hub did not take; what() is the reason shown to the user.
class FeedbackError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace feedback_report {

// {"type", "title", "description", "context": {"app_version", "os", "language"}}, in this order;
// the details follow the description under "Steps to reproduce:" or "Proposed solution:".
QByteArray requestBody(const FeedbackForm& form);
QString markdown(const FeedbackForm& form);
// The title, the Markdown text and the sender's signature.
QString shareText(const FeedbackForm& form);
QString shareSubject(const FeedbackForm& form);

// POSTs the body to <hubUrl>/api/feedback through a client of its own; the issue key of a 201.
// Any other status fails with the reply's "error" (else "Unknown error"), a body that is not
// JSON with the parse failure, a transport failure with its text.
QCoro::Task<QString> send(QString hubUrl, QByteArray body);

}  // namespace feedback_report
