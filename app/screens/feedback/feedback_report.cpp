/*
 * Turns a feedback form into JSON for the hub and into Markdown for copying and sharing, and posts
 * the JSON. Title, description and details are trimmed here, so a caller passes the fields as
 * typed. The JSON body is built apart from the sending: requestBody makes the bytes and send posts
 * them unchanged.
 */
#include "screens/feedback/feedback_report.h"

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/http_client.h"
#include "services/api_service_account_json.h"
#include "utils/bounded_json.h"

namespace feedback_report {

namespace {

using api_service_json::KeyOrder;

// QJsonObject sorts its keys by name, so the order on the wire is set by these tables. A nullptr
// marks a key without a nested order, while "context" points to its own table, which must be
// declared first.
const KeyOrder kContextOrder{{{"app_version", nullptr}, {"os", nullptr}, {"language", nullptr}}};
const KeyOrder kBodyOrder{{{"type", nullptr}, {"title", nullptr}, {"description", nullptr}, {"context", &kContextOrder}}};

const QString kOs = QStringLiteral("Linux");

QString fullDescription(const FeedbackForm& form) {
    QString description = form.description.trimmed();
    const QString details = form.details.trimmed();
    // Details of spaces alone add no heading. A bug with description "Crash" and details "Open a
    // book" gives "Crash", a blank line, "Steps to reproduce:" and "Open a book".
    if (!details.isEmpty()) {
        description += form.isBug ? QStringLiteral("\n\nSteps to reproduce:\n") : QStringLiteral("\n\nProposed solution:\n");
        description += details;
    }
    return description;
}

}  // namespace

QByteArray requestBody(const FeedbackForm& form) {
    const QJsonObject context{{QStringLiteral("app_version"), form.appVersion},
                              {QStringLiteral("os"), kOs},
                              {QStringLiteral("language"), form.language}};
    const QJsonObject body{{QStringLiteral("type"), form.isBug ? QStringLiteral("bug") : QStringLiteral("feature")},
                           {QStringLiteral("title"), form.title.trimmed()},
                           {QStringLiteral("description"), fullDescription(form)},
                           {QStringLiteral("context"), context}};
    return api_service_json::orderedJson(body, &kBodyOrder);
}

QString markdown(const FeedbackForm& form) {
    const QString description = form.description.trimmed();
    const QString details = form.details.trimmed();
    QString text;
    if (form.isBug) {
        text += QStringLiteral("**Describe the bug**\n") + description + QStringLiteral("\n\n");
        if (!details.isEmpty()) text += QStringLiteral("**To Reproduce**\n") + details + QStringLiteral("\n\n");
        text += QStringLiteral("**Environment**\n");
        text += QStringLiteral("- App Version: ") + form.appVersion + QLatin1Char('\n');
        text += QStringLiteral("- OS: Linux\n");
        text += QStringLiteral("- Language: ") + form.language + QLatin1Char('\n');
    } else {
        text += QStringLiteral("**Is your feature request related to a problem? Please describe.**\n") + description +
                QStringLiteral("\n\n");
        if (!details.isEmpty()) text += QStringLiteral("**Describe the solution you'd like**\n") + details + QLatin1Char('\n');
    }
    return text;
}

QString shareText(const FeedbackForm& form) {
    return form.title.trimmed() + QStringLiteral("\n\n") + markdown(form) + QStringLiteral("\n\nReported via Shelvio App");
}

QString shareSubject(const FeedbackForm& form) { return QStringLiteral("Shelvio Feedback: ") + form.title.trimmed(); }

QCoro::Task<QString> send(QString hubUrl, QByteArray body) {
    // The reply's status is judged here, not by the client.
    HttpStatusRule anyStatus = [](int) { return true; };
    auto client = std::make_unique<HttpClient>(HttpClient::Options{.baseUrl = hubUrl, .acceptStatus = anyStatus});
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/feedback");
    request.rawBody = body;
    request.contentType = "application/json";
    const HttpResponse reply = co_await client->send(std::move(request));
    QJsonParseError parse{};
    const QJsonDocument document = parseBoundedJson(reply.rawBody, &parse);
    // Parsing comes before the status check, so an error status with an HTML page as its body
    // fails with the parser's text, not with "Unknown error".
    if (parse.error != QJsonParseError::NoError) throw FeedbackError(parse.errorString().toStdString());
    // For a JSON array this is an empty object, so an array sent with status 500 ends as "Unknown
    // error"; the isObject check further down matters for a 201.
    const QJsonObject answer = document.object();
    if (reply.statusCode != 201) {
        const QString reason = answer.value(QStringLiteral("error")).toString();
        throw FeedbackError((reason.isEmpty() ? QStringLiteral("Unknown error") : reason).toStdString());
    }
    if (!document.isObject()) throw FeedbackError("the reply is not a JSON object");
    QString key = answer.value(QStringLiteral("issueKey")).toString();
    co_return key;
}

}  // namespace feedback_report
